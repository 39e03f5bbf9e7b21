// DbWorker: one worker thread with a connection of its own to the queue database, for the
// requests that block on it (the statistics and the ticket pages, the administration's changes,
// the dashboard's password checks), each kind on its own worker so that none waits behind
// another. The connection is opened on first use and again after a failure dropped it; one
// thread uses it, so the connection needs no lock.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <functional>
#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/thread_pool.hpp>

#include "webhall/http/route_table.h"

class CADODatabase;

namespace webhall {

class DbWorker {
 public:
  // `connection` empty: no database (every work gets null).
  explicit DbWorker(std::string connection);
  ~DbWorker();
  DbWorker(const DbWorker&) = delete;
  DbWorker& operator=(const DbWorker&) = delete;

  // A request's answer worked out on the worker: `work` gets the connection (null when there is
  // none or it cannot be opened) and a request of the call's HTTP version to build the reply from.
  using Work = std::function<Response(CADODatabase* db, const Request& req)>;
  void Answer(RouteCall& c, Work work);
  // After a failure: the next work opens the connection again. On the worker only.
  void Drop();
  bool has_database() const { return !connection_.empty(); }
  // Waits for the work posted so far; no work runs after it.
  void Join();

 private:
  CADODatabase* Db();

  const std::string connection_;
  std::unique_ptr<CADODatabase> db_;  // the worker's only
  boost::asio::thread_pool pool_{1};
};

}  // namespace webhall
