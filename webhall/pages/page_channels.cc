/*
 * Decides from the query's role whether a WebSocket upgrade is let in and which page object serves
 * it. Counters get a CounterPage, the other roles a ListeningPage; both are given this object, so
 * it has to outlive them.
 */
#include "webhall/pages/page_channels.h"

#include <set>
#include <string>

#include "webhall/http/web_text.h"
#include "webhall/pages/counter_page.h"
#include "webhall/pages/listening_page.h"

namespace webhall {

namespace {

// Pieces that are not safe ids are dropped silently and repeated ones merge: "3,1,3" gives two
// ids. The text's end counts as a final comma, and `at` then moves past it, which ends the loop.
std::set<std::string> SplitIds(const std::string& text) {
  std::set<std::string> ids;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    std::string id = text.substr(at, end - at);
    if (IsSafeId(id)) ids.insert(std::move(id));
    at = end + 1;
  }
  return ids;
}

}  // namespace

// Parameters and members share names: inside the parentheses the parameter is meant, so `server`
// is moved from the parameter into the member.
PageChannels::PageChannels(boost::asio::io_context& io, HallHub& hub, ServerPorts server,
                           TicketTokens& ticket_tokens, DashboardLogins& dashboard_logins,
                           std::chrono::seconds counter_idle, std::chrono::seconds counter_grace,
                           const std::string& counter_store, int ticket_near_places, CWlLog* log)
    : io(io),
      hub(hub),
      server(std::move(server)),
      ticket_tokens(ticket_tokens),
      dashboard_logins(dashboard_logins),
      counter_idle(counter_idle),
      ticket_near_places(ticket_near_places),
      log(log),
      sessions(io, {counter_grace, counter_idle, counter_store}, log) {}

void PageChannels::AddRoutes(RouteTable& table) {
  table.Upgrade("/ws", [this](UpgradeCall& call) { return Accept(call); });
}

// The channel is taken only once the role is accepted; on false the call has not been taken.
bool PageChannels::Accept(UpgradeCall& call) {
  using Role = ListeningPage::Role;
  const auto form = ParseForm(call.query);
  const std::string role = FormValue(form, "role");
  std::string token;
  PageFilter filter;
  // Set by each branch that goes on; the last one returns.
  Role r;
  if (role == "counter") {
    auto channel = call.take();
    channel->Run(call.req, std::make_shared<CounterPage>(*this, channel));
    return true;
  }
  if (role == "board") {
    r = Role::kBoard;
    filter.queues = SplitIds(FormValue(form, "queues"));
    filter.counters = SplitIds(FormValue(form, "counters"));
  } else if (role == "kiosk") {
    r = Role::kKiosk;
  } else if (role == "ticket" &&
             ticket_tokens.Find(FormValue(form, "token"), LocalTimeText("%Y-%m-%d"))) {
    r = Role::kTicket;
    token = FormValue(form, "token");
  } else if (role == "dashboard" && dashboard_logins.Use(Cookie(call.req, "webhall_session"))) {
    r = Role::kDashboard;
    token = Cookie(call.req, "webhall_session");
  } else {
    return false;
  }
  auto channel = call.take();
  channel->Run(call.req, std::make_shared<ListeningPage>(*this, channel, r, std::move(filter),
                                                         std::move(token)));
  return true;
}

}  // namespace webhall
