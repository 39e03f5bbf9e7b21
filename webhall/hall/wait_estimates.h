// WaitEstimates: the wait estimate of every waiting client, worked out from the queue database
// once per change of the hall (not per page): a change asks for a run, changes that come while
// one is asked for or running are covered by the next. Each run hands the texts ("预计等候约 12
// 分钟") to the hub, which puts them on the ticket pages. The first estimate each client got (the
// one given at ticket time) is kept in memory until the client leaves the waiting list, and the
// error it turned out to have for the rest of the day; webhall forgets them when it restarts.
//
// Thread-safe: Changed() from any thread; the runs on their own worker and connection.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "common/base/thread_annotations.h"
#include "common/db/ado_database.h"

class CWlLog;

namespace webhall {

class HallHub;

class WaitEstimates {
 public:
  // Past days of visits the estimate learns from.
  static constexpr int kHoldDays = 28;

  WaitEstimates(HallHub& hub, std::string db_connection, CWlLog* log);
  ~WaitEstimates();

  void Changed();
  // Waits for the run in progress; no run after it.
  void Stop();

  // How well today's first estimates matched: each client's estimate at ticket time against
  // the wait it had until it left the waiting list (to the run that saw it gone).
  struct Accuracy {
    int count = 0;
    double mae_min = 0, p90_min = 0;  // mean and 90th percentile absolute error, minutes
  };
  Accuracy TodaysAccuracy() const;

 private:
  void Run();

  HallHub& hub_;
  const std::string db_connection_;
  CWlLog* const log_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> stopped_{false};
  std::unique_ptr<CADODatabase> db_;  // the worker's only
  boost::asio::thread_pool worker_{1};

  struct First {
    double seconds = 0;
    std::time_t given = 0;
  };
  mutable qms::Mutex mutex_;
  std::string day_ QMS_GUARDED_BY(mutex_);
  std::map<int64_t, First> first_ QMS_GUARDED_BY(mutex_);  // clients still waiting
  std::vector<double> errors_ QMS_GUARDED_BY(mutex_);      // seconds, of those gone today
};

}  // namespace webhall
