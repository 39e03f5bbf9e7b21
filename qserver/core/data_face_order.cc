// CDataFace: loading clients and the order of a queue (the key c_float, ascending; a new place
// takes the mean of its neighbours' keys, so existing clients are never renumbered).
#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/db/sql_text.h"
#include "qserver/core/data_face.h"

namespace {

// Key of the first client in an empty queue. It leaves room on both sides: the front halves the
// first key and the end adds 1 to the last.
constexpr double kEmptyQueueKey = 1000.0;
// GetFloat starts from this value and returns it when its query cannot be opened.
constexpr double kNoAnswerKey = 9999.0;

}  // namespace

// Index -1 means the end of the queue, 0 the front, and n the place before the client now at
// zero-based position n. With keys 1000, 1001 and 1002 that gives 1003 for -1, 500 for 0 and
// 1000.5 for 1. An empty queue id or an index below -1 is logged and gives 0.
float CDataFace::GetFloat(std::string_view queue_id, int index) {
  if (queue_id.empty() || index < -1) {
    LogTo(log_, "CDataFace::GetFloat 函数队列ID为空或者 index值错误", 1);
    return 0.0f;
  }
  const std::string queue(queue_id);
  double result = kNoAnswerKey;
  CADORecordset rs(&db_);
  double key = 0.0;
  if (index == -1) {
    if (rs.Open("select top 1 c_float from client_pool where c_queue_id=? order by c_float desc",
                {queue})) {
      // The comma operator reads the stored key before 1 is added to it, so the order inside the
      // brackets matters.
      result = rs.IsEOF() ? kEmptyQueueKey : (rs.GetFieldValue("c_float", key), key + 1.0);
    }
  } else if (index == 0) {
    if (rs.Open("select top 1 c_float from client_pool where c_queue_id=? order by c_float",
                {queue})) {
      // Half of the smallest key sorts before it as long as that key is positive.
      result = rs.IsEOF() ? kEmptyQueueKey : (rs.GetFieldValue("c_float", key), key * 0.5);
    }
  } else {
    // The new place lies between rows index-1 and index, so index+1 rows are enough. The limit is
    // an integer written into the text, while the queue id stays a bound parameter.
    const std::string statement = "select top " + std::to_string(index + 1) +
                                  " c_float from client_pool where c_queue_id=? order by c_float";
    if (rs.Open(statement, {queue})) {
      std::vector<double> keys;
      for (; !rs.IsEOF(); rs.MoveNext()) {
        rs.GetFieldValue("c_float", key);
        keys.push_back(key);
      }
      if (keys.empty()) {
        result = kEmptyQueueKey;
      } else if (static_cast<int>(keys.size()) == index + 1) {
        // Index is at least 1 here and the size was just checked, so both neighbours exist.
        result = (keys[index - 1] + keys[index]) * 0.5;
      } else {
        // Fewer rows than asked for means the place lies past the end, so the client is appended:
        // index 7 with last key 1002 gives 1003.
        result = keys.back() + 1.0;
      }
    }
  }
  return static_cast<float>(result);
}

namespace {

// Gives the value of the column named n, so each statement must use that alias. Any failure gives
// -1, which callers must test before they calculate with the result.
int CountOf(CADODatabase& db, std::string_view statement, const std::vector<CDbValue>& params) {
  CADORecordset rs(&db);
  int32_t n = 0;
  if (!rs.Open(statement, params) || rs.IsEOF() || !rs.GetFieldValue("n", n)) return -1;
  return n;
}

}  // namespace

// The zero-based position is the number of clients in the same queue with a smaller key, so equal
// keys share a position. An unknown client or a failed count gives -1.
int CDataFace::GetClientIndex(int client_id) {
  CADORecordset rs(&db_);
  std::string queue;
  double key = 0.0;
  if (!rs.Open("select c_queue_id, c_float from client_pool where c_id=?", {client_id}) ||
      rs.IsEOF() || !rs.GetFieldValue("c_queue_id", queue) || !rs.GetFieldValue("c_float", key)) {
    LogTo(log_, "CDataFace::GetClientIndex 函数发生异常", 1);
    return -1;
  }
  int index;
  if (queue != CQClient::kDoneQueue) {
    index = CountOf(db_, "select count(*) as n from client_pool where c_queue_id=? and c_float < ?",
                    {queue, key});
  } else {
    // A finished visit goes to the end of "@Done", which holds the whole day: count the few
    // behind it and take them from the queue's count.
    const int all = CountInQueue(queue);
    // ">=" includes the client itself. For keys 1000, 1001.5 and 1002, the client at 1001.5 has 2
    // here, so its index is 3 - 2 = 1.
    const int behind =
        CountOf(db_, "select count(*) as n from client_pool where c_queue_id=? and c_float >= ?",
                {queue, key});
    // A null key matches neither "<" nor ">=", so these rows are taken off separately to agree
    // with the plain count in the other branch.
    const int unkeyed =
        CountOf(db_, "select count(*) as n from client_pool where c_queue_id=? and c_float is null",
                {queue});
    index = all < 0 || behind < 0 || unkeyed < 0 ? -1 : all - behind - unkeyed;
  }
  if (index < 0) LogTo(log_, "CDataFace::GetClientIndex 函数发生异常", 1);
  return index;
}

