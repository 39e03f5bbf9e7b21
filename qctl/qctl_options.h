// qctl's command line and the lines it reads in interactive mode. Pure functions, safe from any
// thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/outcome.h"

struct CQctlOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  std::optional<std::string> message;       // sent first: an envelope from --cmd, --slash or --raw
  int count = 0;                            // stop after this many received messages; 0: no limit
  std::chrono::milliseconds timeout{3000};  // silence that ends the session; 0: no limit
  bool interactive = false;
  bool print0 = false;
  bool help = false;
  bool version = false;
  std::string error;  // not empty: the command line is unusable
};

CQctlOptions ParseQctlOptions(const std::vector<std::string>& args);

// One input line of interactive mode:
//   cmd NAME [DATA [P1 [P2 [P3 [P4]]]]]   a command envelope; words are split like a shell's, so
//                                        quote values with blanks and write "" for an empty one
//   slash KEY VALUE [KEY VALUE ...]      a slash-format text (see BuildSlashText)
//   raw TEXT                             TEXT as it is (also for a text that begins with "cmd ")
//   sleep SECONDS                        a pause before the next line
//   quit                                 ends at once
//   an empty line, or one beginning with "#", is skipped; any other line is sent as it is.
struct CQctlLine {
  enum Kind { kSkip, kSend, kSleep, kQuit, kError };
  Kind kind = kSkip;
  std::string text;  // kSend: the message; kError: what is wrong
  std::chrono::milliseconds pause{0};
};

CQctlLine ParseQctlLine(std::string_view line);

// The command envelope of a command and its values (P1 to P4 may be left out).
std::string BuildEnvelope(const std::string& name, const std::string& data,
                          const std::vector<std::string>& params);

// The slash-format text of "KEY VALUE [KEY VALUE ...]" (words split like a shell's; a key without
// its leading "/" gets one): "Cmd AddClient Name 王/二" gives "/Cmd AddClient/Name 王//二", every
// "/" inside a value doubled, so that the server reads each value back whole. Fails for an odd
// number of words, an empty key or a quote left open.
qms::Result<std::string> BuildSlashText(std::string_view words);
