// CWlLog: a program's daily diagnostic log, "<name>-YYYYMMDD.log" in the log folder
// (qms::LogFolder(): "c:\nimbuslog\" below the drive root, or an installed system's
// /var/log/nimbus-queue/). Opening removes this log's files older than the days kept
// (ReadLogKeepDays). Lines are "HH:MM:SS [level]=> text" in UTF-8, each written with one
// system call so that a crash loses nothing. Only messages whose level does not exceed `grade` are
// written; a log that failed to open writes nothing and never disturbs the program. The folder is
// never created by the log. Only the first writer of a file on one machine may write it.
//
// Thread-safe: Write and Close may be called from any thread; Open is called before other threads
// use the log. The file, its name and the last failure are guarded by mutex_; a line is built
// outside it and written under it, so that lines of several threads never mix.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "common/base/thread_annotations.h"

class CWlLog {
 public:
  CWlLog() = default;
  ~CWlLog();
  CWlLog(const CWlLog&) = delete;
  CWlLog& operator=(const CWlLog&) = delete;

  // 0 on success, -1 on failure (null name, missing folder, file held by another writer).
  int Open(const char* name) QMS_EXCLUDES(mutex_);
  void Close() QMS_EXCLUDES(mutex_);

  // True when the line was written or skipped by the grade; false when writing failed.
  bool Write(std::string_view text, int level) QMS_EXCLUDES(mutex_);
  bool Write(const char* text, int level) {
    return Write(std::string_view(text ? text : ""), level);
  }

  // Full name of the open file; empty while closed.
  std::string path() const QMS_EXCLUDES(mutex_);

  // The text of the last level-1 message (a failure), kept whether or not it reached the file, so
  // that a window or a terminal can show it; empty when there was none.
  std::string LastFailure() const QMS_EXCLUDES(mutex_);
  // When that message came; 0 when there was none.
  std::time_t LastFailureTime() const QMS_EXCLUDES(mutex_);

  // Highest level written; the owner sets it right after construction.
  int grade = 1;

 private:
  mutable qms::Mutex mutex_;
  int fd_ QMS_GUARDED_BY(mutex_) = -1;
  std::string path_ QMS_GUARDED_BY(mutex_);
  std::string last_failure_ QMS_GUARDED_BY(mutex_);
  std::time_t last_failure_time_ QMS_GUARDED_BY(mutex_) = 0;
};

// Writes `text` to `log` when there is one; the form shared classes use with their optional log.
inline void LogTo(CWlLog* log, std::string_view text, int level) {
  if (log != nullptr) log->Write(text, level);
}
