#include "qserver/core/data_face.h"

#include "common/base/wl_log.h"

CDataFace::CDataFace(CWlLog* log, CNetFace& net) : log_(log), net_(&net) {}

CDataFace::CDataFace(CWlLog* log)
    : log_(log), own_net_(std::make_unique<CNetFace>(log)), net_(own_net_.get()) {}

CDataFace::~CDataFace() {
  net_->Stop();
}

const CDbStatus& CDataFace::Logged(std::string_view where, const CDbStatus& status) {
  if (!status) LogTo(log_, std::string(where) + " " + status.message(), 1);
  return status;
}
