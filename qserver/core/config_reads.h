// CConfigReads: the reads of the configuration rows (queues, counters, staff) for the queue
// operations, with the command's copies: inside a command (between BeginCommand and EndCommand)
// the first read of a row goes to the database and the later ones take a copy of what it gave, so
// a command sees each row as it was at its first read; the copies are forgotten when the command
// ends, so a change made by a setup tool is seen by the next command. Outside a command every read
// goes to the database. The command's own writes to those tables drop (or, for a queue's next
// number, update) the copies they change. It also gives the numbering its view of those copies.
//
// Part of the queue core: used on the core's one thread (see data_face.h), like the store it reads
// through.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/staffer.h"
#include "common/stores/config_store.h"
#include "qserver/core/numbering.h"

class CADODatabase;
class CWlLog;

class CConfigReads final : public CNumbering::QueueCopies {
 public:
  CConfigReads(CADODatabase* db, CWlLog* log) : log_(log), config_(db, log) {}

  // A command starts: rows read from now on are kept until EndCommand.
  void BeginCommand() { in_command_ = true; }
  // The command ended (committed or not): the rows it read are forgotten.
  void EndCommand();

  // One row with the statement's outcome, from the command's copies when it has read it.
  qms::stores::Loaded<CCategory> LoadQueue(std::string_view queue_id);
  qms::stores::Loaded<CCounter> LoadCounter(std::string_view counter_id);
  qms::stores::Loaded<CStaffer> LoadStaffer(std::string_view staffer_id);

  // One record (the caller owns it); null and a log line when it is missing or unreadable.
  std::unique_ptr<CCategory> GetCategory(std::string_view queue_id);
  std::unique_ptr<CStaffer> GetStaffer(std::string_view staffer_id);
  std::unique_ptr<CCounter> GetCounter(std::string_view counter_id);
  // The counter and the staff member logged in at it (either may be missing).
  void GetWndMsg(std::string_view counter_id, std::unique_ptr<CStaffer>& staffer,
                 std::unique_ptr<CCounter>& counter);
  // The ids of every queue; false (and a log line) when they could not be read.
  bool GetAllCategoryId(std::vector<std::string>& ids);
  // Every queue whose attached-queue text mentions the id anywhere (a plain "contains"); their
  // number, 0 when they could not be read.
  int GetAttachingCategories(std::string_view queue_id,
                             std::vector<std::unique_ptr<CCategory>>& queues);

  // The name the command's copy of a queue shows: false when the command has not read that queue;
  // empty when it read that there is no such queue.
  bool CopiedQueueName(std::string_view queue_id, std::string& name) const;

  // The command wrote the counters' members, or the queues' numbers: their copies are dropped.
  void CountersChanged() { cache_.counters.clear(); }
  void QueuesChanged() { cache_.queues.clear(); }

  // CNumbering::QueueCopies: a queue's number counter from the command's copy, which follows the
  // advance.
  bool Counter(std::string_view queue_id, qms::stores::NumberCounter& counter) override;
  void Advanced(std::string_view queue_id, int32_t next, bool stored) override;

 private:
  // The rows a command has read, by id. Rows that could not be read are not kept.
  struct ConfigCache {
    std::map<std::string, qms::stores::Loaded<CCategory>, std::less<>> queues;
    std::map<std::string, qms::stores::Loaded<CCounter>, std::less<>> counters;
    std::map<std::string, qms::stores::Loaded<CStaffer>, std::less<>> staff;
    void Clear() {
      queues.clear();
      counters.clear();
      staff.clear();
    }
  };

  CWlLog* log_;
  qms::stores::ConfigStore config_;
  bool in_command_ = false;
  ConfigCache cache_;
};
