// CommandQueue: lanes take turns, each lane keeps its order, and a dropped lane's waiting jobs
// never run.
#include "qserver/net/command_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A queue whose worker is held in a first job until Release, so that what is posted meanwhile
// waits and the order of the turns shows.
class HeldQueue {
 public:
  HeldQueue() {
    std::promise<void> holding;
    queue.Post([this, &holding] {
      holding.set_value();
      release_.get_future().wait();
    });
    holding.get_future().wait();
  }
  void Release() { release_.set_value(); }
  // Posts a job that records its name.
  void Record(std::string name, CommandQueue::Lane lane) {
    queue.Post(
        [this, name = std::move(name)] {
          std::lock_guard<std::mutex> lock(mutex_);
          ran_.push_back(name);
          ran_changed_.notify_all();
        },
        lane);
  }
  // Waits until `count` recorded jobs have run; what ran.
  std::vector<std::string> Drain(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    ran_changed_.wait(lock, [&] { return ran_.size() >= count; });
    return ran_;
  }

  CommandQueue queue;

 private:
  std::promise<void> release_;
  std::mutex mutex_;
  std::condition_variable ran_changed_;
  std::vector<std::string> ran_;
};

char kA, kB, kC;  // their addresses tell the lanes apart

TEST(CommandQueue, LanesTakeTurnsAndEachKeepsItsOrder) {
  HeldQueue q;
  for (int i = 1; i <= 5; ++i) q.Record("a" + std::to_string(i), &kA);
  q.Record("b1", &kB);
  q.Record("b2", &kB);
  q.Record("s1", CommandQueue::kServerLane);
  q.Record("c1", &kC);
  EXPECT_EQ(q.queue.Pending(), 9u);
  q.Release();
  EXPECT_EQ(q.Drain(9),
            (std::vector<std::string>{"a1", "b1", "s1", "c1", "a2", "b2", "a3", "a4", "a5"}));
  EXPECT_EQ(q.queue.Pending(), 0u);
}

TEST(CommandQueue, DroppedLaneLosesItsWaitingJobsOnly) {
  HeldQueue q;
  for (int i = 1; i <= 3; ++i) q.Record("a" + std::to_string(i), &kA);
  q.Record("b1", &kB);
  q.Record("b2", &kB);
  EXPECT_EQ(q.queue.Drop(&kA), 3u);
  EXPECT_EQ(q.queue.Drop(&kC), 0u);  // a lane with nothing waiting
  EXPECT_EQ(q.queue.Pending(), 2u);
  q.Record("a4", &kA);  // posted after the drop: a new life of the lane
  q.Release();
  EXPECT_EQ(q.Drain(3), (std::vector<std::string>{"b1", "a4", "b2"}));
}

TEST(CommandQueue, StopDropsWhatWaitsAndRefusesMore) {
  auto q = std::make_unique<HeldQueue>();
  q->Record("a1", &kA);
  std::thread stopper([&] { q->queue.Stop(); });
  // Stop waits for the job in hand, which waits for the release.
  q->Release();
  stopper.join();
  EXPECT_EQ(q->queue.Pending(), 0u);
  q->Record("late", &kA);
  EXPECT_EQ(q->queue.Pending(), 0u);
}

}  // namespace
