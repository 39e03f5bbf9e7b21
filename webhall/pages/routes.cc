/*
 * Registers the hall's HTTP routes and answers the general ones: pages and their files, speech,
 * queue figures, kiosk tickets, dashboard logins and day statistics. AddRoutes binds each path to
 * a handler that gets the shared HallServices and the call. Quick requests are answered in place;
 * password checks and database reads are posted to their workers, which take copies of the reply
 * callback and the HTTP version instead of the call itself. Login puts a session token in a
 * cookie, which Stats and Logout read back.
 */
#include "webhall/pages/routes.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <boost/asio/post.hpp>

#include "common/db/password.h"
#include "common/stores/account_store.h"
#include "webhall/hall/kiosk_ticket.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/admin_routes.h"
#include "webhall/pages/dashboard_password.h"
#include "webhall/pages/day_ratings.h"
#include "webhall/pages/day_stats.h"
#include "webhall/pages/reports_page.h"
#include "webhall/pages/ticket_routes.h"

namespace webhall {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Knows the same five extensions as IsPageFileName; a new kind of page file has to be added to
// both, or it is refused there or sent as plain bytes.
std::string MimeType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Files below the page folder: one plain name of letters, digits, "_" and "-" with a known
// extension, so that no request can leave the folder.
bool IsPageFileName(std::string_view name) {
  // The last dot starts the extension, and any earlier one fails the loop below: "board.css"
  // passes, "chart.min.js" and ".css" do not. Capital letters are refused as well.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() > 64) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  const std::string_view ext = name.substr(dot);
  return ext == ".html" || ext == ".css" || ext == ".js" || ext == ".png" || ext == ".svg";
}

// False only when the file cannot be opened. An empty file gives an empty text and true, because
// the state of the string stream is not looked at.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Reads the file anew for each request, so a changed file is served without a restart. A file that
// cannot be opened is answered with 404.
void SendFile(RouteCall& c, const std::string& path, const std::string& type,
              const char* cache_control) {
  std::string body;
  if (!ReadWholeFile(path, body)) return c.reply(NotFound(c.req));
  auto res = Text(c.req, Status::ok, std::move(body), type);
  res.set(http::field::cache_control, cache_control);
  c.reply(std::move(res));
}

}  // namespace

// Joins the name to the page folder without the check StaticFile makes, so the name should come
// from a fixed table such as kPages and not from a request. With "no-cache" a browser may store
// the page but has to ask again before using it.
void SendPage(HallServices& hall, RouteCall& c, const std::string& file) {
  SendFile(c, hall.options.www_dir + "/" + file, MimeType(file), "no-cache");
}

