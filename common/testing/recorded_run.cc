/*
 * Turns a RecordedRun into a flat list of zero-terminated strings and back, and polls for such a
 * file. EncodeRecordedRun writes each key followed by its value, and ReadRecordedRun splits the
 * bytes again and matches the keys, so the two must agree on key names. WaitForRecordedRun repeats
 * the read until it succeeds or time runs out.
 */
#include "common/testing/recorded_run.h"

#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

namespace qms::testing {
namespace {

// The file holds key and value pairs, each ended by a zero byte.
void Put(std::string& out, std::string_view key, std::string_view value) {
  // With key "fd" and value "3" this appends five bytes: f, d, zero, 3, zero. A zero byte inside a
  // value would shift the pairing for the reader.
  out.append(key).push_back('\0');
  out.append(value).push_back('\0');
}

}  // namespace

std::string EncodeRecordedRun(const RecordedRun& run) {
  std::string out;
  for (const std::string& arg : run.args) Put(out, "arg", arg);
  for (int fd : run.open_fds) Put(out, "fd", std::to_string(fd));
  Put(out, "session_leader", run.session_leader ? "1" : "0");
  Put(out, "sigpipe_default", run.sigpipe_default ? "1" : "0");
  Put(out, "started_ns",
      std::to_string(
          std::chrono::duration_cast<std::chrono::nanoseconds>(run.started.time_since_epoch())
              .count()));
  return out;
}

std::optional<RecordedRun> ReadRecordedRun(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\0', at);
    // The last field must have its zero byte too, so a file cut off inside a field is refused.
    if (end == std::string::npos) return std::nullopt;
    fields.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() % 2 != 0) return std::nullopt;
  RecordedRun run;
  for (std::size_t i = 0; i < fields.size(); i += 2) {
    const std::string& key = fields[i];
    const std::string& value = fields[i + 1];
    // Repeated "arg" and "fd" pairs keep file order. Unknown keys are skipped.
    if (key == "arg") {
      run.args.push_back(value);
    } else if (key == "fd") {
      run.open_fds.push_back(std::stoi(value));
    } else if (key == "session_leader") {
      run.session_leader = value == "1";
    } else if (key == "sigpipe_default") {
      run.sigpipe_default = value == "1";
    } else if (key == "started_ns") {
      run.started =
          std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(value)));
    }
  }
  return run;
}

std::optional<RecordedRun> WaitForRecordedRun(const std::string& path,
                                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto run = ReadRecordedRun(path)) return run;
    // Checked after the read, so even a zero timeout gets one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qms::testing
