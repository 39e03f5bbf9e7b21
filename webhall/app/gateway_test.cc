// The gateway's doors, without a queue server behind it: what a page or a stranger may ask for,
// and what each gets back.
#include "webhall/app/gateway.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/resource.h>

#include "common/base/text_codec.h"
#include "common/testing/tcp_peer.h"
#include "common/testing/temp_dir.h"
#include "webhall/pages/dashboard_password.h"
#include "webhall/testing/test_gateway.h"

namespace webhall {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Each test gets its own folder and its own running gateway, so counts kept per address (tickets,
// failed logins, open connections) start from zero and the order of the tests does not matter.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure.
    // SetUp runs once per test, so 1 is a good result too.
    ASSERT_GE(sodium_init(), 0);
    // This text is 35 bytes long, and the HEAD test compares Content-Length with that number.
    // Change both together.
    dir_.WriteFile("www/board.html", "<!doctype html><title>board</title>");
    dir_.WriteFile("www/favicon.svg", "<svg/>");
    // Lies beside www, not in it, so a target that climbs a single level out of the pages' folder
    // would reach it.
    dir_.WriteFile("secret.txt", "not for pages");
    // The queue server is away: nobody listens on its ports.
    gateway_ = std::make_unique<testing::TestGateway>(dir_.path() + "www", [](GatewayOptions& o) {
      o.dashboard_hash = HashDashboardPassword("hall-secret");
      // Both idle times are short so that SessionsExpire can watch them run out. The other tests
      // must finish their work on a counter page or a login before two unused seconds have passed.
      o.counter_idle = std::chrono::seconds(2);
      o.dashboard_session = std::chrono::seconds(2);
      o.tickets_per_minute = kTicketsPerMinute;
      o.connections_per_address = kConnectionsPerAddress;
    });
    ASSERT_EQ(gateway_->Start(), "");
    // Made after Start, because the port is known only once the gateway is bound.
    http_ = std::make_unique<testing::HttpClient>(gateway_->port());
  }

  static constexpr int kTicketsPerMinute = 6;
  static constexpr int kConnectionsPerAddress = 8;

  // The connection is open but nothing has been sent on it, which is the state the connection cap
  // test holds its sockets in.
  tcp::socket Connect() {
    tcp::socket socket(ioc_);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway_->port()));
    return socket;
  }

  // A header the reply does not carry is left as an empty string, so a test can compare it without
  // asking first whether it was there.
  struct Reply {
    int status = 0;  // 0: the connection closed without a reply
    std::string allow, retry_after, type, content_length, connection, body;
  };
  // Reads one reply from `socket` (`head`: to a HEAD request, so without a body).
  static Reply ReadReply(tcp::socket& socket, beast::flat_buffer& buffer, bool head = false) {
    http::response_parser<http::string_body> parser;
    // A reply to HEAD states the length a GET would have. Without skip the parser would wait for a
    // body that never comes.
    parser.skip(head);
    beast::error_code ec;
    http::read(socket, buffer, parser, ec);
    Reply r;
    // Any read error counts as no reply, including a reply cut off halfway, so status 0 covers
    // both.
    if (ec) return r;
    const auto& res = parser.get();
    r.status = static_cast<int>(res.result_int());
    r.allow = std::string(res[http::field::allow]);
    r.retry_after = std::string(res[http::field::retry_after]);
    r.type = std::string(res[http::field::content_type]);
    r.content_length = std::string(res[http::field::content_length]);
    r.connection = std::string(res[http::field::connection]);
    r.body = res.body();
    return r;
  }
  // Sends `bytes` as they are on a new connection and reads the reply.
  Reply Raw(const std::string& bytes, bool head = false) {
    // The text goes out unchecked, so malformed requests that Beast's own serializer would not
    // produce can reach the gateway. The connection closes when the function returns, so no
    // request here shares one with another.
    tcp::socket socket = Connect();
    asio::write(socket, asio::buffer(bytes));
    beast::flat_buffer buffer;
    return ReadReply(socket, buffer, head);
  }
  std::string HostHeader() const { return "127.0.0.1:" + std::to_string(gateway_->port()); }
  std::string Self() const { return "http://" + HostHeader(); }

  // The status the gateway answers a WebSocket upgrade request with (101 when it accepts).
  int UpgradeStatus(const std::string& target, const std::string& origin,
                    const std::string& host = {}, const std::string& fetch_site = {}) {
    tcp::socket socket(ioc_);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway_->port()));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    // Empty arguments stand for the ordinary case: an empty host sends the gateway's own address
    // and port, while an empty origin or fetch_site leaves that header out, as a program that is
    // not a browser would.
    req.set(http::field::host, host.empty() ? HostHeader() : host);
    if (!fetch_site.empty()) req.set("Sec-Fetch-Site", fetch_site);
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::sec_websocket_version, "13");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    if (!origin.empty()) req.set(http::field::origin, origin);
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // read the head only
    // This overload throws when the connection closes before a full head arrives. A dropped
    // upgrade therefore fails the test instead of coming back as status 0, unlike in ReadReply.
    http::read_header(socket, buffer, parser);
    return static_cast<int>(parser.get().result_int());
  }

  // An accepted push channel.
  std::unique_ptr<websocket::stream<tcp::socket>> Open(const std::string& target) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(ioc_);
    ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway_->port()));
    // Throws unless the gateway answers 101, so callers can use the stream without a check. No
    // Origin is sent; the tests about origins go through UpgradeStatus.
    ws->handshake("127.0.0.1:" + std::to_string(gateway_->port()), target);
    return ws;
  }

  // Returns one whole message, waiting as long as it takes, and throws if the channel closes
  // first. It suits only places where a message is sure to be due.
  static std::string Read(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  // Declared first and so destroyed last: the gateway has stopped by the time the folder it serves
  // from is removed.
  qms::testing::TempDir dir_;
  // Never run. Every socket call in these tests is a blocking one, and the context is there
  // because the sockets need one to be built.
  asio::io_context ioc_;
  std::unique_ptr<testing::TestGateway> gateway_;
  std::unique_ptr<testing::HttpClient> http_;
};