namespace {

// The pages by their paths.
constexpr std::pair<std::string_view, std::string_view> kPages[] = {
    {"/", "index.html"},         {"/board", "board.html"},         {"/counter", "counter.html"},
    {"/kiosk", "kiosk.html"},    {"/dashboard", "dashboard.html"}, {"/favicon.ico", "favicon.svg"},
    {"/reports", "reports.html"}};

void StaticFile(HallServices& hall, RouteCall& c) {
  const std::string name = c.path.substr(8);  // after "/static/"
  // Tested before the name check, which would refuse the slash. This file has a path of its own in
  // the options and may be cached for a day (86400 seconds).
  if (name == "vendor/chart.js") {
    return SendFile(c, hall.options.chart_js, "text/javascript; charset=utf-8", "max-age=86400");
  }
  if (!IsPageFileName(name)) return c.reply(NotFound(c.req));
  SendFile(c, hall.options.www_dir + "/" + name, MimeType(name), "no-cache");
}

void Speech(HallServices& hall, RouteCall& c) {
  const std::string name = c.path.substr(8);  // after "/speech/"
  // The number is read leniently here, and the comparison below then insists on its one exact
  // spelling: "12.wav" gives 12 and matches, while "012.wav" and "12.wavx" also give 12 but are
  // refused.
  const int64_t seq = std::atoll(name.c_str());
  auto wav = hall.hub.Speech(seq);
  if (!wav || name != std::to_string(seq) + ".wav") return c.reply(NotFound(c.req));
  auto res = Text(c.req, Status::ok, *wav, "audio/wav");
  res.set(http::field::cache_control, "private, max-age=600");
  c.reply(std::move(res));
}

void Queues(HallServices& hall, RouteCall& c) {
  // The JSON text is finished inside the callback, so that no pointer into the hall's state is
  // used after the read has ended.
  std::string out = hall.hub.Read([](const HallState& state, bool up) {
    json::array queues;
    for (const std::string& id : state.queue_order()) {
      const auto* q = state.FindQueue(id);
      queues.push_back(json::object{
          {"id", Text(q->id)}, {"name", Text(q->name)}, {"waiting", q->WaitingCount()}});
    }
    return Wire(json::object{{"server", up}, {"queues", std::move(queues)}});
  });
  c.reply(Json(c.req, Status::ok, std::move(out)));
}

void Health(HallServices& hall, RouteCall& c) {
  c.reply(Json(c.req, Status::ok, Wire(json::object{{"server", hall.hub.server_up()}})));
}

// Limits how often an address may take a ticket, then leaves the rest to KioskTicket, which
// answers through the callback when the result is there. The callback keeps only the reply
// function and the HTTP version, hence the request made up inside it to build the response from.
void Ticket(HallServices& hall, RouteCall& c) {
  int wait = 0;
  if (!hall.tickets.Take(c.peer, wait)) {
    return c.reply(TooMany(c.req, "取号过于频繁，请 " + std::to_string(wait) + " 秒后再试", wait));
  }
  const std::string queue = FormValue(ParseForm(c.req.body()), "queue");
  KioskTicket::Take(hall.io, hall.hub, hall.options.server, hall.options.log, queue,
                    [reply = c.reply, version = c.req.version()](std::string json) {
                      Request fake;
                      fake.version(version);
                      reply(Json(fake, Status::ok, std::move(json)));
                    });
}

// The dashboard password as the account "admin": for a hall without a database, or one without
// any account yet (before webhall's start has made it the first administrator).
std::optional<WebLogin> DashboardLogin(HallServices& hall, const std::string& name,
                                       const std::string& password) {
  if (name == "admin" && !hall.options.dashboard_hash.empty() &&
      VerifyDashboardPassword(hall.options.dashboard_hash, password)) {
    return WebLogin{"admin", qms::stores::AccountRole::kAdministrator};
  }
  return std::nullopt;
}

// The login's account when name and password match. A login without a name is "admin" (the
// dashboard's form before accounts had names). Runs on the password worker.
std::optional<WebLogin> CheckPassword(HallServices& hall, std::string name,
                                      const std::string& password) {
  // Both texts are checked before anything is hashed or looked up; one that fails is treated like
  // a wrong password.
  if (!IsSafeText(password, 128) || !IsSafeText(name, 64)) return std::nullopt;
  if (name.empty()) name = "admin";
  if (hall.options.db_connection.empty()) return DashboardLogin(hall, name, password);
  auto& db = hall.accounts_db;
  // The connection is opened by the first login that needs it and kept for later ones. A failed
  // open clears the pointer, so that the next login tries again.
  if (!db) {
    db = std::make_unique<CADODatabase>();
    if (!db->Open(hall.options.db_connection)) {
      db.reset();
      return std::nullopt;
    }
  }
  const qms::stores::AccountStore accounts(db.get());
  CDbStatus status;
  // The normal way in. What follows tells three kinds of failure apart: a database error, a
  // database without accounts, and a name or password that does not match.
  if (auto account = accounts.Verify(name, password, &status)) {
    return WebLogin{account->name, account->role};
  }
  std::vector<qms::stores::Account> all;
  // A failed query must not pass for an empty account list, since an empty list lets the dashboard
  // password in. The connection is dropped, so the next login opens a new one.
  if (!status || !accounts.List(&all)) {
    db.reset();
    return std::nullopt;
  }
  // As soon as one account exists, the dashboard password no longer works here.
  if (all.empty()) return DashboardLogin(hall, name, password);
  if (std::none_of(all.begin(), all.end(), [&](const auto& a) { return a.name == name; })) {
    // An unknown name costs the same time as a wrong password, so that timing tells no names.
    static const std::string kNobody = qms::db::HashExactPassword("no such account");
    (void)qms::db::VerifyExactPassword(kNobody, password);
  }
  return std::nullopt;
}

// Admits an attempt in two steps, room in the queue and then the address's failure record, before
// it posts the slow password check to the worker. The answer, with the session cookie on success,
// is sent from there.
void Login(HallServices& hall, RouteCall& c) {
  const auto form = ParseForm(c.req.body());
  const std::string name = FormValue(form, "name"), password = FormValue(form, "password");
  // Comes before Begin, because an attempt that has begun must be ended with its outcome, and one
  // refused here never reaches the worker that does so.
  if (hall.passwords_waiting >= HallServices::kPasswordQueue) {
    return c.reply(TooMany(c.req, "登录的人太多，请稍后再试", 1));
  }
  int wait = 0;
  if (!hall.dashboard_failures.Begin(c.peer, wait))
    return c.reply(TooMany(c.req, WaitText(wait), wait));
  // Counted before posting, so the limit covers the check in progress as well as those waiting
  // behind it.
  ++hall.passwords_waiting;
  asio::post(hall.passwords, [&hall, name, password, peer = c.peer, reply = c.reply,
                              version = c.req.version()] {
    Request fake;
    fake.version(version);
    const auto login = CheckPassword(hall, name, password);
    --hall.passwords_waiting;
    // Ends the attempt begun above, on success and failure alike. The result is the number of
    // seconds for which the address is now refused, used in the log line.
    const int wait = hall.dashboard_failures.End(
        peer, login ? FailureBackoff::Outcome::kSucceeded : FailureBackoff::Outcome::kFailed);
    if (!login) {
      hall.Log(
          "网页管理登录失败：" + peer + "，" + std::to_string(wait) + " 秒内不再受理该地址的登录",
          2);
      // With neither a database nor a dashboard password no login can succeed, so the answer says
      // that a password must be set instead of blaming the one typed.
      const bool closed = hall.options.db_connection.empty() && hall.options.dashboard_hash.empty();
      return reply(
          Refusal(fake, Status::forbidden,
                  closed ? "管理密码未设置 (webhall --set-password)" : "账户名或密码错误"));
    }
    hall.Log("网页管理登录：" + login->account + "（" + peer + "）", 3);
    auto res = Json(fake, Status::ok,
                    Wire(json::object{{"ok", true},
                                      {"account", Text(login->account)},
                                      {"role", Text(qms::stores::RoleText(login->role))}}));
    // HttpOnly hides the token from page scripts, and SameSite=Strict keeps browsers from sending
    // it with requests that other sites start. Without an expiry it is a cookie for the browser
    // session.
    res.set(http::field::set_cookie, "webhall_session=" + hall.dashboard_logins.Add(*login) +
                                         "; Path=/; HttpOnly; SameSite=Strict");
    reply(std::move(res));
  });
}

// Answers ok whether or not the cookie named a login. An open dashboard page notices the logout at
// its own next check.
void Logout(HallServices& hall, RouteCall& c) {
  hall.dashboard_logins.Remove(Cookie(c.req, "webhall_session"));
  c.reply(Json(c.req, Status::ok, Wire(json::object{{"ok", true}})));
}

void Stats(HallServices& hall, RouteCall& c) {
  // The login is checked before the date, so a caller who is not logged in learns nothing but
  // that.
  if (!hall.dashboard_logins.Use(Cookie(c.req, "webhall_session"))) {
    return c.reply(Refusal(c.req, Status::unauthorized, "请先登录"));
  }
  std::string date = FormValue(ParseForm(c.query), "date");
  // No date means today in local time. Whatever date results is checked before it is handed to the
  // worker.
  if (date.empty()) date = LocalTimeText("%Y-%m-%d");
  if (!IsDateText(date))
    return c.reply(Refusal(c.req, Status::bad_request, "日期格式应为 YYYY-MM-DD"));
  // One worker, so the connection below is used by one thread at a time.
  asio::post(hall.statistics, [&hall, date, reply = c.reply, version = c.req.version()] {
    CADODatabase* db = hall.StatisticsDb();
    Request fake;
    fake.version(version);
    DayStats stats;
    if (!db || !LoadDayStats(*db, date, stats)) {
      // Drops the connection after a failed read too, so that a broken one is not used again for
      // the next request.
      hall.statistics_db.reset();
      return reply(Refusal(fake, Status::service_unavailable, "无法读取排队数据库"));
    }
    reply(Json(fake, Status::ok, DayStatsJson(stats)));
  });
}

}  // namespace

