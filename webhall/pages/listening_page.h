// ListeningPage: the push channel of a page that only listens: a board (following the queues
// and counters of its filter), a kiosk, a dashboard (closed once its login has expired or was
// logged out) and a visitor's ticket page (its own client only). What the page sends is ignored.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/steady_timer.hpp>

#include "webhall/pages/channel_page.h"
#include "webhall/pages/page_channels.h"

namespace webhall {

class ListeningPage : public ChannelPage, public std::enable_shared_from_this<ListeningPage> {
 public:
  enum class Role { kBoard, kKiosk, kDashboard, kTicket };

  // `token`: the dashboard login the page lives on, or a ticket page's token.
  ListeningPage(PageChannels& hall, const std::shared_ptr<WsChannel>& channel, Role role,
                PageFilter filter, std::string token);

  void OnOpen() override;
  void OnMessage(const std::string&) override {}
  void OnClosed() override;

 private:
  void WatchLogin();

  PageChannels& hall_;
  const Role role_;
  const PageFilter filter_;
  const std::string token_;
  boost::asio::steady_timer watch_;
};

}  // namespace webhall
