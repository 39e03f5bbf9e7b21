// QueueOrderStore: the reads of client_pool that follow a queue's order — the keys (c_float,
// ascending) that place a client, the waiting lines, the counts — with one statement per
// operation. The queue rules (where a client goes, who is called) stay with the queue core; this
// class only knows the statements.
//
// Finished visits pile up in "@Done" all day, so no count here reads them: the counts of whole
// queues come from client_pool_counts, which the schema's triggers keep.
//
// A thin handle on a CADODatabase, like the other stores: it holds no rows and belongs to one
// thread at a time; several stores may share one connection.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_status.h"
#include "common/db/db_value.h"
#include "common/records/qclient.h"

class CADODatabase;
class CWlLog;

namespace qms::stores {

class QueueOrderStore {
 public:
  QueueOrderStore(CADODatabase* db, CWlLog* log) : db_(db), log_(log) {}

  // --- keys ---
  // The highest and the lowest key of a queue; *found false when the queue has no client.
  CDbStatus LastKey(std::string_view queue_id, double* key, bool* found) const;
  CDbStatus FirstKey(std::string_view queue_id, double* key, bool* found) const;
  // The `count` lowest keys of a queue, lowest first.
  CDbStatus FirstKeys(std::string_view queue_id, int count, std::vector<double>& keys) const;
  // Gives the clients of a queue the keys 1000, 1001, ... in their order (by key, then time of
  // entry, then id), so that a place between any two of them has a key of its own again.
  CDbStatus Renumber(std::string_view queue_id) const;

  // --- counts: the number of rows, -1 when the statement fails ---
  // Clients of the queue with a key below `key`.
  int CountBelow(std::string_view queue_id, double key) const;
  // Clients in the queue, waiting or being served.
  int CountIn(std::string_view queue_id) const;
  // Clients in the queue that nobody serves.
  int CountWaitingIn(std::string_view queue_id) const;
  // Clients in any queue but "@Done".
  int CountUnfinished() const;
  // Every row.
  int CountAll() const;
  // Clients in "@Done".
  int CountDone() const;
  // The same less those at or after `key` in "@Done" and those there without a key: the clients
  // ahead of a finished visit with that key.
  int CountDoneBelow(double key) const;
  // Clients per queue, for every queue but "@Done" that has clients.
  CDbStatus CountPerWorkingQueue(std::map<std::string, int, std::less<>>& counts) const;
  // The figures of the server's window: visits begun since `since`, clients waiting in a queue
  // other than "@Done", clients in "@Done".
  int CountEnteredSince(std::time_t since) const;
  int CountWaitingAnywhere() const;
  int CountFinished() const;

  // --- the lines ---
  // Hears one client (null when its row cannot be read) and its position, counted from 0; false
  // stops the walk.
  using ClientVisitor = std::function<bool(std::unique_ptr<CQClient> client, int position)>;
  // The clients of the queue that nobody serves, by key and then time of entry: all of them, or
  // with `head_only` the first kWaitingHeadRows (a call nearly always takes the first waiting
  // client, so the whole line need be read only when the head holds nobody callable). *rows is
  // the number of rows the visitor heard; *statement, on failure, the statement as it ran.
  static constexpr int kWaitingHeadRows = 4;
  CDbStatus VisitWaiting(std::string_view queue_id, bool head_only, const ClientVisitor& visit,
                         int* rows, std::string* statement) const;
  // The first 1000 of those by key alone, with their positions; unreadable rows are left out.
  CDbStatus LoadWaitingList(std::string_view queue_id,
                            std::vector<std::unique_ptr<CQClient>>& clients,
                            std::string* statement) const;
  // The first 1000 clients of the queue by key, waiting or being served, with their positions;
  // the walk stops at the first row that cannot be read, *complete false then.
  CDbStatus LoadQueueList(std::string_view queue_id,
                          std::vector<std::unique_ptr<CQClient>>& clients, bool* complete,
                          std::string* statement) const;
  // The state flags and serving member of each client of the queue, by key; false stops the walk.
  using StateVisitor = std::function<bool(int32_t state, const std::string& staffer_id)>;
  CDbStatus VisitStates(std::string_view queue_id, const StateVisitor& visit) const;
  // The ticket numbers of the queue, by key; false stops the walk.
  using NumberVisitor = std::function<bool(const std::string& number)>;
  CDbStatus VisitNumbers(std::string_view queue_id, const NumberVisitor& visit) const;
  // The expected service time of each client of the queue, by key.
  CDbStatus LoadServiceTimes(std::string_view queue_id, std::vector<int32_t>& seconds) const;

 private:
  CADODatabase* db_;
  CWlLog* log_;
};

}  // namespace qms::stores
