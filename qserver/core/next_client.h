// CNextClient: which client a counter calls next. The waiting clients of a queue are taken in
// queue order, skipping the locked ones and those reserved for another member; across the queues
// of a counter and its member the queue's priority comes first, then the earlier arrival. It
// also finds the client a member is serving. It reads through the stores and holds no rows.
//
// Part of the queue core: used on the core's one thread (see data_face.h), like the stores it
// reads through.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/counter.h"
#include "common/records/qclient.h"
#include "common/records/staffer.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/queue_order_store.h"

class CADODatabase;
class CWlLog;

class CNextClient {
 public:
  CNextClient(CADODatabase* db, CWlLog* log) : log_(log), clients_(db, log), order_(db, log) {}

  // The next client across the counter's and the member's queues; -1 when there is none. With
  // `chosen`, also the client's row as it was read (null when there is none).
  int ChooseNextClient(const CStaffer* staffer, const CCounter* counter,
                       std::unique_ptr<CQClient>* chosen = nullptr);
  // The first waiting client of a queue that is neither locked nor reserved; -1 when none. With
  // `chosen`, also its row as it was read.
  int GetFirstWaiting(std::string_view queue_id, std::unique_ptr<CQClient>* chosen = nullptr);
  // The unlocked waiting clients of the highest-priority queue of the member and the counter;
  // their number.
  int GetNextClients(const CStaffer& staffer, const CCounter& counter,
                     std::vector<std::unique_ptr<CQClient>>& clients);
  // The first client the member is serving.
  std::unique_ptr<CQClient> GetStafferMsg(const CStaffer& staffer);

 private:
  CWlLog* log_;
  qms::stores::ClientPoolStore clients_;
  qms::stores::QueueOrderStore order_;
};
