// CWlCmdMsg: the command envelope every request to the server arrives in:
//   <cmd version="100"><cmd_name>..</cmd_name><cmd_data>..</cmd_data><P1>..</P1>..</cmd>
// P1 to P4 are written only when not empty. Any root name is accepted when reading.
// A value type; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CWlLog;

class CWlCmdMsg {
 public:
  static constexpr int32_t kVersion = 100;

  explicit CWlCmdMsg(CWlLog* log = nullptr) : log(log) {}

  // Parses an envelope; on success sets valid and returns true. An unreadable text is logged at
  // level 3 and leaves valid false.
  bool Init(std::string_view text);
  bool to_str(std::string& out) const;

  std::string cmd_name;
  std::string cmd_data;
  int32_t version = kVersion;
  std::string P1, P2, P3, P4;
  CWlLog* log = nullptr;
  bool valid = false;
};
