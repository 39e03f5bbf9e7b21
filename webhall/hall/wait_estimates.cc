/*
 * Estimates the waits on a one-thread worker and measures how far the first estimates were off.
 * Changed posts Run, which queries the database, compares the waiting clients with those of the
 * run before, and passes the texts to the hub. The mutex covers what TodaysAccuracy reads from
 * other threads; the database connection belongs to the worker and needs no lock.
 */
#include "webhall/hall/wait_estimates.h"

#include <cmath>
#include <vector>

#include <boost/asio/post.hpp>

#include "common/base/percentile.h"
#include "common/base/wl_log.h"
#include "common/stores/wait_estimate_source.h"
#include "webhall/hall/hall_hub.h"
#include "webhall/http/web_text.h"

namespace webhall {

WaitEstimates::WaitEstimates(HallHub& hub, std::string db_connection, CWlLog* log)
    : hub_(hub), db_connection_(std::move(db_connection)), log_(log) {}

WaitEstimates::~WaitEstimates() {
  Stop();
}

void WaitEstimates::Changed() {
  // The exchange comes last, so a call turned away by the earlier tests does not set the flag.
  if (db_connection_.empty() || stopped_ || asked_.exchange(true)) return;
  boost::asio::post(worker_, [this] { Run(); });
}

void WaitEstimates::Stop() {
  // Set before the join, so that a run still queued returns at once.
  stopped_ = true;
  worker_.join();
}

WaitEstimates::Accuracy WaitEstimates::TodaysAccuracy() const {
  Accuracy a;
  qms::MutexLock lock(mutex_);
  // Errors of a past day stay stored until the next run, hence the comparison of days here.
  if (day_ != LocalTimeText("%Y-%m-%d") || errors_.empty()) return a;
  double sum = 0;
  for (double e : errors_) sum += e;
  a.count = static_cast<int>(errors_.size());
  a.mae_min = sum / a.count / 60;
  a.p90_min = qms::Percentile(errors_, 90) / 60;
  return a;
}

void WaitEstimates::Run() {
  // Cleared before the database is read: cleared at the end, a change made during the query would
  // be lost.
  asked_ = false;  // a change from now on asks for another run
  if (stopped_) return;
  if (!db_) {
    db_ = std::make_unique<CADODatabase>();
    if (!db_->Open(db_connection_)) {
      db_.reset();
      return;
    }
  }
  const std::time_t now = std::time(nullptr);
  std::vector<qms::eta::WaitEstimate> estimates;
  if (!qms::stores::EstimateWaits(db_.get(), log_, now, kHoldDays, &estimates).ok()) {
    LogTo(log_, "等候时间估计失败：无法读取排队数据库", 2);
    // Dropping the connection makes the next run open a new one.
    db_.reset();
    return;
  }
  std::map<int64_t, std::string> texts;
  {
    qms::MutexLock lock(mutex_);
    if (const std::string day = LocalTimeText("%Y-%m-%d"); day != day_) {
      day_ = day;
      first_.clear();
      errors_.clear();
    }
    std::map<int64_t, First> still;
    for (const auto& e : estimates) {
      texts[e.client_id] = qms::eta::EtaText(e);
      auto it = first_.find(e.client_id);
      if (it != first_.end()) {
        // The earlier estimate and its time are kept, not replaced by the newer one.
        still.insert(*it);
      } else if (e.known) {
        still.emplace(e.client_id, First{e.seconds, now});
      }
    }
    // Gone from the waiting list since the last run: called (or taken off) about now.
    for (const auto& [id, first] : first_) {
      // A client told 600 seconds who is gone after 780 adds an error of 180.
      if (!still.contains(id))
        errors_.push_back(std::abs(double(now - first.given) - first.seconds));
    }
    first_ = std::move(still);
  }
  // Called after the lock's scope has ended, so the hub never runs under this mutex.
  hub_.SetEstimates(std::move(texts));
}

}  // namespace webhall
