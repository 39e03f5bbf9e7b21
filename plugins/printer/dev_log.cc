/*
 * Builds one log entry in memory and appends it to the file of its day. WriteDevLog takes the
 * current local time and hands it to WriteDevLogAt, which uses that one time for the file name,
 * the year check and the printed date.
 */
#include "plugins/printer/dev_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/base/program_paths.h"

namespace {

// The first snprintf only measures, the second fills the string; the extra 1 in the size is for
// the closing NUL. A formatting error gives an empty string.
std::string Format(const char* format, auto... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

}  // namespace

// For "Error" on 4 July the file is "Error_0704.log". The precision in %.*s is needed because a
// string_view need not end in NUL.
std::string DevLogPath(std::string_view name, const std::tm& now) {
  return qms::MapPath("D:\\log\\") + Format("%.*s_%02d%02d.log", static_cast<int>(name.size()),
                                            name.data(), now.tm_mon + 1, now.tm_mday);
}

void WriteDevLogAt(std::string_view name, std::string_view text, int kind, const std::tm& now) {
  std::error_code ec;
  std::filesystem::create_directories(qms::MapPath("D:\\log\\"), ec);
  const std::string path = DevLogPath(name, now);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st {};
  // The name carries no year, so the same file comes round again twelve months later; the year of
  // its last change tells old content from today's. If emptying fails, the entry is dropped rather
  // than mixed with the old ones.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    std::tm written{};
    const time_t mtime = st.st_mtime;
    localtime_r(&mtime, &written);
    if (written.tm_year != now.tm_year && ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return;
    }
  }
  const std::string body(text);
  std::string line;
  const int y = now.tm_year + 1900, mo = now.tm_mon + 1, d = now.tm_mday;
  const int h = now.tm_hour, mi = now.tm_min, s = now.tm_sec;
  switch (kind) {
    case 4:
      line =
          Format("日期:%d年%d月%d日 时间:%02d:%02d:%02d  %s\n", y, mo, d, h, mi, s, body.c_str());
      break;
    case 0:
      line = Format("Command:%s \n", body.c_str());
      break;
    case 3:
      // The text goes out as it is, without a line end, so the caller supplies one if wanted.
      line = body;
      break;
    default:
      line = Format("\t日期: %d年%d月%d日   时间: %02d:%02d:%02d\n", y, mo, d, h, mi, s);
      if (kind == 1) {
        line += Format("\tSend = %s\n", body.c_str());
      } else if (kind == 2) {
        line += Format("\tReceive = %s\n", body.c_str());
      } else {
        line += "No Used";
      }
  }
  const ssize_t appended = ::write(fd, line.data(), line.size());
  (void)appended;  // a full disk loses the line; there is nowhere to report it
  ::close(fd);
}

void WriteDevLog(std::string_view name, std::string_view text, int kind) {
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  WriteDevLogAt(name, text, kind, local);
}
