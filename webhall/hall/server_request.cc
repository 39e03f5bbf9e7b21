/*
 * Brings the link's events and the timer onto one strand, so that the owner's callbacks never
 * overlap. Create wires the link, Start arms the deadline and connects, and the command goes out
 * when the link reports that it is up. Stop sets stopped_, which each handler tests just before it
 * acts.
 */
#include "webhall/hall/server_request.h"

#include <boost/asio/post.hpp>

namespace webhall {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::shared_ptr<ServerRequest> ServerRequest::Create(asio::io_context& io, const ServerPorts& ports,
                                                     std::string command, Events events) {
  auto request = std::make_shared<ServerRequest>(io, std::move(command), std::move(events));
  // The link's events come from its own strand; each is handled on the request's.
  std::weak_ptr<ServerRequest> weak = request;
  // The request owns the link and the link owns these callbacks; a shared pointer here would keep
  // all of them alive for good.
  auto later = [weak](auto fn) {
    if (auto self = weak.lock()) self->Post(std::move(fn));
  };
  request->link_ = qms::proto::ServerLink::Create(
      io,
      {.name = "外部程序端口",
       .host = ports.host,
       .port = ports.outside,
       .retry = 0ms,
       .connect_timeout = 3000ms,
       .log = nullptr},
      {.connected =
           [later] { later([](ServerRequest& self) { self.link_->Send(self.command_); }); },
       .message =
           [later](std::string text) {
             later([text = std::move(text)](ServerRequest& self) { self.events_.message(text); });
           },
       .ended =
           [later](qms::proto::LinkEnd why) {
             later([why](ServerRequest& self) { self.events_.ended(why); });
           }});
  return request;
}

ServerRequest::ServerRequest(asio::io_context& io, std::string command, Events events)
    : strand_(asio::make_strand(io)),
      deadline_(strand_),
      command_(std::move(command)),
      events_(std::move(events)) {}

template <class Fn>
void ServerRequest::Post(Fn fn) {
  asio::post(strand_, [self = shared_from_this(), fn = std::move(fn)] {
    // Tested when the handler runs, not when it is posted, so events still queued at Stop are
    // dropped.
    if (!self->stopped_) fn(*self);
  });
}

void ServerRequest::Start(std::chrono::milliseconds deadline) {
  // Posted before the link starts, so the deadline covers connecting too.
  Post([deadline](ServerRequest& self) {
    self.deadline_.expires_after(deadline);
    self.deadline_.async_wait(
        [self = self.shared_from_this()](const boost::system::error_code& ec) {
          if (!ec && !self->stopped_) self->events_.deadline();
        });
  });
  link_->Start();
}

void ServerRequest::Stop() {
  if (stopped_.exchange(true)) return;
  link_->Stop();
  // Stop may be called from inside an event; clearing events_ directly would destroy the function
  // that is still running.
  asio::post(strand_, [self = shared_from_this()] {
    self->deadline_.cancel();
    self->events_ = {};
  });
}

}  // namespace webhall
