/*
 * Ensures the network service is stopped before any member of the core is destroyed.
 */
#include "qserver/core/data_face.h"

CDataFace::CDataFace(CWlLog* log) : log_(log), net_(std::make_unique<CNetFace>(*this, log)) {}

CDataFace::~CDataFace() {
  net_->Stop();
}
