// CKeypadEventQueue: the keypad events received and not yet fetched by the host, oldest first,
// without a size limit. An event equal to the last one put in (address, code, keyword and data)
// that comes less than 2 seconds after it is a repeated key press and is dropped.
// Thread-safe: one lock covers the list and the copy of the last event.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "plugins/caller/keypad_packet.h"

namespace qms::devcaller {

class CKeypadEventQueue {
 public:
  // Stamps the event with `now` (seconds) and appends it unless it repeats the last one; true
  // when it was appended.
  bool Push(CKeypadEvent event, int64_t now);
  std::optional<CKeypadEvent> Pop();
  size_t size() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<CKeypadEvent> events_;
  std::optional<CKeypadEvent> last_;
};

}  // namespace qms::devcaller
