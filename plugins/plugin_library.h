// PluginLibrary: one loaded device plug-in. A library named the Windows way ("devprint.dll") is
// looked up as "libdevprint.so" in the program directory; a name with a "/" is used as a path.
// Entry points are found by name. Unloading happens when the object dies. Not copyable; the
// entries it hands out may be called from any thread while it lives.
#pragma once

#include <string>
#include <string_view>

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The file a library name maps to ("devprint.dll" -> "<program dir>libdevprint.so").
  static std::string FileFor(std::string_view name);

  // Loads the library; false with error() naming the file and the loader's reason.
  bool Load(std::string_view name);
  bool loaded() const { return handle_ != nullptr; }

  // The entry of that name, or null with error() set.
  template <typename Fn>
  Fn Entry(const char* name) {
    return reinterpret_cast<Fn>(Symbol(name));
  }

  const std::string& error() const { return error_; }
  const std::string& file() const { return file_; }

 private:
  void* Symbol(const char* name);

  void* handle_ = nullptr;
  std::string file_;
  std::string error_;
};
