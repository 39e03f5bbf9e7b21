/*
 * Maps a library name to a file, loads it and looks up its entries, with handle_ null whenever
 * nothing is loaded. Load must succeed before Symbol can find anything, and a second Load closes
 * the first library, so entries taken from it must no longer be called.
 */
#include "plugins/plugin_library.h"

#include <dlfcn.h>

#include "common/base/program_paths.h"

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string PluginLibrary::FileFor(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::string base(name);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && base.size() - dot == 4 &&
      (base.compare(dot, 4, ".dll") == 0 || base.compare(dot, 4, ".DLL") == 0)) {
    // "devprint.dll" becomes "devprint", then "libdevprint", then "libdevprint.so"; a name already
    // in that last form passes through unchanged.
    base.erase(dot);
  }
  if (base.rfind("lib", 0) != 0) base.insert(0, "lib");
  if (base.size() < 3 || base.compare(base.size() - 3, 3, ".so") != 0) base += ".so";
  return GetProgramDir() + base;
}

bool PluginLibrary::Load(std::string_view name) {
  if (handle_ != nullptr) dlclose(handle_);
  file_ = FileFor(name);
  // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
  // equally named entries of several plug-ins apart.
  handle_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = file_ + ": " + (why != nullptr ? why : "cannot be loaded");
    return false;
  }
  error_.clear();
  return true;
}

void* PluginLibrary::Symbol(const char* name) {
  if (handle_ == nullptr) {
    error_ = "no library loaded for entry " + std::string(name);
    return nullptr;
  }
  dlerror();
  void* entry = dlsym(handle_, name);
  if (entry == nullptr) error_ = file_ + ": no entry \"" + name + "\"";
  return entry;
}
