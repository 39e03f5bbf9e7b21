/*
 * Runs the ordered reads and the counts on client_pool, plus Renumber, which rewrites a queue's
 * keys. The methods share a few helpers: CountOf for single figures, OneKey for the lowest or
 * highest key, OpenOnQueue for the client lists that report their statement on failure. Rows
 * become CQClient objects through CQClient::CreateFromDb, and each list method decides for itself
 * what an unreadable row does to the walk. Queue ids are bound as parameters.
 */
#include "common/stores/queue_order_store.h"

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/sql_text.h"

namespace qms::stores {

namespace {

// The waiting line of a queue: nobody serves the client.
constexpr std::string_view kWaitingLine =
    "select * from client_pool where c_queue_id=? and (c_cur_staffer is null or c_cur_staffer='') "
    "order by c_float, c_time_enter";
// Its head, QueueOrderStore::kWaitingHeadRows rows.
constexpr std::string_view kWaitingHead =
    "select top 4 * from client_pool where c_queue_id=? and (c_cur_staffer is null or "
    "c_cur_staffer='') order by c_float, c_time_enter";

CDbStatus Failed(const CADORecordset& rs) {
  return CDbStatus(rs.last_error());
}

// Opens a statement whose one value is a queue id; on failure *statement (when wanted) is the
// statement as it ran, for the log.
CDbStatus OpenOnQueue(CADORecordset& rs, std::string_view text, std::string_view queue_id,
                      std::string* statement) {
  // The parameters are kept in a variable because RenderStatement needs the same values again when
  // Open fails.
  const std::vector<CDbValue> params{std::string(queue_id)};
  if (rs.Open(text, params)) return {};
  if (statement != nullptr) *statement = RenderStatement(text, params);
  return Failed(rs);
}

// The statement must name its result column n, since the value is fetched by that name. A failed
// statement, an empty result and an unreadable figure all give -1, so callers can tell failure
// from a count of 0.
int CountOf(CADODatabase* db, std::string_view statement, const std::vector<CDbValue>& params) {
  CADORecordset rs(db);
  int32_t n = 0;
  if (!rs.Open(statement, params) || rs.IsEOF() || !rs.GetFieldValue("n", n)) return -1;
  return n;
}

// *found tells whether a row came back, not whether its key could be read: a client without a
// readable key gives *found true and *key 0.0. An empty queue gives an ok status with *found
// false, so callers need to check both.
CDbStatus OneKey(CADODatabase* db, std::string_view statement, std::string_view queue_id,
                 double* key, bool* found) {
  *key = 0.0;
  *found = false;
  CADORecordset rs(db);
  if (!rs.Open(statement, {std::string(queue_id)})) return Failed(rs);
  if (rs.IsEOF()) return {};
  *found = true;
  rs.GetFieldValue("c_float", *key);
  return {};
}

}  // namespace

CDbStatus QueueOrderStore::LastKey(std::string_view queue_id, double* key, bool* found) const {
  return OneKey(db_,
                "select top 1 c_float from client_pool where c_queue_id=? order by c_float desc",
                queue_id, key, found);
}

CDbStatus QueueOrderStore::FirstKey(std::string_view queue_id, double* key, bool* found) const {
  return OneKey(db_, "select top 1 c_float from client_pool where c_queue_id=? order by c_float",
                queue_id, key, found);
}

CDbStatus QueueOrderStore::FirstKeys(std::string_view queue_id, int count,
                                     std::vector<double>& keys) const {
  keys.clear();
  // The row limit is written into the text: a count of 3 gives "select top 3 c_float from ...". A
  // queue with fewer clients gives fewer keys.
  const std::string statement = "select top " + std::to_string(count) +
                                " c_float from client_pool where c_queue_id=? order by c_float";
  CADORecordset rs(db_);
  if (!rs.Open(statement, {std::string(queue_id)})) return Failed(rs);
  // A key that cannot be read repeats the one before it.
  double key = 0.0;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    rs.GetFieldValue("c_float", key);
    keys.push_back(key);
  }
  return {};
}

// Works in two passes: first the ids in their present order, then one update per id. Clients with
// keys 5, 5 and 7.5 get 1000, 1001 and 1002, the two equal keys being ordered by time of entry and
// then by id. The updates are separate statements and the first failure ends the loop, so a caller
// that needs all or nothing has to hold a transaction around the call.
CDbStatus QueueOrderStore::Renumber(std::string_view queue_id) const {
  std::vector<int32_t> ids;
  {
    // The inner block ends the recordset's life before the updates start, so no open result on
    // client_pool is being walked while its sort key changes.
    CADORecordset rs(db_);
    if (!rs.Open("select c_id from client_pool where c_queue_id=? order by c_float, c_time_enter, "
                 "c_id",
                 {std::string(queue_id)})) {
      return Failed(rs);
    }
    for (int32_t id = 0; !rs.IsEOF(); rs.MoveNext()) {
      if (rs.GetFieldValue("c_id", id)) ids.push_back(id);
    }
  }
  double key = 1000.0;
  for (const int32_t id : ids) {
    if (CDbStatus s = db_->Execute("update client_pool set c_float=? where c_id=?", {key, id});
        !s) {
      return s;
    }
    key += 1.0;
  }
  return {};
}

