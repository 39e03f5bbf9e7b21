// StaleLists: the queues whose waiting lists changed and have not been sent to the players yet.
//
// A waiting list is the whole state of a queue, and a player only ever shows the newest one, so
// at a rush a queue's list need not be read and sent once per command: the server marks the
// queue, and sends the lists of the marked queues when the command thread has nothing waiting
// and the previous lists left at least kMinInterval before, or at the latest kMaxDelay after the
// first mark, whichever comes first. When the hall is quiet that is right after the command that
// changed the list; at a rush the lists go out at most about 1 / kMinInterval times a second,
// which is as often as a player takes them in (broadcasts reach the players 50 ms apart).
//
// A plain value used by the command thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class StaleLists {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMaxDelay{100};
  static constexpr std::chrono::milliseconds kMinInterval{50};

  // Marks a queue's list as changed at `now`; a queue already marked keeps its place.
  void Mark(std::string_view queue_id, Clock::time_point now);
  bool empty() const { return queues_.empty(); }
  // Whether the marked lists are to be sent now, with `commands_waiting` commands behind.
  bool Due(std::size_t commands_waiting, Clock::time_point now) const;
  // When the marked lists are due at the latest once nothing waits any more.
  Clock::time_point DueWhenIdle() const;
  // The marked queues in the order they were first marked, sent at `now`; none are marked
  // afterwards.
  std::vector<std::string> Take(Clock::time_point now);

 private:
  std::vector<std::string> queues_;
  Clock::time_point first_mark_{};
  Clock::time_point last_taken_{};
};
