// The route table without a socket: which handler a request reaches, and what an unknown path, a
// wrong method and a POST that is not a form get instead.
#include "webhall/http/route_table.h"

#include <gtest/gtest.h>

#include "webhall/testing/route_call.h"

namespace webhall {
namespace {

namespace http = boost::beast::http;

// A handler that answers with its own name and the path it saw.
RouteTable::Handler Named(const std::string& name) {
  // name is captured by value: the parameter refers to a temporary string that is gone long before
  // the handler runs.
  return [name](RouteCall& c) {
    c.reply(Text(c.req, Status::ok, name + " " + c.path + "?" + c.query, "text/plain"));
  };
}

// Runs a table of requests through one filled RouteTable. Since the handlers echo name, path and
// query, the body alone shows which route was taken and how the target was split.
TEST(RouteTableTest, EachRequestReachesItsRouteOrItsRefusal) {
  RouteTable table;
  // Sits first on purpose for the search order: were "/" treated as a prefix, it would catch all
  // the GET cases below.
  table.Get("/", Named("home"));
  table.Get("/board", Named("board"));
  table.Get("/static/", Named("static"));
  // The same path for both methods: a GET must reach "list" and a POST "edit", although the GET
  // route is found first.
  table.Get("/api/accounts", Named("list"));
  table.Post("/api/accounts", Named("edit"));
  table.Post("/api/login", Named("login"));
  // form says whether the body is sent as a form, and an empty allow means that the reply has no
  // Allow header. The HEAD case still expects a body, because HttpSession drops it, not the table.
  struct Case {
    http::verb verb;
    std::string target, body;
    bool form;
    int status;
    std::string reply, allow;
  } cases[] = {
      {http::verb::get, "/", "", false, 200, "home /?", ""},
      {http::verb::get, "/board?queues=A", "", false, 200, "board /board?queues=A", ""},
      {http::verb::head, "/board", "", false, 200, "board /board?", ""},
      {http::verb::get, "/boards", "", false, 404, "not found\n", ""},
      {http::verb::get, "/static/board.css", "", false, 200, "static /static/board.css?", ""},
      {http::verb::get, "/static", "", false, 404, "not found\n", ""},
      {http::verb::get, "/api/accounts", "", false, 200, "list /api/accounts?", ""},
      {http::verb::post, "/api/accounts", "op=add", true, 200, "edit /api/accounts?", ""},
      {http::verb::put, "/api/accounts", "", false, 405, "method not allowed\n", "POST"},
      {http::verb::post, "/board", "x=1", true, 405, "method not allowed\n", "GET, HEAD"},
      {http::verb::get, "/api/login", "", false, 405, "method not allowed\n", "POST"},
      {http::verb::post, "/api/login", "password=x", true, 200, "login /api/login?", ""},
      {http::verb::post, "/api/login", "{}", false, 415, R"({"ok":false,"msg":"请求格式不正确"})",
       ""},
  };
  for (const Case& c : cases) {
    // Names the target and method in a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.target + " " + std::string(http::to_string(c.verb)));
    testing::RouteRequest request{c.verb, c.target, c.body};
    request.form = c.form;
    const Response res = testing::CallRoute(table, request);
    EXPECT_EQ(res.result_int(), static_cast<unsigned>(c.status));
    EXPECT_EQ(res.body(), c.reply);
    // Beast returns an empty string for a field that is not set, so this also checks that other
    // replies carry no Allow.
    EXPECT_EQ(std::string(res[http::field::allow]), c.allow);
  }
}

// The handler takes one query and declines another, which separates "no such path" from "handler
// said no": both return false, but only the second leaves a trace in seen.
TEST(RouteTableTest, AnUpgradeGoesToTheHandlerOfItsPathOnly) {
  RouteTable table;
  std::string seen;
  table.Upgrade("/ws", [&seen](UpgradeCall& call) {
    seen = call.query;
    // The return value stands for taking the connection; no channel is made here.
    return call.query == "role=board";
  });
  Request req;
  struct Case {
    std::string path, query;
    bool taken;
    std::string seen;
  } cases[] = {
      {"/ws", "role=board", true, "role=board"},
      {"/ws", "role=nobody", false, "role=nobody"},
      {"/elsewhere", "role=board", false, ""},
  };
  for (const Case& c : cases) {
    // Without this, the "/elsewhere" case would still find the query of the case before it.
    seen.clear();
    // take may be null because this handler never calls it; the table only passes it along.
    UpgradeCall call{req, c.query, "127.0.0.1", nullptr};
    EXPECT_EQ(table.DispatchUpgrade(c.path, call), c.taken) << c.path << "?" << c.query;
    EXPECT_EQ(seen, c.seen) << c.path << "?" << c.query;
  }
}

}  // namespace
}  // namespace webhall
