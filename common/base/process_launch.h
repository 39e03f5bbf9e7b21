// Starting other programs: the relaunch program restarts a command line, and the server and the
// import service start relaunch.
//
// A command line is one text holding a program and its arguments. It is split into words the way
// a POSIX shell splits quoted words, and nothing else of a shell applies: no variables, no
// globbing, no redirections, pipes or separators ("$HOME", "*", "|" and ";" are plain
// characters), and the program is started directly, never through a shell.
//   - Blanks, tabs and line feeds separate words.
//   - Between single quotes every character is itself.
//   - Between double quotes a backslash takes away the meaning of a following "$", "`", '"' or
//     "\" and removes a following line feed; before any other character it is kept, so
//     "C:\Program Files\q.exe" keeps its backslashes.
//   - Outside quotes a backslash makes the next character plain ("a\ b" is one word); a
//     backslash and a line feed vanish; a backslash at the very end stays.
//   - Quotes may join parts of one word (a'b'"c" is abc); "" and '' make an empty word.
// All functions are thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace qms {

// Fills `words` (cleared first) with the words of `text`. Returns false when a quote is left
// open; `words` is then empty.
bool SplitCommandLine(std::string_view text, std::vector<std::string>& words);

// The word in double quotes, with "$", "`", '"' and "\" escaped: SplitCommandLine reads it back as
// exactly this one word. The form in which a program passes its own path to relaunch.
std::string QuoteCommandWord(std::string_view word);

// The words joined by blanks, each quoted only when it needs to be, so that SplitCommandLine gives
// the same words back.
std::string JoinCommandLine(const std::vector<std::string>& words);

// Starts words[0] (looked up in PATH when it holds no "/") with the arguments words[1..] and the
// environment of this process, and does not wait for it. The program runs in a session of its own,
// so it outlives this program and ignores signals aimed at this program's terminal; it gets no
// file descriptors of this program other than standard input, output and error, an empty signal
// mask and default signal actions. Returns its process id, or -1 with errno set when it could
// not be started (no words, program missing or not executable).
//
// The started program stays a child of this program: one that keeps running afterwards reaps it
// with waitpid (or ignores SIGCHLD); a program that ends soon leaves that to the system.
pid_t LaunchDetached(const std::vector<std::string>& words);

// Splits `command` and starts it with LaunchDetached; -1 with errno EINVAL for an open quote.
pid_t LaunchCommandLine(std::string_view command);

}  // namespace qms
