/*
 * Posts each request's work to a single pool thread, which opens the connection when first needed
 * and sends the reply itself.
 */
#include "webhall/pages/db_worker.h"

#include <boost/asio/post.hpp>

#include "common/db/ado_database.h"

namespace webhall {

DbWorker::DbWorker(std::string connection) : connection_(std::move(connection)) {}

DbWorker::~DbWorker() {
  Join();
}

void DbWorker::Answer(RouteCall& c, Work work) {
  // The job copies the reply function and the version instead of referring to `c`, because it can
  // run after Answer has returned.
  boost::asio::post(pool_,
                    [this, work = std::move(work), reply = c.reply, version = c.req.version()] {
                      Request req;
                      req.version(version);
                      reply(work(Db(), req));
                    });
}

void DbWorker::Drop() {
  db_.reset();
}

void DbWorker::Join() {
  pool_.join();
}

CADODatabase* DbWorker::Db() {
  if (!db_ && !connection_.empty()) {
    db_ = std::make_unique<CADODatabase>();
    if (!db_->Open(connection_)) db_.reset();
  }
  return db_.get();
}

}  // namespace webhall
