// StaleLists: the queues whose waiting lists changed and have not been sent to the players yet.
//
// A waiting list is the whole state of a queue, and a player only ever shows the newest one, so
// at a rush a queue's list need not be read and sent once per command: the server marks the
// queue, and sends the lists of the marked queues when the command thread has nothing waiting,
// or at the latest kMaxDelay after the first mark, whichever comes first. When the hall is quiet
// that is right after the command that changed the list.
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

  // Marks a queue's list as changed at `now`; a queue already marked keeps its place.
  void Mark(std::string_view queue_id, Clock::time_point now);
  bool empty() const { return queues_.empty(); }
  // Whether the marked lists are to be sent now, with `commands_waiting` commands behind.
  bool Due(std::size_t commands_waiting, Clock::time_point now) const;
  // The marked queues in the order they were first marked; none are marked afterwards.
  std::vector<std::string> Take();

 private:
  std::vector<std::string> queues_;
  Clock::time_point first_mark_{};
};
