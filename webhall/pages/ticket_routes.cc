#include "webhall/pages/ticket_routes.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include <boost/asio/post.hpp>

#include "common/records/global_data.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/config_store.h"
#include "common/stores/ticket_token.h"
#include "webhall/hall/ticket_rating.h"
#include "webhall/hall/ticket_view.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/hall_services.h"

namespace webhall {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr char kUnknownPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>无此排队号</title></head><body><h1>无此排队号</h1>"
    "<p>这个排队号不存在或已过期（排队号只在取号当天有效）。请查看您的纸质排队票，或到服务台询问。<"
    "/p>"
    "</body></html>\n";

Response Unknown(const Request& req) {
  auto res = Text(req, Status::not_found, kUnknownPage, "text/html; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  return res;
}

Response TicketFile(const Request& req, const HallServices& hall) {
  std::ifstream in(hall.options.www_dir + "/ticket.html", std::ios::binary);
  if (!in) return Refusal(req, Status::internal_server_error, "页面文件缺失");
  std::ostringstream s;
  s << in.rdbuf();
  auto res = Text(req, Status::ok, s.str(), "text/html; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  return res;
}

Response QrFile(const Request& req, const std::string& hall_address, const std::string& token) {
  if (hall_address.empty()) return Refusal(req, Status::not_found, "未设置大厅地址 (hall_address)");
  std::string svg = QrSvg(qms::stores::TicketUrl(hall_address, token));
  if (svg.empty()) return Refusal(req, Status::internal_server_error, "无法生成二维码");
  auto res = Text(req, Status::ok, std::move(svg), "image/svg+xml");
  res.set(http::field::cache_control, "private, max-age=3600");
  return res;
}

}  // namespace

void TicketRoute(HallServices& hall, RouteCall& c) {
  int wait = 0;
  if (!hall.ticket_pages.Take(c.peer, wait)) {
    return c.reply(TooMany(c.req, "请求过于频繁，请 " + std::to_string(wait) + " 秒后再试", wait));
  }
  std::string token = c.path.substr(3);  // after "/t/"
  bool qr = false;
  if (token.ends_with("/qr.svg")) {
    token.resize(token.size() - 7);
    qr = true;
  }
  if (!qms::stores::IsTicketTokenForm(token)) return c.reply(Unknown(c.req));
  const std::string day = LocalTimeText("%Y-%m-%d");
  if (!qr && hall.ticket_tokens.Find(token, day)) return c.reply(TicketFile(c.req, hall));
  // One worker, so its connection is used by one thread at a time.
  asio::post(hall.statistics, [&hall, token, qr, day, reply = c.reply, version = c.req.version()] {
    CADODatabase* db = hall.StatisticsDb();
    Request fake;
    fake.version(version);
    if (!db) return reply(Refusal(fake, Status::service_unavailable, "无法读取排队数据库"));
    auto client = qms::stores::ClientPoolStore(db, hall.options.log)
                      .LoadByTicketToken(token, std::time(nullptr));
    if (!client) return reply(Unknown(fake));
    hall.ticket_tokens.Remember(token, client->id, day);
    if (!qr) return reply(TicketFile(fake, hall));
    CGlobalData global;
    if (!qms::stores::ConfigStore(db, hall.options.log).LoadGlobalData(global)) {
      hall.statistics_db.reset();
      return reply(Refusal(fake, Status::service_unavailable, "无法读取排队数据库"));
    }
    reply(QrFile(fake, global.hall_address, token));
  });
}

void RateRoute(HallServices& hall, RouteCall& c) {
  int wait = 0;
  if (!hall.ticket_pages.Take(c.peer, wait)) {
    return c.reply(TooMany(c.req, "请求过于频繁，请 " + std::to_string(wait) + " 秒后再试", wait));
  }
  const auto form = ParseForm(c.req.body());
  const std::string token = FormValue(form, "token");
  const std::string score_text = FormValue(form, "score");
  const std::string remark = FormValue(form, "remark");
  auto answer = [reply = c.reply, version = c.req.version()](const std::string& result) {
    Request fake;
    fake.version(version);
    reply(Json(fake, Status::ok,
               Wire(json::object{{"ok", result == "ok"},
                                 {"result", Text(result)},
                                 {"msg", Text(RatingResultText(result))}})));
  };
  if (!qms::stores::IsTicketTokenForm(token) ||
      !hall.ticket_tokens.Find(token, LocalTimeText("%Y-%m-%d"))) {
    return answer("unknown");
  }
  if (score_text.size() != 1 || score_text[0] < '1' || score_text[0] > '5' ||
      !IsSafeText(remark, kRemarkBytes)) {
    return answer("bad_value");
  }
  TicketRating::Send(hall.io, hall.options.server, token, score_text[0] - '0', remark, answer);
}

}  // namespace webhall
