/*
 * Passes messages from the hub and the derived pages to a weakly held channel, doing nothing once
 * that channel is gone.
 */
#include "webhall/pages/channel_page.h"

namespace webhall {

// Executor and peer are copied, so both stay readable after the channel ends.
ChannelPage::ChannelPage(HallHub& hub, const std::shared_ptr<WsChannel>& channel)
    : hub_(hub), executor_(channel->executor()), peer_(channel->peer()), channel_(channel) {}

void ChannelPage::Deliver(std::shared_ptr<const std::string> payload) {
  if (auto channel = channel_.lock()) channel->Deliver(std::move(payload));
}

void ChannelPage::Shut() {
  if (auto channel = channel_.lock()) channel->Shut();
}

void ChannelPage::Send(std::string text) {
  if (auto channel = channel_.lock()) channel->Send(std::move(text));
}

void ChannelPage::Close() {
  if (auto channel = channel_.lock()) channel->Close();
}

void ChannelPage::OnClosed() {
  hub_.Leave(this);
}

}  // namespace webhall
