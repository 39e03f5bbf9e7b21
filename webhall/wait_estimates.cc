#include "webhall/wait_estimates.h"

#include <vector>

#include <boost/asio/post.hpp>

#include "common/base/wl_log.h"
#include "common/stores/wait_estimate_source.h"
#include "webhall/hall_hub.h"

namespace webhall {

CWaitEstimates::CWaitEstimates(CHallHub& hub, std::string db_connection, CWlLog* log)
    : hub_(hub), db_connection_(std::move(db_connection)), log_(log) {}

CWaitEstimates::~CWaitEstimates() {
  Stop();
}

void CWaitEstimates::Changed() {
  if (db_connection_.empty() || stopped_ || asked_.exchange(true)) return;
  boost::asio::post(worker_, [this] { Run(); });
}

void CWaitEstimates::Stop() {
  stopped_ = true;
  worker_.join();
}

bool CWaitEstimates::FirstEstimate(int64_t client_id, double& seconds, std::time_t& given) const {
  qms::MutexLock lock(mutex_);
  auto it = first_.find(client_id);
  if (it == first_.end()) return false;
  seconds = it->second.seconds;
  given = it->second.given;
  return true;
}

void CWaitEstimates::Run() {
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
    db_.reset();
    return;
  }
  std::map<int64_t, std::string> texts;
  {
    qms::MutexLock lock(mutex_);
    for (const auto& e : estimates) {
      texts[e.client_id] = qms::eta::EtaText(e);
      if (e.known) first_.try_emplace(e.client_id, First{e.seconds, now});
    }
  }
  hub_.SetEstimates(std::move(texts));
}

}  // namespace webhall
