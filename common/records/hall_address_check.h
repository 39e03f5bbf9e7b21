// The check of the hall address that the setup tools save into g_param "hall_address": the host
// name or IP address under which the visitors' phones reach webhall, with ":port" when it is not 80
// ("192.168.1.10:8080", "queue.hall.lan", "[fd00::1]:8080"). The server puts "http://" before it
// and "/t/<token>" after it, so the field takes neither a scheme nor a path.
#pragma once

#include <string>
#include <string_view>

#include "common/base/outcome.h"

namespace qms::records {

// Succeeds when the address can be used (an empty address too: tickets then carry no code);
// otherwise fails saying what is wrong with it, in the words of the window.
Outcome CheckHallAddress(std::string_view address);

}  // namespace qms::records