TEST_F(GatewayTest, PagesComeFromTheirFolderOnly) {
  auto res = http_->Request(http::verb::get, "/board");
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res.body(), "<!doctype html><title>board</title>");
  EXPECT_NE(res[http::field::content_type].find("text/html"), std::string::npos);
  // The header is what keeps a page to scripts and files from its own origin.
  EXPECT_NE(std::string(res["Content-Security-Policy"]).find("default-src 'self'"),
            std::string::npos);
  // The first three try to climb out of the folder with plain dots, an encoded slash and encoded
  // dots. The next ones name files that the folder does not hold, and the last two ask for a call
  // that was never spoken and for a number that is none. All get the same 404, so a reply does not
  // tell a forbidden path from a missing one.
  for (const char* target : {"/static/../secret.txt", "/static/..%2fsecret.txt",
                             "/static/%2e%2e/secret.txt", "/static/secret.txt", "/secret.txt",
                             "/static/board.html.bak", "/speech/1.wav", "/speech/x"}) {
    EXPECT_EQ(http_->Request(http::verb::get, target).result(), http::status::not_found) << target;
  }
}

TEST_F(GatewayTest, TheDashboardNeedsItsPasswordAndASession) {
  EXPECT_EQ(http_->Request(http::verb::get, "/api/stats").result(), http::status::unauthorized);
  EXPECT_EQ(http_->Request(http::verb::get, "/api/stats", "", "webhall_session=guess").result(),
            http::status::unauthorized);
  // Differs from the real password only in its capitals, so this also shows that the comparison
  // minds case. The message says that the account name or the password is wrong, without saying
  // which.
  auto refused = http_->Request(http::verb::post, "/api/login", "password=Hall-Secret");
  EXPECT_EQ(refused.result(), http::status::forbidden);
  EXPECT_EQ(refused.body(), R"({"ok":false,"msg":"账户名或密码错误"})");
  EXPECT_TRUE(refused[http::field::set_cookie].empty());
  // After a failure the address waits a second before its next attempt, refused at once.
  auto early = http_->Request(http::verb::post, "/api/login", "password=hall-secret");
  // The password was right this time. The answer is still 429, so the wait is checked before the
  // password and a lucky guess during it gains nothing.
  EXPECT_EQ(early.result(), http::status::too_many_requests);
  EXPECT_EQ(early[http::field::retry_after], "1");
  EXPECT_EQ(early.body(), R"({"ok":false,"msg":"登录失败次数过多，请 1 秒后再试","wait":1})");

  http::response<http::string_body> ok;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Asks again every 20 ms until the wait is over, for 30 seconds at most. The comma expression
  // sleeps and then yields true, which puts the pause into the loop condition. It can only succeed
  // because attempts refused with 429 do not lengthen the wait.
  do {
    ok = http_->Request(http::verb::post, "/api/login", "password=hall-secret");
  } while (ok.result() == http::status::too_many_requests &&
           std::chrono::steady_clock::now() < give_up &&
           (std::this_thread::sleep_for(std::chrono::milliseconds(20)), true));
  ASSERT_EQ(ok.result(), http::status::ok);
  const std::string set_cookie(ok[http::field::set_cookie]);
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(set_cookie.find("Secure"), std::string::npos);  // plain HTTP, nobody said otherwise
  // Keeps the name and value up to the first semicolon, which is all a browser sends back:
  // "webhall_session=abc; HttpOnly" would give "webhall_session=abc".
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  // Logged in: a bad date is refused; without a database the figures cannot be read.
  EXPECT_EQ(http_->Request(http::verb::get, "/api/stats?date=2026-02-30", "", cookie).result(),
            http::status::bad_request);
  // A real date passes the check that stopped February 30 and gets as far as the database. The 503
  // in place of a 401 also proves that the session was accepted.
  auto stats = http_->Request(http::verb::get, "/api/stats?date=2026-12-14", "", cookie);
  EXPECT_EQ(stats.result(), http::status::service_unavailable);
  EXPECT_EQ(stats.body(), R"({"ok":false,"msg":"无法读取排队数据库"})");
  // The dashboard's push channel needs the session too.
  EXPECT_EQ(UpgradeStatus("/ws?role=dashboard", ""), 403);
  // Logged out, the session is gone.
  http_->Request(http::verb::post, "/api/logout", "x=1", cookie);
  // The old cookie is sent once more on purpose: logging out has to end the session in the
  // gateway, not just clear the cookie in the browser.
  EXPECT_EQ(http_->Request(http::verb::get, "/api/stats", "", cookie).result(),
            http::status::unauthorized);
}

