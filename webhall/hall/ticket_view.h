// What a visitor's phone sees of its ticket, read from the hall's state: the number, the queue,
// the people ahead, whether a counter calls it and which. Never a name, card or phone number.
// Also the QR code of the ticket's address as an SVG, and the tokens webhall has found in the
// database today (so that a page's push channel needs no database).
#pragma once

#include "webhall/hall/layer_guard.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/thread_annotations.h"
#include "webhall/hall/hall_state.h"

namespace webhall {

// {"t":"ticket","state":"waiting"|"called"|"done","number","queue","ahead","near","counter"}:
// "done" once the client is in no queue (finished, or removed); "near" while waiting with at
// most `near_places` people ahead; "counter" the calling counter's call name ("3号窗口").
json::object TicketJson(const HallState& state, int64_t client_id, int near_places);

// Where every client stands, found in one pass over the hall, for many ticket pages at once.
class TicketPlaces {
 public:
  explicit TicketPlaces(const HallState& state);
  json::object TicketJson(int64_t client_id, int near_places) const;

 private:
  struct Place {
    const HallState::Queue* queue = nullptr;
    const HallState::Client* client = nullptr;
    int ahead = 0;
  };
  std::map<int64_t, Place> places_;  // the first queue that lists the client
  std::map<int64_t, const HallState::Counter*> called_;
};

// The QR code of `text` as a standalone SVG (black modules on white, quiet zone of four);
// empty when the text does not fit a code.
std::string QrSvg(std::string_view text);

// Tokens found in the database, with their clients; forgets them all when the day changes and
// keeps at most `capacity`. Thread-safe.
class TicketTokens {
 public:
  explicit TicketTokens(std::size_t capacity) : capacity_(capacity) {}
  void Remember(const std::string& token, int64_t client_id, const std::string& day);
  std::optional<int64_t> Find(const std::string& token, const std::string& day) const;

 private:
  const std::size_t capacity_;
  mutable qms::Mutex mutex_;
  std::string day_ QMS_GUARDED_BY(mutex_);
  std::map<std::string, int64_t, std::less<>> clients_ QMS_GUARDED_BY(mutex_);
};

}  // namespace webhall
