#include "common/base/program_paths.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

std::string WithTrailingSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

// The spelling of `name` in `dir`: an exact match, else the first entry equal to it without
// regard to ASCII letter case, else `name` itself (a file or folder still to be made).
std::string MatchComponent(const std::string& dir, const std::string& name) {
  // These must not reach the directory scan, whose entries they are themselves.
  if (name == "." || name == "..") return name;
  if (access((dir + name).c_str(), F_OK) == 0) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// Empty parts are dropped: "a\\b//c" with doubled separators gives a, b, c. A separator at the end
// therefore leaves no trace here.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      // A moved-from string has no specified content, so it is cleared before reuse.
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

bool IsDriveLetter(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
}

std::string EnvDir(const char* name) {
  const char* env = std::getenv(name);
  return env != nullptr && *env != '\0' ? WithTrailingSlash(env) : std::string();
}

// The settings folder's copy of "Lib\<file>", when there is one.
std::string InSettingsDir(const std::vector<std::string>& parts) {
  if (parts.size() != 2 || strcasecmp(parts[0].c_str(), "lib") != 0) return {};
  const std::string dir = EnvDir("NIMBUS_SETTINGS_DIR");
  if (dir.empty()) return {};
  std::string file = dir + MatchComponent(dir, parts[1]);
  return access(file.c_str(), F_OK) == 0 ? file : std::string();
}

}  // namespace

std::string GetProgramDir() {
  if (const char* env = std::getenv("NIMBUS_PROGRAM_DIR"); env != nullptr && *env != '\0') {
    return WithTrailingSlash(env);
  }
  const std::string exe = qms::RunningProgramPath();
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash + 1);
}

namespace qms {

std::string RunningProgramPath() {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::string DriveRoot() {
  if (const char* env = std::getenv("NIMBUS_DRIVE_ROOT"); env != nullptr && *env != '\0') {
    return WithTrailingSlash(env);
  }
  return GetProgramDir() + "drives/";
}

std::string LogFolder() {
  std::string dir = EnvDir("NIMBUS_LOG_DIR");
  return dir.empty() ? MapPath("c:\\nimbuslog\\") : dir;
}

std::string MapPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  const bool trailing = !path.empty() && (path.back() == '\\' || path.back() == '/');
  const bool drive = IsDriveLetter(path);
  std::string base;
  if (drive) {
    const char letter = static_cast<char>(path[0] | 0x20);
    base = DriveRoot() + letter + "/";
    path.remove_prefix(2);
  } else {
    base = GetProgramDir();
  }
  const std::vector<std::string> parts = SplitComponents(path);
  if (!drive && !trailing) {
    if (std::string file = InSettingsDir(parts); !file.empty()) return file;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    base += MatchComponent(base, parts[i]);
    if (i + 1 < parts.size() || trailing) base.push_back('/');
  }
  return base;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Steps over the inserted text, so a replacement that contains `from` is not replaced again
    // without end.
    pos += to.size();
  }
  return text;
}

}  // namespace qms
