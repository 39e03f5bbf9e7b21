#include "webhall/app/gateway.h"

#include <future>
#include <thread>

#include <boost/asio/post.hpp>

#include "common/proto/data_items.h"
#include "common/stores/ticket_token.h"
#include "webhall/hall/speech.h"
#include "webhall/http/listener.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/hall_services.h"
#include "webhall/pages/routes.h"
#include "webhall/pages/ws_session.h"

namespace webhall {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class Gateway::Impl {
 public:
  explicit Impl(GatewayOptions options)
      : listen_(options), speech_(options.speech), site_(listen_.host_names), hall_(options) {}

  bool Start(std::string& error);
  void Stop();
  uint16_t port() const { return listener_ ? listener_->port() : 0; }

 private:
  void Speak(const std::string& counter, int64_t seq, const std::string& text);
  // A new client's ticket token (client_add), so that its page needs no database.
  void RememberToken(const std::string& xml);

  const ListenOptions listen_;
  const SpeechOptions speech_;
  const SiteCheck site_;
  HallServices hall_;
  RouteTable routes_;
  std::shared_ptr<Listener> listener_;
  std::shared_ptr<HallLink> link_;
  std::thread net_thread_;
  std::future<void> net_done_;
  bool started_ = false, stopped_ = false;
};

bool Gateway::Impl::Start(std::string& error) {
  AddRoutes(hall_, routes_);
  routes_.Upgrade("/ws", [this](UpgradeCall& call) { return AcceptPage(hall_, call); });
  listener_ = std::make_shared<Listener>(hall_.io, HttpSite{site_, routes_},
                                         listen_.connections_per_address, hall_.options.log);
  if (!listener_->Listen(listen_.address, listen_.port, error)) return false;
  hall_.hub.set_on_call([this](const std::string& counter, int64_t seq, const std::string& text) {
    asio::post(hall_.speech, [this, counter, seq, text] { Speak(counter, seq, text); });
  });
  link_ = HallLink::Create(
      hall_.io, hall_.options.server, hall_.options.log,
      [this](const std::string& text) {
        hall_.hub.Apply(text);
        RememberToken(text);
        hall_.estimates.Changed();
      },
      [this](bool up) {
        hall_.Log(up ? "已连接排队服务器" : "与排队服务器的连接断开", 2);
        hall_.hub.SetServerUp(up);
      });
  listener_->Start();
  link_->Start();
  std::promise<void> done;
  net_done_ = done.get_future();
  net_thread_ = std::thread([this, done = std::move(done)]() mutable {
    hall_.io.run();
    done.set_value();
  });
  started_ = true;
  return true;
}

void Gateway::Impl::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  link_->Stop();
  asio::post(hall_.io, [this] {
    listener_->Stop();
    for (const auto& page : hall_.hub.Pages()) page->Shut();
  });
  // The pages get their close frames and the counters' terminals disconnect; whatever is still
  // running after a moment (a request half sent) is cut off.
  if (net_done_.wait_for(2s) != std::future_status::ready) hall_.io.stop();
  net_thread_.join();
  hall_.statistics.join();
  hall_.speech.join();
  hall_.passwords.join();
  hall_.admin.join();
  hall_.estimates.Stop();
}

void Gateway::Impl::RememberToken(const std::string& xml) {
  if (qms::proto::ContentOf(xml) != "client_add") return;
  auto message = qms::proto::DataMessage::Parse(xml);
  if (!message) return;
  auto client = qms::proto::ReadClientOf(*message);
  if (client && client->id && qms::stores::IsTicketTokenForm(client->token)) {
    hall_.ticket_tokens.Remember(client->token, client->id, LocalTimeText("%Y-%m-%d"));
  }
}

void Gateway::Impl::Speak(const std::string& counter, int64_t seq, const std::string& text) {
  std::string wav = Synthesize(text, speech_);
  if (wav.empty()) {
    hall_.Log("语音合成失败：" + text, 1);
    return;
  }
  hall_.hub.StoreSpeech(seq, std::move(wav));
  const std::string ready = Wire(json::object{
      {"t", "speech"}, {"seq", seq}, {"url", "/speech/" + std::to_string(seq) + ".wav"}});
  hall_.hub.Publish({{PageUpdate::Kind::kCall, counter, ready, ready}});
}

Gateway::Gateway(GatewayOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Gateway::~Gateway() {
  Stop();
}
bool Gateway::Start(std::string& error) {
  return impl_->Start(error);
}
void Gateway::Stop() {
  impl_->Stop();
}
uint16_t Gateway::port() const {
  return impl_->port();
}

}  // namespace webhall
