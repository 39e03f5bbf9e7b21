/*
 * Runs one io_context on its own thread, kept going by a work guard until Stop.
 */
#include "common/proto/io_thread.h"

namespace qms::proto {

IoThread::IoThread() : work_(boost::asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

IoThread::~IoThread() {
  Stop();
}

void IoThread::Stop() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace qms::proto
