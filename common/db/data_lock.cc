#include "common/db/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qms::db {

std::string DataLockFile(const std::string& database_file) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(database_file, ec);
  if (ec) real = std::filesystem::absolute(database_file, ec);
  return real.string() + ".lock";
}

CDbStatus DataFileLock::Take(const std::string& database_file, DataLockMode mode,
                             std::unique_ptr<DataFileLock>* out) {
  out->reset();
  const std::string path = DataLockFile(database_file);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return CDbStatus(CADOException(errno, path + ": " + std::strerror(errno)));
  const bool serve = mode == DataLockMode::kServe;
  if (::flock(fd, (serve ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    if (code != EWOULDBLOCK)
      return CDbStatus(CADOException(code, path + ": " + std::strerror(code)));
    return CDbStatus(
        CADOException(code, serve ? "the database is being replaced (" + path + " is held)"
                                  : "a queue server serves the database (it holds " + path + ")"));
  }
  out->reset(new DataFileLock(fd, path));
  return CDbStatus();
}

DataFileLock::~DataFileLock() {
  ::close(fd_);
}

}  // namespace qms::db
