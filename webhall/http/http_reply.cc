/*
 * Builds replies in layers: Json goes through Text, and Refusal and TooMany go through Json, so
 * all of them carry the request's HTTP version, a content type and "no-store". The helpers below
 * take requests apart without changing them.
 */
#include "webhall/http/http_reply.h"

#include "webhall/http/page_json.h"

namespace webhall {

namespace http = boost::beast::http;

Response Text(const Request& req, Status status, std::string body, const std::string& type) {
  Response res{status, req.version()};
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(body);
  return res;
}

Response Json(const Request& req, Status status, std::string body) {
  return Text(req, status, std::move(body), "application/json; charset=utf-8");
}

Response Refusal(const Request& req, Status status, const std::string& msg) {
  return Json(req, status, Failure(msg));
}

Response TooMany(const Request& req, const std::string& msg, int wait) {
  auto res = Json(req, Status::too_many_requests,
                  Wire(json::object{{"ok", false}, {"msg", Text(msg)}, {"wait", wait}}));
  res.set(http::field::retry_after, std::to_string(wait));
  return res;
}

std::optional<std::string_view> Header(const Request& req, std::string_view name) {
  auto it = req.find(name);
  if (it == req.end()) return std::nullopt;
  // The view points into the request's own field and must not outlive the request or a change to
  // that field.
  return std::string_view(it->value().data(), it->value().size());
}

std::string Cookie(const Request& req, const std::string& name) {
  const auto all = Header(req, "Cookie");
  if (!all) return {};
  std::size_t at = 0;
  while (at < all->size()) {
    std::size_t end = all->find(';', at);
    if (end == std::string_view::npos) end = all->size();
    std::string_view part = all->substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The size test comes first, so that the index of the '=' lies inside the part. That '=' keeps
    // a search for "id" from taking "id2=5".
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    // After the last part this lies beyond the end, which ends the loop.
    at = end + 1;
  }
  return {};
}

void SplitTarget(std::string_view target, std::string& path, std::string& query) {
  const std::size_t q = target.find('?');
  // Without a '?' q is npos, and substr then takes the whole target.
  path = std::string(target.substr(0, q));
  query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

}  // namespace webhall