TEST_F(GatewayTest, KioskTicketsAreRefusedClearly) {
  // One form body and the exact JSON it gets back. Refusals of a ticket come with status 200, and
  // the kiosk page learns the outcome from "ok" and "msg".
  struct Case {
    const char* body;
    const char* reply;
  };
  // The first three fail on the queue's name: decoded they are A';-- and an empty name and @Done.
  // Plain A is well formed, so it gets further and meets the missing server. Four requests stay
  // within kTicketsPerMinute (6), so none of them can run into the limit.
  for (const Case& c :
       {Case{"queue=A'%3B--", R"({"ok":false,"msg":"没有这个队列"})"},
        Case{"queue=", R"({"ok":false,"msg":"没有这个队列"})"},
        Case{"queue=%40Done", R"({"ok":false,"msg":"没有这个队列"})"},
        Case{"queue=A", R"({"ok":false,"msg":"排队服务器未连接，暂时不能取号"})"}}) {
    auto res = http_->Request(http::verb::post, "/api/ticket", c.body);
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res.body(), c.reply) << c.body;
  }
  // With no server there is no state to show, yet the reply keeps its shape with an empty list, so
  // a page can read it the same way.
  EXPECT_EQ(http_->Request(http::verb::get, "/api/queues").body(),
            R"({"server":false,"queues":[]})");
}

