// NodeStore: the visit history of node_msg — one row per queue a client entered, with the times it
// entered, was called and left — written and read with one statement per operation.
//
// A store is a thin handle on a CADODatabase and holds no rows: it belongs to one thread at a time,
// and several stores may share one connection.
#pragma once

#include <ctime>
#include <string_view>

#include "common/db/db_status.h"

class CADODatabase;
class CQClient;

namespace qms::stores {

class NodeStore {
 public:
  explicit NodeStore(CADODatabase* db) : db_(db) {}

  // A new row: the client entered the queue at `when`.
  CDbStatus Enter(const CQClient& client, std::string_view queue_id, std::time_t when) const;
  // The client was called in the queue by a staff member at a counter.
  CDbStatus Call(int client_id, std::string_view queue_id, std::string_view staffer_id,
                 std::string_view counter_id, std::time_t when) const;
  CDbStatus Leave(int client_id, std::string_view queue_id, std::time_t when) const;
  // Removes the rows of visits that began before the date literal `before` (the form
  // DateLiteral gives for the engine).
  CDbStatus DeleteEnteredBefore(std::string_view before) const;
  // Fills the client's history from its rows, oldest first.
  CDbStatus LoadHistory(CQClient& client) const;

 private:
  CADODatabase* db_;
};

}  // namespace qms::stores
