/*
 * Builds the web hall from its parts and wires them together. Each page family puts its routes
 * into one table that the listener serves, while texts arriving over the hall link update the hub,
 * the token memory and the wait estimates, in that order. A call the hub reports goes to the
 * speech worker, which stores the sound in the hub and then tells the pages where to fetch it.
 * Stop acts only after a successful Start, and ends the network before it joins the workers.
 */
#include "webhall/app/gateway.h"

#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "common/base/wl_log.h"
#include "common/proto/data_items.h"
#include "common/stores/ticket_token.h"
#include "webhall/hall/hall_hub.h"
#include "webhall/hall/speech.h"
#include "webhall/hall/wait_estimates.h"
#include "webhall/http/listener.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/admin_routes.h"
#include "webhall/pages/dashboard_routes.h"
#include "webhall/pages/db_worker.h"
#include "webhall/pages/hall_routes.h"
#include "webhall/pages/metrics_routes.h"
#include "webhall/pages/page_channels.h"
#include "webhall/pages/page_files.h"
#include "webhall/pages/reports_page.h"
#include "webhall/pages/ticket_routes.h"

namespace webhall {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Members are built in the order written and destroyed in reverse, so the options, hub, logins,
// tokens and io_context must stay above the parts that take them in their initialisers.
class Gateway::Impl {
 public:
  explicit Impl(GatewayOptions options) : options_(std::move(options)) {}

  bool Start(std::string& error);
  void Stop();
  uint16_t port() const { return listener_ ? listener_->port() : 0; }

 private:
  void Speak(const std::string& counter, int64_t seq, const std::string& text);
  // A new client's ticket token (client_add), so that its page needs no database.
  void RememberToken(const std::string& xml);

  const GatewayOptions options_;
  const SiteCheck site_{options_.host_names};
  boost::asio::io_context io_;  // the network: sessions, links to the server
  HallHub hub_;
  WaitEstimates estimates_{hub_, options_.db_connection, options_.log};
  TicketTokens tokens_{100000};
  DashboardLogins logins_{options_.dashboard_session};
  DbWorker statistics_{options_.db_connection};  // the day's figures, the ticket pages
  boost::asio::thread_pool speech_{1};           // espeak-ng

  // The page families, each adding its routes.
  PageFiles files_{options_.www_dir, options_.chart_js};
  HallRoutes hall_routes_{io_, hub_, options_.server, options_.tickets_per_minute, options_.log};
  const HttpsOrigin https_{options_.behind_https, options_.https_proxies};
  DashboardRoutes dashboard_{
      logins_, statistics_, estimates_, options_.dashboard_hash, options_.db_connection,
      https_,  options_.log};
  ReportRoutes reports_{logins_, statistics_, options_.log};
  TicketRoutes tickets_{io_, options_.server, tokens_, statistics_, files_, options_.log};
  AdminRoutes admin_{logins_, files_, options_.admin_connection, options_.log};
  MetricsRoutes metrics_{hub_};
  PageChannels channels_{io_,
                         hub_,
                         options_.server,
                         tokens_,
                         logins_,
                         options_.counter_idle,
                         options_.counter_grace,
                         options_.counter_store,
                         options_.ticket_near_places,
                         options_.log};
  RouteTable routes_;

  std::shared_ptr<Listener> listener_;
  std::shared_ptr<HallLink> link_;
  std::thread net_thread_;
  // Ready once io_.run() has returned. Stop waits on it because std::thread has no join with a
  // time limit.
  std::future<void> net_done_;
  bool started_ = false, stopped_ = false;
};

// When the bind fails it returns before the link and the network thread exist, and started_ stays
// false, so a later Stop does nothing.
bool Gateway::Impl::Start(std::string& error) {
  files_.AddRoutes(routes_);
  hall_routes_.AddRoutes(routes_);
  tickets_.AddRoutes(routes_);
  dashboard_.AddRoutes(routes_);
  reports_.AddRoutes(routes_);
  admin_.AddRoutes(routes_);
  metrics_.AddRoutes(routes_);
  channels_.AddRoutes(routes_);
  listener_ = std::make_shared<Listener>(io_, HttpSite{site_, routes_},
                                         options_.connections_per_address, options_.log);
  if (!listener_->Listen(options_.address, options_.port, error)) return false;
  // Synthesis blocks, so the call is handed to the speech thread. The strings are captured by
  // value because the job may run after the handler's references have ended.
  hub_.set_on_call([this](const std::string& counter, int64_t seq, const std::string& text) {
    asio::post(speech_, [this, counter, seq, text] { Speak(counter, seq, text); });
  });
  link_ = HallLink::Create(
      io_, options_.server, options_.log,
      [this](const std::string& text) {
        // The estimates are built on the hub, so it has to hold the new state before they are told
        // of a change.
        hub_.Apply(text);
        RememberToken(text);
        estimates_.Changed();
      },
      [this](bool up) {
        LogTo(options_.log, up ? "已连接排队服务器" : "与排队服务器的连接断开", 2);
        hub_.SetServerUp(up);
      });
  // Started before the thread, because io_.run() returns at once when it finds no work pending.
  listener_->Start();
  link_->Start();
  std::promise<void> done;
  net_done_ = done.get_future();
  net_thread_ = std::thread([this, done = std::move(done)]() mutable {
    io_.run();
    done.set_value();
  });
  started_ = true;
  return true;
}

void Gateway::Impl::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  link_->Stop();
  // Posted so that the listener and the pages are shut on the network thread, which is the one
  // that runs them.
  asio::post(io_, [this] {
    listener_->Stop();
    for (const auto& page : hub_.Pages()) page->Shut();
  });
  // The pages get their close frames and the counters' terminals disconnect; whatever is still
  // running after a moment (a request half sent) is cut off.
  if (net_done_.wait_for(2s) != std::future_status::ready) io_.stop();
  // Once the network thread is gone, speech_.join() below waits for the calls already posted, and
  // those still use the hub.
  net_thread_.join();
  statistics_.Join();
  speech_.join();
  dashboard_.Join();
  admin_.Join();
  estimates_.Stop();
}

void Gateway::Impl::RememberToken(const std::string& xml) {
  // Every text from the link passes here, so its kind is checked before the full parse.
  if (qms::proto::ContentOf(xml) != "client_add") return;
  auto message = qms::proto::DataMessage::Parse(xml);
  if (!message) return;
  auto client = qms::proto::ReadClientOf(*message);
  if (client && client->id && qms::stores::IsTicketTokenForm(client->token)) {
    tokens_.Remember(client->token, client->id, LocalTimeText("%Y-%m-%d"));
  }
}

void Gateway::Impl::Speak(const std::string& counter, int64_t seq, const std::string& text) {
  std::string wav = Synthesize(text, options_.speech);
  if (wav.empty()) {
    LogTo(options_.log, "语音合成失败：" + text, 1);
    return;
  }
  // Stored before it is announced, since a page may fetch the address at once. For seq 42 that is
  // /speech/42.wav.
  hub_.StoreSpeech(seq, std::move(wav));
  const std::string ready = Wire(json::object{
      {"t", "speech"}, {"seq", seq}, {"url", "/speech/" + std::to_string(seq) + ".wav"}});
  hub_.Publish({{PageUpdate::Kind::kCall, counter, ready, ready}});
}

Gateway::Gateway(GatewayOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Stop joins the network thread before Impl goes; destroying a std::thread that is still joinable
// ends the program.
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
