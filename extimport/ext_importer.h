// CExtImporter: the queue side of the import service. Opens the queue system's database (the
// file of "/DBFile", or, when none is set, the server's own connection of "Lib\db.ini"), purges
// the intake rows of earlier days, and turns each outside row into one intake row unless a row
// with the same card and queue is already there.
//
// Belongs to one thread (the window's thread; headless, the polling thread's handler).
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "common/db/ado_database.h"
#include "extimport/ext_row.h"

class CWlLog;

namespace qms::extimport {

class CExtImporter {
 public:
  explicit CExtImporter(CWlLog* log) : log_(log) {}

  // The connection for a "/DBFile" value (empty: none set).
  static std::string ConnectionFor(const std::string& db_file, std::string* file_path);

  // Opens the queue database as at start-up; logs the outcome. *missing_file is the file that
  // does not exist (empty when it does, or when the server's connection is used).
  bool Open(const std::string& db_file, std::string* missing_file);
  bool IsOpen() const { return db_.IsOpen(); }
  // Deletes the intake rows entered before today.
  bool PurgeEarlierDays(std::time_t now);

  // What became of a row.
  enum class RowFate { kSkippedNoQueue, kDuplicate, kAdded, kFailed };
  RowFate Import(const ExtRow& row, int lock_seconds, std::time_t now);

  // Called with every added row (the window's list).
  std::function<void(const ExtRow&)> on_added;

 private:
  CWlLog* log_;
  CADODatabase db_;
  std::string db_file_;
  std::string connection_;
};

}  // namespace qms::extimport
