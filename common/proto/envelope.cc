/*
 * Copies its six arguments into a CWlCmdMsg and returns the text that to_str writes, so that class
 * alone decides the layout.
 */
#include "common/proto/envelope.h"

#include "common/msg/wl_cmd_msg.h"

namespace qms::proto {

std::string Envelope(std::string_view name, std::string_view data, std::string_view p1,
                     std::string_view p2, std::string_view p3, std::string_view p4) {
  CWlCmdMsg msg;
  msg.cmd_name = name;
  msg.cmd_data = data;
  msg.P1 = p1;
  msg.P2 = p2;
  msg.P3 = p3;
  msg.P4 = p4;
  std::string text;
  msg.to_str(text);
  return text;
}

}  // namespace qms::proto