// The comparison is strict: with keys 1000, 1001 and 1002, a key of 1001 gives 1. Clients with a
// null key are not counted.
int QueueOrderStore::CountBelow(std::string_view queue_id, double key) const {
  return CountOf(db_, "select count(*) as n from client_pool where c_queue_id=? and c_float < ?",
                 {std::string(queue_id), key});
}

int QueueOrderStore::CountIn(std::string_view queue_id) const {
  return CountOf(db_, "select count(*) as n from client_pool where c_queue_id=?",
                 {std::string(queue_id)});
}

// A null and an empty c_cur_staffer both mean that nobody serves the client, the same condition as
// in the waiting line statements.
int QueueOrderStore::CountWaitingIn(std::string_view queue_id) const {
  return CountOf(db_,
                 "select count(*) as n from client_pool where c_queue_id=? and (c_cur_staffer is "
                 "null or c_cur_staffer='')",
                 {std::string(queue_id)});
}

// The counts below read client_pool_counts, the rows per queue the schema's triggers keep, so
// that none of them reads the day's finished visits.

int QueueOrderStore::CountUnfinished() const {
  // Below or above "@Done" together cover every other queue id. The coalesce turns the null that
  // sum gives over no rows into 0.
  const std::string done(CQClient::kDoneQueue);
  return CountOf(db_,
                 "select coalesce(sum(n), 0) as n from client_pool_counts where c_queue_id<? or "
                 "c_queue_id>?",
                 {done, done});
}

// Rows with a null queue id are counted in client_pool itself and added to the per-queue sum: 40
// in queues and 2 without one give 42. Without the coalesce an empty client_pool_counts would make
// the whole sum null.
int QueueOrderStore::CountAll() const {
  return CountOf(db_,
                 "select (select coalesce(sum(n), 0) from client_pool_counts) + (select count(*) "
                 "from client_pool where c_queue_id is null) as n",
                 {});
}

int QueueOrderStore::CountDone() const {
  return CountOf(db_, "select coalesce(sum(n), 0) as n from client_pool_counts where c_queue_id=?",
                 {std::string(CQClient::kDoneQueue)});
}

int QueueOrderStore::CountDoneBelow(double key) const {
  // "@Done"'s count less the few at or after the key (a finished visit goes to its end) and the
  // unkeyed ones, each of them a short range of the queue index.
  const std::string done(CQClient::kDoneQueue);
  // With 50 rows in "@Done", 3 of them at or after the key and 2 without a key, the result is 50 -
  // 3 - 2 = 45. The unkeyed rows need their own subtraction because a null fails the >= test. The
  // parameters follow the question marks from left to right, so the key is third.
  return CountOf(db_,
                 "select (select coalesce(sum(n), 0) from client_pool_counts where c_queue_id=?) "
                 "- (select count(*) from client_pool where c_queue_id=? and c_float >= ?) - "
                 "(select count(*) from client_pool where c_queue_id=? and c_float is null) as n",
                 {done, done, key, done});
}

// The having clause drops queues whose counts add up to 0, so a queue missing from the map has no
// clients.
CDbStatus QueueOrderStore::CountPerWorkingQueue(
    std::map<std::string, int, std::less<>>& counts) const {
  counts.clear();
  CADORecordset rs(db_);
  if (!rs.Open("select c_queue_id as q, sum(n) as n from client_pool_counts where c_queue_id<? "
               "or c_queue_id>? group by c_queue_id having sum(n) > 0",
               {std::string(CQClient::kDoneQueue), std::string(CQClient::kDoneQueue)})) {
    return Failed(rs);
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string queue;
    int32_t n = 0;
    if (!rs.GetFieldValue("q", queue) || !rs.GetFieldValue("n", n)) {
      // An unreadable row is an error here instead of being skipped, because a missing queue would
      // look like an empty one. The entries read before it stay in the map, so the map is complete
      // only with an ok status.
      return CDbStatus(CADOException(-1, "client_pool: a count per queue could not be read"));
    }
    counts[queue] = n;
  }
  return {};
}

// A visit begun exactly at `since` is counted.
int QueueOrderStore::CountEnteredSince(std::time_t since) const {
  return CountOf(db_, "select count(*) as n from client_pool where c_time_enter>=?",
                 {CDbTime(since)});
}

int QueueOrderStore::CountWaitingAnywhere() const {
  return CountOf(db_,
                 "select count(*) as n from client_pool where c_queue_id<>'@Done' and "
                 "(c_cur_staffer is null or c_cur_staffer='')",
                 {});
}

