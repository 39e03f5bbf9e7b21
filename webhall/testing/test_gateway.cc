#include "webhall/testing/test_gateway.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>

namespace webhall::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

TestGateway::TestGateway(const std::string& www_dir,
                         const std::function<void(GatewayOptions&)>& adjust) {
  GatewayOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.www_dir = www_dir;
  options.server.console = options.server.player = options.server.caller = options.server.outside =
      server_away_.port();
  if (adjust) adjust(options);
  gateway_ = std::make_unique<Gateway>(options);
}

TestGateway::~TestGateway() {
  Stop();
}

std::string TestGateway::Start() {
  std::string error;
  return gateway_->Start(error) ? std::string() : (error.empty() ? "not started" : error);
}

void TestGateway::Stop() {
  gateway_->Stop();
}

std::string TestGateway::host() const {
  return "127.0.0.1:" + std::to_string(port());
}

HttpResponse HttpClient::Request(http::verb verb, const std::string& target,
                                 const std::string& body, const std::string& cookie) {
  tcp::socket socket(io_);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!body.empty() || verb == http::verb::post) {
    req.set(http::field::content_type, "application/x-www-form-urlencoded");
    req.body() = body;
  }
  const std::string& sent = cookie.empty() ? cookie_ : cookie;
  if (!sent.empty() && sent != "-") req.set(http::field::cookie, sent);
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.skip(verb == http::verb::head);
  http::read(socket, buffer, parser);
  return parser.release();
}

std::string HttpClient::LogIn(const std::string& name, const std::string& password) {
  const HttpResponse res =
      Request(http::verb::post, "/api/login", "name=" + name + "&password=" + password, "-");
  if (res.result() != http::status::ok) return {};
  const std::string set_cookie(res[http::field::set_cookie]);
  cookie_ = set_cookie.substr(0, set_cookie.find(';'));
  return cookie_;
}

}  // namespace webhall::testing
