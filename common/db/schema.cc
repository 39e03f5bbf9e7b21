/*
 * Describes the database as data (tables, indexes, seed rows and row-counting triggers) and turns
 * it into SQL for SQLite or PostgreSQL. EnsureSchema lists the names that exist and returns at
 * once when none is missing; otherwise it opens a transaction, lists again and creates only what
 * is absent. That set of names is what the steps share: listing fills it, and the completeness
 * check and the creating functions read it. Objects are compared by name alone, so a changed
 * definition under an old name is not noticed.
 */
#include "common/db/schema.h"

#include <strings.h>

#include <set>

namespace qms::db {
namespace {

using T = ColumnType;

// Shared by client_pool and client_pool_ext_add, so that a column added here reaches both. The
// default is SQL text and carries its own quotes, as in "'s'"; an empty one means the column gets
// no DEFAULT.
std::vector<ColumnDef> ClientColumns(std::string_view staffer_default) {
  return {
      {"c_id", T::kCounter},
      {"c_number", T::kText},
      {"c_name", T::kText},
      {"c_card", T::kText},
      {"c_phone", T::kText},
      {"c_state", T::kInteger},
      {"c_hard_no", T::kText},
      {"c_queue_id", T::kText},
      {"c_cur_staffer", T::kText, staffer_default},
      {"c_time_enter", T::kDateTime},
      {"c_float", T::kReal},
      {"c_time_doing", T::kInteger},
      {"c_time_lock", T::kDateTime},
      {"c_tip_content", T::kText},
      {"c_tip_index", T::kInteger},
      {"c_tip_time", T::kDateTime},
      {"c_queue_next", T::kText},
      {"c_queues_will_pass", T::kText},
      {"c_queues_passed", T::kText},
      {"c_score_value", T::kText},
      {"c_score_staffer", T::kText},
      {"c_score_counter", T::kText},
  };
}

// client_pool's own columns beyond the intake table's: the ticket's page (its token and when it
// was issued; the page lives until that day ends), and the remark and time of a rating.
std::vector<ColumnDef> ClientPoolColumns() {
  // The extra columns come last, which is also where ALTER TABLE puts a column added to an older
  // table, so old and new databases agree on the order.
  std::vector<ColumnDef> columns = ClientColumns({});
  columns.push_back({"c_ticket_token", T::kText});
  columns.push_back({"c_ticket_time", T::kDateTime});
  columns.push_back({"c_score_remark", T::kText});
  columns.push_back({"c_score_time", T::kDateTime});
  return columns;
}

// The columns are a comma-separated list that is pasted between the brackets of CREATE INDEX as it
// stands.
struct IndexDef {
  std::string_view name;
  std::string_view table;
  std::string_view columns;
  bool unique;
};

// The keys of the configuration tables, and what the server's frequent statements look up.
const IndexDef kIndexes[] = {
    {"category_msg_queue_id", "category_msg", "queue_id", true},
    {"counter_msg_window_id", "counter_msg", "window_id", true},
    {"staffer_msg_work_id", "staffer_msg", "work_id", true},
    {"g_param_p_name", "g_param", "p_name", false},
    {"client_pool_queue_float", "client_pool", "c_queue_id, c_float", false},
    {"client_pool_card", "client_pool", "c_card", false},
    {"client_pool_hard_no", "client_pool", "c_hard_no", false},
    {"client_pool_cur_staffer", "client_pool", "c_cur_staffer", false},
    {"client_pool_ext_add_cur_staffer", "client_pool_ext_add", "c_cur_staffer, c_time_enter",
     false},
    {"node_msg_client", "node_msg", "node_client_id", false},
    // A ticket's page is found by its token, and no two tickets share one.
    {"client_pool_ticket_token", "client_pool", "c_ticket_token", true},
    {"node_msg_queue_client", "node_msg", "node_queue_id, node_client_id", false},
    {"node_msg_time_enter", "node_msg", "node_time_enter", false},
    {"report_day_key", "report_day", "r_day, r_kind, r_key", true},
    {"report_day_kind", "report_day", "r_kind, r_day", false},
    {"report_days_day", "report_days", "d_day", true},
    {"web_account_name", "web_account", "a_name", true},
    {"web_audit_time", "web_audit", "u_time", false},
};

// client_pool's rows counted per queue (one row per c_queue_id; rows in no queue are not
// counted here), kept by triggers as rows are added, deleted and moved: the day's finished
// visits pile up in "@Done", and counting rows one by one costs more the longer the day. The
// objects by name, then what creates them.
constexpr std::string_view kRowCountTable = "client_pool_counts";
// One list serves both engines, so it holds only names that both of them create. If a single one
// is missing, the counting is set up anew and the rows are counted again.
constexpr std::string_view kRowCountObjects[] = {
    kRowCountTable, "client_pool_counts_queue", "client_pool_counts_insert",
    "client_pool_counts_delete", "client_pool_counts_update"};

// The statements run one by one in this order, after the counts table exists. The unique index
// comes first because ON CONFLICT (c_queue_id) needs it, and on PostgreSQL each function comes
// before the triggers that call it. All can be run again over a half-made set: they use IF NOT
// EXISTS, OR REPLACE, or a drop before the create. A queue that empties through deletes or moves
// keeps its row with n at 0, so readers must not take a row as a sign of waiting clients.
std::vector<std::string> RowCountSql(Dialect dialect) {
  // SQLite runs these triggers once per row. A move from A with 5 rows to B with 2 leaves A at 4
  // and B at 3. The comparison uses IS NOT rather than <> because either side may be null, and <>
  // would then skip a row entering its first queue or leaving its last. When the new queue is
  // null, the SELECT yields no row and only the old count changes.
  if (dialect == Dialect::kSqlite) {
    return {
        "CREATE UNIQUE INDEX IF NOT EXISTS client_pool_counts_queue ON client_pool_counts "
        "(c_queue_id)",
        "CREATE TRIGGER IF NOT EXISTS client_pool_counts_insert AFTER INSERT ON client_pool "
        "WHEN new.c_queue_id IS NOT NULL BEGIN "
        "INSERT INTO client_pool_counts (c_queue_id, n) VALUES (new.c_queue_id, 1) "
        "ON CONFLICT (c_queue_id) DO UPDATE SET n = n + 1; END",
        "CREATE TRIGGER IF NOT EXISTS client_pool_counts_delete AFTER DELETE ON client_pool "
        "WHEN old.c_queue_id IS NOT NULL BEGIN "
        "UPDATE client_pool_counts SET n = n - 1 WHERE c_queue_id = old.c_queue_id; END",
        "CREATE TRIGGER IF NOT EXISTS client_pool_counts_update AFTER UPDATE OF c_queue_id ON "
        "client_pool WHEN old.c_queue_id IS NOT new.c_queue_id BEGIN "
        "UPDATE client_pool_counts SET n = n - 1 WHERE c_queue_id = old.c_queue_id; "
        "INSERT INTO client_pool_counts (c_queue_id, n) SELECT new.c_queue_id, 1 WHERE "
        "new.c_queue_id IS NOT NULL ON CONFLICT (c_queue_id) DO UPDATE SET n = n + 1; END",
    };
  }
  // Rows added or deleted are counted once per statement, over the statement's rows, so that a
  // statement of many rows (the day's clean-up) changes each count once; a move is one row. The
  // bodies are quoted texts rather than dollar-quoted ones, so that each statement reads as one
  // to the ODBC layer's check as well. A TRUNCATE empties the table without deleting rows one by
  // one.
  return {
      "CREATE UNIQUE INDEX IF NOT EXISTS client_pool_counts_queue ON client_pool_counts "
      "(c_queue_id)",
      "CREATE OR REPLACE FUNCTION client_pool_counts_rows() RETURNS trigger LANGUAGE plpgsql AS '"
      "BEGIN "
      "IF TG_OP = ''TRUNCATE'' THEN DELETE FROM client_pool_counts; "
      "ELSIF TG_OP = ''INSERT'' THEN INSERT INTO client_pool_counts (c_queue_id, n) SELECT "
      "c_queue_id, count(*) FROM added_rows WHERE c_queue_id IS NOT NULL GROUP BY c_queue_id "
      "ON CONFLICT (c_queue_id) DO UPDATE SET n = client_pool_counts.n + excluded.n; "
      "ELSE UPDATE client_pool_counts c SET n = c.n - d.k FROM (SELECT c_queue_id AS q, "
      "count(*) AS k FROM deleted_rows WHERE c_queue_id IS NOT NULL GROUP BY c_queue_id) d "
      "WHERE c.c_queue_id = d.q; END IF; "
      "RETURN NULL; END'",
      "CREATE OR REPLACE FUNCTION client_pool_counts_move() RETURNS trigger LANGUAGE plpgsql AS '"
      "BEGIN "
      "IF OLD.c_queue_id IS NOT NULL THEN UPDATE client_pool_counts SET n = n - 1 WHERE "
      "c_queue_id = OLD.c_queue_id; END IF; "
      "IF NEW.c_queue_id IS NOT NULL THEN INSERT INTO client_pool_counts (c_queue_id, n) VALUES "
      "(NEW.c_queue_id, 1) ON CONFLICT (c_queue_id) DO UPDATE SET n = client_pool_counts.n + 1; "
      "END IF; "
      "RETURN NULL; END'",
      "DROP TRIGGER IF EXISTS client_pool_counts_insert ON client_pool",
      "CREATE TRIGGER client_pool_counts_insert AFTER INSERT ON client_pool REFERENCING NEW "
      "TABLE AS added_rows FOR EACH STATEMENT EXECUTE FUNCTION client_pool_counts_rows()",
      "DROP TRIGGER IF EXISTS client_pool_counts_delete ON client_pool",
      "CREATE TRIGGER client_pool_counts_delete AFTER DELETE ON client_pool REFERENCING OLD "
      "TABLE AS deleted_rows FOR EACH STATEMENT EXECUTE FUNCTION client_pool_counts_rows()",
      "DROP TRIGGER IF EXISTS client_pool_counts_update ON client_pool",
      "CREATE TRIGGER client_pool_counts_update AFTER UPDATE OF c_queue_id ON client_pool FOR "
      "EACH ROW WHEN (OLD.c_queue_id IS DISTINCT FROM NEW.c_queue_id) EXECUTE FUNCTION "
      "client_pool_counts_move()",
      "DROP TRIGGER IF EXISTS client_pool_counts_truncate ON client_pool",
      "CREATE TRIGGER client_pool_counts_truncate AFTER TRUNCATE ON client_pool FOR EACH "
      "STATEMENT EXECUTE FUNCTION client_pool_counts_rows()",
  };
}

// The switch has no default case, so the compiler can warn when a new column type is not handled
// here.
std::string_view TypeSql(ColumnType type, Dialect dialect) {
  const bool pg = dialect == Dialect::kPostgres;
  switch (type) {
    case T::kInteger:
      return "integer";
    case T::kReal:
      return "double precision";
    case T::kDateTime:
      // PostgreSQL keeps whole seconds only; SQLite has no date type of its own, so times are
      // stored there as text.
      return pg ? "timestamp(0)" : "text";
    case T::kCounter:
      // The counter type brings the primary key with it, so a table can have only one such column.
      // On PostgreSQL "by default" still lets an insert give its own id; on SQLite autoincrement
      // does not hand out the id of a deleted row again.
      return pg ? "integer generated by default as identity primary key"
                : "integer primary key autoincrement";
    // Both kinds of text become the same SQL type.
    case T::kText:
    case T::kLongText:
      break;
  }
  return "text";
}

// Builds, for example, "CREATE TABLE g_param (p_name text, p_value text)". There is no IF NOT
// EXISTS, so the caller must know that the table is absent. Names go in unquoted and have to be
// plain identifiers.
std::string CreateTableSql(const TableDef& table, Dialect dialect) {
  std::string sql = "CREATE TABLE " + std::string(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& c = table.columns[i];
    if (i > 0) sql += ", ";
    sql += std::string(c.name) + " " + std::string(TypeSql(c.type, dialect));
    // For queue_flag this gives "queue_flag integer DEFAULT 3".
    if (!c.default_sql.empty()) sql += " DEFAULT " + std::string(c.default_sql);
  }
  return sql + ")";
}

// A row a new table starts with: column names and values.
struct SeedRow {
  // Must match the name in SchemaTables letter for letter: CreateMissing compares the two
  // directly, and a row with a misspelt table would be skipped without an error.
  std::string_view table;
  std::vector<std::pair<std::string_view, CDbValue>> values;
};

// These rows are written only in the step that creates their table, so settings in an existing
// database are never overwritten or doubled.
std::vector<SeedRow> SeedRows() {
  std::vector<SeedRow> rows = {
      {"category_msg",
       {{"queue_id", std::string("@Done")},
        {"queue_name_show", std::string("已完成")},
        {"queue_name_call", std::string("已完成")},
        {"queue_first_client_id", 1},
        {"queue_last_client_id", 0},
        {"queue_next_client_id", 1},
        {"queue_max_client", 0},
        {"queue_min_client", 0},
        {"queue_print_count", 1},
        {"queue_priority", 0},
        {"queue_second_doing", 1},
        {"queue_tip_time", 0}}},
      {"z_global",
       {{"g_organ", std::string("WL001")},
        {"g_number_length", 4},
        {"g_name_length", 8},
        {"g_version", 906},
        {"g_pre_fix_client_id", std::string()},
        {"g_first_client_id", 1},
        {"g_last_client_id", 0},
        {"g_next_client_id", 1}}},
  };
  // In the order the global setup tool writes them.
  const std::pair<const char*, const char*> params[] = {
      {"port_eye", "12011"},   {"port_play", "12012"},  {"port_viropr", "12010"},
      {"port_3pary", "1777"},  {"port_print", "12013"}, {"port_hard", "12777"},
      {"count_alarm", "1500"}, {"hold_day", "7"},       {"hard_show_1", "1"},
      {"hard_show_2", "2"},    {"hard_show_3", "3"},    {"hard_show_4", "4"},
      {"pe_db_connect", ""},   {"pe_db_sql", ""},
  };
  // Each pair becomes a g_param row of its own, 14 in all. Numbers are stored as text because
  // p_value is a text column, and the pairs with an empty value still get their row.
  for (const auto& [name, value] : params) {
    rows.push_back({"g_param", {{"p_name", std::string(name)}, {"p_value", std::string(value)}}});
  }
  return rows;
}

// The names of the tables, indexes and triggers, and of every column as "table.column".
CDbStatus ListObjects(Backend& backend, std::set<std::string>* names) {
  // Names are lowered so that they compare equal to the lower-case ones in the definitions,
  // whatever case a table was made with. On PostgreSQL only the current schema counts, so a table
  // of the same name in another schema does not hide a missing one, and the triggers the server
  // makes for its own constraints are left out. Columns contain a dot and so cannot clash with the
  // other names in the set.
  const char* sql =
      backend.dialect() == Dialect::kSqlite
          ? "select lower(name) from sqlite_master where type in ('table', 'index', 'trigger') "
            "union all select lower(m.name) || '.' || lower(p.name) from sqlite_master m join "
            "pragma_table_info(m.name) p where m.type = 'table'"
          : "select lower(c.relname) from pg_class c join pg_namespace n on n.oid = "
            "c.relnamespace where n.nspname = current_schema() and c.relkind in ('r', 'p', 'i') "
            "union all select lower(t.tgname) from pg_trigger t join pg_class c on c.oid = "
            "t.tgrelid join pg_namespace n on n.oid = c.relnamespace where n.nspname = "
            "current_schema() and not t.tgisinternal "
            "union all select lower(table_name) || '.' || lower(column_name) from "
            "information_schema.columns where table_schema = current_schema()";
  Rows rows;
  if (!backend.Run(sql, {}, &rows, nullptr)) return CDbStatus(backend.error());
  // EnsureSchema passes the same set twice, so the first listing has to be cleared. When the query
  // fails, the set is left as it was.
  names->clear();
  for (const auto& row : rows.values) {
    if (const auto* s = std::get_if<std::string>(&row[0])) names->insert(*s);
  }
  return CDbStatus();
}

// Must give the form that ListObjects produces, for example "client_pool.c_ticket_token";
// otherwise an existing column would look missing.
std::string ColumnName(const TableDef& table, const ColumnDef& column) {
  return std::string(table.name) + "." + std::string(column.name);
}

// The report and administration tables, the index of the history by day, the tickets' tokens and
// every column added to a table came after the hall's own: a connection that may only read (the
// web hall's) still opens a database made before them, which gets them from the next program that
// may write.
bool AddedLater(std::string_view name) {
  // The prefixes cover the indexes of these tables too, such as report_day_key and web_audit_time.
  // A table or index added to the schema in future has to be matched here as well, or a connection
  // that may only read can no longer open an older database.
  return name.starts_with("report_") || name.starts_with("web_") || name == "node_msg_time_enter" ||
         name == "client_pool_ticket_token";
}

// With hall_only, whether the hall's own objects are there.
bool Complete(const std::set<std::string>& names, bool hall_only = false) {
  for (const TableDef& t : SchemaTables()) {
    // A missing later table is forgiven only with hall_only; the column loop below then has
    // nothing to check for it.
    if (!names.count(std::string(t.name)) && !(hall_only && AddedLater(t.name))) return false;
    for (const ColumnDef& c : t.columns) {
      // Columns matter only in the full check, because any of them may have been added to a table
      // that was already there.
      if (!hall_only && !names.count(ColumnName(t, c))) return false;
    }
  }
  for (const IndexDef& i : kIndexes) {
    if (!names.count(std::string(i.name)) && !(hall_only && AddedLater(i.name))) return false;
  }
  // The counting objects are required in both modes, so a database without them does not count as
  // complete even for a reader.
  for (std::string_view object : kRowCountObjects) {
    if (!names.count(std::string(object))) return false;
  }
  return true;
}

// Makes the counts and their triggers and counts the rows once; the triggers keep the counts from
// then on. Runs inside the creator's transaction, so no row is added unseen meanwhile.
bool CreateRowCount(Backend& backend, const std::set<std::string>& names) {
  // The table may already be there when only a trigger or the index is missing.
  if (!names.count(std::string(kRowCountTable)) &&
      !backend.Run("CREATE TABLE client_pool_counts (c_queue_id text not null, n integer)", {},
                   nullptr, nullptr)) {
    return false;
  }
  // The triggers may be in place before the rows are counted: the count below writes only to
  // client_pool_counts, which has no trigger.
  for (const std::string& sql : RowCountSql(backend.dialect())) {
    if (!backend.Run(sql, {}, nullptr, nullptr)) return false;
  }
  // Old counts are removed first, because rows left behind would collide with the unique index.
  // Client rows in A, A, B and in no queue give A with 2 and B with 1.
  return backend.Run("delete from client_pool_counts", {}, nullptr, nullptr) &&
         backend.Run(
             "insert into client_pool_counts (c_queue_id, n) select c_queue_id, count(*) "
             "from client_pool where c_queue_id is not null group by c_queue_id",
             {}, nullptr, nullptr);
}

// Needs an open transaction and names listed inside it. Tables and columns come first, then
// indexes, then the counting, since each step builds on the one before: the index
// client_pool_ticket_token, for instance, needs the column c_ticket_token. The first failure
// returns false and leaves the error in the backend; undoing the work is up to the caller.
bool CreateMissing(Backend& backend, const std::set<std::string>& names) {
  const Dialect d = backend.dialect();
  const std::vector<SeedRow> seeds = SeedRows();
  for (const TableDef& t : SchemaTables()) {
    if (names.count(std::string(t.name))) {
      // A database from before a column was added gets it, empty in the rows it holds.
      for (const ColumnDef& c : t.columns) {
        // A counter column is passed over because SQLite cannot add a primary key to an existing
        // table.
        if (names.count(ColumnName(t, c)) || c.type == T::kCounter) continue;
        if (!backend.Run("ALTER TABLE " + std::string(t.name) + " ADD COLUMN " +
                             std::string(c.name) + " " + std::string(TypeSql(c.type, d)),
                         {}, nullptr, nullptr)) {
          return false;
        }
      }
      // Skips the seed rows, which belong to new tables only.
      continue;
    }
    if (!backend.Run(CreateTableSql(t, d), {}, nullptr, nullptr)) return false;
    for (const SeedRow& seed : seeds) {
      if (seed.table != t.name) continue;
      std::string columns, marks;
      std::vector<CDbValue> params;
      for (const auto& [column, value] : seed.values) {
        // Names and marks grow side by side: the first g_param row becomes "insert into g_param
        // (p_name, p_value) values (?, ?)" with "port_eye" and "12011" as its parameters.
        columns += (columns.empty() ? "" : ", ") + std::string(column);
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(value);
      }
      if (!backend.Execute(
              "insert into " + std::string(t.name) + " (" + columns + ") values (" + marks + ")",
              params)) {
        return false;
      }
    }
  }
  // A unique index cannot be made over rows that already repeat a key; the step then fails and the
  // caller rolls everything back. Nulls do not count as repeats, so many clients without a ticket
  // token can share the table.
  for (const IndexDef& i : kIndexes) {
    if (names.count(std::string(i.name))) continue;
    const std::string sql = std::string(i.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                            std::string(i.name) + " ON " + std::string(i.table) + " (" +
                            std::string(i.columns) + ")";
    if (!backend.Run(sql, {}, nullptr, nullptr)) return false;
  }
  for (std::string_view object : kRowCountObjects) {
    // One missing object is enough: CreateRowCount handles the whole group, so the loop ends here.
    if (!names.count(std::string(object))) return CreateRowCount(backend, names);
  }
  return true;
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. The order is the order of creation and of ListTables. The last text of an entry names one
// of its columns or is empty, and plays no part in CREATE TABLE. Names must be in lower case to
// match the listing. A column added here reaches existing databases through ALTER TABLE, so it
// belongs at the end of its table.
const std::vector<TableDef>& SchemaTables() {
  static const std::vector<TableDef> tables = {
      {"z_global",
       {{"g_organ", T::kText},
        {"g_number_length", T::kInteger},
        {"g_name_length", T::kInteger},
        {"g_version", T::kInteger},
        {"g_pre_fix_client_id", T::kText},
        {"g_first_client_id", T::kInteger},
        {"g_last_client_id", T::kInteger},
        {"g_next_client_id", T::kInteger}},
       ""},
      {"g_param", {{"p_name", T::kText}, {"p_value", T::kText}}, "p_name"},
      {"category_msg",
       {{"queue_id", T::kText},
        {"queue_name_show", T::kText},
        {"queue_name_call", T::kText},
        {"queue_same_kind", T::kText},
        {"queue_pre_fix_id", T::kText},
        {"queue_first_client_id", T::kInteger},
        {"queue_last_client_id", T::kInteger},
        {"queue_next_client_id", T::kInteger},
        {"queue_max_client", T::kInteger},
        {"queue_min_client", T::kInteger},
        {"queue_print_count", T::kInteger},
        {"queue_print_msg", T::kLongText},
        {"queue_area", T::kText},
        {"queue_priority", T::kInteger},
        {"queue_second_doing", T::kInteger},
        {"queue_next_queue", T::kText},
        {"queue_flag", T::kInteger, "3"},
        {"queue_tip_time", T::kInteger},
        {"queue_tip_content", T::kText},
        {"queue_attach_queues", T::kLongText},
        {"queue_media", T::kLongText},
        {"queue_cur_counter", T::kText}},
       "queue_id"},
      {"counter_msg",
       {{"window_id", T::kText},
        {"window_name_show", T::kText},
        {"window_name_call", T::kText},
        {"window_led_addr", T::kText},
        {"window_operator_addr", T::kText},
        {"window_score_addr", T::kText},
        {"window_last_worker", T::kText},
        {"window_attach_queues", T::kLongText},
        {"window_media_content", T::kLongText},
        {"window_cur_work", T::kText}},
       "window_id"},
      {"staffer_msg",
       {{"work_id", T::kText},
        {"work_name", T::kText},
        {"work_dept", T::kText},
        {"work_password", T::kText},
        {"work_next_queue", T::kText},
        {"work_attach_queues", T::kLongText},
        {"work_media_content", T::kLongText},
        {"work_state", T::kText}},
       "work_id"},
      {"client_pool", ClientPoolColumns(), "c_id"},
      {"client_pool_ext_add", ClientColumns("'s'"), "c_id"},
      {"node_msg",
       {{"node_queue_id", T::kText},
        {"node_client_id", T::kInteger},
        {"node_client_number", T::kText},
        {"node_client_card", T::kText},
        {"node_client_name", T::kText},
        {"node_client_remark", T::kText},
        {"node_time_enter", T::kDateTime},
        {"node_time_call", T::kDateTime},
        {"node_operator", T::kText},
        {"node_wnd_id", T::kText},
        {"node_time_begin", T::kDateTime},
        {"node_time_end", T::kDateTime},
        {"node_time_eva", T::kDateTime},
        {"node_eva_value", T::kText},
        {"node_time_leave", T::kDateTime},
        {"node_eva_remark", T::kText}},
       ""},
      // The day's figures, kept for years after node_msg has lost the visits: one row per day
      // and queue, counter or staff member (r_kind "queue", "counter", "staffer").
      {"report_day",
       {{"r_day", T::kText},
        {"r_kind", T::kText},
        {"r_key", T::kText},
        {"r_name", T::kText},
        {"r_entries", T::kInteger},
        {"r_served", T::kInteger},
        {"r_unserved", T::kInteger},
        {"r_wait_n", T::kInteger},
        {"r_wait_p50", T::kReal},
        {"r_wait_p90", T::kReal},
        {"r_service_n", T::kInteger},
        {"r_service_p50", T::kReal},
        {"r_service_p90", T::kReal},
        {"r_rating_n", T::kInteger},
        {"r_rating_sum", T::kReal}},
       ""},
      // The days summarised, with or without rows of their own.
      {"report_days",
       {{"d_day", T::kText}, {"d_visits", T::kInteger}, {"d_made", T::kDateTime}},
       "d_day"},
      // The accounts of the browser administration, and what each change did.
      {"web_account",
       {{"a_name", T::kText},
        {"a_password", T::kText},
        {"a_role", T::kText},
        {"a_time_made", T::kDateTime}},
       "a_name"},
      {"web_audit",
       {{"u_id", T::kCounter},
        {"u_time", T::kDateTime},
        {"u_account", T::kText},
        {"u_address", T::kText},
        {"u_what", T::kText},
        {"u_before", T::kLongText},
        {"u_after", T::kLongText}},
       "u_id"},
  };
  return tables;
}

// Finds a table regardless of letter case and gives null for an unknown name, which includes
// client_pool_counts because it is not in the list.
const TableDef* FindTable(std::string_view name) {
  for (const TableDef& t : SchemaTables()) {
    // The lengths are compared first: strncasecmp looks only at the given number of characters, so
    // "client_pool" would otherwise also match client_pool_ext_add.
    if (t.name.size() == name.size() && strncasecmp(t.name.data(), name.data(), name.size()) == 0) {
      return &t;
    }
  }
  return nullptr;
}

CDbStatus EnsureSchema(Backend& backend) {
  std::set<std::string> names;
  if (CDbStatus listed = ListObjects(backend, &names); !listed) return listed;
  // The usual case ends here, having only read: no transaction and no lock.
  if (Complete(names)) return CDbStatus();
  // Worked out before the second listing overwrites the names. It decides whether a later failure
  // is passed on or forgiven.
  const bool hall_complete = Complete(names, true);
  // One creator at a time: a second program opening the same new database waits, then finds
  // the tables made.
  const bool pg = backend.dialect() == Dialect::kPostgres;
  // BEGIN IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would let two programs both
  // find the tables missing. PostgreSQL needs the advisory lock for this, which ends with the
  // transaction. Its number has to be the same in every program that creates the schema.
  if (!backend.Run(pg ? "BEGIN" : "BEGIN IMMEDIATE", {}, nullptr, nullptr) ||
      (pg && !backend.Run("SELECT pg_advisory_xact_lock(7301)", {}, nullptr, nullptr))) {
    // The error is taken before the ROLLBACK, which is a statement of its own and might replace
    // it.
    const CDbStatus refused(backend.error());
    // On PostgreSQL the BEGIN may have worked and only the lock failed, which leaves a transaction
    // open; a failed BEGIN IMMEDIATE leaves none.
    if (pg) backend.Run("ROLLBACK", {}, nullptr, nullptr);
    return hall_complete ? CDbStatus() : refused;
  }
  // Listed again under the lock, since another program may have finished the work during the wait.
  // CreateMissing then finds nothing to do and the COMMIT just ends the transaction.
  CDbStatus made = ListObjects(backend, &names);
  // The COMMIT is part of the condition so that its failure is reported like any other.
  if (made && !(CreateMissing(backend, names) && backend.Run("COMMIT", {}, nullptr, nullptr))) {
    made = CDbStatus(backend.error());
  }
  // Serves a failed listing, creation or commit alike. Both engines undo CREATE and ALTER TABLE,
  // so no half-made schema stays behind.
  if (!made) backend.Run("ROLLBACK", {}, nullptr, nullptr);
  // A database that already had the hall's objects opens even if the additions failed; a new or
  // partial one reports the error.
  return hall_complete ? CDbStatus() : made;
}

// Removes the schema's own tables with all their rows and leaves other tables alone. It opens no
// transaction, so after a failure the earlier drops stand unless the caller has opened one. IF
// EXISTS lets it run on an empty or partial database.
CDbStatus DropSchema(Backend& backend) {
  std::vector<std::string> drops;
  for (const TableDef& t : SchemaTables())
    drops.push_back("DROP TABLE IF EXISTS " + std::string(t.name));
  drops.push_back("DROP TABLE IF EXISTS " + std::string(kRowCountTable));
  if (backend.dialect() == Dialect::kPostgres) {
    // The functions go last: PostgreSQL refuses to drop one while a trigger uses it, and the
    // triggers disappear with client_pool.
    drops.push_back("DROP FUNCTION IF EXISTS client_pool_counts_rows()");
    drops.push_back("DROP FUNCTION IF EXISTS client_pool_counts_move()");
  }
  for (const std::string& sql : drops) {
    if (!backend.Run(sql, {}, nullptr, nullptr)) return CDbStatus(backend.error());
  }
  return CDbStatus();
}

// Gives the schema's tables that exist, in the order of SchemaTables. Foreign tables and
// client_pool_counts are not reported, and an empty result means that none of the schema's tables
// is there. If the listing fails, *names is left untouched.
CDbStatus ListTables(Backend& backend, std::vector<std::string>* names) {
  std::set<std::string> objects;
  if (CDbStatus listed = ListObjects(backend, &objects); !listed) return listed;
  names->clear();
  for (const TableDef& t : SchemaTables()) {
    if (objects.count(std::string(t.name))) names->push_back(std::string(t.name));
  }
  return CDbStatus();
}

}  // namespace qms::db
