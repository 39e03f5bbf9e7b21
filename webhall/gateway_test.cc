// The gateway's doors, without a queue server behind it: what a page or a stranger may ask for,
// and what each gets back.
#include "webhall/gateway.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <string>
#include <thread>

#include "common/testing/temp_dir.h"
#include "webhall/dashboard_password.h"

namespace webhall {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Every test runs against its own gateway over real loopback sockets. The client side uses
// blocking calls only, so ioc_ is never run; it merely gives the sockets a context.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hashing the password below needs libsodium initialised. sodium_init returns 0 the first
    // time, 1 when it was already done by an earlier test and -1 on failure, hence the comparison
    // with 0.
    ASSERT_GE(sodium_init(), 0);
    dir_.WriteFile("www/board.html", "<!doctype html><title>board</title>");
    // This file really exists, one level above the served folder, so a 404 for it means that the
    // gateway refused the path and not that there was nothing to find.
    dir_.WriteFile("secret.txt", "not for pages");
    GatewayOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    // The name is appended without a separator, so path() has to end with one.
    options.www_dir = dir_.path() + "www";
    options.dashboard_hash = HashDashboardPassword("hall-secret");
    // Both limits are short so that SessionsExpire can wait them out. Other tests must not leave a
    // counter page or a dashboard login unused for this long.
    options.counter_idle = std::chrono::seconds(2);
    options.dashboard_session = std::chrono::seconds(2);
    // A port nobody listens on: the queue server is away.
    tcp::acceptor probe(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // The port has to be read before the close, because a closed acceptor has no local endpoint.
    const uint16_t closed = probe.local_endpoint().port();
    probe.close();
    // All four server connections point at the closed port, so the tests get the answers for an
    // absent server.
    options.server.console = options.server.player = options.server.caller =
        options.server.outside = closed;
    gateway_ = std::make_unique<CGateway>(options);
    std::string error;
    ASSERT_TRUE(gateway_->Start(error)) << error;
  }
  void TearDown() override {
    // gtest runs TearDown even when an assertion ends SetUp early, and then gateway_ may still be
    // null.
    if (gateway_) gateway_->Stop();
  }

  // Sends one HTTP/1.1 request on a connection of its own and blocks until the whole response is
  // in. The target goes out exactly as given, without normalising. Network errors throw and so
  // fail the test.
  http::response<http::string_body> Request(http::verb verb, const std::string& target,
                                            const std::string& body = {},
                                            const std::string& cookie = {}) {
    tcp::socket socket(ioc_);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway_->port()));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!body.empty()) {
      req.set(http::field::content_type, "application/x-www-form-urlencoded");
      req.body() = body;
    }
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res;
  }

  // The status the gateway answers a WebSocket upgrade request with (101 when it accepts).
  int UpgradeStatus(const std::string& target, const std::string& origin) {
    tcp::socket socket(ioc_);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway_->port()));
    // The upgrade is written by hand, not with a websocket stream, so that a refusal can be read
    // as an ordinary status.
    http::request<http::empty_body> req{http::verb::get, target, 11};
    // The port is part of Host here, so that it agrees with the origin the push channel test
    // builds from the same port.
    req.set(http::field::host, "127.0.0.1:" + std::to_string(gateway_->port()));
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::sec_websocket_version, "13");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    // An empty origin leaves the header out altogether, as clients other than browsers may do.
    if (!origin.empty()) req.set(http::field::origin, origin);
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // read the head only
    http::read_header(socket, buffer, parser);
    return static_cast<int>(parser.get().result_int());
  }

  // An accepted push channel.
  std::unique_ptr<websocket::stream<tcp::socket>> Open(const std::string& target) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(ioc_);
    ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway_->port()));
    // Throws when the gateway refuses, so a returned stream is always open. The gateway's first
    // message is still unread then.
    ws->handshake("127.0.0.1:" + std::to_string(gateway_->port()), target);
    return ws;
  }

  // Blocks until one whole message has arrived and throws if the channel is closed instead.
  static std::string Read(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  // Members are destroyed in reverse order, so the gateway goes before the folder it serves from.
  qms::testing::TempDir dir_;
  asio::io_context ioc_;
  std::unique_ptr<CGateway> gateway_;
};

