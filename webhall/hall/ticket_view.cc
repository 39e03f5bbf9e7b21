/*
 * Answers a ticket page from the hall's state, draws the ticket's QR code and keeps the tokens
 * already looked up. TicketPlaces indexes the queues and counters once, and its TicketJson then
 * answers by map lookup. The index holds pointers into the state, so it must not outlive that
 * state or be used after it changes. TicketTokens stands apart from both and guards its map with
 * its own mutex.
 */
#include "webhall/hall/ticket_view.h"

#include "common/render/qr_code.h"
#include "webhall/http/web_text.h"

namespace webhall {

// Builds the whole index for a single answer; for many clients, keep one TicketPlaces and ask it
// repeatedly.
json::object TicketJson(const HallState& state, int64_t client_id, int near_places) {
  return TicketPlaces(state).TicketJson(client_id, near_places);
}

TicketPlaces::TicketPlaces(const HallState& state) {
  for (const std::string& qid : state.queue_order()) {
    const HallState::Queue* q = state.FindQueue(qid);
    int ahead = 0;
    for (const HallState::Client& c : q->clients) {
      // Clients already with a staffer are indexed but do not count as ahead: staffers "", "7", ""
      // give 0, 1, 1.
      places_.try_emplace(c.id, Place{q, &c, ahead});
      if (c.staffer.empty()) ++ahead;
    }
  }
  for (const std::string& cid : state.counter_order()) {
    const HallState::Counter* k = state.FindCounter(cid);
    // Client id 0 means the counter serves nobody.
    if (k->client_id) called_.try_emplace(k->client_id, k);
  }
}

json::object TicketPlaces::TicketJson(int64_t client_id, int near_places) const {
  json::object out{{"t", "ticket"}, {"state", "done"}};
  auto place = places_.find(client_id);
  if (place != places_.end()) {
    out["number"] = Text(place->second.client->number);
    out["queue"] = Text(place->second.queue->name);
    // Waiting is decided by the queue's entry and returns here, before the counters are looked at.
    if (place->second.client->staffer.empty()) {
      out["state"] = "waiting";
      out["ahead"] = place->second.ahead;
      out["near"] = place->second.ahead <= near_places;
      return out;
    }
  }
  // Served: the counter that called it says where.
  if (auto k = called_.find(client_id); k != called_.end()) {
    out["state"] = "called";
    out["number"] = Text(k->second->client_number);
    out["counter"] = Text(k->second->name_call.empty() ? k->second->name : k->second->name_call);
  } else if (place != places_.end()) {
    // A staffer has taken the client but no counter shows it yet, so the page learns of the call
    // without a place.
    out["state"] = "called";
    out["counter"] = "";
  }
  return out;
}

std::string QrSvg(std::string_view text) {
  const qms::render::QrCode code(text);
  if (code.empty()) return {};
  // Four blank modules on either side: a code 21 wide gives a side of 29, and module (0, 0) is
  // drawn at (4, 4).
  const int side = code.width() + 8;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(side) + " " + std::to_string(side) +
                    "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" "
                    "fill=\"#fff\"/><path fill=\"#000\" d=\"";
  for (int y = 0; y < code.width(); ++y) {
    for (int x = 0; x < code.width(); ++x) {
      if (code.dark(x, y)) {
        svg += "M" + std::to_string(x + 4) + " " + std::to_string(y + 4) + "h1v1h-1z";
      }
    }
  }
  svg += "\"/></svg>\n";
  return svg;
}

void TicketTokens::Remember(const std::string& token, int64_t client_id, const std::string& day) {
  qms::MutexLock lock(mutex_);
  // A full map is emptied whole before the insert, even when the token is already in it.
  if (day != day_ || clients_.size() >= capacity_) {
    clients_.clear();
    day_ = day;
  }
  clients_[token] = client_id;
}

std::optional<int64_t> TicketTokens::Find(const std::string& token, const std::string& day) const {
  qms::MutexLock lock(mutex_);
  // Tokens of another day count as unknown here; Remember does the clearing.
  if (day != day_) return std::nullopt;
  auto it = clients_.find(token);
  if (it == clients_.end()) return std::nullopt;
  return it->second;
}

}  // namespace webhall