TEST_F(GatewayTest, PushChannelRefusesOtherSitesAndChecksCounterInput) {
  const std::string self = "http://127.0.0.1:" + std::to_string(gateway_->port());
  // A foreign host, the right host on a wrong port, an unknown role and an unknown path are each
  // refused with 403. The two accepted upgrades show that the gateway's own origin passes, and so
  // does a request with no Origin.
  EXPECT_EQ(UpgradeStatus("/ws?role=board", "http://evil.example"), 403);
  EXPECT_EQ(UpgradeStatus("/ws?role=board", "http://127.0.0.1:1"), 403);
  EXPECT_EQ(UpgradeStatus("/ws?role=nobody", ""), 403);
  EXPECT_EQ(UpgradeStatus("/elsewhere?role=board", ""), 403);
  EXPECT_EQ(UpgradeStatus("/ws?role=board", self), 101);
  EXPECT_EQ(UpgradeStatus("/ws?role=kiosk", ""), 101);

  auto board = Open("/ws?role=board&queues=A");
  // The board gets its whole state unasked as the first message. Everything in it is empty here,
  // since no server has sent anything.
  EXPECT_EQ(Read(*board),
            R"({"t":"snapshot","queues":[],"counters":[],"calls":[],"server":false,"eta":{}})");

  auto counter = Open("/ws?role=counter");
  EXPECT_EQ(Read(*counter), R"({"t":"hello","server":false})");
  struct Case {
    const char* sent;
    const char* reply;
  };
  // All cases run on one channel, in order. The first two need a login and there is none. The next
  // three are turned down for their form: a semicolon in the counter, an empty staff number, and a
  // password whose JSON escape becomes a real line break. The last is well formed and fails only
  // on the connection. It would be told to wait if the malformed logins before it counted as
  // failed ones.
  for (const Case& c :
       {Case{R"({"op":"call"})", R"({"t":"reply","op":"call","ok":false,"msg":"请先登录"})"},
        Case{R"({"op":"transfer","queue":"B"})",
             R"({"t":"reply","op":"transfer","ok":false,"msg":"请先登录"})"},
        Case{R"({"op":"login","staff":"1001","password":"x","counter":"W1;drop"})",
             R"({"t":"reply","op":"login","ok":false,"msg":"工号、密码或窗口号不正确"})"},
        Case{R"({"op":"login","staff":"","password":"x","counter":"W1"})",
             R"({"t":"reply","op":"login","ok":false,"msg":"工号、密码或窗口号不正确"})"},
        Case{R"({"op":"login","staff":"1001","password":"a\nb","counter":"W1"})",
             R"({"t":"reply","op":"login","ok":false,"msg":"工号、密码或窗口号不正确"})"},
        Case{R"({"op":"login","staff":"1001","password":"x","counter":"W1"})",
             R"({"t":"reply","op":"login","ok":false,"msg":"无法连接排队服务器"})"}}) {
    // Each request gets exactly one reply, so reading one message per write keeps the cases in
    // step.
    counter->write(asio::buffer(std::string(c.sent)));
    EXPECT_EQ(Read(*counter), c.reply) << c.sent;
  }
}

// What a hostile client on the hall's network may send, and the reply each gets.
TEST_F(GatewayTest, HostileRequestsGetTheirReplies) {
  const std::string host = "Host: " + HostHeader() + "\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string ticket = "POST /api/ticket HTTP/1.1\r\n";
  // Has to come last in a request: it ends the head with the blank line and carries the body,
  // whose length, 7, is that of "queue=A".
  const std::string queue = "Content-Length: 7\r\n\r\nqueue=A";
  const std::string refused_site = R"({"ok":false,"msg":"拒绝来自其他网站的请求"})";
  struct Case {
    std::string name, request;
    int status;
    std::string body;        // the whole reply body; empty: not compared
    std::string allow = {};  // the Allow header, for 405
  };
  // In the rebinding case Host and Origin agree with each other, so comparing those two would let
  // it pass; it is refused because the gateway does not serve under that name. Of the long
  // targets, 3000 letters fit into the head but not the target limit, while 9000 exceed the head
  // limit and must still give 414. The same 9000 in a header give 431. An unknown path gives 404
  // whatever the method; 405 is for a known path and names the methods it takes.
  const std::vector<Case> cases = {
      {"another site's page", ticket + host + form + "Origin: http://evil.example\r\n" + queue, 403,
       refused_site},
      {"a sandboxed page", ticket + host + form + "Origin: null\r\n" + queue, 403, refused_site},
      {"the same host on another port",
       ticket + host + form + "Origin: http://127.0.0.1:1\r\n" + queue, 403, refused_site},
      {"cross-site fetch", ticket + host + form + "Sec-Fetch-Site: cross-site\r\n" + queue, 403,
       refused_site},
      {"DNS rebinding",
       ticket + "Host: evil.example\r\n" + form + "Origin: http://evil.example\r\n" + queue, 403,
       R"({"ok":false,"msg":"本机不以此名称提供服务"})"},
      {"a rebound name reading a page", "GET /board HTTP/1.1\r\nHost: evil.example:80\r\n\r\n", 403,
       ""},
      {"a text/plain form", ticket + host + "Content-Type: text/plain\r\n" + queue, 415,
       R"({"ok":false,"msg":"请求格式不正确"})"},
      {"the hall's own kiosk",
       ticket + host + form + "Origin: " + Self() + "\r\n" + "Sec-Fetch-Site: same-origin\r\n" +
           queue,
       200, R"({"ok":false,"msg":"排队服务器未连接，暂时不能取号"})"},
      {"a program without Origin", ticket + host + form + queue, 200,
       R"({"ok":false,"msg":"排队服务器未连接，暂时不能取号"})"},
      {"HTTP/1.1 without Host", "GET /board HTTP/1.1\r\n\r\n", 400, ""},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400, R"({"ok":false,"msg":"无法识别的请求"})"},
      {"a bad Content-Length", ticket + host + form + "Content-Length: 7x\r\n\r\nqueue=A", 400, ""},
      {"Content-Length with chunked",
       ticket + host + form + "Content-Length: 7\r\nTransfer-Encoding: chunked\r\n\r\n" +
           "7\r\nqueue=A\r\n0\r\n\r\n",
       400, ""},
      {"too large a body",
       ticket + host + form + "Content-Length: 20000\r\n\r\n" + std::string(20000, 'a'), 413,
       R"({"ok":false,"msg":"请求内容过长"})"},
      {"too long a target",
       "GET /board?" + std::string(3000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414,
       R"({"ok":false,"msg":"请求地址过长"})"},
      {"a target past the head limit",
       "GET /board?" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414, ""},
      {"too large headers",
       "GET /board HTTP/1.1\r\n" + host + "X-Pad: " + std::string(9000, 'a') + "\r\n\r\n", 431,
       R"({"ok":false,"msg":"请求头过大"})"},
      {"DELETE a page", "DELETE /board HTTP/1.1\r\n" + host + "\r\n", 405, "", "GET, HEAD"},
      {"GET a form's address", "GET /api/ticket HTTP/1.1\r\n" + host + "\r\n", 405, "", "POST"},
      {"POST to a page", "POST /board HTTP/1.1\r\n" + host + form + queue, 405, "", "GET, HEAD"},
      {"an unknown method elsewhere", "PUT /nowhere HTTP/1.1\r\n" + host + "\r\n", 404, ""},
      {"the favicon", "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n", 200, ""},
  };
  // Raw opens a new connection for each case, so one that the gateway closes after an error does
  // not disturb the next.
  for (const Case& c : cases) {
    const Reply r = Raw(c.request);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
    if (!c.allow.empty()) {
      EXPECT_EQ(r.allow, c.allow) << c.name;
    }
    // After these errors the gateway cannot rely on finding where a next request would begin, so
    // the reply must say that the connection ends. The other refusals are not checked for this.
    if (c.status == 400 || c.status == 413 || c.status == 414 || c.status == 431) {
      EXPECT_EQ(r.connection, "close") << c.name;
    }
  }
  // Upgrades meet the same rules.
  EXPECT_EQ(UpgradeStatus("/ws?role=board", "null"), 403);
  // Host and Origin match here as well, and the foreign name alone leads to the refusal.
  EXPECT_EQ(UpgradeStatus("/ws?role=board", "http://evil.example:80", "evil.example:80"), 403);
  // No Origin at all, but the browser's own Sec-Fetch-Site header gives the other site away.
  EXPECT_EQ(UpgradeStatus("/ws?role=board", "", "", "cross-site"), 403);
  EXPECT_EQ(UpgradeStatus("/ws?role=board", Self(), "", "same-origin"), 101);
}

