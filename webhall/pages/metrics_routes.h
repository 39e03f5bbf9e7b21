// MetricsRoutes: the hall's health for the monitoring a hospital runs, GET /metrics in
// Prometheus' text exposition format: whether the gateway reaches the queue server, each queue's
// tickets and waiting clients, the calls heard since the gateway started, and the pages that
// listen. The same numbers the public board shows, so the page asks for no login.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <cstddef>
#include <string>

#include "webhall/hall/hall_hub.h"
#include "webhall/http/route_table.h"

namespace webhall {

// The exposition text of the hall's state.
std::string MetricsText(const HallState& state, bool server_up, std::size_t pages);

class MetricsRoutes {
 public:
  explicit MetricsRoutes(HallHub& hub) : hub_(hub) {}
  void AddRoutes(RouteTable& table);

 private:
  HallHub& hub_;
};

}  // namespace webhall
