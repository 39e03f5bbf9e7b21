// Test support: what the record_args helper program saw when a test had it started. The helper
// writes its arguments, its open file descriptors, whether it leads its own session, the action of
// SIGPIPE and its start time to the file named by QMS_RECORD_ARGS_TO, all at once (written to
// a side file, then renamed), and ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qms::testing {

inline constexpr char kRecordArgsEnv[] = "QMS_RECORD_ARGS_TO";

struct RecordedRun {
  std::vector<std::string> args;  // argv[0] included
  std::vector<int> open_fds;
  bool session_leader = false;
  bool sigpipe_default = false;
  std::chrono::steady_clock::time_point started;
};

// Encodes a run as the helper writes it.
std::string EncodeRecordedRun(const RecordedRun& run);

// The run recorded in `path`; nullopt while the file is missing or unreadable.
std::optional<RecordedRun> ReadRecordedRun(const std::string& path);

// Waits up to `timeout` for the file to appear and reads it.
std::optional<RecordedRun> WaitForRecordedRun(const std::string& path,
                                              std::chrono::milliseconds timeout);

}  // namespace qms::testing