TEST_F(GatewayTest, HeadAnswersWithoutABodyAndTheConnectionGoesOn) {
  // Both requests use this one socket and buffer. Had the gateway sent a body after the HEAD
  // reply, its bytes would be read as the start of the second reply and the checks on the icon
  // would fail.
  tcp::socket socket = Connect();
  beast::flat_buffer buffer;
  const std::string host = "Host: " + HostHeader() + "\r\n";
  asio::write(socket, asio::buffer("HEAD /board HTTP/1.1\r\n" + host + "\r\n"));
  const Reply head = ReadReply(socket, buffer, true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.content_length, "35");  // what a GET would get
  EXPECT_EQ(head.body, "");
  asio::write(socket, asio::buffer("GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n"));
  const Reply icon = ReadReply(socket, buffer);
  EXPECT_EQ(icon.status, 200);
  // The address ends in .ico, but what is served is favicon.svg, so the type must follow the
  // content and not the address.
  EXPECT_EQ(icon.type, "image/svg+xml");
  EXPECT_EQ(icon.body, "<svg/>");
}

TEST_F(GatewayTest, TicketsPerAddressAreLimited) {
  // No ticket is ever issued, as the server is away. The loop shows that attempts count towards
  // the limit even when they fail: all six get status 200, and the seventh gets 429.
  for (int i = 0; i < kTicketsPerMinute; ++i) {
    EXPECT_EQ(http_->Request(http::verb::post, "/api/ticket", "queue=A").result(),
              http::status::ok);
  }
  auto res = http_->Request(http::verb::post, "/api/ticket", "queue=A");
  EXPECT_EQ(res.result(), http::status::too_many_requests);
  const int wait = std::atoi(std::string(res[http::field::retry_after]).c_str());
  // The wait runs to about a minute after the earlier requests. Up to five seconds are allowed for
  // a slow run, and a missing header, which atoi turns into 0, fails here too.
  EXPECT_GE(wait, 55);
  EXPECT_LE(wait, 60);
  // The header, the message and the "wait" field must all give the same number of seconds.
  EXPECT_EQ(res.body(), "{\"ok\":false,\"msg\":\"取号过于频繁，请 " + std::to_string(wait) +
                            " 秒后再试\",\"wait\":" + std::to_string(wait) + "}");
}