int QueueOrderStore::CountFinished() const {
  return CountOf(db_, "select count(*) as n from client_pool where c_queue_id='@Done'", {});
}

// The visitor receives a null client for an unreadable row, and that row still takes a position.
// *statement is written only when the query fails.
CDbStatus QueueOrderStore::VisitWaiting(std::string_view queue_id, bool head_only,
                                        const ClientVisitor& visit, int* rows,
                                        std::string* statement) const {
  *rows = 0;
  // The limit of 4 inside kWaitingHead and kWaitingHeadRows must be changed together, as nothing
  // in the code ties them.
  const std::string_view text = head_only ? kWaitingHead : kWaitingLine;
  CADORecordset rs(db_);
  if (CDbStatus s = OpenOnQueue(rs, text, queue_id, statement); !s) return s;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // The row is counted before the visitor hears it, so the row that stops the walk is included:
    // a visitor returning false on the third row has heard positions 0, 1 and 2, and *rows is 3.
    const int position = (*rows)++;
    if (!visit(CQClient::CreateFromDb(rs, position, log_), position)) break;
  }
  return {};
}

CDbStatus QueueOrderStore::LoadWaitingList(std::string_view queue_id,
                                           std::vector<std::unique_ptr<CQClient>>& clients,
                                           std::string* statement) const {
  clients.clear();
  constexpr std::string_view text =
      "select top 1000 * from client_pool where c_queue_id=? and (c_cur_staffer is null or "
      "c_cur_staffer='') order by c_float";
  CADORecordset rs(db_);
  if (CDbStatus s = OpenOnQueue(rs, text, queue_id, statement); !s) return s;
  // The position advances for unreadable rows too, so a client keeps its place in the result: if
  // the second of three rows cannot be read, the list holds two clients with positions 0 and 2.
  // The index in the vector is therefore not the position.
  for (int pos = 0; !rs.IsEOF(); rs.MoveNext(), ++pos) {
    if (auto c = CQClient::CreateFromDb(rs, pos, log_)) clients.push_back(std::move(c));
  }
  return {};
}

// Where LoadWaitingList skips an unreadable row, this stops at it, so the clients are an unbroken
// run from the head and index equals position. *complete speaks only of unreadable rows: it
// remains true when the query fails and when the queue has more than 1000 clients, so check the
// status first.
CDbStatus QueueOrderStore::LoadQueueList(std::string_view queue_id,
                                         std::vector<std::unique_ptr<CQClient>>& clients,
                                         bool* complete, std::string* statement) const {
  clients.clear();
  *complete = true;
  constexpr std::string_view text =
      "select top 1000 * from client_pool where c_queue_id=? order by c_float";
  CADORecordset rs(db_);
  if (CDbStatus s = OpenOnQueue(rs, text, queue_id, statement); !s) return s;
  for (int pos = 0; !rs.IsEOF(); rs.MoveNext(), ++pos) {
    std::unique_ptr<CQClient> c = CQClient::CreateFromDb(rs, pos, log_);
    if (c == nullptr) {
      *complete = false;
      break;
    }
    clients.push_back(std::move(c));
  }
  return {};
}

CDbStatus QueueOrderStore::VisitStates(std::string_view queue_id, const StateVisitor& visit) const {
  CADORecordset rs(db_);
  if (!rs.Open("select c_state,c_cur_staffer from client_pool where c_queue_id=? order by c_float ",
               {std::string(queue_id)})) {
    return Failed(rs);
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // Both values are declared inside the loop so that a column that cannot be read reaches the
    // visitor as 0 or empty, not as the previous client's value.
    int32_t state = 0;
    std::string staffer;
    rs.GetFieldValue("c_state", state);
    rs.GetFieldValue("c_cur_staffer", staffer);
    if (!visit(state, staffer)) break;
  }
  return {};
}

// An unreadable number is passed on as an empty string, so the visitor still hears one call per
// row up to the one it stops at.
CDbStatus QueueOrderStore::VisitNumbers(std::string_view queue_id,
                                        const NumberVisitor& visit) const {
  CADORecordset rs(db_);
  if (!rs.Open("select c_number from client_pool where c_queue_id=? order by c_float",
               {std::string(queue_id)})) {
    return Failed(rs);
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string number;
    rs.GetFieldValue("c_number", number);
    if (!visit(number)) break;
  }
  return {};
}

CDbStatus QueueOrderStore::LoadServiceTimes(std::string_view queue_id,
                                            std::vector<int32_t>& seconds) const {
  seconds.clear();
  CADORecordset rs(db_);
  if (!rs.Open("select c_time_doing from client_pool where c_queue_id=? order by c_float",
               {std::string(queue_id)})) {
    return Failed(rs);
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // Each row adds an entry, 0 when its time cannot be read, so that the index in the vector
    // stays the client's place in the queue.
    int32_t doing = 0;
    rs.GetFieldValue("c_time_doing", doing);
    seconds.push_back(doing);
  }
  return {};
}

}  // namespace qms::stores
