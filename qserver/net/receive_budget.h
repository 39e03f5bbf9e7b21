// ReceiveBudget: the memory all connections hold for messages that have begun to arrive and not
// ended yet, and the most they may hold together. Each connection may hold up to one message's
// bound (2 MB) alone; the budget keeps hundreds of slow peers that each begin a large message
// from holding gigabytes: the connection whose growth goes past it is disconnected. The first
// kFreePerConnection bytes of each connection are not counted, so that the ordinary messages of
// the hall's peers (a few hundred bytes, a few kB at most) never meet the budget however full
// hostile peers have made it.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class ReceiveBudget {
 public:
  static constexpr std::size_t kDefaultLimit = 48 * 1024 * 1024;

  static constexpr std::size_t kFreePerConnection = 64 * 1024;

  explicit ReceiveBudget(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  // What a connection that holds `held` bytes is charged.
  static std::size_t ChargeFor(std::size_t held) {
    return held > kFreePerConnection ? held - kFreePerConnection : 0;
  }

  // A connection's holding changed from `before` to `after` bytes. False when it grew and the
  // total is now over the limit (the change is counted all the same: the caller lets go of it).
  bool Change(std::size_t before, std::size_t after) {
    const int64_t delta = static_cast<int64_t>(after) - static_cast<int64_t>(before);
    const int64_t total = used_.fetch_add(delta, std::memory_order_relaxed) + delta;
    return delta <= 0 || total <= static_cast<int64_t>(limit_);
  }
  std::size_t used() const { return static_cast<std::size_t>(used_.load()); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<int64_t> used_{0};
};
