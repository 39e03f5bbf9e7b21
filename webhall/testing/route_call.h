// Test support: a request put to a route table as a connection would put it, without a socket,
// and the reply its route gives, at once or later from a worker (waited for, at most a minute).
#pragma once

#include <string>

#include "webhall/http/route_table.h"

namespace webhall::testing {

struct RouteRequest {
  boost::beast::http::verb verb = boost::beast::http::verb::get;
  std::string target;
  std::string body = {};
  bool form = true;  // the body as a form (its Content-Type); false: none
  std::string cookie = {};
  std::string peer = "127.0.0.1";
};

// The reply; a 599 whose body says so when the route gave none in time.
Response CallRoute(const RouteTable& table, const RouteRequest& request);

}  // namespace webhall::testing
