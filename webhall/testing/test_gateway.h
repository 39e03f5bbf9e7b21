// Test support: a gateway of the test's own on 127.0.0.1 (any free port), its page folder in the
// test's directory and the queue server away (its ports reserved, nobody listening), unless the
// test says otherwise; and an HTTP client that logs in and keeps the session's cookie.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/io_context.hpp>
#include <boost/beast/http.hpp>

#include "common/testing/reserved_port.h"
#include "webhall/app/gateway.h"

namespace webhall::testing {

class TestGateway {
 public:
  // The options before `adjust` sees them: 127.0.0.1:0, the page folder `www_dir`, the server's
  // four ports one where nobody listens.
  TestGateway(const std::string& www_dir,
              const std::function<void(GatewayOptions&)>& adjust = nullptr);
  ~TestGateway();
  TestGateway(const TestGateway&) = delete;
  TestGateway& operator=(const TestGateway&) = delete;

  // Starts it; the error when it could not.
  std::string Start();
  void Stop();
  uint16_t port() const { return gateway_->port(); }
  // "127.0.0.1:port", the Host of its own pages.
  std::string host() const;

 private:
  qms::testing::ReservedPort server_away_;
  std::unique_ptr<Gateway> gateway_;
};

using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

class HttpClient {
 public:
  explicit HttpClient(uint16_t port) : port_(port) {}

  // One request on a new connection; a body is sent as a form. The session's cookie goes with
  // it, unless `cookie` names another (or "-": none).
  HttpResponse Request(boost::beast::http::verb verb, const std::string& target,
                       const std::string& body = {}, const std::string& cookie = {});
  HttpResponse Get(const std::string& target) {
    return Request(boost::beast::http::verb::get, target);
  }
  HttpResponse Post(const std::string& target, const std::string& body) {
    return Request(boost::beast::http::verb::post, target, body);
  }
  // POST /api/login; on success the client keeps the session ("webhall_session=...") and gives
  // it; empty when refused.
  std::string LogIn(const std::string& name, const std::string& password);
  void set_cookie(std::string cookie) { cookie_ = std::move(cookie); }

 private:
  const uint16_t port_;
  boost::asio::io_context io_;
  std::string cookie_;
};

}  // namespace webhall::testing
