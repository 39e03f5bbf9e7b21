// TicketRating: one visitor's rating sent to the queue server, which stores it (once per
// visit) and answers with a result word. One ServerRequest per rating, closed with the answer;
// "error" when the server cannot be reached or does not answer in time, so that a rating never
// looks stored when it is not.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "webhall/hall/hall_link.h"
#include "webhall/hall/server_request.h"

namespace webhall {

class TicketRating {
 public:
  // `done` gets the server's result (ok, unknown, not_finished, already_rated, bad_value, error)
  // once, on the network thread.
  using DoneFn = std::function<void(const std::string& result)>;
  static void Send(boost::asio::io_context& io, const ServerPorts& ports, const std::string& token,
                   int score, const std::string& remark, DoneFn done);

  TicketRating(std::string token, DoneFn done);

 private:
  void Finish(const std::string& result);  // on the request's strand

  const std::string token_;
  DoneFn done_;  // empty once called
  std::shared_ptr<ServerRequest> request_;
};

// The result word as the page says it.
std::string RatingResultText(const std::string& result);

}  // namespace webhall
