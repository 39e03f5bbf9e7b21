/*
 * Holds the routes in the order they were added and searches them in that order for each request.
 * Dispatch first settles path and method, then the form type of a POST, and only then calls the
 * handler, so handlers see requests that fit their route. Upgrades have their own list, matched by
 * exact path.
 */
#include "webhall/http/route_table.h"

namespace webhall {

namespace http = boost::beast::http;

Response NotFound(const Request& req) {
  return Text(req, Status::not_found, "not found\n", "text/plain");
}

void RouteTable::Add(std::string path, bool post, Handler handle) {
  // "/" is left out, as it would be a prefix of every path. "/static/" matches "/static/board.css"
  // but not "/static".
  const bool prefix = path.ends_with('/') && path != "/";
  routes_.push_back({std::move(path), prefix, post, std::move(handle)});
}

void RouteTable::Get(std::string path, Handler handle) {
  Add(std::move(path), false, std::move(handle));
}

void RouteTable::Post(std::string path, Handler handle) {
  Add(std::move(path), true, std::move(handle));
}

void RouteTable::Upgrade(std::string path, UpgradeHandler handle) {
  upgrades_.emplace_back(std::move(path), std::move(handle));
}

void RouteTable::Dispatch(RouteCall call) const {
  // A path may have a GET and a POST route; the one of the request's method is taken.
  const auto method = call.req.method();
  const bool post = method == http::verb::post;
  const bool get = method == http::verb::get || method == http::verb::head;
  const Route* route = nullptr;
  bool path_known = false, path_posts = false;
  for (const Route& r : routes_) {
    // A path match with the wrong method does not end the search, since a later route may have the
    // same path for the other method.
    if (!(r.prefix ? call.path.starts_with(r.path) : call.path == r.path)) continue;
    path_known = true;
    path_posts = r.post;
    if (r.post ? post : get) {
      route = &r;
      break;
    }
  }
  if (!path_known) return call.reply(NotFound(call.req));
  if (!route) {
    auto res = Text(call.req, Status::method_not_allowed, "method not allowed\n", "text/plain");
    res.set(http::field::allow, path_posts ? "POST" : "GET, HEAD");
    return call.reply(std::move(res));
  }
  if (route->post) {
    const auto type = Header(call.req, "Content-Type").value_or("");
    // Parameters such as "; charset=UTF-8" are cut off before comparing. A missing header counts
    // as empty and is refused.
    if (type.substr(0, type.find(';')) != "application/x-www-form-urlencoded") {
      return call.reply(Refusal(call.req, Status::unsupported_media_type, "请求格式不正确"));
    }
  }
  // call lives only until Dispatch returns, so a handler that answers later must take along its
  // own copy of reply and whatever else it needs.
  route->handle(call);
}

bool RouteTable::DispatchUpgrade(const std::string& path, UpgradeCall& call) const {
  for (const auto& [p, handle] : upgrades_) {
    // The first entry with the path decides: if its handler returns false, no later entry is
    // asked.
    if (p == path) return handle(call);
  }
  return false;
}

}  // namespace webhall
