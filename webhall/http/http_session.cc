/*
 * Runs one connection as a loop: Read waits for a request, OnRequest checks it and passes it to
 * the routes, and Write sends the reply and calls Read again if the connection stays open. The
 * pending asynchronous operation holds a shared pointer to the session, so the session lives as
 * long as something is outstanding. Refuse is the way out for requests that could not be read and
 * ends the connection; an upgrade takes the socket out of the loop.
 */
#include "webhall/http/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include "webhall/http/listener.h"

namespace webhall {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Longest request target and request head.
constexpr std::size_t kTargetLimit = 2048;
constexpr std::size_t kHeadLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 16 * 1024;

}  // namespace

// slot_ is declared before stream_ and so destroyed after it: the socket closes first, then the
// address gets its slot back.
HttpSession::HttpSession(HttpSite site, Listener& listener, tcp::socket socket,
                         std::unique_ptr<ConnectionSlot> slot)
    : site_(site), listener_(listener), slot_(std::move(slot)), stream_(std::move(socket)) {}

void HttpSession::Read() {
  req_ = {};
  // A Beast parser reads one message only, so each request gets a new one. buffer_ is kept, since
  // it may already hold the start of the next request.
  parser_.emplace();
  parser_->body_limit(kBodyLimit);
  parser_->header_limit(kHeadLimit);
  stream_.expires_after(60s);
  // From here until the whole request is read the connection counts as idle, and the listener may
  // close it to make room.
  idle_key_ = listener_.MarkIdle(weak_from_this());
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     // Comes before everything else, so that a session at work on a request is
                     // never picked as idle. After CloseOldestIdle the entry is already gone and
                     // the erase does nothing.
                     self->listener_.ClearIdle(self->idle_key_);
                     if (ec) return self->OnReadError(ec);
                     self->req_ = self->parser_->release();
                     if (self->req_.target().size() > kTargetLimit) {
                       return self->Refuse(Status::uri_too_long, "请求地址过长");
                     }
                     self->OnRequest();
                   });
}

void HttpSession::CloseNow() {
  // The pending read then completes with an error, and its handler lets go of the session.
  beast::error_code ignored;
  stream_.socket().close(ignored);
}

void HttpSession::OnReadError(beast::error_code ec) {
  if (ec == http::error::body_limit) return Refuse(Status::payload_too_large, "请求内容过长");
  if (ec == http::error::header_limit) {
    // A request line that never ended is a target too long; otherwise the fields are too large.
    if (parser_->get().target().empty()) return Refuse(Status::uri_too_long, "请求地址过长");
    return Refuse(Status::request_header_fields_too_large, "请求头过大");
  }
  // Parser errors share one category, and those get a 400. Two members of it only say that the
  // peer closed, between requests or within one, so they go on to the shutdown below.
  if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message) {
    return Refuse(Status::bad_request, "无法识别的请求");
  }
  // The peer went away or stayed silent too long.
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void HttpSession::Refuse(Status status, const std::string& why) {
  close_after_ = true;
  // The request at hand is unread or rejected, so the reply is built on an empty HTTP/1.1 one.
  // That alone would mean keep-alive, which is why close_after_ is set.
  req_ = {};
  req_.version(11);
  Write(Refusal(req_, status, why));
}

void HttpSession::Write(Response res) {
  res.set(http::field::server, "webhall");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy",
          "default-src 'self'; media-src 'self'; connect-src 'self'; img-src 'self' data:; "
          "frame-ancestors 'none'");
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(req_.keep_alive() && !close_after_);
  res.prepare_payload();
  if (req_.method() == http::verb::head) {
    // The head of the reply a GET would get, without its body.
    res.content_length(res.body().size());
    res.body().clear();
  }
  // The write uses the response by reference, so the handler shares its ownership until the write
  // is done.
  auto sp = std::make_shared<Response>(std::move(res));
  http::async_write(stream_, *sp,
                    [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
                      if (ec || !sp->keep_alive()) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                        return;
                      }
                      // The next request is read only after this reply is out, so replies keep the
                      // order of the requests and req_ stays unchanged while a handler works on
                      // it.
                      self->Read();
                    });
}

void HttpSession::OnRequest() {
  std::string path, query;
  SplitTarget(req_.target(), path, query);
  const auto host = Header(req_, "Host");
  // HTTP/1.1 (version 11) requires a Host. An HTTP/1.0 request may lack it and passes on, with an
  // empty name for the origin check.
  if (!host && req_.version() >= 11) return Refuse(Status::bad_request, "缺少 Host");
  if (host && !site_.check.HostAllowed(*host)) {
    return Write(Refusal(req_, Status::forbidden, "本机不以此名称提供服务"));
  }
  const bool upgrade = websocket::is_upgrade(req_);
  // A WebSocket upgrade arrives as a GET, so testing for POST alone would miss it.
  if ((upgrade || req_.method() == http::verb::post) &&
      !site_.check.FromOwnSite(host.value_or(std::string_view()), Header(req_, "Origin"),
                               Header(req_, "Sec-Fetch-Site"))) {
    return Write(Refusal(req_, Status::forbidden, "拒绝来自其他网站的请求"));
  }
  if (upgrade) {
    return Upgrade(path, query);
  }
  // A later answer (from a worker) is written on the network thread; the connection waits.
  auto reply = [self = shared_from_this()](Response res) {
    // post never runs its function inline, so even a handler that answers at once has returned
    // before Write starts. reply must be called once per request: a second call would start
    // another write on the same stream.
    asio::post(self->stream_.get_executor(),
               [self, res = std::move(res)]() mutable { self->Write(std::move(res)); });
  };
  site_.routes.Dispatch({req_, path, query, slot_->address(), std::move(reply)});
}

void HttpSession::Upgrade(const std::string& path, const std::string& query) {
  // take captures the plain this pointer, so it is to be called within DispatchUpgrade. It moves
  // both socket and slot away; a handler that returns false without calling it leaves them here
  // for the 403.
  UpgradeCall call{req_, query, slot_->address(), [this] {
                     stream_.expires_never();
                     return std::make_shared<WsChannel>(stream_.release_socket(), std::move(slot_));
                   }};
  if (!site_.routes.DispatchUpgrade(path, call)) {
    Write(Text(req_, Status::forbidden, "forbidden\n", "text/plain"));
  }
}

}  // namespace webhall
