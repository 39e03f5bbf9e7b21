// A failed status of a store, logged at level 1 with where it happened and the engine's message.
#pragma once

#include <string>
#include <string_view>

#include "common/base/wl_log.h"
#include "common/db/db_status.h"

// The status, for the callers that act on a failure.
inline const CDbStatus& LoggedStatus(CWlLog* log, std::string_view where, const CDbStatus& status) {
  if (!status) LogTo(log, std::string(where) + " " + status.message(), 1);
  return status;
}