// Finished visits pile up in "@Done" all day, so no count reads them: c_queue_id<>'@Done' is
// written as the two ranges of the queue index on either side of "@Done", and the count of
// "@Done" itself is the table's row count (which the engine keeps cheaply) less the others.
int CDataFace::CountUnfinished() {
  // An empty queue id sorts below "@Done" and is counted here, while a null one falls in neither
  // range.
  return CountOf(db_, "select count(*) as n from client_pool where c_queue_id<? or c_queue_id>?",
                 {std::string(CQClient::kDoneQueue), std::string(CQClient::kDoneQueue)});
}

int CDataFace::CountInQueue(std::string_view queue_id) {
  if (queue_id != CQClient::kDoneQueue) {
    return CountOf(db_, "select count(*) as n from client_pool where c_queue_id=?",
                   {std::string(queue_id)});
  }
  return CountDone(CountUnfinished());
}

// The unfinished count is passed in so that CountEveryQueue can reuse the sum it already has. With
// 8 rows, 4 unfinished and 1 without a queue, 3 are done.
int CDataFace::CountDone(int unfinished) {
  const int all = CountOf(db_, "select count(*) as n from client_pool", {});
  const int nowhere =
      CountOf(db_, "select count(*) as n from client_pool where c_queue_id is null", {});
  if (all < 0 || unfinished < 0 || nowhere < 0) return -1;
  return all - unfinished - nowhere;
}

// Queues without clients get no entry, but "@Done" is entered even at 0. After a false return the
// map may be partly filled.
bool CDataFace::CountEveryQueue(std::map<std::string, int, std::less<>>& counts) {
  counts.clear();
  CADORecordset rs(&db_);
  // Two ranges, not one "or": grouped over an "or", SQLite walks the whole index, "@Done" too.
  if (!rs.Open("select c_queue_id as q, count(*) as n from client_pool where c_queue_id<? group "
               "by c_queue_id union all select c_queue_id as q, count(*) as n from client_pool "
               "where c_queue_id>? group by c_queue_id",
               {std::string(CQClient::kDoneQueue), std::string(CQClient::kDoneQueue)})) {
    return false;
  }
  int unfinished = 0;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string queue;
    int32_t n = 0;
    if (!rs.GetFieldValue("q", queue) || !rs.GetFieldValue("n", n)) return false;
    counts[queue] = n;
    unfinished += n;
  }
  const int done = CountDone(unfinished);
  if (done < 0) return false;
  counts[std::string(CQClient::kDoneQueue)] = done;
  return true;
}

// A failed query and a missing row both give null. Position is -1 because a single row does not
// tell the client's place in its queue.
std::unique_ptr<CQClient> CDataFace::LoadFirstClient(std::string_view statement,
                                                     const CDbValue& value) {
  CADORecordset rs(&db_);
  if (!rs.Open(statement, {value}) || rs.IsEOF()) return nullptr;
  return CQClient::CreateFromDb(rs, -1, log_);
}

std::unique_ptr<CQClient> CDataFace::LoadClient(int client_id) {
  return LoadFirstClient("select * from client_pool where c_id=?", client_id);
}

std::unique_ptr<CQClient> CDataFace::LoadClientByCard(std::string_view card) {
  return LoadFirstClient("select * from client_pool where c_card=?", std::string(card));
}

std::unique_ptr<CQClient> CDataFace::LoadClientByHardNo(std::string_view hard_no) {
  return LoadFirstClient("select * from client_pool where c_hard_no=?", std::string(hard_no));
}

// Waiting means that no staffer is serving the client; locked clients are not filtered out. The
// result holds at most 1000 clients and is empty after a failure.
bool CDataFace::GetWaitingClients(std::string_view queue_id,
                                  std::vector<std::unique_ptr<CQClient>>& clients) {
  clients.clear();
  const std::string_view statement =
      "select top 1000 * from client_pool where c_queue_id=? and (c_cur_staffer is null or "
      "c_cur_staffer='') order by c_float";
  const std::string queue(queue_id);
  CADORecordset rs(&db_);
  if (!rs.Open(statement, {queue})) {
    LogTo(log_,
          "CDataFace::p_get_client_list 打开数据表失败,sql:" + RenderStatement(statement, {queue}),
          1);
    return false;
  }
  // The position counts rows of this result, so it can be lower than GetClientIndex, which counts
  // served clients too. A row that cannot be built still uses up its number.
  for (int pos = 0; !rs.IsEOF(); rs.MoveNext(), ++pos) {
    if (auto c = CQClient::CreateFromDb(rs, pos, log_)) clients.push_back(std::move(c));
  }
  return true;
}
