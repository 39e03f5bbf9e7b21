// The lock on the data a queue server serves. A server holds it shared for as long as it serves
// a database; a tool that replaces the database (qdbinit --force) takes it exclusively and is
// refused while any server holds it, wherever either was started. Several servers may hold it at
// once: the lock says only that the data is in use.
//
// - A SQLite file: an flock on the lock file beside it, "<database file>.lock", named from the
//   file's real path, so that every path to one file finds the same lock. The lock ends with the
//   process, so a crashed server never blocks a later tool.
// - PostgreSQL: a session-level advisory lock of the database with the key kDataLockKey, held on
//   the connection that serves it (pg_backend.h takes it again when a lost connection comes
//   back).
// - An ODBC source is not locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/db/ado_database.h"

namespace qms::db {

using DataLockMode = CADODatabase::DataLock;

// The advisory lock's key (advisory locks are the database's own, so one key serves every hall).
inline constexpr int64_t kDataLockKey = 7302;

// "<the file's real path>.lock".
std::string DataLockFile(const std::string& database_file);

class DataFileLock {
 public:
  // The lock of a SQLite database file in that mode, without waiting, into *out; a failure when
  // another process holds it in the other mode (the message names the lock file) or the lock
  // file cannot be made (the system's reason).
  static CDbStatus Take(const std::string& database_file, DataLockMode mode,
                        std::unique_ptr<DataFileLock>* out);
  ~DataFileLock();
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  DataFileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

}  // namespace qms::db
