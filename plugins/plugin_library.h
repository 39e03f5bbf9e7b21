// PluginLibrary: one loaded device plug-in. A library named the Windows way ("devprint.dll") is
// looked up as "libdevprint.so" in the program directory; a name with a "/" is used as a path.
// Entry points are found by name. Unloading happens when the object dies. Not copyable; the
// entries it hands out may be called from any thread while it lives.
#pragma once

#include <string>
#include <string_view>

#include "common/base/outcome.h"

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The file a library name maps to ("devprint.dll" -> "<program dir>libdevprint.so").
  static std::string FileFor(std::string_view name);

  // Loads the library; a failure names the file and the loader's reason.
  qms::Outcome Load(std::string_view name);
  bool loaded() const { return handle_ != nullptr; }

  // The entry of that name, or null when the library has none (several entries are optional) or
  // none is loaded.
  template <typename Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  // What to say when a needed entry is missing.
  std::string NoEntryText(std::string_view name) const;

  const std::string& file() const { return file_; }

 private:
  void* Symbol(const char* name) const;

  void* handle_ = nullptr;
  std::string file_;
};
