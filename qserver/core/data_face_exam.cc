// CDataFace: examination clients, whose visit is a route through several item queues (with male
// and female variants "-boy"/"-girl"), and the slash commands of outside programs that bring them.
#include <algorithm>

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "common/base/wl_log.h"
#include "qserver/core/data_face.h"

namespace {

bool Has(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// With trailing set, each item ends in a semicolon, so {"a", "b"} gives "a;b;"; without it they
// stand only between items, "a;b". An empty list gives "" either way, which reads as no route.
std::string JoinWithSemicolons(const std::vector<std::string>& items, bool trailing) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += items[i];
    if (trailing || i + 1 < items.size()) out.push_back(';');
  }
  return out;
}

}  // namespace

// Returns the new client's id, or -1. The -1 covers an unknown queue and a failed insert, but also
// a card that is already registered, whose row is updated without adding a second one.
int CDataFace::AddExamClient(const ExamRegistration& r) {
  std::string route = r.route;
  std::string passed;
  if (route.empty()) {
    std::vector<std::string> items, done;
    exam_routes_.GetExamRoute(r.card, (r.flags & CQClient::kMale) != 0, items, done);
    route = JoinWithSemicolons(items, true);
    passed = JoinWithSemicolons(done, true);
  }
  // The done items only influence the choice of the first queue and are not stored in the client:
  // with the route "血常规;彩超-boy;" and "彩超-boy;" done, the visit starts in 血常规. The queue is looked
  // up before the card, so a known card whose route leads to no queue stays unchanged.
  const std::string queue_id = routing_.NextQueueOnRoute(nullptr, route, passed, "");
  std::unique_ptr<CCategory> queue = config_reads_.GetCategory(queue_id);
  if (queue == nullptr) {
    LogTo(log_, "在加入客户的过程中，没找到对应的队列，队列代码：" + queue_id, 2);
    return -1;
  }
  if (!r.card.empty()) {
    if (std::unique_ptr<CQClient> existing = clients_.LoadByCard(r.card)) {
      // Only name, hard_no and route are replaced; the client keeps its queue and state flags.
      existing->name = r.name;
      existing->hard_no = r.hard_no;
      existing->will_pass = route;
      if (const CDbStatus s =
              clients_.SetRegistration(existing->id, existing->name, existing->hard_no, route);
          !s) {
        LogTo(log_, "CDataFace::p_add_qclient_1 " + s.message(), 1);
      }
      return -1;
    }
  }
  CQClient c;
  c.name = r.name;
  c.hard_no = r.hard_no;
  c.card = r.card;
  c.state = r.flags;
  c.will_pass = route;
  const qms::Result<int> added = tickets_.AddToQueue(c, *queue);
  return added ? added.value() : -1;
}

void CDataFace::RegisterClient(const std::string& text, const PeerPtr& c) {
  const std::string card = GetParamText(text, "/Id");
  const std::string name = GetParamText(text, "/Name");
  // Any text but 男 leaves kMale unset and selects the "-girl" variants.
  const bool male = GetParamText(text, "/Sex") == "男";
  const std::string wnd = GetParamText(text, "/Wnd");
  std::vector<std::string> items, ids;
  SplitText(GetParamText(text, "/Subject"), ";", false, items);
  config_reads_.GetAllCategoryId(ids);
  for (std::string& item : items) {
    // An item gets a suffix when either variant is a configured queue and otherwise keeps its
    // name: for 女, 彩超;血常规 becomes 彩超-girl;血常规 if only 彩超 has variants.
    if (Has(ids, item + "-boy") || Has(ids, item + "-girl")) item += male ? "-boy" : "-girl";
  }
  const std::string route = JoinWithSemicolons(items, false);
  int32_t flags = male ? CQClient::kMale : 0;
  if (GetParamText(text, "/Type") == "1") flags |= CQClient::kPriority;

  // A route or a change that fails is logged, and undoes the command when a write failed.
  auto set_route = [&](int id) { (void)SetRoute(id, route, ""); };
  auto notify = [&](const CQClient& client) {
    qms::SlashWriter added("/Data", "Added_msg");
    added.Field("/ClientId", card).Field("/ClientName", name).Field("/Wnd", wnd);
    added.Field("/AimQueue", client.queue_id).Field("/Number", client.number);
    out_.SendToKind(PeerKind::kOutside, added.text());
  };

  // A known card keeps its number and queue, but its flags are replaced as a whole, so a repeat
  // without "/Type 1" drops the priority. The row loaded before the change still serves the
  // notice, which takes only queue and number from it.
  if (std::unique_ptr<CQClient> existing = clients_.LoadByCard(card)) {
    (void)ChangeClient(existing->id, existing->number, name, card, flags);
    set_route(existing->id);
    notify(*existing);
    return;
  }
  std::string queue = routing_.NextQueueOnRoute(nullptr, route, "", "");
  // With no next queue, an empty route leads to the done queue, and any other route is itself
  // tried as a queue id.
  if (queue.empty()) queue = route.empty() ? std::string(CQClient::kDoneQueue) : route;
  CQClient client;
  client.name = name;
  client.card = card;
  client.state = flags;
  const qms::Result<int> added = AddClient(queue, client);
  // The id is -1 when adding failed. The ticket call is made even then, while the notice needs a
  // row that loads and the route a real id.
  const int id = added ? added.value() : -1;
  announcer_.PrintTicket(id, TicketAddress(c), nullptr);
  if (std::unique_ptr<CQClient> added = clients_.Load(id)) notify(*added);
  if (id >= 0) set_route(id);
}

void CDataFace::CallFromOutside(const std::string& text) {
  const std::string wnd = GetParamText(text, "/Wnd");
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  config_reads_.GetWndMsg(wnd, staffer, counter);
  // Only the counter is required; the staffer may be null and is passed on as it is.
  if (counter == nullptr) {
    LogTo(log_, "找不到对应的诊室、柜台：" + wnd, 1);
    return;
  }
  std::unique_ptr<CQClient> client = clients_.Load(qms::AtolLike(GetParamText(text, "/ClientId")));
  if (client == nullptr) {
    // A visitor the hall does not know is still called, by name.
    CQClient stranger;
    stranger.name = GetParamText(text, "/Name");
    announcer_.AnnounceCallMedia(counter.get(), staffer.get(), &stranger);
    return;
  }
  // The announcement uses the row as loaded before the move; the client then goes straight to the
  // done queue, whatever is left of the route.
  calling_.AnnounceCall(counter.get(), staffer.get(), client.get());
  // A failure is logged, and undoes the command when a write failed.
  (void)moves_.TransferClient(client->id, CQClient::kDoneQueue, -1, nullptr);
}
