// ConfigStore: the hall's configuration rows — queues (category_msg), counters (counter_msg), staff
// (staffer_msg) and the ticket number counters of the queues and of the hall (z_global) — read and
// written with one statement per operation and one column list per table. The global settings
// load and save over one list of z_global's columns and g_param's names (CGlobalData::Columns
// and Params).
//
// Records are loaded per call and owned by the caller; nothing is cached, so a change made by a
// setup tool is seen by the next load. A store is a thin handle on a CADODatabase and holds no
// rows: it belongs to one thread at a time, and several stores may share one connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_status.h"
#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/global_data.h"
#include "common/records/staffer.h"

class CADODatabase;
class CWlLog;

namespace qms::stores {

// The outcome of loading one record: the record, or why there is none.
template <typename Record>
struct Loaded {
  std::unique_ptr<Record> record;  // null when missing, unreadable or the statement failed
  bool found = false;              // a row was there
  CDbStatus status;                // the statement's outcome
  std::string statement;           // as it ran, values in place, for the log
};

// A ticket number counter: the prefix, the first number, the exclusive bound (0: none) and the
// next number to issue.
struct NumberCounter {
  std::string prefix;
  int32_t first = 0;
  int32_t last = 0;
  int32_t next = 0;
};

// What the routing weighs of a queue.
struct QueueWeights {
  std::string area;          // queue_area
  int32_t priority = 0;      // queue_priority
  int32_t max_count = 0;     // queue_max_client
  int32_t min_count = 0;     // queue_min_client
  int32_t second_doing = 0;  // queue_second_doing
};

class ConfigStore {
 public:
  ConfigStore(CADODatabase* db, CWlLog* log) : db_(db), log_(log) {}

  Loaded<CCategory> LoadQueue(std::string_view queue_id) const;
  Loaded<CCounter> LoadCounter(std::string_view counter_id) const;
  Loaded<CStaffer> LoadStaffer(std::string_view staffer_id) const;
  // The ids of every queue.
  CDbStatus LoadQueueIds(std::vector<std::string>& ids) const;
  // Every queue whose attached-queue text mentions the id anywhere (a plain "contains").
  CDbStatus LoadQueuesAttaching(std::string_view queue_id,
                                std::vector<std::unique_ptr<CCategory>>& queues,
                                std::string* statement = nullptr) const;
  // Every counter, in table order. A row that cannot be read is left out; with `complete` the load
  // stops there instead, and *complete says whether it got to the end.
  CDbStatus LoadCounters(std::vector<std::unique_ptr<CCounter>>& counters,
                         bool* complete = nullptr) const;
  // Every queue and every staff member, in table order (`complete` as for the counters).
  CDbStatus LoadQueues(std::vector<std::unique_ptr<CCategory>>& queues,
                       bool* complete = nullptr) const;
  CDbStatus LoadStaffers(std::vector<std::unique_ptr<CStaffer>>& staffers) const;
  // The display name of a queue; empty when there is no such queue or the statement fails, and
  // then *found (when asked) is false.
  std::string QueueName(std::string_view queue_id, bool* found = nullptr) const;

  // The setup tools' writes. A save changes the first row with the record's id, or adds one when
  // there is none, and writes only the columns the tools edit: a queue's next number is written
  // for a new row only (the server advances it), its current counter never; a counter's LED
  // address, last and current staff member and a staff member's next queue, state and media
  // content keep what the row holds (or the table's defaults for a new row).
  CDbStatus SaveQueue(const CCategory& queue) const;
  CDbStatus SaveCounter(const CCounter& counter) const;
  CDbStatus SaveStaffer(const CStaffer& staffer) const;
  // Removes every row with the id.
  CDbStatus DeleteQueue(std::string_view queue_id) const;
  CDbStatus DeleteCounter(std::string_view counter_id) const;
  CDbStatus DeleteStaffer(std::string_view staffer_id) const;
  // How many visitors wait in or are served from the queue (its client_pool rows).
  CDbStatus CountQueueVisitors(std::string_view queue_id, int32_t& count) const;
  // Gives the queue rows of one id another id; nothing that refers to the old id changes.
  CDbStatus RenameQueue(std::string_view old_id, std::string_view new_id) const;

  // Writes the hall's settings: the columns of the first z_global row (added when there is none;
  // its next number is left alone), then the saved g_param rows afresh (rows of other names stay,
  // the keypads' device word among them), one row per value, in the order of
  // CGlobalData::Params: port_eye, port_play, port_viropr, port_3pary, port_print, port_hard,
  // count_alarm, hold_day, hard_show_1 to hard_show_4, pe_db_connect, pe_db_sql. Every step is
  // tried; `on_error` hears each one that fails (with its statement) and the first failure is the
  // outcome.
  using ErrorSink = std::function<void(const CDbStatus& status, std::string_view statement)>;
  // Reads the hall's settings into `data`. False only when the connection is not open; missing
  // rows keep the defaults (and are reported to the operator).
  bool LoadGlobalData(CGlobalData& data) const;
  CDbStatus SaveGlobalData(const CGlobalData& data, const ErrorSink& on_error) const;
  // Writes the keypads' device word (g_param "device_word") afresh; the server reads it at start.
  CDbStatus SaveDeviceWord(std::string_view word) const;

  // The staff member logged in at a counter (window_cur_work).
  CDbStatus SetCounterStaffer(std::string_view counter_id, std::string_view staffer_id) const;
  CDbStatus ClearCounterStaffer(std::string_view counter_id) const;
  // Every counter without a staff member, as at the start of the server.
  CDbStatus ClearEveryCounterStaffer() const;

  // The number counter of a queue, or of the hall for an empty id; `found` false when the queue
  // (or z_global's row) is missing.
  CDbStatus ReadNumberCounter(std::string_view queue_id, NumberCounter& counter, bool& found,
                              std::string* statement = nullptr) const;
  // Moves the counter of a queue (or of the hall for an empty id) on to `next`.
  CDbStatus SetNextNumber(std::string_view queue_id, int32_t next) const;
  // A fresh day: every queue numbers from its first number again, the hall from 1.
  CDbStatus RestartNumbers() const;

  // The routing's figures of a queue; *found false when there is no such queue.
  CDbStatus LoadQueueWeights(std::string_view queue_id, QueueWeights& weights, bool* found) const;
  // The counters a staff member is logged in at; -1 when the statement fails.
  int CountStaffedCounters() const;

 private:
  CADODatabase* db_;
  CWlLog* log_;
};

}  // namespace qms::stores
