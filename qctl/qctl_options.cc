/*
 * Turns the command line, and each line of interactive input, into plain data for the program to
 * act on. Nothing is printed or sent here: a mistake comes back as text in the result, and the
 * caller decides whether to stop or go on. Both entry points share BuildEnvelope and
 * BuildSlashText, so a command means the same as an option and as an input line. ParseQctlOptions
 * gathers all arguments first and checks how they combine afterwards, which lets them come in any
 * order.
 */
#include "qctl/qctl_options.h"

#include <cmath>
#include <cstdlib>

#include "common/base/process_launch.h"
#include "common/base/slash_writer.h"
#include "common/proto/envelope.h"

namespace {

// Seconds as written on the command line ("2", "0.5"); nullopt when not a number >= 0.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Empty text needs its own check, since strtod reads it as 0 and stops at the terminating zero
  // just as after a valid number. Infinity and NaN are refused, and the upper limit keeps the
  // conversion to milliseconds in range.
  if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 1e6) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// A whole decimal number in [low, high]; nullopt otherwise.
std::optional<int> ParseInt(const std::string& text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Trailing characters are refused, so "80x" is no number. A value too large for long is clamped
  // by strtol to the largest long, which the check against `high` then rejects.
  if (text.empty() || *end != '\0' || value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::string BuildEnvelope(const std::string& name, const std::string& data,
                          const std::vector<std::string>& params) {
  std::string p[4];
  // Missing parameters stay empty and those past the fourth are ignored.
  for (std::size_t i = 0; i < params.size() && i < std::size(p); ++i) p[i] = params[i];
  return qms::proto::Envelope(name, data, p[0], p[1], p[2], p[3]);
}

qms::Result<std::string> BuildSlashText(std::string_view words) {
  using qms::Outcome;
  std::vector<std::string> pieces;
  if (!qms::SplitCommandLine(words, pieces)) return Outcome::Fail("a quote is left open");
  // Keys and values alternate, so an odd count means one lacks its partner. `Cmd AddClient Queue
  // 01` gives four pieces and the fields "/Cmd" and "/Queue". An empty value has to be written as
  // "".
  if (pieces.empty() || pieces.size() % 2 != 0) {
    return Outcome::Fail("slash needs KEY VALUE [KEY VALUE ...]");
  }
  qms::SlashWriter slash;
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    const std::string& key = pieces[i];
    if (key.empty() || key == "/" || key.find(' ') != std::string::npos) {
      return Outcome::Fail("a key is empty or holds a blank");
    }
    // The slash before a key is optional in the input: "Cmd" and "/Cmd" give the same field.
    slash.Field(key.front() == '/' ? key : "/" + key, pieces[i + 1]);
  }
  return slash.Take();
}

CQctlOptions ParseQctlOptions(const std::vector<std::string>& args) {
  CQctlOptions o;
  // Optional, so that an option given with an empty value differs from one not given: `--data ""`
  // without --cmd is still refused. A repeated option keeps its last value.
  std::optional<std::string> cmd, data, raw, slash;
  std::vector<std::string> params(4);
  bool has_param = false;
  auto fail = [&o](std::string error) {
    o.error = std::move(error);
    return o;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--version") {
      o.version = true;
      continue;
    }
    if (a == "--interactive") {
      o.interactive = true;
      continue;
    }
    if (a == "--print0") {
      o.print0 = true;
      continue;
    }
    const bool takes_value = a == "--host" || a == "--port" || a == "--cmd" || a == "--data" ||
                             a == "--raw" || a == "--slash" || a == "--count" || a == "--timeout" ||
                             (a.size() == 4 && a.starts_with("--p") && a[3] >= '1' && a[3] <= '4');
    if (!takes_value) return fail("unknown option " + a);
    if (i + 1 == args.size()) return fail(a + " needs a value");
    // The next argument is taken as it is, even when it looks like an option: `--data --p1` sets
    // the data to "--p1".
    const std::string& v = args[++i];
    if (a == "--host") {
      o.host = v;
    } else if (a == "--port") {
      const auto port = ParseInt(v, 1, 65535);
      if (!port) return fail("--port needs a number from 1 to 65535, not \"" + v + "\"");
      o.port = *port;
    } else if (a == "--cmd") {
      cmd = v;
    } else if (a == "--data") {
      data = v;
    } else if (a == "--raw") {
      raw = v;
    } else if (a == "--slash") {
      slash = v;
    } else if (a == "--count") {
      const auto count = ParseInt(v, 1, 1000000000);
      if (!count) return fail("--count needs a whole number of at least 1, not \"" + v + "\"");
      o.count = *count;
    } else if (a == "--timeout") {
      const auto timeout = ParseSeconds(v);
      if (!timeout) return fail("--timeout needs seconds (0 or more), not \"" + v + "\"");
      o.timeout = *timeout;
    } else {
      // "--p3" has '3' at index 3, which gives params[2]; the takes_value test has limited the
      // digit to 1 to 4.
      params[a[3] - '1'] = v;
      has_param = true;
    }
  }
  // Returned before the checks below, so that `qctl --help` works without a port.
  if (o.help || o.version) return o;
  // 0 can stand for "not given" because ParseInt accepts no port below 1.
  if (o.port == 0) return fail("--port is missing");
  if ((cmd ? 1 : 0) + (raw ? 1 : 0) + (slash ? 1 : 0) > 1) {
    return fail("--cmd, --raw and --slash exclude each other");
  }
  if (!cmd && (data || has_param)) return fail("--data and --p1 to --p4 belong to --cmd");
  // With none of the three options `message` is not set here, and main then sends nothing and just
  // listens.
  if (cmd) o.message = BuildEnvelope(*cmd, data.value_or(""), params);
  if (raw) o.message = *raw;
  if (slash) {
    qms::Result<std::string> text = BuildSlashText(*slash);
    if (!text) return fail("--slash: " + text.reason());
    o.message = std::move(text.value());
  }
  return o;
}

