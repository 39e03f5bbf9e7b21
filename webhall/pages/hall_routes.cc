/*
 * Answers the hall's HTTP requests from the hub's state: sounds, queue counts and server status
 * are replied to at once, while a ticket is passed on to KioskTicket and answered from its
 * callback. Ticket requests pass a per-peer rate limit before their form is even parsed.
 */
#include "webhall/pages/hall_routes.h"

#include <algorithm>
#include <string>

#include "webhall/hall/kiosk_ticket.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"

namespace webhall {

namespace http = boost::beast::http;

// A setting of zero or less is raised to one ticket a minute.
HallRoutes::HallRoutes(boost::asio::io_context& io, HallHub& hub, ServerPorts server,
                       int tickets_per_minute, CWlLog* log)
    : io_(io),
      hub_(hub),
      server_(std::move(server)),
      log_(log),
      tickets_(std::max(1, tickets_per_minute), std::chrono::seconds(60)) {}

void HallRoutes::AddRoutes(RouteTable& table) {
  table.Get("/speech/", [this](RouteCall& c) { Speech(c); });
  table.Get("/api/queues", [this](RouteCall& c) { Queues(c); });
  table.Get("/api/health", [this](RouteCall& c) { Health(c); });
  table.Post("/api/ticket", [this](RouteCall& c) { Ticket(c); });
}

void HallRoutes::Speech(RouteCall& c) {
  const std::string name = c.path.substr(8);  // after "/speech/"
  const int64_t seq = std::atoll(name.c_str());
  auto wav = hub_.Speech(seq);
  // atoll stops at the first character that is no digit, so the name is rebuilt from the number
  // and compared: "7.wav" passes, "07.wav" and "7.mp3" get a 404.
  if (!wav || name != std::to_string(seq) + ".wav") return c.reply(NotFound(c.req));
  auto res = Text(c.req, Status::ok, *wav, "audio/wav");
  res.set(http::field::cache_control, "private, max-age=600");
  c.reply(std::move(res));
}

void HallRoutes::Queues(RouteCall& c) {
  // The JSON is built inside the callback, so the queue pointers are used only during Read and
  // just the finished string leaves it.
  std::string out = hub_.Read([](const HallState& state, bool up) {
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

void HallRoutes::Health(RouteCall& c) {
  c.reply(Json(c.req, Status::ok, Wire(json::object{{"server", hub_.server_up()}})));
}

void HallRoutes::Ticket(RouteCall& c) {
  int wait = 0;
  if (!tickets_.Take(c.peer, wait)) {
    return c.reply(TooMany(c.req, "取号过于频繁，请 " + std::to_string(wait) + " 秒后再试", wait));
  }
  const std::string queue = FormValue(ParseForm(c.req.body()), "queue");
  // The callback owns copies of the reply function and the HTTP version, and builds a bare request
  // for Json from them, so it does not depend on `c` still existing.
  KioskTicket::Take(io_, hub_, server_, log_, queue,
                    [reply = c.reply, version = c.req.version()](std::string json) {
                      Request req;
                      req.version(version);
                      reply(Json(req, Status::ok, std::move(json)));
                    });
}

}  // namespace webhall
