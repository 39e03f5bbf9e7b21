/*
 * Serves a visitor's ticket page and QR code and passes ratings on to the queue server. Each
 * request first goes through Admit and then has its token's form checked. Ticket answers from the
 * remembered tokens where it can and otherwise asks the statistics worker, which remembers what it
 * finds; Rate accepts remembered tokens only, so a visit has to be looked up before it can be
 * rated.
 */
#include "webhall/pages/ticket_routes.h"

#include <ctime>

#include "common/records/global_data.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/config_store.h"
#include "common/stores/ticket_token.h"
#include "webhall/hall/ticket_rating.h"
#include "webhall/hall/ticket_view.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"

namespace webhall {

namespace http = boost::beast::http;

namespace {

constexpr char kUnknownPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>无此排队号</title></head><body><h1>无此排队号</h1>"
    "<p>这个排队号不存在或已过期（排队号只在取号当天有效）。请查看您的纸质排队票，或到服务台询问。<"
    "/p>"
    "</body></html>\n";

// Used both for a malformed token and for one the database does not have. "no-store" keeps
// browsers from showing the refusal again later.
Response Unknown(const Request& req) {
  auto res = Text(req, Status::not_found, kUnknownPage, "text/html; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  return res;
}

// The same file for every ticket: the token is not written into it.
Response TicketFile(const Request& req, const PageFiles& files) {
  std::string page;
  if (!files.Read("ticket.html", page)) {
    return Refusal(req, Status::internal_server_error, "页面文件缺失");
  }
  auto res = Text(req, Status::ok, std::move(page), "text/html; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  return res;
}

// Needs the hall's public address, as the code holds a full URL; without one the answer is 404. A
// browser may keep the picture for an hour, but shared caches may not.
Response QrFile(const Request& req, const std::string& hall_address, const std::string& token) {
  if (hall_address.empty()) return Refusal(req, Status::not_found, "未设置大厅地址 (hall_address)");
  std::string svg = QrSvg(qms::stores::TicketUrl(hall_address, token));
  if (svg.empty()) return Refusal(req, Status::internal_server_error, "无法生成二维码");
  auto res = Text(req, Status::ok, std::move(svg), "image/svg+xml");
  res.set(http::field::cache_control, "private, max-age=3600");
  return res;
}

}  // namespace

TicketRoutes::TicketRoutes(boost::asio::io_context& io, ServerPorts server, TicketTokens& tokens,
                           DbWorker& statistics, const PageFiles& files, CWlLog* log)
    : io_(io),
      server_(std::move(server)),
      tokens_(tokens),
      statistics_(statistics),
      files_(files),
      log_(log) {}

// The handlers hold this object's address, so it has to outlive the table.
void TicketRoutes::AddRoutes(RouteTable& table) {
  table.Get("/t/", [this](RouteCall& c) { Ticket(c); });
  table.Post("/api/rate", [this](RouteCall& c) { Rate(c); });
}

bool TicketRoutes::Admit(RouteCall& c) {
  int wait = 0;
  if (pages_.Take(c.peer, wait)) return true;
  c.reply(TooMany(c.req, "请求过于频繁，请 " + std::to_string(wait) + " 秒后再试", wait));
  return false;
}

void TicketRoutes::Ticket(RouteCall& c) {
  if (!Admit(c)) return;
  std::string token = c.path.substr(3);  // after "/t/"
  bool qr = false;
  if (token.ends_with("/qr.svg")) {
    // "/qr.svg" is seven characters: "abc/qr.svg" leaves "abc". The suffix has to go before the
    // form check, which expects the bare token.
    token.resize(token.size() - 7);
    qr = true;
  }
  if (!qms::stores::IsTicketTokenForm(token)) return c.reply(Unknown(c.req));
  const std::string day = LocalTimeText("%Y-%m-%d");
  // Only the page can skip the database. The QR code also needs the hall address, which is read
  // there.
  if (!qr && tokens_.Find(token, day)) return c.reply(TicketFile(c.req, files_));
  statistics_.Answer(c, [this, token, qr, day](CADODatabase* db, const Request& req) {
    if (!db) return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    auto client =
        qms::stores::ClientPoolStore(db, log_).LoadByTicketToken(token, std::time(nullptr));
    if (!client) return Unknown(req);
    // Stored under the day on which the request came in, even if the worker gets to it after
    // midnight.
    tokens_.Remember(token, client->id, day);
    if (!qr) return TicketFile(req, files_);
    CGlobalData global;
    if (!qms::stores::ConfigStore(db, log_).LoadGlobalData(global)) {
      // Drops the connection, so that a failed one is not kept for the next request.
      statistics_.Drop();
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    return QrFile(req, global.hall_address, token);
  });
}

void TicketRoutes::Rate(RouteCall& c) {
  if (!Admit(c)) return;
  const auto form = ParseForm(c.req.body());
  const std::string token = FormValue(form, "token");
  const std::string score_text = FormValue(form, "score");
  const std::string remark = FormValue(form, "remark");
  // Used at once for refusals and later by TicketRating, so it holds the reply function and
  // version, not the call. Refusals are sent with status 200 as well; the page has to look at "ok"
  // and "result".
  auto answer = [reply = c.reply, version = c.req.version()](const std::string& result) {
    Request req;
    req.version(version);
    reply(Json(req, Status::ok,
               Wire(json::object{{"ok", result == "ok"},
                                 {"result", Text(result)},
                                 {"msg", Text(RatingResultText(result))}})));
  };
  if (!qms::stores::IsTicketTokenForm(token) || !tokens_.Find(token, LocalTimeText("%Y-%m-%d"))) {
    return answer("unknown");
  }
  // Exactly one digit: "5" passes and becomes 5 below, while "05", "0" and an empty text are
  // refused.
  if (score_text.size() != 1 || score_text[0] < '1' || score_text[0] > '5' ||
      !IsSafeText(remark, kRemarkBytes)) {
    return answer("bad_value");
  }
  TicketRating::Send(io_, server_, token, score_text[0] - '0', remark, answer);
}

}  // namespace webhall