TEST_F(GatewayTest, ConnectionsPerAddressAreCapped) {
  std::vector<tcp::socket> held;
  // These send nothing: an open connection counts against its address from the moment it is
  // accepted, not from its first request.
  for (int i = 0; i < kConnectionsPerAddress; ++i) held.push_back(Connect());
  // One more is closed without a reply; the held ones are still served.
  EXPECT_EQ(Raw("GET /board HTTP/1.1\r\nHost: " + HostHeader() + "\r\n\r\n").status, 0);
  beast::flat_buffer buffer;
  asio::write(held[0], asio::buffer("GET /board HTTP/1.1\r\nHost: " + HostHeader() + "\r\n\r\n"));
  EXPECT_EQ(ReadReply(held[0], buffer).status, 200);
  // Once some close, new connections are taken again.
  held.clear();
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The gateway learns of the closed sockets on its own thread a little later, so the first tries
  // may still be turned away with status 0.
  while (status != 200 && std::chrono::steady_clock::now() < give_up) {
    status = Raw("GET /board HTTP/1.1\r\nHost: " + HostHeader() + "\r\n\r\n").status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200);
}

TEST_F(GatewayTest, SessionsExpire) {
  // Taken before the channel opens, so the time measured below can only be longer than the page's
  // real idle time.
  const auto opened = std::chrono::steady_clock::now();
  auto counter = Open("/ws?role=counter");
  EXPECT_EQ(Read(*counter), R"({"t":"hello","server":false})");
  auto ok = http_->Request(http::verb::post, "/api/login", "password=hall-secret");
  const std::string set_cookie(ok[http::field::set_cookie]);
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  EXPECT_EQ(http_->Request(http::verb::get, "/api/stats", "", cookie).result(),
            http::status::service_unavailable);  // logged in (no database here)
  // Taken after the reply, so it is no earlier than the session's last use. Waiting 2300 ms from
  // here is sure to pass the two seconds of dashboard_session.
  const auto last_use = std::chrono::steady_clock::now();
  // A counter page with no action for its idle time is told so and closed.
  EXPECT_EQ(Read(*counter), R"({"t":"expired"})");
  // Guards against closing too early. The limit is 2 s, and 100 ms are left for rounding and timer
  // differences.
  EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(1900));
  beast::flat_buffer buffer;
  beast::error_code ec;
  // The error must be the one for a proper WebSocket close; a connection that was simply dropped
  // would give another.
  counter->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  // The dashboard login, unused as long, is gone.
  std::this_thread::sleep_until(last_use + std::chrono::milliseconds(2300));
  EXPECT_EQ(http_->Request(http::verb::get, "/api/stats", "", cookie).result(),
            http::status::unauthorized);
}

// Near the descriptor limit the oldest idle connection makes room for a new one, so that a flood
// of idle sockets cannot lock the pages out.
TEST(GatewayDescriptors, TheOldestIdleConnectionMakesRoom) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // A limit so low that the gateway keeps room for only its smallest number of connections (16).
  rlimit low = saved;
  // Lowers the soft limit only. The hard limit stays as it was, which lets the process raise the
  // soft one again without special rights.
  low.rlim_cur = 120;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Puts the limit back even when an ASSERT leaves the test early. It is declared before the
  // gateway, so it runs after the gateway is gone, and later tests in this process get their
  // descriptors back.
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  qms::testing::TempDir dir;
  dir.WriteFile("www/board.html", "<!doctype html><title>board</title>");
  testing::TestGateway gateway(dir.path() + "www");
  ASSERT_EQ(gateway.Start(), "");
  asio::io_context ioc;
  const tcp::endpoint to(asio::ip::make_address("127.0.0.1"), gateway.port());
  // 24 idle connections from another address (they never send a request).
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 24; ++i) {
    tcp::socket s(ioc);
    s.open(tcp::v4());
    s.bind(tcp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
    s.connect(to);
    idle.push_back(std::move(s));
  }
  // A page still gets its reply.
  auto request = [&] {
    tcp::socket s(ioc);
    s.connect(to);
    const std::string req = "GET /board HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    asio::write(s, asio::buffer(req));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(s, buffer, res, ec);
    // 0 means that the connection was closed before a whole reply came, which is how being locked
    // out would look.
    return ec ? 0 : static_cast<int>(res.result_int());
  };
  EXPECT_EQ(request(), 200);
  // The first idle ones were closed to make room (each sees its end), the last is still open.
  auto closed = [](tcp::socket& s, int wait_ms) {
    // The gateway has nothing to say on a connection without a request, so a readable socket here
    // means that the other end closed it. The result is 1 when that happens within wait_ms and 0
    // when the time runs out.
    pollfd p{s.native_handle(), POLLIN, 0};
    return poll(&p, 1, wait_ms) == 1;
  };
  // The oldest may take a moment to see its end, so it gets up to 30 seconds. The newest is looked
  // at without waiting, as only its present state matters.
  EXPECT_TRUE(closed(idle.front(), 30000));
  EXPECT_FALSE(closed(idle.back(), 0));
  gateway.Stop();
}

