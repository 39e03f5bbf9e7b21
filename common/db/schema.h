// The schema of the system's database, the same for SQLite and PostgreSQL: the eight tables of the
// hall (z_global to node_msg), the report tables that outlive the visit history (report_day,
// report_days), the browser administration's accounts and audit trail (web_account, web_audit),
// their indexes and the rows a new database starts with ("@Done" queue, one z_global row, the
// g_param defaults). Column names are lower case. Beside them, client_pool_counts holds
// client_pool's rows counted per queue (c_queue_id, n; rows in no queue are not counted there),
// kept by triggers on client_pool; it is made (and counted once) when a database lacks it, and is
// not one of the tables listed.
//
// Types: integer is 32-bit; real is double precision; text and long text are unbounded text;
// date-times are timestamp on PostgreSQL and zero-padded "YYYY-MM-DD HH:MM:SS" text on SQLite;
// c_id is an automatic counter and the primary key.
//
// The tables are constant data, safe from any thread; the functions work on one backend, under
// the caller's lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/db/backend.h"

namespace qms::db {

enum class ColumnType { kText, kLongText, kInteger, kReal, kDateTime, kCounter };

struct ColumnDef {
  std::string_view name;
  ColumnType type;
  std::string_view default_sql = {};  // a literal, or empty for none
};

struct TableDef {
  std::string_view name;
  std::vector<ColumnDef> columns;
  // The column that identifies a row when it is changed; empty when the table has none.
  std::string_view key;
};

const std::vector<TableDef>& SchemaTables();
// The table of that name without regard to case; null when it is not one of ours.
const TableDef* FindTable(std::string_view name);

// Creates whatever tables and indexes are missing; a table created here gets its first rows.
// Writes nothing when all are there, so a read-only database passes; one that may not be written
// also passes when only the report and administration tables are missing (they were added later:
// their statements fail until a program that may write has opened the database).
CDbStatus EnsureSchema(Backend& backend);
// Drops the tables (and their indexes and triggers) and the counts when they exist.
CDbStatus DropSchema(Backend& backend);

// Which of the tables the database holds.
CDbStatus ListTables(Backend& backend, std::vector<std::string>* names);

}  // namespace qms::db
