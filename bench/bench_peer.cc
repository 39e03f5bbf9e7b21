#include "bench/bench_peer.h"

#include "common/base/param_string.h"
#include "common/proto/data_message.h"
#include "common/proto/envelope.h"

namespace qms::bench {

std::string_view AttrOf(std::string_view message, std::string_view element, std::string_view name) {
  std::size_t at = 0;
  for (;;) {
    at = message.find(element, at);
    if (at == std::string_view::npos) return {};
    // The name must follow '<' and end at a blank, '>' or '/', so "client" matches neither
    // "client_add" nor a closing tag.
    const bool opens = at > 0 && message[at - 1] == '<';
    at += element.size();
    if (opens && at < message.size() &&
        (message[at] == ' ' || message[at] == '>' || message[at] == '/')) {
      break;
    }
  }
  const std::size_t end = message.find('>', at);
  const std::string_view tag = message.substr(at, end == std::string_view::npos ? end : end - at);
  for (std::size_t p = 0; (p = tag.find(name, p)) != std::string_view::npos; p += name.size()) {
    const std::size_t eq = p + name.size();
    // The blank before and the =" after keep "id" from matching inside "queue_id". The size test
    // comes first so that the indexing stays within the tag.
    if (p == 0 || tag[p - 1] != ' ' || eq + 1 >= tag.size() || tag[eq] != '=' ||
        tag[eq + 1] != '"') {
      continue;
    }
    const std::size_t close = tag.find('"', eq + 2);
    if (close == std::string_view::npos) return {};
    // For the tag text ' id="42"' p is 1, eq 3 and close 7, which gives 2 characters from position
    // 5. Entities are returned undecoded.
    return tag.substr(eq + 2, close - eq - 2);
  }
  return {};
}

std::string_view ContentOf(std::string_view message) {
  return qms::proto::ContentOf(message);
}

int ErrOf(std::string_view message) {
  const std::size_t tag = message.find("<err");
  if (tag == std::string_view::npos) return 0;
  const std::size_t text = message.find('>', tag);
  if (text == std::string_view::npos) return 0;
  return qms::AtolLike(message.substr(text + 1, 12));
}

Peer::Peer(int port, std::set<std::string, std::less<>> keep, Observer observer)
    : keep_(std::move(keep)), observer_(std::move(observer)) {
  qms::proto::LinkOptions options;
  options.port = static_cast<uint16_t>(port);
  options.retry = std::chrono::milliseconds(0);
  options.connect_timeout = std::chrono::seconds(10);
  link_ = qms::proto::ServerLink::Create(
      io_.context(), options,
      {[this] { Opened(true); }, [this](std::string text) { Received(std::move(text)); },
       [this](qms::proto::LinkEnd) { Opened(false); }});
  link_->Start();
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait(lock, [this] { return attempted_; });
}

Peer::~Peer() {
  link_->Stop();
  io_.Stop();
}

void Peer::Opened(bool up) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (up) connected_ = true;
  open_ = up;
  attempted_ = true;
  arrived_.notify_all();
}

void Peer::Received(std::string text) {
  ++received_;
  if (observer_) observer_(text);
  if (!keep_.empty() && keep_.contains(ContentOf(text))) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(std::move(text));
    arrived_.notify_all();
  }
}

bool Peer::Command(std::string_view name, std::string_view data, std::string_view p1,
                   std::string_view p2, std::string_view p3, std::string_view p4) {
  return link_->Send(qms::proto::Envelope(name, data, p1, p2, p3, p4));
}

bool Peer::Text(std::string_view text) {
  return link_->Send(text);
}

std::string Peer::Await(std::string_view content, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The deadline is fixed once, so messages of other kinds wake the loop without extending the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (ContentOf(*it) == content) {
        std::string found = std::move(*it);
        kept_.erase(it);
        return found;
      }
    }
    if (!open_ || arrived_.wait_until(lock, deadline) == std::cv_status::timeout) return {};
  }
}

void Peer::ClearKept() {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.clear();
}

CallerTerminal::CallerTerminal(int port, std::string staffer, std::string counter,
                               Peer::Observer observer)
    : peer_(port, {"Login", "CurClient", "counter_list"}, std::move(observer)),
      staffer_(std::move(staffer)),
      counter_(std::move(counter)) {
  if (!peer_.connected() || !peer_.Command("staffer_login", staffer_, "", counter_, "5000")) return;
  const std::string reply = peer_.Await("Login", std::chrono::seconds(30));
  logged_in_ = !reply.empty() && ErrOf(reply) == 0;
}

int CallerTerminal::Call(std::chrono::milliseconds timeout) {
  if (!peer_.Command("Call", "", "", counter_)) return -1;
  const std::string reply = peer_.Await("CurClient", timeout);
  // Tested before ErrOf, which returns 0 for an empty text and would make a timeout look like
  // success.
  if (reply.empty()) return -1;
  if (ErrOf(reply) != 0) return 0;
  return qms::AtolLike(AttrOf(reply, "client", "id"));
}

}  // namespace qms::bench