TEST_F(GatewayTest, PagesComeFromTheirFolderOnly) {
  auto res = Request(http::verb::get, "/board");
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res.body(), "<!doctype html><title>board</title>");
  EXPECT_NE(res[http::field::content_type].find("text/html"), std::string::npos);
  EXPECT_NE(std::string(res["Content-Security-Policy"]).find("default-src 'self'"),
            std::string::npos);
  // Climbing out is tried plainly, with an encoded slash and with encoded dots; the other targets
  // name things that are not served.
  for (const char* target : {"/static/../secret.txt", "/static/..%2fsecret.txt",
                             "/static/%2e%2e/secret.txt", "/static/secret.txt", "/secret.txt",
                             "/static/board.html.bak", "/speech/1.wav", "/speech/x"}) {
    EXPECT_EQ(Request(http::verb::get, target).result(), http::status::not_found) << target;
  }
}

TEST_F(GatewayTest, TheDashboardNeedsItsPasswordAndASession) {
  EXPECT_EQ(Request(http::verb::get, "/api/stats").result(), http::status::unauthorized);
  EXPECT_EQ(Request(http::verb::get, "/api/stats", "", "webhall_session=guess").result(),
            http::status::unauthorized);
  // Differs from the right password only in its capitals, so the check must be exact.
  auto refused = Request(http::verb::post, "/api/login", "password=Hall-Secret");
  EXPECT_EQ(refused.result(), http::status::forbidden);
  EXPECT_EQ(refused.body(), R"({"ok":false,"msg":"密码错误"})");
  EXPECT_TRUE(refused[http::field::set_cookie].empty());

  auto ok = Request(http::verb::post, "/api/login", "password=hall-secret");
  ASSERT_EQ(ok.result(), http::status::ok);
  const std::string set_cookie(ok[http::field::set_cookie]);
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
  // Only the name=value pair before the first semicolon is sent back; the rest are attributes for
  // the browser.
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  // Logged in: a bad date is refused; without a database the figures cannot be read.
  EXPECT_EQ(Request(http::verb::get, "/api/stats?date=2026-02-30", "", cookie).result(),
            http::status::bad_request);
  // This date exists, so the request passes the date check and fails at the database, which the
  // fixture leaves unset.
  auto stats = Request(http::verb::get, "/api/stats?date=2026-12-14", "", cookie);
  EXPECT_EQ(stats.result(), http::status::service_unavailable);
  EXPECT_EQ(stats.body(), R"({"ok":false,"msg":"无法读取排队数据库"})");
  // The dashboard's push channel needs the session too.
  EXPECT_EQ(UpgradeStatus("/ws?role=dashboard", ""), 403);
  // Logged out, the session is gone.
  Request(http::verb::post, "/api/logout", "x=1", cookie);
  // The same cookie got 400 and 503 above. A 401 now shows that logging out ended the session in
  // the gateway, not just in the browser.
  EXPECT_EQ(Request(http::verb::get, "/api/stats", "", cookie).result(),
            http::status::unauthorized);
}

TEST_F(GatewayTest, KioskTicketsAreRefusedClearly) {
  struct Case {
    const char* body;
    const char* reply;
  };
  // Refusals come with status 200 and ok false. Bodies are form-encoded: %3B is a semicolon and
  // %40Done is @Done, an id the hall state keeps out of its queues. Plain A passes the check of
  // the name and fails only because the server is away.
  for (const Case& c :
       {Case{"queue=A'%3B--", R"({"ok":false,"msg":"没有这个队列"})"},
        Case{"queue=", R"({"ok":false,"msg":"没有这个队列"})"},
        Case{"queue=%40Done", R"({"ok":false,"msg":"没有这个队列"})"},
        Case{"queue=A", R"({"ok":false,"msg":"排队服务器未连接，暂时不能取号"})"}}) {
    auto res = Request(http::verb::post, "/api/ticket", c.body);
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res.body(), c.reply) << c.body;
  }
  EXPECT_EQ(Request(http::verb::get, "/api/queues").body(), R"({"server":false,"queues":[]})");
}