// Behind an https proxy the login cookie is Secure: when the setting says so, or when a listed
// proxy's X-Forwarded-Proto says so (the same header from anyone else changes nothing).
TEST(GatewayHttps, TheLoginCookieIsSecureBehindHttps) {
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    bool behind_https;
    std::vector<std::string> proxies;
    const char* forwarded;
    bool secure;
  } const cases[] = {
      {true, {}, nullptr, true},
      {false, {"127.0.0.1"}, "https", true},
      {false, {"127.0.0.1"}, nullptr, false},
      {false, {"10.9.9.9"}, "https", false},
      {false, {}, "https", false},
  };
  // Options are fixed when a gateway is built, so each case starts one of its own. That also gives
  // every login a clean record of failures.
  for (const Case& c : cases) {
    qms::testing::TempDir dir;
    dir.WriteFile("www/board.html", "<!doctype html><title>board</title>");
    qms::testing::ReservedPort server_away;
    GatewayOptions options;
    options.address = "127.0.0.1";
    // The system picks a free port, and gateway.port() tells it after Start.
    options.port = 0;
    options.www_dir = dir.path() + "www";
    options.dashboard_hash = HashDashboardPassword("hall-secret");
    options.behind_https = c.behind_https;
    options.https_proxies = c.proxies;
    options.server.console = options.server.player = options.server.caller =
        options.server.outside = server_away.port();
    Gateway gateway(options);
    std::string error;
    ASSERT_TRUE(gateway.Start(error)) << error;
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway.port()));
    http::request<http::string_body> req{http::verb::post, "/api/login", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/x-www-form-urlencoded");
    if (c.forwarded != nullptr) req.set("X-Forwarded-Proto", c.forwarded);
    req.body() = "password=hall-secret";
    // Sets Content-Length from the body, so it has to come after the body is filled in.
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    ASSERT_EQ(res.result(), http::status::ok) << res.body();
    const std::string set_cookie(res[http::field::set_cookie]);
    // Looks at the end of the header, so Secure must stay the last attribute the gateway writes;
    // another placed after it would fail the first two cases.
    EXPECT_EQ(set_cookie.ends_with("; Secure"), c.secure) << set_cookie;
    gateway.Stop();
  }
}

