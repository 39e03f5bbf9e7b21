// The gateway's HTTP replies and request helpers (Beast types): plain and JSON replies, refusals
// with a Chinese reason, 429 with the seconds to wait, and reading headers, cookies and targets.
// Free functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/beast/http.hpp>

namespace webhall {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
using Status = boost::beast::http::status;

Response Text(const Request& req, Status status, std::string body, const std::string& type);
Response Json(const Request& req, Status status, std::string body);
// {"ok":false,"msg":...}
Response Refusal(const Request& req, Status status, const std::string& msg);
// 429 with Retry-After and {"ok":false,"msg":...,"wait":N}.
Response TooMany(const Request& req, const std::string& msg, int wait);

std::optional<std::string_view> Header(const Request& req, std::string_view name);
std::string Cookie(const Request& req, const std::string& name);
// Splits "/path?query" into both parts.
void SplitTarget(std::string_view target, std::string& path, std::string& query);

}  // namespace webhall
