/*
 * Keeps one append-only file per log name and day, held under an exclusive flock for as long as it
 * is open. Open prepares the descriptor completely, with lock, clean-up of old files and banner,
 * and only then publishes it in fd_ and path_ under mutex_. Write notes failures first, then
 * applies the grade, then builds the line and writes it under the same mutex.
 */
#include "common/base/wl_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <ctime>

#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/time_text.h"

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Zero padding gives the date a fixed width, so for one name the text order of two files is their
// date order.
std::string DatedName(const char* name, const std::tm& tm) {
  char file[300];
  std::snprintf(file, sizeof file, "%s-%04d%02d%02d.log", name, tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  return file;
}

// Removes the files "<name>-YYYYMMDD.log" of `folder` dated before `oldest` (same form, so the
// names compare as dates).
void RemoveOlderThan(const std::string& folder, const char* name, const std::string& oldest) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  const std::string prefix = std::string(name) + "-";
  while (dirent* e = readdir(d)) {
    const std::string_view file = e->d_name;
    // For "qlog" a name must have 17 characters, as in "qlog-20240305.log", which also keeps out
    // logs with a longer name.
    if (file.size() != oldest.size() || !file.starts_with(prefix) || !file.ends_with(".log")) {
      continue;
    }
    const std::string_view date = file.substr(prefix.size(), 8);
    if (date.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (file < oldest) ::unlink((folder + std::string(file)).c_str());
  }
  closedir(d);
}

}  // namespace

CWlLog::~CWlLog() {
  Close();
}

int CWlLog::Open(const char* name) {
  if (name == nullptr) return -1;
  Close();
  const std::time_t now = std::time(nullptr);
  const std::tm tm = qms::LocalTime(now);
  const std::string folder = qms::LogFolder();
  const std::string path = folder + DatedName(name, tm);

  // O_APPEND keeps what an earlier run wrote that day; O_CLOEXEC keeps the descriptor, and the
  // lock with it, out of programs started by exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // Others may read the file, but only the first writer may write it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  const std::time_t kept = static_cast<std::time_t>(ReadLogKeepDays()) * 24 * 3600;
  // With 7 days kept, the file dated exactly seven days ago is the oldest that stays.
  RemoveOlderThan(folder, name, DatedName(name, qms::LocalTime(now - kept)));
  char banner[400];
  std::snprintf(banner, sizeof banner, "-----------%s ( %d-%d-%d %d:%d:%d )--------------\r\n",
                name, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  WriteAll(fd, banner);
  qms::MutexLock lock(mutex_);
  fd_ = fd;
  path_ = path;
  return 0;
}

void CWlLog::Close() {
  qms::MutexLock lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool CWlLog::Write(std::string_view text, int level) {
  // Comes before the grade test so that grade 0 still records failures. The block ends the lock
  // before the second one below, as the mutex is not recursive.
  if (level <= 1) {
    qms::MutexLock lock(mutex_);
    last_failure_.assign(text);
    last_failure_time_ = std::time(nullptr);
  }
  if (level > grade) return true;
  const std::tm tm = qms::LocalTime(std::time(nullptr));
  char head[48];
  const int n = std::snprintf(head, sizeof head, "%02d:%02d:%02d [%d]=> ", tm.tm_hour, tm.tm_min,
                              tm.tm_sec, level);
  std::string line;
  line.reserve(static_cast<std::size_t>(n) + text.size() + 2);
  line.append(head, static_cast<std::size_t>(n)).append(text).append("\r\n");
  qms::MutexLock lock(mutex_);
  // A closed log counts as success, so callers need not check whether Open worked.
  if (fd_ < 0) return true;
  return WriteAll(fd_, line);
}

std::string CWlLog::path() const {
  qms::MutexLock lock(mutex_);
  return path_;
}

std::string CWlLog::LastFailure() const {
  qms::MutexLock lock(mutex_);
  return last_failure_;
}

std::time_t CWlLog::LastFailureTime() const {
  qms::MutexLock lock(mutex_);
  return last_failure_time_;
}
