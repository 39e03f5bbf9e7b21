// The page families' routes without a socket: each module added to a route table of its own and
// asked as a connection would ask.
#include <gtest/gtest.h>
#include <sodium.h>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/io_context.hpp>

#include "common/testing/temp_dir.h"
#include "webhall/hall/hall_hub.h"
#include "webhall/hall/wait_estimates.h"
#include "webhall/http/https_origin.h"
#include "webhall/pages/dashboard_password.h"
#include "webhall/pages/dashboard_routes.h"
#include "webhall/pages/db_worker.h"
#include "webhall/pages/hall_routes.h"
#include "webhall/pages/page_files.h"
#include "webhall/testing/route_call.h"

namespace webhall {
namespace {

namespace http = boost::beast::http;
using testing::CallRoute;
using testing::RouteRequest;

// The cache column tells three policies apart: "no-cache" lets a browser keep a page but makes it
// ask again before using it, Chart.js may be used for 86400 seconds (a day) without asking, and a
// refusal is not to be stored at all.
TEST(PageFilesTest, EveryPageAtItsPathAndNoFileOutsideTheFolder) {
  qms::testing::TempDir dir;
  for (const char* file : {"index.html", "board.html", "counter.html", "kiosk.html",
                           "dashboard.html", "favicon.svg", "reports.html", "board.css"}) {
    dir.WriteFile(std::string("www/") + file, std::string("<!-- ") + file + " -->");
  }
  // The secret lies beside www/, not in it: "/static/../secret.txt" would reach this real file if
  // the name were simply joined to the folder, so its 404 shows a refusal and not just a missing
  // file.
  dir.WriteFile("secret.txt", "not for pages");
  dir.WriteFile("chart.js", "// chart");
  // Chart.js sits outside www/ too, so its route can only succeed by reading the second path given
  // here.
  const PageFiles files(dir.path() + "www", dir.path() + "chart.js");
  RouteTable table;
  files.AddRoutes(table);
  struct Case {
    std::string target;
    int status;
    std::string body, type, cache;
  } cases[] = {
      {"/", 200, "<!-- index.html -->", "text/html; charset=utf-8", "no-cache"},
      {"/board", 200, "<!-- board.html -->", "text/html; charset=utf-8", "no-cache"},
      {"/counter", 200, "<!-- counter.html -->", "text/html; charset=utf-8", "no-cache"},
      {"/kiosk", 200, "<!-- kiosk.html -->", "text/html; charset=utf-8", "no-cache"},
      {"/dashboard", 200, "<!-- dashboard.html -->", "text/html; charset=utf-8", "no-cache"},
      {"/reports", 200, "<!-- reports.html -->", "text/html; charset=utf-8", "no-cache"},
      {"/favicon.ico", 200, "<!-- favicon.svg -->", "image/svg+xml", "no-cache"},
      {"/static/board.css", 200, "<!-- board.css -->", "text/css; charset=utf-8", "no-cache"},
      {"/static/vendor/chart.js", 200, "// chart", "text/javascript; charset=utf-8",
       "max-age=86400"},
      {"/static/../secret.txt", 404, "not found\n", "text/plain", "no-store"},
      {"/static/Board.css", 404, "not found\n", "text/plain", "no-store"},
      {"/static/missing.js", 404, "not found\n", "text/plain", "no-store"},
      {"/board.html", 404, "not found\n", "text/plain", "no-store"},
  };
  for (const Case& c : cases) {
    const Response res = CallRoute(table, {http::verb::get, c.target});
    // result_int() is unsigned while the table holds plain ints, hence the cast.
    EXPECT_EQ(res.result_int(), static_cast<unsigned>(c.status)) << c.target;
    EXPECT_EQ(res.body(), c.body) << c.target;
    EXPECT_EQ(std::string(res[http::field::content_type]), c.type) << c.target;
    EXPECT_EQ(std::string(res[http::field::cache_control]), c.cache) << c.target;
  }
}

// The hall's requests while the server is away: nothing to show, tickets refused with the reason,
// and an address asking too often told how long to wait.
TEST(HallRoutesTest, WithoutTheServerNothingIsShownAndTicketsAreRefused) {
  // No thread runs io yet, so the three GETs below have to be answered without it.
  boost::asio::io_context io;
  HallHub hub;
  // The limit of 3 tickets a minute matches the three cases below: they use it up, and the next
  // request from the same address must be refused.
  HallRoutes routes(io, hub, ServerPorts{}, 3, nullptr);
  RouteTable table;
  routes.AddRoutes(table);
  EXPECT_EQ(CallRoute(table, {http::verb::get, "/api/health"}).body(), R"({"server":false})");
  EXPECT_EQ(CallRoute(table, {http::verb::get, "/api/queues"}).body(),
            R"({"server":false,"queues":[]})");
  EXPECT_EQ(CallRoute(table, {http::verb::get, "/speech/1.wav"}).result(), http::status::not_found);
  // "%40Done" decodes to "@Done" and "A'%3B--" to "A';--". Both get the unknown-queue reason
  // although the server is away as well, so the name is judged before the connection.
  struct Case {
    std::string body, reply;
  } cases[] = {
      {"queue=A", R"({"ok":false,"msg":"排队服务器未连接，暂时不能取号"})"},
      {"queue=%40Done", R"({"ok":false,"msg":"没有这个队列"})"},
      {"queue=A'%3B--", R"({"ok":false,"msg":"没有这个队列"})"},
  };
  // Without the work guard run() could return before the first ticket is asked, and work put on io
  // later would not run. From here to join() use EXPECT and not ASSERT: an early return would
  // destroy a joinable std::thread, which ends the program.
  std::thread network([&io, work = boost::asio::make_work_guard(io)] { io.run(); });
  for (const Case& c : cases) {
    const Response res =
        CallRoute(table, {http::verb::post, "/api/ticket", c.body, true, "", "10.0.0.5"});
    // A refused ticket is still a 200; the page learns of the refusal from "ok":false.
    EXPECT_EQ(res.result(), http::status::ok) << c.body;
    EXPECT_EQ(res.body(), c.reply) << c.body;
  }
  // The fourth request names a valid queue, so its 429 shows that the two bad names counted
  // towards the limit as well.
  const Response fourth =
      CallRoute(table, {http::verb::post, "/api/ticket", "queue=A", true, "", "10.0.0.5"});
  EXPECT_EQ(fourth.result(), http::status::too_many_requests);
  EXPECT_EQ(
      CallRoute(table, {http::verb::post, "/api/ticket", "queue=A", true, "", "10.0.0.6"}).result(),
      http::status::ok);  // another address
  // The guard lives in the thread's own lambda, so run() does not end by itself; join() without
  // this stop would wait forever.
  io.stop();
  network.join();
}

// The dashboard's login on its password alone (no database): a wrong one refused, the right one
// (from another address, which has nothing to wait for) a session that the figures accept, and
// the logout ending it.
TEST(DashboardRoutesTest, LoginSessionAndLogoutWithoutADatabase) {
  // sodium_init() gives 1 when the library is already set up, which is no failure; it has to come
  // before the password is hashed.
  ASSERT_GE(sodium_init(), 0);
  HallHub hub;
  WaitEstimates estimates(hub, "", nullptr);
  DashboardLogins logins(std::chrono::minutes(5));
  DbWorker statistics("");
  const HttpsOrigin https(false, {});
  DashboardRoutes routes(logins, statistics, estimates, HashDashboardPassword("hall-secret"), "",
                         https, nullptr);
  RouteTable table;
  routes.AddRoutes(table);
  const Response wrong = CallRoute(table, {http::verb::post, "/api/login", "password=Hall-Secret"});
  EXPECT_EQ(wrong.result(), http::status::forbidden);
  EXPECT_EQ(wrong.body(), R"({"ok":false,"msg":"账户名或密码错误"})");
  const Response ok = CallRoute(table, {http::verb::post, "/api/login",
                                        "name=admin&password=hall-secret", true, "", "10.0.0.7"});
  ASSERT_EQ(ok.result(), http::status::ok) << ok.body();
  EXPECT_EQ(ok.body(), R"({"ok":true,"account":"admin","role":"管理员"})");
  const std::string set_cookie(ok[http::field::set_cookie]);
  // A browser sends back only name=value, so the attributes after the first ';' are cut off.
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  ASSERT_EQ(cookie.rfind("webhall_session=", 0), 0u) << set_cookie;
  struct Case {
    std::string target, cookie;
    int status;
  } asks[] = {
      {"/api/stats", "", 401},
      {"/api/stats", "webhall_session=guess", 401},
      {"/api/stats?date=2026-02-30", cookie, 400},
      {"/api/stats?date=2026-12-14", cookie, 503},  // no database to read
      {"/api/ratings?date=2026-12-14", cookie, 503},
  };
  // The expected codes also fix the order of the checks: session (401), then date (400, as 30
  // February does not exist), then database (503).
  for (const Case& c : asks) {
    EXPECT_EQ(CallRoute(table, {http::verb::get, c.target, "", true, c.cookie}).result_int(),
              static_cast<unsigned>(c.status))
        << c.target << " " << c.cookie;
  }
  EXPECT_EQ(CallRoute(table, {http::verb::post, "/api/logout", "", true, cookie}).result(),
            http::status::ok);
  // The same cookie is sent again on purpose: the 401 shows that the session itself has ended, not
  // merely that a browser was told to forget it.
  EXPECT_EQ(CallRoute(table, {http::verb::get, "/api/stats", "", true, cookie}).result(),
            http::status::unauthorized);
  // The routes were built on the worker and the estimates, so they are joined first.
  routes.Join();
  statistics.Join();
  estimates.Stop();
}

}  // namespace
}  // namespace webhall
