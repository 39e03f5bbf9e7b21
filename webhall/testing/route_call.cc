#include "webhall/testing/route_call.h"

#include <chrono>
#include <future>
#include <memory>

namespace webhall::testing {

namespace http = boost::beast::http;

Response CallRoute(const RouteTable& table, const RouteRequest& request) {
  Request req{request.verb, request.target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (request.form && (!request.body.empty() || request.verb == http::verb::post)) {
    req.set(http::field::content_type, "application/x-www-form-urlencoded");
  }
  req.body() = request.body;
  if (!request.cookie.empty()) req.set(http::field::cookie, request.cookie);
  req.prepare_payload();
  std::string path, query;
  SplitTarget(req.target(), path, query);
  auto replied = std::make_shared<std::promise<Response>>();
  std::future<Response> reply = replied->get_future();
  table.Dispatch({req, path, query, request.peer,
                  [replied](Response res) { replied->set_value(std::move(res)); }});
  if (reply.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    return Text(req, static_cast<Status>(599), "no reply\n", "text/plain");
  }
  return reply.get();
}

}  // namespace webhall::testing
