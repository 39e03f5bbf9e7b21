// CQueueOrder: the order of the queues. A queue is ordered by the key c_float, ascending; a new
// place takes the mean of its neighbours' keys, so existing clients keep their keys until two
// neighbours' keys meet after many insertions at one place: the queue is then renumbered in its
// order (1000, 1001, ...) and the order of its clients never changes. This
// service finds the key for a place, a client's position, the counts of the queues and their
// waiting lines, over the stores of common/stores. It holds no rows.
//
// Part of the queue core: used on the core's one thread (see data_face.h), like the stores it
// reads through.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/qclient.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/queue_order_store.h"

class CADODatabase;
class CWlLog;

class CQueueOrder {
 public:
  CQueueOrder(CADODatabase* db, CWlLog* log) : log_(log), clients_(db, log), order_(db, log) {}

  // The key that places a client at `index` of the queue: -1 after the last, 0 before the first,
  // n between the n-th and (n+1)-th client (a place past the last is after the last).
  double GetFloat(std::string_view queue_id, int index);
  // Clients of the client's queue with a smaller key; -1 when not found.
  int GetClientIndex(int client_id);
  // The same for a record that holds the client's queue and key as they are stored.
  int GetClientIndex(const CQClient& client);
  // Clients whose visit has not ended (in any queue but "@Done", waiting or being served); -1
  // when the count fails.
  int CountUnfinished();
  // Clients in one queue, waiting or being served; -1 when the count fails.
  int CountInQueue(std::string_view queue_id);
  // CountInQueue of every queue that has clients, "@Done" included, the working queues in one
  // statement; false when a count fails.
  bool CountEveryQueue(std::map<std::string, int, std::less<>>& counts);
  // The first 1000 waiting clients of a queue in queue order, with their positions.
  bool GetWaitingClients(std::string_view queue_id,
                         std::vector<std::unique_ptr<CQClient>>& clients);
  // Clients in the queue that nobody serves; 0 when the count fails.
  int GetWaitingCount(std::string_view queue_id);
  // The place a priority client takes in a queue: behind the waiting priority clients at its
  // head; -1 when the queue cannot be read.
  int PriorityPosition(std::string_view queue_id);

 private:
  // The key of a place from the neighbours' keys; false when it does not lie strictly between
  // them (or, at the head, above zero), *result then the key found. True for an unanswered read,
  // *result then left as it was.
  bool KeyBetweenNeighbours(std::string_view queue_id, int index, double* result);
  // Clients of the queue with a key below `key`.
  int IndexAt(const std::string& queue, double key);

  CWlLog* log_;
  qms::stores::ClientPoolStore clients_;
  qms::stores::QueueOrderStore order_;
};