// A staff login the server refuses makes the page's address wait, as the dashboard's password does:
// the next attempt is refused at once, without reaching the server.
TEST(GatewayStaffLogin, ARefusedLoginMakesTheAddressWait) {
  // Plays the server's side by hand: the test accepts the terminal's connection, reads its login
  // and writes the refusal itself.
  qms::testing::TestListener caller;  // the server's caller port
  qms::testing::TempDir dir;
  testing::TestGateway gateway(dir.path(),
                               [&](GatewayOptions& o) { o.server.caller = caller.port(); });
  ASSERT_EQ(gateway.Start(), "");
  asio::io_context ioc;
  websocket::stream<tcp::socket> page(ioc);
  page.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway.port()));
  page.handshake("127.0.0.1:" + std::to_string(gateway.port()), "/ws?role=counter");
  auto read = [&page] {
    beast::flat_buffer buffer;
    page.read(buffer);
    return beast::buffers_to_string(buffer.data());
  };
  // The caller port does listen, yet the page is told that the server is away: that flag follows
  // the hall link, which has no partner here, and a login can be tried all the same.
  EXPECT_EQ(read(), R"({"t":"hello","server":false})");
  const std::string login = R"({"op":"login","staff":"1001","password":"guess","counter":"W1"})";
  page.write(asio::buffer(login));
  // The terminal's login reaches the server, which refuses it.
  qms::testing::TestConnection terminal = caller.Accept(std::chrono::seconds(30));
  ASSERT_TRUE(terminal.valid());
  EXPECT_NE(terminal.ReadFrames(1, std::chrono::seconds(30)).find("staffer_login"),
            std::string::npos);
  // The server's texts are in GBK, and a zero byte ends each message. The page must get the err
  // text back in UTF-8, which the next read checks word for word.
  std::string refusal =
      qms::Utf8ToGbk(R"(<DataContent content="Login"><err msg="密码错误">1</err></DataContent>)");
  refusal.push_back('\0');
  ASSERT_TRUE(terminal.Write(refusal));
  EXPECT_EQ(read(), R"({"t":"reply","op":"login","ok":false,"msg":"密码错误"})");
  EXPECT_TRUE(terminal.WaitForClose(std::chrono::seconds(30)));  // the failed terminal is closed
  // At once again: refused by the gateway itself, and the server hears nothing.
  page.write(asio::buffer(login));
  // The same login as before now gets the gateway's own message, with the seconds to wait in
  // "wait" for the page to use.
  EXPECT_EQ(
      read(),
      R"({"t":"reply","op":"login","ok":false,"msg":"登录失败次数过多，请 1 秒后再试","wait":1})");
  // Zero time is enough: the reply has already been read, so a terminal sent to the server for
  // this attempt would be waiting to be accepted by now.
  EXPECT_FALSE(caller.Accept(std::chrono::milliseconds(0)).valid());
  gateway.Stop();
}

}  // namespace
}  // namespace webhall

namespace webhall {
namespace {

// The phone's routes without a database: nothing of a token's form is ever found, nothing shows
// whether a token exists, the push channel takes no unknown token, and an address is limited.
TEST_F(GatewayTest, TicketPagesGiveNothingAwayAndAreLimited) {
  // None of these has the form of a token: too short, empty, or with something added or encoded.
  // All get the same page saying there is no such number, and no-store keeps it out of caches,
  // where it could outlive the moment it was true.
  for (const char* target : {"/t/", "/t/short", "/t/AAAAAAAAAAAAAAAAAAAAAA/", "/t/../../secret.txt",
                             "/t/AAAAAAAAAAAAAAAAAAAAA%2F", "/t/AAAAAAAAAAAAAAAAAAAAAAA/qr.svg"}) {
    const auto res = http_->Request(http::verb::get, target);
    EXPECT_EQ(res.result_int(), 404u) << target;
    EXPECT_NE(res.body().find("无此排队号"), std::string::npos) << target;
    EXPECT_EQ(std::string(res[http::field::cache_control]), "no-store") << target;
  }
  // Of a token's form, it needs the database, which this gateway has not: said so, not "found".
  EXPECT_EQ(http_->Request(http::verb::get, "/t/AAAAAAAAAAAAAAAAAAAAAA").result_int(), 503u);
  // The origin is the gateway's own, so the refusal is about the token. An unknown token and a
  // missing one get the same 403.
  EXPECT_EQ(UpgradeStatus("/ws?role=ticket&token=AAAAAAAAAAAAAAAAAAAAAA", Self()), 403);
  EXPECT_EQ(UpgradeStatus("/ws?role=ticket", Self()), 403);
  const auto rate =
      http_->Request(http::verb::post, "/api/rate", "token=AAAAAAAAAAAAAAAAAAAAAA&score=5&remark=");
  // The message says that the number does not exist or has expired, and leaves open which of the
  // two it is.
  EXPECT_EQ(rate.body(), R"({"ok":false,"result":"unknown","msg":"这个排队号不存在或已过期"})");
  // 60 requests a minute per address, the ones above included.
  int refused_at = 0;
  // Stops at the first 429; 70 rounds are more than enough to reach it.
  for (int i = 0; i < 70 && !refused_at; ++i) {
    if (http_->Request(http::verb::get, "/t/x").result_int() == 429) refused_at = i;
  }
  // i counts from 0. Eight of the 60 requests are used up before the loop, so the rounds 0 to 51
  // are the remaining 52, and round 52 is the first refused. Adding a request to a limited route
  // above changes this sum.
  EXPECT_EQ(refused_at, 60 - 6 - 1 - 1);  // the six pages, the one of a token's form, the rating
}

}  // namespace
}  // namespace webhall