TEST_F(GatewayTest, PushChannelRefusesOtherSitesAndChecksCounterInput) {
  const std::string self = "http://127.0.0.1:" + std::to_string(gateway_->port());
  // An origin must match in host and port: another host and another port on the same host are both
  // refused, while the gateway's own origin and a missing one are accepted.
  EXPECT_EQ(UpgradeStatus("/ws?role=board", "http://evil.example"), 403);
  EXPECT_EQ(UpgradeStatus("/ws?role=board", "http://127.0.0.1:1"), 403);
  EXPECT_EQ(UpgradeStatus("/ws?role=nobody", ""), 403);
  EXPECT_EQ(UpgradeStatus("/elsewhere?role=board", ""), 403);
  EXPECT_EQ(UpgradeStatus("/ws?role=board", self), 101);
  EXPECT_EQ(UpgradeStatus("/ws?role=kiosk", ""), 101);

  auto board = Open("/ws?role=board&queues=A");
  // The text of CHallState::SnapshotJson with the gateway's server flag added.
  EXPECT_EQ(Read(*board),
            R"({"t":"snapshot","queues":[],"counters":[],"calls":[],"server":false})");

  auto counter = Open("/ws?role=counter");
  EXPECT_EQ(Read(*counter), R"({"t":"hello","server":false})");
  struct Case {
    const char* sent;
    const char* reply;
  };
  // The cases share one connection, so each also shows that the refusal before it left the channel
  // open. Operations before login are refused first, then logins with a semicolon in the counter,
  // no staff number or a line break (%0A) in the password. Only the last is well formed and gets
  // as far as trying the server.
  for (const Case& c :
       {Case{"op=call", R"({"t":"reply","op":"call","ok":false,"msg":"请先登录"})"},
        Case{"op=transfer&queue=B", R"({"t":"reply","op":"transfer","ok":false,"msg":"请先登录"})"},
        Case{"op=login&staff=1001&password=x&counter=W1%3Bdrop",
             R"({"t":"reply","op":"login","ok":false,"msg":"工号、密码或窗口号不正确"})"},
        Case{"op=login&staff=&password=x&counter=W1",
             R"({"t":"reply","op":"login","ok":false,"msg":"工号、密码或窗口号不正确"})"},
        Case{"op=login&staff=1001&password=a%0Ab&counter=W1",
             R"({"t":"reply","op":"login","ok":false,"msg":"工号、密码或窗口号不正确"})"},
        Case{"op=login&staff=1001&password=x&counter=W1",
             R"({"t":"reply","op":"login","ok":false,"msg":"无法连接排队服务器"})"}}) {
    // The temporary string lives until the blocking write returns, so the buffer stays valid.
    counter->write(asio::buffer(std::string(c.sent)));
    EXPECT_EQ(Read(*counter), c.reply) << c.sent;
  }
}

TEST_F(GatewayTest, SessionsExpire) {
  // Taken before the page opens, so the time measured below cannot come out shorter than the
  // page's real idle time. The check allows 100 ms less than the two seconds.
  const auto opened = std::chrono::steady_clock::now();
  auto counter = Open("/ws?role=counter");
  EXPECT_EQ(Read(*counter), R"({"t":"hello","server":false})");
  auto ok = Request(http::verb::post, "/api/login", "password=hall-secret");
  const std::string set_cookie(ok[http::field::set_cookie]);
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  EXPECT_EQ(Request(http::verb::get, "/api/stats", "", cookie).result(),
            http::status::service_unavailable);  // logged in (no database here)
  // Taken after the answer, so the gateway's own record of the last use is no later than this.
  const auto last_use = std::chrono::steady_clock::now();
  // A counter page with no action for its idle time is told so and closed.
  EXPECT_EQ(Read(*counter), R"({"t":"expired"})");
  EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(1900));
  beast::flat_buffer buffer;
  beast::error_code ec;
  // The overload with an error code is needed because the close is the expected result; closed
  // means a proper WebSocket close, not a dropped connection.
  counter->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  // The dashboard login, unused as long, is gone.
  std::this_thread::sleep_until(last_use + std::chrono::milliseconds(2300));
  // Asked 2.3 seconds after the last use, 0.3 past the limit. An earlier request would have
  // renewed the login.
  EXPECT_EQ(Request(http::verb::get, "/api/stats", "", cookie).result(),
            http::status::unauthorized);
}

}  // namespace
}  // namespace webhall
