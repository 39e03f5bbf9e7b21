/*
 * Joins a listening page to the hub with an audience that fits its role, and from then on only
 * watches whether a dashboard's login is still alive.
 */
#include "webhall/pages/listening_page.h"

#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"

namespace webhall {

using namespace std::chrono_literals;

ListeningPage::ListeningPage(PageChannels& hall, const std::shared_ptr<WsChannel>& channel,
                             Role role, PageFilter filter, std::string token)
    : ChannelPage(hall.hub, channel),
      hall_(hall),
      role_(role),
      filter_(std::move(filter)),
      token_(std::move(token)),
      watch_(executor_) {}

void ListeningPage::OnOpen() {
  Audience audience{filter_, false, true};
  if (role_ == Role::kTicket) {
    // The token is looked up again here, although the upgrade checked it: this gives the client to
    // follow, and a token no longer known today closes the page.
    const auto client = hall_.ticket_tokens.Find(token_, LocalTimeText("%Y-%m-%d"));
    if (!client) return Close();
    audience.ticket = *client;
    audience.near_places = hall_.ticket_near_places;
  }
  if (role_ == Role::kDashboard) WatchLogin();
  hub_.Join(shared_from_this(), std::move(audience));
}

void ListeningPage::OnClosed() {
  watch_.cancel();
  ChannelPage::OnClosed();
}

// A dashboard page closes when its login has expired or was logged out.
void ListeningPage::WatchLogin() {
  watch_.expires_after(30s);
  // The timer holds only a weak pointer, so it does not keep a closed page alive. Cancelling sets
  // `ec`, which ends the chain; otherwise each check starts the next one 30 seconds later.
  watch_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    if (!self->hall_.dashboard_logins.Alive(self->token_)) {
      self->Send(Wire(json::object{{"t", "expired"}}));
      return self->Close();
    }
    self->WatchLogin();
  });
}

}  // namespace webhall
