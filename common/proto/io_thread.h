// IoThread: an io_context run by one thread of its own, for the programs whose own threads block
// (a Qt window, a command-line loop, a load program): their ServerLinks run there and hand their
// events to that thread. The context runs until Stop, even while it has nothing to do.
//
// Threads: construct and Stop (or destroy) from the owning thread, never from the I/O thread.
// Destroy the links that use the context before the IoThread.
#pragma once

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace qms::proto {

class IoThread {
 public:
  IoThread();
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  boost::asio::io_context& context() { return io_; }
  // Ends the loop (handlers not yet run are dropped with the context) and joins the thread; no
  // event of a link runs after it has returned.
  void Stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace qms::proto