// The handlers keep a reference to hall, which therefore has to outlive the table. StaticFile and
// Speech cut a fixed eight characters off the path, so their two prefixes cannot change length
// without them.
void AddRoutes(HallServices& hall, RouteTable& table) {
  for (const auto& [path, file] : kPages) {
    table.Get(std::string(path),
              [&hall, file = std::string(file)](RouteCall& c) { SendPage(hall, c, file); });
  }
  const std::pair<const char*, void (*)(HallServices&, RouteCall&)> gets[] = {
      {"/static/", StaticFile},
      {"/speech/", Speech},
      {"/t/", TicketRoute},
      {"/api/queues", Queues},
      {"/api/health", Health},
      {"/api/stats", Stats},
      {"/api/ratings", RatingsRoute},
      {"/api/reports", Reports},
      {"/api/reports.csv", Reports},
      {"/api/reports.xlsx", Reports},
      {"/accounts", AdminPage},
      {"/audit", AdminPage},
      {"/admin", AdminPage},
      {"/api/me", WhoAmI},
      {"/api/accounts", AccountList},
      {"/api/audit", AuditRows},
      {"/api/admin/queues", QueueList},
      {"/api/admin/counters", CounterList},
      {"/api/admin/staff", StafferList},
      {"/api/admin/settings", SettingsGet},
      {"/api/admin/media", MediaGet},
      {"/api/admin/ticket.png", TicketPreview},
  };
  const std::pair<const char*, void (*)(HallServices&, RouteCall&)> posts[] = {
      {"/api/ticket", Ticket},
      {"/api/login", Login},
      {"/api/rate", RateRoute},
      {"/api/logout", Logout},
      {"/api/accounts", AccountEdit},
      {"/api/admin/queues", QueueEdit},
      {"/api/admin/counters", CounterEdit},
      {"/api/admin/staff", StafferEdit},
      {"/api/admin/settings", SettingsEdit},
      {"/api/admin/media", MediaEdit},
  };
  // The function pointer is copied into the lambda, because the array it comes from is gone when
  // AddRoutes returns.
  for (const auto& [path, handle] : gets) {
    table.Get(path, [&hall, handle](RouteCall& c) { handle(hall, c); });
  }
  for (const auto& [path, handle] : posts) {
    table.Post(path, [&hall, handle](RouteCall& c) { handle(hall, c); });
  }
}

}  // namespace webhall
