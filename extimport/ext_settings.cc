#include "extimport/ext_settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/time_text.h"
#include "common/db/connection_string.h"

namespace qms::extimport {
namespace {

// The last line of that record type, empty when there is none.
std::string LastRecord(const char* file, const char* type) {
  std::string found;
  ReadParamFile(file, [&](const std::string& t, const std::string& line) {
    if (t == type) found = line;
  });
  return found;
}

// Tells an absent key from one set to 0: the trailing space makes "/TimeSpace 0" count as present.
bool HasKey(const std::string& line, std::string_view key) {
  return line.find(std::string(key) + " ") != std::string::npos;
}

std::string Backslashes(std::string text) {
  return ReplaceAll(std::move(text), "/", "\\");
}

}  // namespace

int OutsideSettings::WaitMs() const {
  // Capping at 86400 seconds before multiplying keeps the result at 86,400,000 ms at most, so a
  // huge interval cannot overflow int. An interval of 0 becomes 1000 ms.
  const int seconds = interval < 0 ? 5 : interval;
  return seconds >= 1 ? (seconds > 86400 ? 86400 * 1000 : seconds * 1000) : 1000;
}

LocalSettings ReadLocalSettings() {
  LocalSettings s;
  const std::string line = LastRecord(kLocalFile, "Auto");
  if (line.empty()) return s;
  s.hide = GetParamNumber(line, "/Hide") > 0;
  s.start = GetParamNumber(line, "/Start") > 0;
  s.db_file = GetParamText(line, "/DBFile");
  return s;
}

bool WriteLocalSettings(const LocalSettings& s) {
  return WriteParamFile(kLocalFile, "/Data Auto /Hide " + std::to_string(s.hide ? 1 : 0) +
                                        "/Start " + std::to_string(s.start ? 1 : 0) + " /DBFile " +
                                        EscapeParamValue(s.db_file) + "\r\n");
}

OutsideSettings ReadOutsideSettings() {
  OutsideSettings s;
  const std::string line = LastRecord(kOutsideFile, "Database");
  if (line.empty()) return s;
  s.connection = GetParamText(line, "/ConnectStr");
  s.query = GetParamText(line, "/SQL");
  // The -1 for an absent key is what makes WaitMs fall back to five seconds; a plain 0 would mean
  // one second.
  s.interval = HasKey(line, "/TimeSpace") ? GetParamNumber(line, "/TimeSpace") : -1;
  s.lock = GetParamNumber(line, "/TimeLock");
  if (s.lock < 0) s.lock = 0;
  return s;
}

// Connection and query are escaped because a bare "/" inside them would read as the start of a
// key. The interval is written as held, not as WaitMs clamps it.
bool WriteOutsideSettings(const OutsideSettings& s) {
  return WriteParamFile(kOutsideFile,
                        "/Data Database/ConnectStr " + EscapeParamValue(s.connection) + "/SQL " +
                            EscapeParamValue(s.query) + "/TimeSpace " + std::to_string(s.interval) +
                            "/TimeLock " + std::to_string(s.lock) + "\r\n");
}

// Collects runs of digits, so repeated separators add no empty numbers: "2024-03-05 09:07:03"
// gives 2024,3,5,9,7,3. *numbers_read is set only once the whole text is scanned; an early return
// leaves it untouched, so the caller must initialize it.
std::time_t ParseTimeValue(std::string_view text, int* numbers_read) {
  std::vector<int> n;
  int current = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (c - '0');
      // Checked after each digit, so current stays far below the int limit however long the digit
      // run is.
      if (current > 100000) return 0;
    } else {
      if (current >= 0) n.push_back(current);
      current = -1;
      if (c != ',' && c != '-' && c != ' ' && c != ':') return 0;
    }
  }
  if (current >= 0) n.push_back(current);
  *numbers_read = static_cast<int>(n.size());
  // A date alone is padded with zeros to midnight, but *numbers_read still says 3, which lets
  // ReadPosition tell it from a full time.
  if (n.size() != 3 && n.size() != 6) return 0;
  while (n.size() < 6) n.push_back(0);
  if (n[0] < 1970 || n[1] < 1 || n[1] > 12 || n[2] < 1 || n[2] > 31 || n[3] > 23 || n[4] > 59 ||
      n[5] > 59) {
    return 0;
  }
  return qms::MakeLocalTime(n[0], n[1], n[2], n[3], n[4], n[5]);
}

// A record with an unreadable time still supplies its last index, while a plain date of another
// day drops the whole record, index included.
Position ReadPosition(std::time_t now) {
  Position p;
  p.pre_time = qms::StartOfDay(now);
  ReadParamFile(kPositionFile, [&](const std::string& type, const std::string& line) {
    if (type != "EXTDBTIME") return;
    int numbers = 0;
    const std::time_t t = ParseTimeValue(GetParamText(line, "/PreTime"), &numbers);
    // A plain date of another day is not taken; the program's own six-number form always is.
    if (numbers == 3 && t != 0 && !IsSameDay(t, now)) return;
    if (t != 0) p.pre_time = t;
    const int index = GetParamNumber(line, "/LastIndex");
    p.last_index = index < 0 ? 0 : index;
  });
  struct stat st {};
  // The day comes from the file's modification time, not from the record, so WritePosition has no
  // need to store it.
  p.written_today = stat(MapPath(kPositionFile).c_str(), &st) == 0 && IsSameDay(st.st_mtime, now);
  return p;
}