CQctlLine ParseQctlLine(std::string_view line) {
  // Lines from a file with CR LF endings still carry the CR, which would otherwise become part of
  // the last value.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  CQctlLine parsed;
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view rest =
      blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  if (line.empty() || line.front() == '#') return parsed;
  // Only the first blank separates, so further blanks belong to the text: "raw  x" sends " x".
  if (word == "raw") {
    parsed.kind = CQctlLine::kSend;
    parsed.text = rest;
  } else if (word == "quit" && rest.empty()) {
    parsed.kind = CQctlLine::kQuit;
  } else if (word == "sleep") {
    const auto pause = ParseSeconds(std::string(rest));
    parsed.kind = pause ? CQctlLine::kSleep : CQctlLine::kError;
    if (pause) parsed.pause = *pause;
    if (!pause) parsed.text = "sleep needs seconds";
  } else if (word == "slash") {
    qms::Result<std::string> text = BuildSlashText(rest);
    parsed.kind = text ? CQctlLine::kSend : CQctlLine::kError;
    parsed.text = text ? std::move(text.value()) : text.reason();
  } else if (word == "cmd") {
    std::vector<std::string> words;
    if (!qms::SplitCommandLine(rest, words)) {
      parsed.kind = CQctlLine::kError;
      parsed.text = "a quote is left open";
    } else if (words.empty() || words.size() > 6) {
      parsed.kind = CQctlLine::kError;
      parsed.text = "cmd needs NAME [DATA [P1 [P2 [P3 [P4]]]]]";
    } else {
      // Fills up with empty strings so that the data and all four parameters exist. `cmd Call ""
      // "" W1` becomes name Call, empty data, empty P1, P2 W1 and empty P3 and P4.
      words.resize(6);
      parsed.kind = CQctlLine::kSend;
      parsed.text = BuildEnvelope(words[0], words[1], {words.begin() + 2, words.end()});
    }
  } else {
    // An unknown first word is no error: a mistyped command goes to the peer as text.
    parsed.kind = CQctlLine::kSend;
    parsed.text = line;
  }
  return parsed;
}
