/*
 * Serves the administration's pages and their JSON requests. AddRoutes binds paths to methods; a
 * method checks the login first, mostly through Guard, and hands its database work to
 * OnAdminWorker, which supplies the connection. ConfigList and ConfigEdit hold the steps that
 * several kinds of records share. Reading the configuration takes a login, while changing it takes
 * an administrator.
 */
#include "webhall/pages/admin_routes.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/base/wl_log.h"
#include "common/db/ado_database.h"
#include "common/stores/audit_store.h"
#include "common/stores/config_store.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/config_admin.h"
#include "webhall/pages/day_stats.h"
#include "webhall/pages/media_form.h"
#include "webhall/pages/ticket_preview.h"

namespace webhall {

using qms::stores::Account;
using qms::stores::AccountStore;
using qms::stores::AuditEntry;
using qms::stores::AuditStore;
using qms::stores::RoleText;

namespace {

// Runs `work` on the administration's worker with its writable connection (opened on first use,
// dropped after a failure so that the next request opens it again); without one, 503.
std::string TimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char out[32];
  // The result is 19 characters for a four-digit year, such as "2026-12-14 08:30:00", well within
  // the buffer.
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

}  // namespace

AdminRoutes::AdminRoutes(DashboardLogins& logins, const PageFiles& files,
                         std::string admin_connection, CWlLog* log)
    : logins_(logins), files_(files), log_(log), admin_(std::move(admin_connection)) {}

// The same path may stand in both tables, for example /api/accounts, where GET lists and POST
// changes. The routes keep `this`, so this object must outlive their use.
void AdminRoutes::AddRoutes(RouteTable& table) {
  using Handler = void (AdminRoutes::*)(RouteCall&);
  const std::pair<const char*, Handler> gets[] = {
      {"/accounts", &AdminRoutes::AdminPage},
      {"/audit", &AdminRoutes::AdminPage},
      {"/admin", &AdminRoutes::AdminPage},
      {"/api/me", &AdminRoutes::WhoAmI},
      {"/api/accounts", &AdminRoutes::AccountList},
      {"/api/audit", &AdminRoutes::AuditRows},
      {"/api/admin/queues", &AdminRoutes::QueueList},
      {"/api/admin/counters", &AdminRoutes::CounterList},
      {"/api/admin/staff", &AdminRoutes::StafferList},
      {"/api/admin/settings", &AdminRoutes::SettingsGet},
      {"/api/admin/media", &AdminRoutes::MediaGet},
      {"/api/admin/ticket.png", &AdminRoutes::TicketPreview},
  };
  const std::pair<const char*, Handler> posts[] = {
      {"/api/accounts", &AdminRoutes::AccountEdit},
      {"/api/admin/queues", &AdminRoutes::QueueEdit},
      {"/api/admin/counters", &AdminRoutes::CounterEdit},
      {"/api/admin/staff", &AdminRoutes::StafferEdit},
      {"/api/admin/settings", &AdminRoutes::SettingsEdit},
      {"/api/admin/media", &AdminRoutes::MediaEdit},
  };
  for (const auto& route : gets) {
    // The method pointer is copied into the route, because `gets` is gone once AddRoutes returns.
    table.Get(route.first, [this, handle = route.second](RouteCall& c) { (this->*handle)(c); });
  }
  for (const auto& route : posts) {
    table.Post(route.first, [this, handle = route.second](RouteCall& c) { (this->*handle)(c); });
  }
}

// The work runs on the worker, possibly after the route's method has returned. It must therefore
// own what it needs through its captures and read the request from its `req` parameter, not from
// the caller's RouteCall.
void AdminRoutes::OnAdminWorker(RouteCall& c, AdminWork work) {
  admin_.Answer(c, [this, work = std::move(work)](CADODatabase* db, const Request& req) {
    if (!db) return Refusal(req, Status::service_unavailable, "无法打开排队数据库");
    Response res = work(*db, req);
    // The status is the signal: a work that answers 503 has the connection dropped, while a
    // refusal such as 400 or 404 keeps it for the next request.
    if (res.result() == Status::service_unavailable) admin_.Drop();
    return res;
  });
}

// Either returns the login or has already sent the refusal. A caller that gets nullopt must return
// at once, or the request would be answered twice.
std::optional<WebLogin> AdminRoutes::Guard(RouteCall& c, Need need) {
  auto login = logins_.Use(Cookie(c.req, "webhall_session"));
  const Status status = AccessStatus(login, need);
  if (status == Status::ok) return login;
  c.reply(Refusal(c.req, status, AccessReason(status)));
  return std::nullopt;
}

// Does not use Guard, because a browser opening a page without a login is to be led to the login
// form rather than shown a refusal. A login whose role is not enough gets plain text instead,
// since logging in again with the same account would not help.
void AdminRoutes::AdminPage(RouteCall& c) {
  const bool accounts = c.path == "/accounts", config = c.path == "/admin";
  // /audit and /admin open for any login; the changes /admin can send are guarded again in
  // ConfigEdit.
  const Need need = accounts ? Need::kAdministrator : Need::kLogin;
  const Status status = AccessStatus(logins_.Use(Cookie(c.req, "webhall_session")), need);
  if (status == Status::unauthorized) {
    // The login form is the dashboard's.
    auto res = Text(c.req, Status::see_other, "", "text/plain");
    res.set(boost::beast::http::field::location, "/dashboard");
    return c.reply(std::move(res));
  }
  if (status != Status::ok) {
    return c.reply(Text(c.req, status, AccessReason(status) + "\n", "text/plain; charset=utf-8"));
  }
  // Whatever is neither /accounts nor /admin gets audit.html, so a further path bound to this
  // method needs its own case here.
  files_.Send(c, accounts ? "accounts.html" : config ? "admin.html" : "audit.html");
}

void AdminRoutes::WhoAmI(RouteCall& c) {
  // The login already holds the account and role, so the answer needs no database and goes out
  // directly.
  auto login = Guard(c, Need::kLogin);
  if (!login) return;
  c.reply(Json(c.req, Status::ok,
               Wire(json::object{{"ok", true},
                                 {"account", Text(login->account)},
                                 {"role", Text(RoleText(login->role))}})));
}

void AdminRoutes::AccountList(RouteCall& c) {
  // Unlike the lists of configuration, this one is for administrators only.
  if (!Guard(c, Need::kAdministrator)) return;
  OnAdminWorker(c, [](CADODatabase& db, const Request& req) {
    std::vector<Account> all;
    if (!AccountStore(&db).List(&all)) {
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    json::array rows;
    for (const Account& a : all) {
      // The rows carry the name, role and time of creation; nothing of the password is sent.
      rows.push_back(json::object{{"name", Text(a.name)},
                                  {"role", Text(RoleText(a.role))},
                                  {"made", Text(TimeText(a.made))}});
    }
    return Json(req, Status::ok, Wire(json::object{{"ok", true}, {"accounts", std::move(rows)}}));
  });
}

void AdminRoutes::AccountEdit(RouteCall& c) {
  auto login = Guard(c, Need::kAdministrator);
  if (!login) return;
  // The form is decoded before the hand-over, and the change and actor are moved into the work.
  // The actor's account comes from the login and not from the form, so a page cannot choose whose
  // name enters the audit row.
  const auto form = ParseForm(c.req.body());
  AccountChange change{FormValue(form, "op"), FormValue(form, "name"), FormValue(form, "password"),
                       FormValue(form, "role")};
  Actor actor{login->account, c.peer};
  OnAdminWorker(c, [this, change = std::move(change), actor = std::move(actor)](
                       CADODatabase& db, const Request& req) {
    std::string reason;
    if (!ChangeAccount(db, actor, change, &reason)) {
      return Refusal(req, Status::unprocessable_entity, reason);
    }
    // Logins already given follow the change at once.
    if (change.op == "remove") logins_.Forget(change.name);
    if (change.op == "role") {
      // RoleFromText has a value here, because ChangeAccount refuses the "role" operation for a
      // text that names no role.
      logins_.SetRole(change.name, *qms::stores::RoleFromText(change.role));
    }
    LogTo(log_,
          "网页管理：" + actor.account + "（" + actor.address + "）修改了账户 " + change.name +
              "（" + change.op + "）",
          2);
    return Json(req, Status::ok, Wire(json::object{{"ok", true}}));
  });
}

void AdminRoutes::AuditRows(RouteCall& c) {
  if (!Guard(c, Need::kLogin)) return;
  const auto form = ParseForm(c.query);
  const std::string from_text = FormValue(form, "from"), to_text = FormValue(form, "to");
  const std::time_t now = std::time(nullptr);
  // Without "from", the range starts 30 * 86400 = 2592000 seconds before now, at the present time
  // of day and not at midnight.
  const std::time_t from = from_text.empty() ? now - 30 * 86400 : DayStart(from_text);
  // "to" is the last day shown, included.
  const std::time_t to = to_text.empty() ? now + 86400 : DayStart(to_text) + 86400;
  // `to` already has a day added, so its limit is 86400 rather than 0: a DayStart of -1 would give
  // 86399 and be refused. This happens before the worker is involved.
  if (from < 0 || to < 86400) {
    return c.reply(Refusal(c.req, Status::bad_request, "日期格式应为 YYYY-MM-DD"));
  }
  OnAdminWorker(c, [from, to](CADODatabase& db, const Request& req) {
    constexpr int kMostRows = 1000;
    std::vector<AuditEntry> entries;
    // The range and limit go to the store, so a long history is not loaded in full just to be cut
    // here.
    if (!AuditStore(&db).List(from, to, kMostRows, &entries)) {
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    json::array rows;
    for (const AuditEntry& e : entries) {
      rows.push_back(json::object{{"when", Text(TimeText(e.when))},
                                  {"account", Text(e.account)},
                                  {"address", Text(e.address)},
                                  {"what", Text(e.what)},
                                  {"before", Text(e.before)},
                                  {"after", Text(e.after)}});
    }
    return Json(req, Status::ok, Wire(json::object{{"ok", true}, {"rows", std::move(rows)}}));
  });
}

void AdminRoutes::QueueList(RouteCall& c) {
  if (!Guard(c, Need::kLogin)) return;
  OnAdminWorker(c, [](CADODatabase& db, const Request& req) {
    // Has its own loading instead of ConfigList, because each row pairs the queue's record with
    // its number of visitors.
    std::vector<QueueRow> queues;
    if (!ListQueues(db, &queues)) {
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    json::array rows;
    for (const QueueRow& r : queues) {
      const CCategory& q = *r.queue;
      // Most members go out under the record's own field names. `tip_minutes` is converted: a
      // tip_time of 300 is sent as 5.
      rows.push_back(json::object{{"id", Text(q.id)},
                                  {"name_show", Text(q.name_show)},
                                  {"name_call", Text(q.name_call)},
                                  {"prefix", Text(q.prefix)},
                                  {"first_id", q.first_id},
                                  {"last_id", q.last_id},
                                  {"max_count", q.max_count},
                                  {"attach", Text(AttachText(q.attach))},
                                  {"area", Text(q.area)},
                                  {"priority", q.priority},
                                  {"second_doing", q.second_doing},
                                  {"min_count", q.min_count},
                                  {"same_kind", Text(q.same_kind)},
                                  {"print_count", q.print_count},
                                  {"tip_minutes", q.tip_time / 60},
                                  {"tip_content", Text(q.tip_content)},
                                  {"visitors", r.visitors}});
    }
    return Json(req, Status::ok, Wire(json::object{{"ok", true}, {"queues", std::move(rows)}}));
  });
}

// A change of /admin's configuration by `change` (ChangeQueue, ...), refused with 400 and the
// checks' message.
void AdminRoutes::ConfigEdit(RouteCall& c, ConfigChange change, std::string_view noun) {
  // Every configuration change passes this check, so the routes that call ConfigEdit need none of
  // their own.
  auto login = Guard(c, Need::kAdministrator);
  if (!login) return;
  Actor actor{login->account, c.peer};
  // The work keeps `noun` as a view, without its characters. Callers must pass text that outlives
  // the request, as the string literals below do.
  OnAdminWorker(c, [this, change, noun, form = ParseForm(c.req.body()), actor = std::move(actor)](
                       CADODatabase& db, const Request& req) {
    std::string reason;
    // `change` fills `reason` when it returns false, and that text is what the page shows. The log
    // line below is written only for a change that succeeded.
    if (!change(db, actor, form, &reason)) return Refusal(req, Status::bad_request, reason);
    LogTo(log_,
          "网页管理：" + actor.account + "（" + actor.address + "）修改了" + std::string(noun) +
              " " + FormValue(form, "id") + FormValue(form, "new_id") + "（" +
              FormValue(form, "op") + "）",
          2);
    return Json(req, Status::ok, Wire(json::object{{"ok", true}}));
  });
}

// GET of every record of one kind, each made a JSON object by `row`.
template <class Record, class Load, class Row>
void AdminRoutes::ConfigList(RouteCall& c, Load load, Row row, const char* key) {
  // `load` fills the vector and reports success, and `row` turns one record into its object. Both
  // are copied into the work, as is the pointer `key`, which must therefore point to a literal or
  // other lasting text.
  if (!Guard(c, Need::kLogin)) return;
  OnAdminWorker(c, [load, row, key](CADODatabase& db, const Request& req) {
    // The vector's type depends on Record, which is why the loaders below take it as `auto&`.
    std::vector<std::unique_ptr<Record>> all;
    if (!load(qms::stores::ConfigStore(&db, nullptr), all)) {
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    json::array rows;
    // Each loaded pointer is dereferenced, so `load` must not leave a null entry.
    for (const auto& r : all) rows.push_back(row(*r));
    return Json(req, Status::ok, Wire(json::object{{"ok", true}, {key, std::move(rows)}}));
  });
}

void AdminRoutes::QueueEdit(RouteCall& c) {
  // The noun appears only in the log line; the checks and the writing are ChangeQueue's.
  ConfigEdit(c, ChangeQueue, "队列");
}

void AdminRoutes::CounterList(RouteCall& c) {
  // Record cannot be deduced from the two lambdas, so it is named explicitly.
  ConfigList<CCounter>(
      c, [](const qms::stores::ConfigStore& s, auto& all) { return s.LoadCounters(all); },
      [](const CCounter& r) {
        // `attach` is sent as text made by AttachText, as in the queue list, so a page can treat
        // both alike.
        return json::object{{"id", Text(r.id)},
                            {"name_show", Text(r.name_show)},
                            {"name_call", Text(r.name_call)},
                            {"attach", Text(AttachText(r.attach))}};
      },
      "counters");
}

void AdminRoutes::CounterEdit(RouteCall& c) {
  ConfigEdit(c, ChangeCounter, "诊室");
}

// The password never leaves the database: only whether there is one.
void AdminRoutes::StafferList(RouteCall& c) {
  ConfigList<CStaffer>(
      c, [](const qms::stores::ConfigStore& s, auto& all) { return s.LoadStaffers(all); },
      [](const CStaffer& r) {
        // An empty password in the record becomes false, anything else true.
        return json::object{{"id", Text(r.id)},
                            {"name", Text(r.name)},
                            {"dept", Text(r.dept)},
                            {"attach", Text(AttachText(r.attach))},
                            {"has_password", !r.password.empty()}};
      },
      "staff");
}

void AdminRoutes::StafferEdit(RouteCall& c) {
  ConfigEdit(c, ChangeStaffer, "员工");
}

void AdminRoutes::SettingsGet(RouteCall& c) {
  if (!Guard(c, Need::kLogin)) return;
  OnAdminWorker(c, [](CADODatabase& db, const Request& req) {
    // The settings are one record and not a list, so this loads them directly instead of through
    // ConfigList.
    CGlobalData data;
    if (!qms::stores::ConfigStore(&db, nullptr).LoadGlobalData(data)) {
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    json::object fields;
    // Each value is sent as a JSON string, numbers included, under the key HallSettingsFields
    // gives it. A setting added there reaches the page without a change here.
    for (const auto& [key, value] : HallSettingsFields(data)) fields[key] = Text(value);
    return Json(req, Status::ok, Wire(json::object{{"ok", true}, {"settings", std::move(fields)}}));
  });
}

void AdminRoutes::SettingsEdit(RouteCall& c) {
  // A form without "id" or "new_id" is fine for the log line, since FormValue gives an empty text
  // for them.
  ConfigEdit(c, ChangeHallSettings, "全局设置");
}

void AdminRoutes::MediaGet(RouteCall& c) {
  if (!Guard(c, Need::kLogin)) return;
  const auto form = ParseForm(c.query);
  // The work owns copies of both values, because `form` ends with this method.
  OnAdminWorker(c, [kind = FormValue(form, "kind"), id = FormValue(form, "id")](
                       CADODatabase& db, const Request& req) {
    const qms::stores::ConfigStore store(&db, nullptr);
    CMediaContent media;
    // An unknown kind is refused with 400 before anything is read from the database.
    if (kind == "queue" || kind == "counter") {
      // Returns nullopt when `media` has been filled, otherwise the answer to send. It is generic
      // because queues and counters load as different record types. A failed read gives 503, which
      // also drops the connection, while a missing record gives 404 and keeps it.
      auto found = [&](auto loaded, const char* noun) -> std::optional<Response> {
        if (!loaded.status) return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
        if (!loaded.record)
          return Refusal(req, Status::not_found, std::string("没有") + noun + " " + id);
        media = loaded.record->media;
        return std::nullopt;
      };
      // The kind was checked above, so whatever is not "queue" here is "counter".
      if (auto refused = kind == "queue" ? found(store.LoadQueue(id), "队列")
                                         : found(store.LoadCounter(id), "诊室")) {
        return std::move(*refused);
      }
    } else {
      return Refusal(req, Status::bad_request, "未知的种类");
    }
    json::array sounds;
    // Each sound's parts are joined into one text by JoinedText, so the page gets a single string
    // for each entry.
    for (const CSoundContent& s : media.sounds) {
      sounds.push_back(json::object{
          {"address", Text(s.address)}, {"state", s.state}, {"text", Text(s.JoinedText())}});
    }
    json::array shows;
    for (const CTextContent& s : media.shows) {
      std::string text;
      // The separator goes between items: "A" and "B" become "A|B". One color stands for the whole
      // entry, that of its first item, or 0 when there are no items.
      for (const CTextItem& item : s.items) text += (text.empty() ? "" : "|") + item.text;
      shows.push_back(
          json::object{{"address", Text(s.address)},
                       {"state", s.state},
                       {"align", s.align},
                       {"color", ColorText(s.items.empty() ? 0 : s.items.front().color)},
                       {"text", Text(text)}});
    }
    json::array placeholders;
    // The placeholders do not depend on the record asked for; they go out with every successful
    // answer.
    for (const std::string& p : MediaPlaceholders()) placeholders.push_back(Text(p));
    return Json(req, Status::ok,
                Wire(json::object{{"ok", true},
                                  {"sounds", std::move(sounds)},
                                  {"shows", std::move(shows)},
                                  {"placeholders", std::move(placeholders)}}));
  });
}

void AdminRoutes::MediaEdit(RouteCall& c) {
  // Shares ConfigEdit with the other kinds, so changing media needs an administrator although
  // MediaGet needs only a login.
  ConfigEdit(c, ChangeMedia, "媒体内容");
}

void AdminRoutes::TicketPreview(RouteCall& c) {
  if (!Guard(c, Need::kLogin)) return;
  // Without a "queue" parameter the id is empty and is looked up like any other.
  const std::string id = FormValue(ParseForm(c.query), "queue");
  OnAdminWorker(c, [id](CADODatabase& db, const Request& req) {
    // All queues are loaded and searched by id. They must stay alive until the picture is drawn,
    // since `queue` points into this vector.
    std::vector<std::unique_ptr<CCategory>> queues;
    if (!qms::stores::ConfigStore(&db, nullptr).LoadQueues(queues)) {
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    const auto queue =
        std::find_if(queues.begin(), queues.end(), [&id](const auto& q) { return q->id == id; });
    if (queue == queues.end()) return Refusal(req, Status::not_found, "没有队列 " + id);
    std::string png;
    // A queue that exists but yields no picture also answers 404, with a reason of its own that
    // tells it apart from an unknown id.
    if (!TicketPreviewPng((*queue)->print_content, &png)) {
      return Refusal(req, Status::not_found,
                     "队列 " + id + " 还没有票样（用 printterm 的票样设计器设计）");
    }
    // The body is the picture itself, not JSON; a std::string can hold its zero bytes.
    return Text(req, Status::ok, std::move(png), "image/png");
  });
}

}  // namespace webhall
