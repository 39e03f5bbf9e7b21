/*
 * Creates a uniquely named directory for a test, with file helpers that work below it, and builds
 * on it an environment whose two variables point into that directory. The variables belong to the
 * whole process, so two ProgramEnv objects alive at once would overwrite each other's settings.
 */
#include "common/testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qms::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "qms-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so tmpl then holds the real name.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempDir::WriteFile(std::string_view relative, std::string_view bytes) const {
  const fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  // The temporary stream is destroyed at the end of this statement, so the file is closed before
  // its name is returned.
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string TempDir::ReadFile(std::string_view relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void TempDir::MakeDir(std::string_view relative) const {
  fs::create_directories(fs::path(path_) / relative);
}

ProgramEnv::ProgramEnv(bool with_log_dir) {
  dir_.MakeDir("prog");
  dir_.MakeDir("drives");
  if (with_log_dir) dir_.MakeDir("drives/c/nimbuslog");
  setenv("NIMBUS_PROGRAM_DIR", program_dir().c_str(), 1);
  setenv("NIMBUS_DRIVE_ROOT", (dir_.path() + "drives/").c_str(), 1);
}

ProgramEnv::~ProgramEnv() {
  unsetenv("NIMBUS_PROGRAM_DIR");
  unsetenv("NIMBUS_DRIVE_ROOT");
}

}  // namespace qms::testing
