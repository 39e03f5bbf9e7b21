// One row of the outside database as the import service reads it, and how a result row becomes
// one. Pure functions, safe from any thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_value.h"

namespace qms::extimport {

// 1970-01-01 12:00:00 local: the time of a column the query does not name.
std::time_t NoTime();

struct ExtRow {
  int index = 0;             // WL_INDEX
  std::string id;            // WL_ID -> c_number
  std::string card;          // WL_CARD -> c_card
  std::string queue;         // WL_QUEUE -> c_queue_id (empty: not imported)
  std::string queue_min;     // WL_QUEUE_MIN, read only
  std::string name;          // WL_NAME -> c_name
  std::time_t pre_time = 0;  // WL_PRE_TIME -> the position's pre-time
  std::time_t bespeak = 0;   // WL_BESPEAK, read only
  std::string type;          // WL_TYPE, read only
  int state = 0;             // WL_STATE -> c_state
  bool has_pre_time = false;
};

// White space removed around the text after a single trailing "." ("1024." -> "1024").
std::string CleanText(std::string_view text);

// A value of any type as text: integers and whole reals without a point, date-times as stored.
std::string ValueText(const CDbValue& value);

// Fills `row` from one result row: a column is read only when its name occurs in the query text;
// columns match without regard to case (PostgreSQL folds unquoted names). The state is kept from
// the previous row when the query does not name WL_STATE. Names the query mentions but the result
// lacks go to *missing (", "-separated).
void MapRow(const std::string& query, const std::vector<std::string>& columns,
            const std::vector<CDbValue>& values, ExtRow* row, std::string* missing);

}  // namespace qms::extimport
