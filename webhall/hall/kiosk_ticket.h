// KioskTicket: one ticket a kiosk asks for. It connects to the server's port for outside
// programs, sends Add_client, and answers once it knows its client: the server's reply is the
// ticket it prints (with the number), the console's client_add gives the client, and the queue's
// list after it the people ahead. Several kiosks may ask at once; each keeps the client whose
// number its printed ticket shows. No thread waits: its ServerRequest runs on the gateway's
// io_context, the hub shows the ticket every message, and the request's deadline ends it.
//
// Threads: Take from any thread; the hub calls OnHall under its lock; `done` runs once on the
// io_context.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "common/base/thread_annotations.h"
#include "common/proto/data_items.h"
#include "webhall/hall/hall_link.h"
#include "webhall/hall/hall_state.h"
#include "webhall/hall/server_request.h"

class CWlLog;

namespace webhall {

class HallHub;

class KioskTicket : public std::enable_shared_from_this<KioskTicket> {
 public:
  // The reply's JSON: {"ok":true,"number":..,"queue":..,"queue_name":..,"time":..,"ahead":..,
  // "printed":..} or {"ok":false,"msg":..}.
  using DoneFn = std::function<void(std::string json)>;

  static void Take(boost::asio::io_context& io, HallHub& hub, const ServerPorts& ports, CWlLog* log,
                   const std::string& queue_id, DoneFn done);

  // Under the hub's lock, for every message (`added`: the client a client_add brought) and at the
  // deadline. True when the ticket is finished and no longer needs to be shown anything.
  bool OnHall(const qms::proto::ClientItem* added, const HallState& state, bool at_deadline);

  KioskTicket(boost::asio::io_context& io, HallHub& hub, CWlLog* log, std::string queue_id,
              std::string queue_name, DoneFn done);

 private:
  void Start(const ServerPorts& ports);
  void Refused(const std::string& cmd_failed);
  void Finish(std::string json) QMS_REQUIRES(mutex_);
  const qms::proto::ClientItem* Mine() const QMS_REQUIRES(mutex_);

  boost::asio::io_context& io_;
  HallHub& hub_;
  CWlLog* const log_;
  const std::string queue_id_, queue_name_;

  qms::Mutex mutex_;
  DoneFn done_ QMS_GUARDED_BY(mutex_);
  std::shared_ptr<ServerRequest> request_ QMS_GUARDED_BY(mutex_);
  std::vector<qms::proto::ClientItem> adds_ QMS_GUARDED_BY(mutex_);  // to its queue, meanwhile
  std::string printed_ QMS_GUARDED_BY(mutex_);
  bool reply_over_ QMS_GUARDED_BY(mutex_) = false;  // the printed ticket came, or never will
  bool finished_ QMS_GUARDED_BY(mutex_) = false;
};

// {"ok":false,"msg":...}
std::string TicketRefusal(const std::string& msg);

}  // namespace webhall
