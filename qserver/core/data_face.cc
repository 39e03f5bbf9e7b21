#include "qserver/core/data_face.h"

#include "common/base/wl_log.h"

CDataFace::CDataFace(CWlLog* log, CNetFace& net) : log_(log), net_(&net), out_(&net) {}

CDataFace::CDataFace(CWlLog* log)
    : log_(log), own_net_(std::make_unique<CNetFace>(log)), net_(own_net_.get()), out_(net_) {}

CDataFace::CDataFace(CWlLog* log, Outbox& out)
    : log_(log), own_net_(std::make_unique<CNetFace>(log)), net_(own_net_.get()), out_(&out) {}

CDataFace::~CDataFace() {
  net_->Stop();
}

const CDbStatus& CDataFace::Logged(std::string_view where, const CDbStatus& status) {
  if (!status) LogTo(log_, std::string(where) + " " + status.message(), 1);
  return status;
}
