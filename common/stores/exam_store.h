// ExamStore: the examination database of a clinic, somebody else's database that the server only
// reads: the items of a visitor's examination come from its stored procedure proc_dcits_tjjl,
// called with the card split in two (its first 8 characters and the rest). Through ODBC the
// procedure is called in the driver's call form, which every driver maps onto its database's own;
// on PostgreSQL it is a set-returning function. A SQLite file has no procedures and counts as no
// examination database.
//
// A thin handle on a CADODatabase, like the other stores: it holds no rows and belongs to one
// thread at a time.
#pragma once

#include <string>
#include <vector>

#include "common/db/ado_database.h"

namespace qms::stores {

// One examination item of a visitor: its name (mc) and whether it is over (isover, "0": not yet).
struct ExamItem {
  std::string name;
  std::string over;
};

class ExamStore {
 public:
  explicit ExamStore(CADODatabase* db) : db_(db) {}

  // The visitor's items in the procedure's order; none when the database has no procedures.
  CDbStatus LoadItems(const std::string& card_head, const std::string& card_rest,
                      std::vector<ExamItem>& items) const;

 private:
  CADODatabase* db_;
};

}  // namespace qms::stores
