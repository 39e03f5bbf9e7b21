/*
 * Turns a command line into words and starts a program from them. LaunchCommandLine splits the
 * text and hands the words to LaunchDetached, which builds the argument array and spawns with the
 * attributes prepared by SpawnSettings. Quoting and joining go the other way and share the set of
 * escapable characters with the splitter, so both sides must change together. Launch failures are
 * reported as -1 with errno set.
 */
#include "common/base/process_launch.h"

#include <spawn.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace qms {
namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Characters after a backslash that keep their escape between double quotes.
bool EscapableInDoubleQuotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\';
}

// Characters a word may hold without quotes in JoinCommandLine.
bool IsPlainWordChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_':
    case '-':
    case '.':
    case '/':
    case ',':
    case ':':
    case '=':
    case '+':
    case '@':
    case '%':
      return true;
    default:
      return static_cast<unsigned char>(c) >= 0x80;  // UTF-8 letters
  }
}

// Owns the two spawn objects for the length of one launch. Copying is disabled because two owners
// would destroy the same objects twice.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The actions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set to
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    // The mask and the default set take effect only through their flags; setting the values alone
    // does nothing.
    posix_spawnattr_setflags(&attr_,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Runs in the child and closes every descriptor from 3 up, so files and sockets opened without
    // close-on-exec do not leak into it.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

bool SplitCommandLine(std::string_view text, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool in_word = false;  // a word has begun; it may still be empty ("")
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i++];
    if (IsSeparator(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    // Tested before in_word is set, so a continued line between two blanks does not produce an
    // empty word.
    if (c == '\\' && i < n && text[i] == '\n') {  // a continued line
      ++i;
      continue;
    }
    // Set before any quote is read, which is how "" still yields a word although no character is
    // added.
    in_word = true;
    if (c == '\\') {
      word.push_back(i < n ? text[i++] : '\\');
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i);
      if (close == std::string_view::npos) {
        words.clear();
        return false;
      }
      word.append(text.substr(i, close - i));
      i = close + 1;
    } else if (c == '"') {
      for (;;) {
        if (i == n) {
          words.clear();
          return false;
        }
        const char d = text[i++];
        if (d == '"') break;
        // Looks one character ahead: in "C:\q" the backslash is followed by "q" and falls to the
        // branch below, which keeps it, while "\$" gives just "$".
        if (d == '\\' && i < n && (EscapableInDoubleQuotes(text[i]) || text[i] == '\n')) {
          if (text[i] != '\n') word.push_back(text[i]);
          ++i;
        } else {
          word.push_back(d);
        }
      }
    } else {
      word.push_back(c);
    }
  }
  if (in_word) words.push_back(std::move(word));
  return true;
}

std::string QuoteCommandWord(std::string_view word) {
  std::string quoted = "\"";
  for (char c : word) {
    // Escaping the backslash also protects a line feed after it: the reader sees an escaped
    // backslash and then a plain line feed, not a continued line.
    if (EscapableInDoubleQuotes(c)) quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string JoinCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line.push_back(' ');
    // An empty word has to be written as "", or it would disappear when the line is split again.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), IsPlainWordChar);
    line += plain ? word : QuoteCommandWord(word);
  }
  return line;
}

pid_t LaunchDetached(const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers refer to the strings in words, which must stay unchanged until the spawn call
  // returns.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const SpawnSettings settings;
  pid_t pid = -1;
  const int rc =
      posix_spawnp(&pid, argv[0], settings.actions(), settings.attr(), argv.data(), environ);
  // posix_spawnp returns its error number instead of setting errno, so it is passed on here.
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

pid_t LaunchCommandLine(std::string_view command) {
  std::vector<std::string> words;
  if (!SplitCommandLine(command, words)) {
    errno = EINVAL;
    return -1;
  }
  return LaunchDetached(words);
}

}  // namespace qms
