// IntakeStore: the rows of client_pool_ext_add, visitors brought in from an outside system that
// the server's intake worker turns into clients. One statement per operation, every value bound
// as a parameter. A row is new while c_cur_staffer holds its column default "s".
//
// A thin handle on a CADODatabase, like the other stores: it holds no rows and belongs to one
// thread at a time.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_status.h"
#include "common/db/db_value.h"

class CADODatabase;
class CQClient;
class CWlLog;

namespace qms::stores {

// The columns an imported visitor fills in.
struct IntakeRow {
  std::string number;     // c_number
  std::string card;       // c_card
  std::string queue;      // c_queue_id
  std::string name;       // c_name
  int32_t state = 0;      // c_state
  std::time_t enter = 0;  // c_time_enter
  CDbTime lock;           // c_time_lock, null when the visitor is not locked
};

class IntakeStore {
 public:
  explicit IntakeStore(CADODatabase* db) : db_(db) {}

  // Whether a row of that card is there, in that queue when the queue is not empty. *found is
  // false when the statement failed.
  CDbStatus HasCard(std::string_view card, std::string_view queue, bool* found) const;
  // Adds one row in one statement, so that the server never sees half of it.
  CDbStatus Add(const IntakeRow& row) const;
  // The new rows entered after `since`, by c_id, as clients (their id the row's c_id); rows that
  // cannot be read are left out.
  CDbStatus LoadNew(std::time_t since, std::vector<std::unique_ptr<CQClient>>& rows,
                    CWlLog* log) const;
  // The row of that c_id was turned into a client: it is new no more.
  CDbStatus MarkTaken(int32_t row_id) const;
  // The rows entered before the date literal `before` (sql_text.h DateLiteral).
  CDbStatus DeleteEnteredBefore(std::string_view before) const;

 private:
  CADODatabase* db_;
};

}  // namespace qms::stores
