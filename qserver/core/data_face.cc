#include "qserver/core/data_face.h"

#include "common/base/wl_log.h"

CDataFace::CDataFace(CWlLog* log) : log_(log), net_(std::make_unique<CNetFace>(*this, log)) {}

CDataFace::~CDataFace() {
  net_->Stop();
}

CDbStatus CDataFace::Exec(std::string_view where, std::string_view statement,
                          const std::vector<CDbValue>& params) {
  CDbStatus status = qms::db::Exec(db_, statement, params);
  if (!status) LogTo(log_, std::string(where) + " " + status.message(), 1);
  return status;
}
