// CRouting: the choice of a client's next queue on its route. Among the queues of the route not
// yet passed, those of the highest priority compete: a queue below its minimum first, then one of
// the caller's area that is not full, then any that is not full, then any; among those the one
// with the least expected remaining work. It reads through the stores and holds no rows.
//
// Part of the queue core: used on the core's one thread (see data_face.h), like the stores it
// reads through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/records/qclient.h"
#include "common/stores/config_store.h"
#include "common/stores/queue_order_store.h"

class CADODatabase;
class CWlLog;

class CRouting {
 public:
  struct QueueLoad {
    std::string queue_id;
    int count = 0;
    int total = 0;  // expected remaining work
    int priority = 0;
    std::string area;
    int max_count = 0;
    int min_count = 0;
  };

  CRouting(CADODatabase* db, CWlLog* log) : config_(db, log), order_(db, log) {}

  // The next queue of a route (ids separated by ";") after the passed ones, for a client called
  // in `area` (empty: any); empty when none is left.
  std::string NextQueueOnRoute(const CQClient* client, std::string_view route,
                               std::string_view passed, std::string_view area);
  // A queue's clients, their expected work and its weights; false when the queue is unknown and
  // has no clients.
  bool GetQueueLoad(std::string_view queue_id, QueueLoad& load);
  // The queue to send a client to among queues of one priority; null when there are none.
  static const QueueLoad* ChooseQueue(const std::vector<QueueLoad>& loads, std::string_view area);

 private:
  qms::stores::ConfigStore config_;
  qms::stores::QueueOrderStore order_;
};
