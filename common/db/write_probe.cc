#include "common/db/write_probe.h"

#include <string>

#include "common/db/transaction.h"

namespace qms::db {

CDbStatus ProbeWrites(CADODatabase& db) {
  // A table and one of its columns each; the engines check the right to write a table before
  // they look for rows.
  static constexpr const char* kTables[][2] = {
      {"client_pool", "c_name"},
      {"client_pool_ext_add", "c_cur_staffer"},
      {"node_msg", "node_time_leave"},
      {"counter_msg", "window_cur_work"},
      {"category_msg", "queue_next_client_id"},
      {"z_global", "g_next_client_id"},
  };
  CTransaction transaction(db);
  if (!transaction.ok()) return CDbStatus(db.last_error());
  for (const auto& [table, column] : kTables) {
    const std::string statement =
        std::string("update ") + table + " set " + column + "=" + column + " where 1=0";
    if (CDbStatus status = db.Execute(statement); !status) {
      return CDbStatus(CADOException(status.code(), std::string(table) + ": " + status.message()));
    }
  }
  return CDbStatus();
}

}  // namespace qms::db
