// EstimateWaits: the wait estimate of every waiting client, read from the queue database as it is
// at `now` — the waiting clients (their queue, key, lock and reservation), the counters with a
// staff member logged in (the counter's attached queues, then the member's, and the client being
// served with the time of its call), the counters nobody is logged in at that usually open, and
// the visit history of today and of the `hold_days` days before it (node_msg). A queue's
// configured service time (queue_second_doing) is used while its history is empty; the default 1
// counts as not set.
//
// For the ticket page, the kiosk's ticket and the boards: the text a visitor reads is
// qms::eta::EtaText(estimate). Reads only; the caller's connection, one thread at a time.
#pragma once

#include <ctime>
#include <vector>

#include "common/db/db_status.h"
#include "common/eta/wait_estimator.h"

class CADODatabase;
class CWlLog;

namespace qms::stores {

// One estimate per waiting client, in c_id order.
CDbStatus EstimateWaits(CADODatabase* db, CWlLog* log, std::time_t now, int hold_days,
                        std::vector<qms::eta::WaitEstimate>* estimates);

}  // namespace qms::stores