bool WritePosition(const Position& p) {
  const std::tm t = qms::LocalTime(p.pre_time);
  char buf[160];
  // Six numbers are written so that ParseTimeValue counts 6 and the record is accepted on a later
  // day too.
  std::snprintf(buf, sizeof buf, "/Data EXTDBTIME /LastIndex %d /PreTime %d,%d,%d,%d,%d,%d\r\n",
                p.last_index, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
  return WriteParamFile(kPositionFile, buf);
}

std::string ResolveDbFile(std::string_view value_in, const std::string& program_dir) {
  // A path of this file system is used as it is.
  if (value_in.starts_with("/")) return MapPath(value_in);
  std::string value = ReplaceAll(std::string(value_in), "/", "\\");
  if (value.empty()) value = kDefaultDbFile;
  if (value.starts_with(".\\")) return program_dir + ReplaceAll(value.substr(2), "\\", "/");
  if (value.starts_with("..")) {
    std::string dir = program_dir;  // ends in "/"
    std::string rest = value;
    // Each ".." drops one directory: from "/opt/hall/prog/", "..\..\q.mdb" goes through
    // "/opt/hall/" to "/opt/" and gives "/opt/q.mdb". At "/" further steps change nothing.
    while (rest.starts_with("..")) {
      rest = rest.substr(2);
      if (rest.starts_with("\\")) rest = rest.substr(1);
      if (dir.size() > 1) {
        // Searching from size - 2 skips the closing "/", which would otherwise be found again and
        // leave dir unchanged.
        const std::size_t slash = dir.rfind('/', dir.size() - 2);
        dir = slash == std::string::npos ? "/" : dir.substr(0, slash + 1);
      }
    }
    return dir + ReplaceAll(rest, "\\", "/");
  }
  return MapPath(value);
}

std::string StoreDbFile(std::string_view path_in, const std::string& program_dir) {
  const std::string path = ReplaceAll(std::string(path_in), "\\", "/");
  // The closing "/" of program_dir keeps a sibling such as "/opt/hall/prog2/" from matching
  // "/opt/hall/prog/".
  if (path.starts_with(program_dir)) return ".\\" + Backslashes(path.substr(program_dir.size()));
  const std::size_t slash = program_dir.rfind('/', program_dir.size() - 2);
  // A program directory directly under the root has "/" as its parent, which would match every
  // absolute path; such paths are stored in full instead.
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = program_dir.substr(0, slash + 1);
    if (path.starts_with(parent)) return "..\\" + Backslashes(path.substr(parent.size()));
  }
  return std::string(path_in);
}

std::string BuildQuery(std::string_view query, std::time_t now, int last_index,
                       std::time_t pre_time) {
  const std::tm n = qms::LocalTime(now);
  const std::tm p = qms::LocalTime(pre_time);
  char year[16], month[16], day[16], pre[96];
  std::snprintf(year, sizeof year, "%d", n.tm_year + 1900);
  std::snprintf(month, sizeof month, "%02d", n.tm_mon + 1);
  std::snprintf(day, sizeof day, "%02d", n.tm_mday);
  std::snprintf(pre, sizeof pre, "%d-%02d-%02d %02d:%02d:%02d", p.tm_year + 1900, p.tm_mon + 1,
                p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec);
  std::string out(query);
  out = ReplaceAll(std::move(out), "%year%", year);
  out = ReplaceAll(std::move(out), "%month%", month);
  out = ReplaceAll(std::move(out), "%day%", day);
  // The cast prints a negative index as its unsigned 32-bit value, so -1 becomes 4294967295.
  out =
      ReplaceAll(std::move(out), "%LastIndex%", std::to_string(static_cast<unsigned>(last_index)));
  out = ReplaceAll(std::move(out), "%PreTime%", pre);
  return out;
}

MaskedConnection MaskConnection(std::string_view connection) {
  MaskedConnection out;
  out.shown = qms::db::RedactConnectionString(connection);
  // The shown text is the connection with each password cut out and a mask put in: walk both.
  std::size_t at = 0;    // in connection
  std::size_t from = 0;  // in shown
  for (;;) {
    const std::size_t mask = out.shown.find(kSecretMask, from);
    const std::string_view before = std::string_view(out.shown).substr(from, mask - from);
    if (mask == std::string::npos) break;
    at += before.size();
    from = mask + kSecretMask.size();
    const std::size_t next = out.shown.find(kSecretMask, from);
    const std::string_view after = std::string_view(out.shown).substr(from, next - from);
    // The password ends where the text after the mask starts (at the end for the last one).
    const std::size_t end =
        next == std::string::npos ? connection.size() - after.size() : connection.find(after, at);
    if (end == std::string_view::npos || end < at) return {std::string(connection), {}};
    out.secrets.emplace_back(connection.substr(at, end - at));
    at = end;
  }
  if (UnmaskConnection(out.shown, out.secrets) != connection) return {std::string(connection), {}};
  return out;
}

std::string UnmaskConnection(std::string_view shown, const std::vector<std::string>& secrets) {
  std::string out;
  std::size_t from = 0;
  for (const std::string& secret : secrets) {
    const std::size_t mask = shown.find(kSecretMask, from);
    if (mask == std::string_view::npos) break;
    out.append(shown.substr(from, mask - from)).append(secret);
    from = mask + kSecretMask.size();
  }
  out.append(shown.substr(from));
  return out;
}

}  // namespace qms::extimport
