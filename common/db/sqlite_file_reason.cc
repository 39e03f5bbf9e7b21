/*
 * Probes a SQLite connection's file with a plain open and, if that works, its folder with access;
 * the first failure's errno becomes the text.
 */
#include "common/db/sqlite_file_reason.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/db/connection_string.h"

namespace qms::db {

std::string SqliteFileReason(std::string_view connection) {
  const Result<ConnectionSpec> spec = ParseConnectionString(connection, "", "");
  if (!spec || spec.value().odbc || spec.value().dialect != Dialect::kSqlite) return {};
  const std::string& path = spec.value().path;
  if (path.empty() || path == ":memory:") return {};
  const std::string::size_type slash = path.rfind('/');
  // Keeps the slash, so "/q.db" gives "/" and not an empty folder; a bare "q.db" gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    // The journal and the WAL's side files are made beside the database.
    if (!spec.value().read_only && ::access(folder.c_str(), W_OK | X_OK) != 0) {
      return folder + "：" + std::strerror(errno);
    }
    return {};
  }
  // Saved first because the access call below may overwrite errno.
  const int why = errno;
  if (why == ENOENT && ::access(folder.c_str(), F_OK) == 0) return path + "：文件不存在";
  return path + "：" + std::strerror(why);
}

}  // namespace qms::db
