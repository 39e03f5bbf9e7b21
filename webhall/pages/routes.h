// The gateway's HTTP routes: one table of path, method and handler. Dispatch answers an unknown
// path with 404, a known one asked with another method with 405 (and Allow), a form posted as
// anything but a form with 415; a handler answers through `reply`, at once or later from a
// worker (the connection waits for it).
#pragma once

#include <functional>
#include <string>

#include "webhall/pages/hall_services.h"
#include "webhall/http/http_reply.h"

namespace webhall {

struct RouteCall {
  HallServices& hall;
  const Request& req;
  std::string path, query;
  std::string peer;  // the client's address
  std::function<void(Response)> reply;
};

void Dispatch(RouteCall call);
// Sends the page file `file` of the page folder.
void SendPage(RouteCall& c, const std::string& file);

}  // namespace webhall
