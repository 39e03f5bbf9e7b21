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

qms::Outcome PluginLibrary::Load(std::string_view name) {
  if (handle_ != nullptr) dlclose(handle_);
  file_ = FileFor(name);
  handle_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    return qms::Outcome::Fail(file_ + ": " + (why != nullptr ? why : "cannot be loaded"));
  }
  return qms::Outcome::Ok();
}

std::string PluginLibrary::NoEntryText(std::string_view name) const {
  if (handle_ == nullptr) return "no library loaded for entry " + std::string(name);
  return file_ + ": no entry \"" + std::string(name) + "\"";
}

void* PluginLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  return dlsym(handle_, name);
}
