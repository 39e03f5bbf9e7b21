// The one builder of command envelopes: every program that asks the server for something writes
// its request here, <cmd version="100"><cmd_name>..</cmd_name><cmd_data>..</cmd_data><P1>..</P1>..
// with P1 to P4 left out when empty (CWlCmdMsg reads them back). Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace qms::proto {

std::string Envelope(std::string_view name, std::string_view data = {}, std::string_view p1 = {},
                     std::string_view p2 = {}, std::string_view p3 = {}, std::string_view p4 = {});

}  // namespace qms::proto
