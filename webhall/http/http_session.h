// HttpSession: one HTTP connection of the hall: requests read one after another, each checked
// (its Host one of the gateway's names; a POST or an upgrade from the hall's own pages) and
// answered through the route table; a WebSocket upgrade hands the socket to the table's upgrade
// route of its path (403 when none takes it). A
// request the parser cannot take gets its 4xx reply (400, 413, 414, 431) and the connection
// closes; HEAD gets a GET's head without the body. Network thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "webhall/http/http_reply.h"
#include "webhall/http/route_table.h"
#include "webhall/http/site_check.h"

namespace webhall {

class Listener;

// What every connection of the listener answers with.
struct HttpSite {
  const SiteCheck& check;
  const RouteTable& routes;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(HttpSite site, Listener& listener, boost::asio::ip::tcp::socket socket,
              std::unique_ptr<ConnectionSlot> slot);

  void Read();
  // Closes the connection at once (descriptors have run out).
  void CloseNow();

 private:
  void OnRequest();
  void OnReadError(boost::beast::error_code ec);
  void Upgrade(const std::string& path, const std::string& query);
  void Refuse(Status status, const std::string& why);
  void Write(Response res);

  const HttpSite site_;
  Listener& listener_;
  std::unique_ptr<ConnectionSlot> slot_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Request req_;
  uint64_t idle_key_ = 0;
  bool close_after_ = false;  // the reply ends the connection (its request could not be read)
};

}  // namespace webhall
