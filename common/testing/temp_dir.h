// Test support: a private temporary directory removed at the end, and a program environment
// (program directory and drive root) placed inside it.
#pragma once

#include <string>
#include <string_view>

namespace qms::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // With a trailing "/".
  const std::string& path() const { return path_; }
  // Writes a file below the directory (parents created) and returns its full name.
  std::string WriteFile(std::string_view relative, std::string_view bytes) const;
  std::string ReadFile(std::string_view relative) const;
  void MakeDir(std::string_view relative) const;

 private:
  std::string path_;
};

// Points NIMBUS_PROGRAM_DIR at <tmp>/prog/ and NIMBUS_DRIVE_ROOT at <tmp>/drives/ for its lifetime,
// and creates the log folder of drive C unless told not to.
class ProgramEnv {
 public:
  explicit ProgramEnv(bool with_log_dir = true);
  ~ProgramEnv();

  std::string program_dir() const { return dir_.path() + "prog/"; }
  std::string log_dir() const { return dir_.path() + "drives/c/nimbuslog/"; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

}  // namespace qms::testing
