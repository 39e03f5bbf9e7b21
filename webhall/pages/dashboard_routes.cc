/*
 * Answers the dashboard's login, logout and figures requests. Login first limits what it takes on,
 * then hands the check to passwords_, and a match puts a new entry of logins_ into the session
 * cookie. DayAsked looks that cookie up before Stats or Ratings hand their reads to statistics_.
 * The lambdas run on the workers, so they keep copies of what they need from the RouteCall, and
 * passwords_waiting_ is atomic because Login raises it and the worker lowers it.
 */
#include "webhall/pages/dashboard_routes.h"

#include <algorithm>
#include <vector>

#include "common/base/wl_log.h"
#include "common/db/password.h"
#include "common/stores/account_store.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/dashboard_password.h"
#include "webhall/pages/day_ratings.h"
#include "webhall/pages/day_stats.h"

namespace webhall {

namespace http = boost::beast::http;

DashboardRoutes::DashboardRoutes(DashboardLogins& logins, DbWorker& statistics,
                                 WaitEstimates& estimates, std::string dashboard_hash,
                                 std::string accounts_connection, const HttpsOrigin& https,
                                 CWlLog* log)
    : logins_(logins),
      statistics_(statistics),
      estimates_(estimates),
      dashboard_hash_(std::move(dashboard_hash)),
      https_(https),
      log_(log),
      passwords_(std::move(accounts_connection)) {}

// The handlers capture this, so the object must outlive the table's use of them.
void DashboardRoutes::AddRoutes(RouteTable& table) {
  table.Post("/api/login", [this](RouteCall& c) { Login(c); });
  table.Post("/api/logout", [this](RouteCall& c) { Logout(c); });
  table.Get("/api/stats", [this](RouteCall& c) { Stats(c); });
  table.Get("/api/ratings", [this](RouteCall& c) { Ratings(c); });
}

// The dashboard password as the account "admin": for a hall without a database, or one without
// any account yet (before webhall's start has made it the first administrator).
std::optional<WebLogin> DashboardRoutes::DashboardLogin(const std::string& name,
                                                        const std::string& password) const {
  // An empty hash means no dashboard password is set, and then no password matches.
  if (name == "admin" && !dashboard_hash_.empty() &&
      VerifyDashboardPassword(dashboard_hash_, password)) {
    return WebLogin{"admin", qms::stores::AccountRole::kAdministrator};
  }
  return std::nullopt;
}

// The login's account when name and password match. A login without a name is "admin" (the
// dashboard's form before accounts had names). Runs on the password worker.
std::optional<WebLogin> DashboardRoutes::CheckPassword(CADODatabase* db, std::string name,
                                                       const std::string& password) {
  if (!IsSafeText(password, 128) || !IsSafeText(name, 64)) return std::nullopt;
  if (name.empty()) name = "admin";
  if (!passwords_.has_database()) return DashboardLogin(name, password);
  // A database is configured but not connected. Falling back to the dashboard password here would
  // open that login whenever the database is down.
  if (!db) return std::nullopt;
  const qms::stores::AccountStore accounts(db);
  CDbStatus status;
  if (auto account = accounts.Verify(name, password, &status)) {
    return WebLogin{account->name, account->role};
  }
  std::vector<qms::stores::Account> all;
  // No match can mean a wrong password, an empty table or a failed read. Only a list that was read
  // and is empty may lead to the dashboard password, so failures leave here first.
  if (!status || !accounts.List(&all)) {
    passwords_.Drop();
    return std::nullopt;
  }
  if (all.empty()) return DashboardLogin(name, password);
  if (std::none_of(all.begin(), all.end(), [&](const auto& a) { return a.name == name; })) {
    // An unknown name costs the same time as a wrong password, so that timing tells no names.
    static const std::string kNobody = qms::db::HashExactPassword("no such account");
    (void)qms::db::VerifyExactPassword(kNobody, password);
  }
  return std::nullopt;
}

void DashboardRoutes::Login(RouteCall& c) {
  const auto form = ParseForm(c.req.body());
  const std::string name = FormValue(form, "name"), password = FormValue(form, "password");
  // Tested before failures_.Begin, so a request turned away for a full queue leaves its address's
  // record alone. With 8 checks unfinished, the ninth request is refused.
  if (passwords_waiting_ >= kPasswordQueue) {
    return c.reply(TooMany(c.req, "登录的人太多，请稍后再试", 1));
  }
  int wait = 0;
  if (!failures_.Begin(c.peer, wait)) return c.reply(TooMany(c.req, WaitText(wait), wait));
  ++passwords_waiting_;
  // The peer and the cookie flags are worked out now, while the RouteCall is at hand; the worker's
  // lambda is given only the Request.
  passwords_.Answer(c, [this, name, password, peer = c.peer,
                        flags = https_.CookieFlags(c.req, c.peer)](CADODatabase* db,
                                                                   const Request& req) {
    const auto login = CheckPassword(db, name, password);
    // Lowered after the check, so the count covers the running check as well as those queued
    // behind it.
    --passwords_waiting_;
    // Closes the attempt that failures_.Begin let in, whatever its outcome. After a failure the
    // result is the number of seconds written to the log.
    const int wait = failures_.End(
        peer, login ? FailureBackoff::Outcome::kSucceeded : FailureBackoff::Outcome::kFailed);
    if (!login) {
      LogTo(log_,
            "网页管理登录失败：" + peer + "，" + std::to_string(wait) + " 秒内不再受理该地址的登录",
            2);
      // With neither an accounts database nor a dashboard password no login can succeed, so the
      // reply says how to set one instead of blaming the input.
      const bool closed = !passwords_.has_database() && dashboard_hash_.empty();
      return Refusal(req, Status::forbidden,
                     closed ? "管理密码未设置 (webhall --set-password)" : "账户名或密码错误");
    }
    LogTo(log_, "网页管理登录：" + login->account + "（" + peer + "）", 3);
    auto res = Json(req, Status::ok,
                    Wire(json::object{{"ok", true},
                                      {"account", Text(login->account)},
                                      {"role", Text(qms::stores::RoleText(login->role))}}));
    // HttpOnly keeps the session value from page scripts, and SameSite=Strict keeps browsers from
    // sending it with requests that other sites start.
    res.set(http::field::set_cookie, "webhall_session=" + logins_.Add(*login) +
                                         "; Path=/; HttpOnly; SameSite=Strict" + flags);
    return res;
  });
}

void DashboardRoutes::Logout(RouteCall& c) {
  // The result is not looked at: the reply is ok with or without a session.
  logins_.Remove(Cookie(c.req, "webhall_session"));
  c.reply(Json(c.req, Status::ok, Wire(json::object{{"ok", true}})));
}

// On refusal this has already sent the reply, so a caller that gets nullopt must return without
// replying again. The login is tested before the date, so a stranger learns nothing about the
// date's form.
std::optional<std::string> DashboardRoutes::DayAsked(RouteCall& c) {
  if (!logins_.Use(Cookie(c.req, "webhall_session"))) {
    c.reply(Refusal(c.req, Status::unauthorized, "请先登录"));
    return std::nullopt;
  }
  std::string date = FormValue(ParseForm(c.query), "date");
  // Without a date the request means today in local time.
  if (date.empty()) date = LocalTimeText("%Y-%m-%d");
  if (!IsDateText(date)) {
    c.reply(Refusal(c.req, Status::bad_request, "日期格式应为 YYYY-MM-DD"));
    return std::nullopt;
  }
  return date;
}

void DashboardRoutes::Stats(RouteCall& c) {
  const auto date = DayAsked(c);
  if (!date) return;
  statistics_.Answer(c, [this, date = *date](CADODatabase* db, const Request& req) {
    DayStats stats;
    if (!db || !LoadDayStats(*db, date, stats)) {
      statistics_.Drop();
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    return Json(req, Status::ok, DayStatsJson(stats));
  });
}

void DashboardRoutes::Ratings(RouteCall& c) {
  const auto date = DayAsked(c);
  if (!date) return;
  // Decided when the request arrives, not when the worker gets to it, so a wait past midnight does
  // not change the answer. Both texts are YYYY-MM-DD, so comparing them as strings is enough.
  const bool today = *date == LocalTimeText("%Y-%m-%d");
  statistics_.Answer(c, [this, date = *date, today](CADODatabase* db, const Request& req) {
    DayRatings ratings;
    if (!db || !LoadDayRatings(*db, date, ratings)) {
      statistics_.Drop();
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    json::object out{{"date", Text(date)},
                     {"counters", DayRatingsJson(ratings.counters)},
                     {"staffers", DayRatingsJson(ratings.staffers)}};
    // The accuracy exists for the current day only; other days go out without "eta".
    if (today) {
      const auto a = estimates_.TodaysAccuracy();
      out["eta"] = json::object{{"count", a.count}, {"mae_min", a.mae_min}, {"p90_min", a.p90_min}};
    }
    return Json(req, Status::ok, Wire(out));
  });
}

}  // namespace webhall
