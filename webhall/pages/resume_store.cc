/*
 * Keeps logins in a map under a hash of their token and mirrors that map to a small text file. The
 * constructor loads the file once; Keep, Forget and Take then change the map and have Save rewrite
 * the file, so a restart finds the latest state that could be written. Without a path the map
 * alone works.
 */
#include "webhall/pages/resume_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/base/wl_log.h"

namespace webhall {

namespace {

std::string HashOf(const std::string& token) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  // Two hex digits a byte and the closing zero: a 32-byte hash needs 65 characters.
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

int64_t SecondsOf(ResumeStore::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

ResumeStore::ResumeStore(std::string path, CWlLog* log) : path_(std::move(path)), log_(log) {
  if (path_.empty()) return;
  std::ifstream in(path_);
  std::string line;
  const auto now = Clock::now();
  // One login a line: "hash staff counter expiry" (ids hold no spaces).
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string hash;
    Entry entry;
    int64_t until = 0;
    // A short or unreadable line is skipped, and the lines after it still load.
    if (!(fields >> hash >> entry.login.staff >> entry.login.counter >> until)) continue;
    entry.until = Clock::time_point(std::chrono::seconds(until));
    if (entry.until > now) by_hash_[hash] = std::move(entry);
  }
}

void ResumeStore::Keep(const std::string& token, const Login& login, Clock::time_point until) {
  by_hash_[HashOf(token)] = Entry{login, until};
  Save();
}

void ResumeStore::Forget(const std::string& token) {
  if (by_hash_.erase(HashOf(token)) > 0) Save();
}

std::optional<ResumeStore::Login> ResumeStore::Take(const std::string& token) {
  auto it = by_hash_.find(HashOf(token));
  if (it == by_hash_.end()) return std::nullopt;
  // Moved out first, because erase destroys the entry.
  const Entry entry = std::move(it->second);
  by_hash_.erase(it);
  // Saved before the expiry is checked, so the token works once and an expired entry leaves the
  // file too.
  Save();
  if (entry.until <= Clock::now()) return std::nullopt;
  return entry.login;
}

void ResumeStore::Save() {
  if (path_.empty()) return;
  // Written whole beside the file and renamed over it, so that a crash leaves one or the other.
  const std::string temp = path_ + ".new";
  std::string text;
  for (const auto& [hash, entry] : by_hash_) {
    text += hash + ' ' + entry.login.staff + ' ' + entry.login.counter + ' ' +
            std::to_string(SecondsOf(entry.until)) + '\n';
  }
  // Readable by the gateway's own user only.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written =
      fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  // A short write counts as failed: the old file stays, and the next Save writes the whole map
  // again.
  if (!written) {
    LogTo(log_, "无法保存网页柜台的登录记录：" + temp, 1);
    return;
  }
  if (std::rename(temp.c_str(), path_.c_str()) != 0) {
    LogTo(log_, "无法保存网页柜台的登录记录：" + path_, 1);
  }
}

}  // namespace webhall
