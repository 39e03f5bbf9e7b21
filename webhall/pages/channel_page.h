// ChannelPage: a page of the hub that lives on a push channel (WsChannel): what the hub sends goes
// out on the channel, and the page ends with it. The base of the listening pages and the counter
// page. Network thread, but for Deliver and Shut (any thread).
#pragma once

#include "webhall/pages/layer_guard.h"

#include <memory>
#include <string>

#include "webhall/hall/hall_hub.h"
#include "webhall/http/ws_channel.h"

namespace webhall {

class ChannelPage : public HallPage, public WsChannel::Handler {
 public:
  ChannelPage(HallHub& hub, const std::shared_ptr<WsChannel>& channel);

  void Deliver(std::shared_ptr<const std::string> payload) override;
  void Shut() override;

 protected:
  void Send(std::string text);
  void Close();
  // The page leaves the hub.
  void OnClosed() override;

  HallHub& hub_;
  const WsChannel::Executor executor_;
  const std::string peer_;  // the page's address

 private:
  // The channel owns its page, so the page does not keep it.
  const std::weak_ptr<WsChannel> channel_;
};

}  // namespace webhall
