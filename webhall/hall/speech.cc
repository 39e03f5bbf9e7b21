/*
 * Runs the speech program as a child process, collects its standard output through a pipe and
 * repairs the sizes in the WAV header. The order matters: spawn, close the parent's write end,
 * read to the end, then wait for the child. Every failure gives an empty string.
 */
#include "webhall/hall/speech.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace webhall {

std::string Synthesize(const std::string& text, const SpeechOptions& options) {
  if (text.empty()) return {};
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the started program; the copy that adddup2
  // makes as descriptor 1 stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  // espeak-ng writes the WAV to standard output with --stdout.
  std::vector<std::string> words = {
      options.program, "-v", options.voice, "-s", std::to_string(options.speed),
      "--stdout",      "--", text};
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change until the spawn is done.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // webhall blocks its stop signals in every thread; espeak-ng starts with none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, read would never report the end of the output.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return {};
  }
  std::string wav;
  char buf[65536];
  for (;;) {
    // The pipe is emptied before waitpid; a child blocked on a full pipe would never exit.
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      wav.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The length test also keeps the header writes below within the buffer.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || wav.size() < 44 ||
      wav.compare(0, 4, "RIFF") != 0) {
    return {};
  }
  // Written to a pipe, the header carries placeholder sizes; put the real ones in.
  auto put32 = [&wav](std::size_t at, std::size_t value) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  // The RIFF size leaves out its own first 8 bytes: a file of 1044 bytes gets 1036.
  put32(4, wav.size() - 8);
  std::size_t at = 12;
  // Chunks start after the 12 bytes of RIFF, size and WAVE. A 16-byte fmt chunk puts data at 12 +
  // 8 + 16 = 36, so 1044 bytes give a data size of 1000.
  while (at + 8 <= wav.size()) {
    const std::size_t size =
        static_cast<unsigned char>(wav[at + 4]) | static_cast<unsigned char>(wav[at + 5]) << 8 |
        static_cast<unsigned char>(wav[at + 6]) << 16 |
        static_cast<std::size_t>(static_cast<unsigned char>(wav[at + 7])) << 24;
    if (wav.compare(at, 4, "data") == 0) {
      put32(at + 4, wav.size() - at - 8);
      break;
    }
    at += 8 + size;
  }
  return wav;
}

}  // namespace webhall
