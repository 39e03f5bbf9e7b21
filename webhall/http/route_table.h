// RouteTable: the gateway's HTTP routes, one table of path, method and handler that each page
// module fills with its own routes before the gateway starts, and the WebSocket upgrades by path.
// Dispatch answers an unknown path with 404, a known one asked with another method with 405 (and
// Allow), a form posted as anything but a form with 415; a handler answers through `reply`, at
// once or later from a worker (the connection waits for it).
//
// Filled on one thread before the first request; read-only afterwards, from the network thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webhall/http/http_reply.h"
#include "webhall/http/ws_channel.h"

namespace webhall {

struct RouteCall {
  const Request& req;
  std::string path, query;
  std::string peer;  // the client's address
  std::function<void(Response)> reply;
};

// A connection that asks to become a WebSocket: its request, and the connection itself as a
// channel once a handler takes it.
struct UpgradeCall {
  const Request& req;
  std::string query;
  std::string peer;
  // Hands the connection over (once) for the handler to Run; the session is done with it then.
  std::function<std::shared_ptr<WsChannel>()> take;
};

class RouteTable {
 public:
  using Handler = std::function<void(RouteCall&)>;
  // True when the handler took the connection; otherwise it is refused with 403.
  using UpgradeHandler = std::function<bool(UpgradeCall&)>;

  // GET and HEAD of `path`, or of every path below it when `path` ends with "/".
  void Get(std::string path, Handler handle);
  // POST of a form to `path`.
  void Post(std::string path, Handler handle);
  void Upgrade(std::string path, UpgradeHandler handle);

  void Dispatch(RouteCall call) const;
  // False when no upgrade route has the path or its handler did not take the connection.
  bool DispatchUpgrade(const std::string& path, UpgradeCall& call) const;

 private:
  struct Route {
    std::string path;
    bool prefix;  // the path starts with it
    bool post;    // POST (a form); otherwise GET and HEAD
    Handler handle;
  };
  void Add(std::string path, bool post, Handler handle);

  std::vector<Route> routes_;
  std::vector<std::pair<std::string, UpgradeHandler>> upgrades_;
};

// 404 "not found".
Response NotFound(const Request& req);

}  // namespace webhall
