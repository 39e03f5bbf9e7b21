// CExtDbPoller: the polling thread of the import service. At every interval it runs the
// administrator's query (placeholders replaced) on the outside database and hands each row, in
// order and one at a time, to the row handler, waiting until the handler returns; after each row
// it rewrites the position file. Any error closes the outside connection; the next interval
// connects again.
//
// Thread-safety: SetSettings/settings may be called from any thread (the settings are copied
// under a lock at the start of each poll); Start/Stop from one controlling thread. The outside
// connection and the position belong to the polling thread while it runs; PollOnce is for a
// caller when no thread runs.
#pragma once

#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/base/outcome.h"
#include "common/db/backend.h"
#include "extimport/ext_row.h"
#include "extimport/ext_settings.h"

class CWlLog;

namespace qms::extimport {

class CExtDbPoller {
 public:
  using RowHandler = std::function<void(const ExtRow& row, int lock_seconds)>;
  // What each poll came to, for the window: false with the reason when the outside database
  // cannot be reached or the query fails, true with the number of rows it returned.
  using StatusHandler = std::function<void(bool ok, const std::string& text)>;

  CExtDbPoller(CWlLog* log, RowHandler handler);
  ~CExtDbPoller();
  CExtDbPoller(const CExtDbPoller&) = delete;
  CExtDbPoller& operator=(const CExtDbPoller&) = delete;

  // Called on the polling thread (or PollOnce's caller); set before Start.
  void SetStatusHandler(StatusHandler handler) { status_ = std::move(handler); }
  void SetSettings(const OutsideSettings& s);
  OutsideSettings settings() const;

  // Starts the thread unless the connection string or the query is empty; false then.
  bool Start();
  void Stop();
  bool running() const { return thread_.joinable(); }

  // Reads the position file as a new run does: the pre-time always, the last index only when
  // the file was written today (a restart within the day goes on where it stopped).
  void LoadPosition(std::time_t now);
  // One poll: connects when not connected (and returns), else queries and hands over the rows.
  // The last index after the poll.
  int PollOnce();
  bool connected() const { return outside_ != nullptr; }
  // Opens and closes a connection with the current settings (from any thread); fails with the
  // reason when it cannot be opened.
  qms::Outcome TestConnection() const;
  int last_index() const { return last_index_; }
  std::time_t pre_time() const { return pre_time_; }

 private:
  qms::Outcome Connect(const std::string& connection);
  void Run();
  void Status(bool ok, const std::string& text);

  CWlLog* log_;
  RowHandler handler_;
  StatusHandler status_;
  mutable std::mutex settings_mutex_;
  OutsideSettings settings_;

  std::unique_ptr<qms::db::Backend> outside_;
  int last_index_ = 0;
  std::time_t pre_time_ = 0;
  ExtRow row_;
  bool connect_failure_logged_ = false;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qms::extimport
