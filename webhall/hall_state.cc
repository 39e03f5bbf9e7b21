/*
 * Keeps the hall's queues, counters and recent calls up to date from XML messages and writes them
 * as JSON for the pages. Apply chooses a branch by the root's content attribute, changes the state
 * and appends the matching PageUpdates, which carry one text without client names and one with
 * them. SnapshotJson writes the present state whole, under the same filter sets that
 * PageFilter::Wants applies to single updates. The maps hold the entries and the order vectors
 * their sequence, so the two must be replaced together. No locking is done here.
 */
#include "webhall/hall_state.h"

#include <algorithm>

#include "common/msg/media_content.h"
#include "common/xml/dom_xml.h"
#include "webhall/web_text.h"

namespace webhall {

namespace {

using DomXml::CXmlNode;

// Reads the queue ids attached to a counter or a staffer; a missing CategoryAttach gives an empty
// list, and entries without an id are left out.
std::vector<std::string> AttachIds(CXmlNode owner) {
  std::vector<std::string> ids;
  CXmlNode attach = owner.GetChild("CategoryAttach");
  if (!attach) return ids;
  for (CXmlNode c : attach.Children()) {
    std::string id = c.GetChild("id").GetText();
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

CHallState::Client ReadClient(CXmlNode node) {
  CHallState::Client c;
  // A missing or non-numeric id becomes 0, which the counters use for "no client".
  c.id = std::atoll(node.GetAttr("id").c_str());
  c.number = node.GetAttr("number");
  c.name = node.GetAttr("name");
  c.staffer = node.GetAttr("staffer");
  c.time_enter = node.GetAttr("time_enter");
  return c;
}

// Blanks in a row (the announcement pads names to a fixed width) become one.
std::string Squeeze(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The test for an empty result drops leading blanks too; at most one trailing blank is left
    // for the loop below.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += JsonString(items[i]);
  }
  return out + "]";
}

}  // namespace

// An empty set in the filter means no restriction. A call whose counter was not recognised has an
// empty id, so a page that filters by counter does not get it unless its set holds the empty id.
bool PageFilter::Wants(const PageUpdate& u) const {
  switch (u.kind) {
    case PageUpdate::Kind::kQueue:
      return queues.empty() || queues.count(u.id) > 0;
    case PageUpdate::Kind::kCounter:
    case PageUpdate::Kind::kCall:
      return counters.empty() || counters.count(u.id) > 0;
    case PageUpdate::Kind::kAll:
    case PageUpdate::Kind::kServer:
      return true;
  }
  return true;
}

// Counts by the same rule QueueJson uses to list clients, so the "waiting" figure equals the
// length of the list sent with it.
int CHallState::Queue::WaitingCount() const {
  return static_cast<int>(std::count_if(clients.begin(), clients.end(),
                                        [](const Client& c) { return c.staffer.empty(); }));
}

const CHallState::Queue* CHallState::FindQueue(std::string_view id) const {
  auto it = queues_.find(id);
  return it == queues_.end() ? nullptr : &it->second;
}

const CHallState::Counter* CHallState::FindCounter(std::string_view id) const {
  auto it = counters_.find(id);
  return it == counters_.end() ? nullptr : &it->second;
}

CHallState::Counter* CHallState::CounterOfStaffer(std::string_view staffer) {
  // Counters with nobody logged in have an empty staffer too and would otherwise match.
  if (staffer.empty()) return nullptr;
  for (auto& [id, c] : counters_) {
    // The pointer leads into counters_ and is good until the next counter_list message replaces
    // the map.
    if (c.staffer == staffer) return &c;
  }
  return nullptr;
}

// Joins the counter's own queues with those of its staffer, keeping the first occurrence: [A, B]
// and [B, C] give [A, B, C]. An unknown counter gives an empty list.
std::vector<std::string> CHallState::QueuesOfCounter(std::string_view counter_id) const {
  std::vector<std::string> ids;
  const Counter* c = FindCounter(counter_id);
  if (!c) return ids;
  for (const auto* list : {&c->queues, &c->staffer_queues}) {
    for (const std::string& id : *list) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  return ids;
}

std::string CHallState::QueueJson(const Queue& q, bool with_names) const {
  std::string out = "{\"id\":" + JsonString(q.id) + ",\"name\":" + JsonString(q.name) +
                    ",\"waiting\":" + std::to_string(q.WaitingCount()) +
                    ",\"max\":" + std::to_string(q.max_count) + ",\"clients\":[";
  bool first = true;
  for (const Client& c : q.clients) {
    if (!c.staffer.empty()) continue;  // being served: no longer waiting
    if (!first) out += ',';
    first = false;
    out += "{\"id\":" + std::to_string(c.id) + ",\"number\":" + JsonString(c.number);
    if (with_names) out += ",\"name\":" + JsonString(c.name);
    out += ",\"since\":" + JsonString(c.time_enter) + "}";
  }
  return out + "]}";
}

// The queues are looked up again by c.id, so the counter must already be in counters_; for one
// that is not, the list would come out empty.
std::string CHallState::CounterJson(const Counter& c, bool with_names) const {
  std::string out = "{\"id\":" + JsonString(c.id) + ",\"name\":" + JsonString(c.name) +
                    ",\"staffer\":" + JsonString(c.staffer) +
                    ",\"staffer_name\":" + JsonString(c.staffer_name) +
                    ",\"client\":" + JsonString(c.client_number) +
                    ",\"client_id\":" + std::to_string(c.client_id) +
                    ",\"queues\":" + JsonArray(QueuesOfCounter(c.id));
  if (with_names) out += ",\"client_name\":" + JsonString(c.client_name);
  return out + "}";
}

std::string CHallState::CallJson(const Call& call) const {
  return "{\"seq\":" + std::to_string(call.seq) + ",\"number\":" + JsonString(call.number) +
         ",\"counter\":" + JsonString(call.counter_id) +
         ",\"counter_name\":" + JsonString(call.counter_name) +
         ",\"text\":" + JsonString(call.text) + ",\"time\":" + JsonString(call.time) + "}";
}

// Writes both texts at once from the counter as it stands, so callers finish changing its fields
// first.
void CHallState::PushCounter(const Counter& c, std::vector<PageUpdate>& updates) const {
  updates.push_back({PageUpdate::Kind::kCounter, c.id,
                     "{\"t\":\"counter\",\"counter\":" + CounterJson(c, false) + "}",
                     "{\"t\":\"counter\",\"counter\":" + CounterJson(c, true) + "}"});
}

void CHallState::Apply(std::string_view xml, std::string_view time,
                       std::vector<PageUpdate>& updates) {
  DomXml::CXmlDocument doc;
  // A text that does not parse leaves the state as it was and adds no update.
  if (!doc.LoadXml(xml)) return;
  CXmlNode root = doc.GetRoot();
  if (!root || root.GetName() != "DataContent") return;
  const std::string content = root.GetAttr("content");
  // Without a number in err this is 0, which the Login and CurClient branches take as success.
  const long err = std::atol(root.GetChild("err").GetText().c_str());

  if (content == "category_msg") {
    // The new set is built aside and then swapped in, so queues the message no longer names
    // disappear.
    std::map<std::string, Queue, std::less<>> queues;
    std::vector<std::string> order;
    for (CXmlNode n : root.Children()) {
      if (n.GetName() != "Category") continue;
      Queue q;
      q.id = n.GetChild("Id").GetText();
      if (q.id.empty() || q.id == "@Done") continue;
      q.name = n.GetAttr("name_show", q.id);
      q.max_count = n.GetAttrInt("max_count", 0);
      // This message brings settings, not clients, so the known list is carried over; a queue seen
      // for the first time stays empty until its client_list_msg.
      if (auto old = queues_.find(q.id); old != queues_.end()) q.clients = old->second.clients;
      order.push_back(q.id);
      queues.emplace(q.id, std::move(q));
    }
    // Map and order change together because SnapshotJson reads queues_.at(id) for the ids in the
    // order, which throws on a missing one. Pointers from an earlier FindQueue end here.
    queues_ = std::move(queues);
    queue_order_ = std::move(order);
    // Names, order and membership may all have changed, so the update is of kind kAll, which
    // passes any filter.
    updates.push_back({PageUpdate::Kind::kAll, "", "{\"t\":\"reload\"}", "{\"t\":\"reload\"}"});
  } else if (content == "counter_list") {
    std::map<std::string, Counter, std::less<>> counters;
    std::vector<std::string> order;
    for (CXmlNode n : root.Children()) {
      if (n.GetName() != "Counter") continue;
      Counter c;
      c.id = n.GetAttr("id");
      if (c.id.empty()) continue;
      c.name = n.GetAttr("name_show", c.id);
      c.name_call = n.GetAttr("name_call");
      c.queues = AttachIds(n);
      c.staffer = n.GetAttr("cur_staffer");
      // While the same staffer sits at the counter, the client being served and the staffer's
      // details survive the new list, which does not carry them. When the staffer differs, the
      // counter starts without a client.
      if (auto old = counters_.find(c.id);
          old != counters_.end() && old->second.staffer == c.staffer) {
        c.staffer_name = old->second.staffer_name;
        c.staffer_queues = old->second.staffer_queues;
        c.client_number = old->second.client_number;
        c.client_name = old->second.client_name;
        c.client_id = old->second.client_id;
      }
      order.push_back(c.id);
      counters.emplace(c.id, std::move(c));
    }
    counters_ = std::move(counters);
    counter_order_ = std::move(order);
    updates.push_back({PageUpdate::Kind::kAll, "", "{\"t\":\"reload\"}", "{\"t\":\"reload\"}"});
  } else if (content == "client_list_msg") {
    CXmlNode head = root.GetChild("category_id");
    const std::string id = head.GetText();
    auto it = queues_.find(id);
    // A list for a queue not yet announced is dropped, so category_msg has to come first.
    if (it == queues_.end()) return;
    Queue& q = it->second;
    // The list is replaced whole, and the order of the client elements becomes the order of the
    // queue.
    q.clients.clear();
    for (CXmlNode n : root.Children()) {
      if (n.GetName() == "client") q.clients.push_back(ReadClient(n));
    }
    updates.push_back({PageUpdate::Kind::kQueue, id,
                       "{\"t\":\"queue\",\"queue\":" + QueueJson(q, false) + "}",
                       "{\"t\":\"queue\",\"queue\":" + QueueJson(q, true) + "}"});
  } else if (content == "Login") {
    if (err != 0) return;
    CXmlNode staffer = root.GetChild("Staffer");
    CXmlNode counter = root.GetChild("Counter");
    if (!staffer || !counter) return;
    auto it = counters_.find(counter.GetAttr("id"));
    if (it == counters_.end()) return;
    Counter& c = it->second;
    const std::string staffer_id = staffer.GetAttr("id");
    // Compared before the new staffer is stored below. Someone logging in again at the same
    // counter keeps the current client; a different staffer must not inherit it.
    if (c.staffer != staffer_id) {
      c.client_number.clear();
      c.client_name.clear();
      c.client_id = 0;
    }
    c.staffer = staffer_id;
    c.staffer_name = staffer.GetAttr("name");
    c.staffer_queues = AttachIds(staffer);
    c.queues = AttachIds(counter);
    PushCounter(c, updates);
  } else if (content == "Logout") {
    auto it = counters_.find(root.GetAttr("counter_id"));
    if (it == counters_.end()) return;
    Counter& c = it->second;
    // The counter's own queues stay, so QueuesOfCounter falls back to those alone.
    c.staffer.clear();
    c.staffer_name.clear();
    c.staffer_queues.clear();
    c.client_number.clear();
    c.client_name.clear();
    c.client_id = 0;
    PushCounter(c, updates);
  } else if (content == "CurClient") {
    CXmlNode client = root.GetChild("client");
    if (err != 0 || !client) return;
    const Client called = ReadClient(client);
    // The counter is found through the staffer named on the client, so a Login or counter_list
    // must have placed that staffer first; otherwise the call is ignored.
    Counter* c = CounterOfStaffer(called.staffer);
    if (!c) return;
    c->client_number = called.number;
    c->client_name = called.name;
    c->client_id = called.id;
    PushCounter(*c, updates);
  } else if (content == "client_transfer" || content == "client_update") {
    CXmlNode client = root.GetChild("client");
    if (!client) return;
    const Client moved = ReadClient(client);
    for (auto& [id, c] : counters_) {
      // Clears a counter that still shows the client although the message names another staffer or
      // none. If staffer 12's counter shows client 57 and the message gives 57 an empty staffer,
      // the counter is emptied; with staffer 12 it stays. The test for 0 keeps idle counters,
      // whose client_id is 0, from matching a client without an id. The queues' lists are not
      // touched here; client_list_msg renews them.
      if (c.client_id == moved.id && moved.id != 0 && c.staffer != moved.staffer) {
        c.client_number.clear();
        c.client_name.clear();
        c.client_id = 0;
        PushCounter(c, updates);
      }
    }
  } else if (content == "media") {
    CMediaContent media;
    CXmlNode node = root.GetChild("media_msg");
    if (!node || !media.FromNode(node, nullptr)) return;
    Call call;
    // Spoken pieces are joined directly, shown slices with a blank between them: "A012" and "3号窗口"
    // become "A012 3号窗口".
    for (CXmlNode s : node.Children()) {
      if (s.GetName() == "sound_slice") {
        for (CXmlNode t : s.Children()) call.speech += t.GetText();
      } else if (s.GetName() == "show_slice") {
        std::string shown;
        for (CXmlNode t : s.Children()) shown += t.GetText();
        if (!shown.empty()) call.text += (call.text.empty() ? "" : " ") + shown;
      }
    }
    // Done before the test for emptiness, so that an announcement made of blanks alone counts as
    // empty.
    call.speech = Squeeze(call.speech);
    call.text = Squeeze(call.text);
    if (call.speech.empty() && call.text.empty()) return;
    // The ticket number the announcement names (a counter's client or one in a queue's list;
    // the longest that occurs), and the counter: the one serving that number, else the one whose
    // name occurs in the text. Announcements may come before the console hears of the call.
    const std::string all = call.speech + " " + call.text;
    // The empty text is ruled out because find would report it in any string, and idle counters
    // have an empty client number.
    auto occurs = [&all](const std::string& t) {
      return !t.empty() && all.find(t) != std::string::npos;
    };
    for (const auto& [id, c] : counters_) {
      // The longest match wins because short numbers occur inside longer ones: with A1 and A12
      // both in the hall, "A12" contains both and must give A12. On equal length the first found
      // stays, and counters are searched before queues.
      if (occurs(c.client_number) && c.client_number.size() > call.number.size()) {
        call.number = c.client_number;
      }
    }
    for (const auto& [id, q] : queues_) {
      for (const Client& c : q.clients) {
        if (occurs(c.number) && c.number.size() > call.number.size()) call.number = c.number;
      }
    }
    const Counter* best = nullptr;
    for (const std::string& id : counter_order_) {
      const Counter& c = counters_.at(id);
      // The counter already serving the number is surer than a name, so names are tried only when
      // no counter matches here.
      if (!call.number.empty() && c.client_number == call.number) {
        best = &c;
        break;
      }
    }
    if (!best) {
      std::size_t longest = 0;
      for (const std::string& id : counter_order_) {
        const Counter& c = counters_.at(id);
        for (const std::string* name : {&c.name, &c.name_call}) {
          // Longest again, over both names of a counter: "11号窗口" also contains "1号窗口". Lengths are
          // in bytes, and a tie keeps the counter that comes first in the hall's order.
          if (occurs(*name) && name->size() > longest) {
            best = &c;
            longest = name->size();
          }
        }
      }
    }
    // Without a match the call is still recorded and sent, with an empty counter id and name.
    if (best) {
      call.counter_id = best->id;
      call.counter_name = best->name;
    }
    // A recall gets a new number too, so it can be told from the call it replaces.
    call.seq = next_seq_++;
    call.time = std::string(time);
    // A recall of the same number at the same counter moves it to the front, listed once.
    if (!call.number.empty()) {
      // Calls without a number skip this, as nothing shows that two of them are the same.
      std::erase_if(calls_, [&](const Call& c) {
        return c.number == call.number && c.counter_id == call.counter_id;
      });
    }
    // Newest first. One call is added at a time, so taking one off the back is enough to keep the
    // limit.
    calls_.push_front(call);
    if (calls_.size() > kRecentCalls) calls_.pop_back();
    // The speech is sent beside the call, not inside it: CallJson leaves it out, so the older
    // calls in a snapshot come without speech.
    const std::string json = "{\"t\":\"call\",\"call\":" + CallJson(call) +
                             ",\"speech\":" + JsonString(call.speech) + "}";
    updates.push_back(
        {PageUpdate::Kind::kCall, call.counter_id, json, json, call.seq, call.speech});
  }
}

// Queues and counters follow the order of their last list message, calls run from newest to
// oldest. The counter filter also selects the calls, as it does in Wants.
std::string CHallState::SnapshotJson(const PageFilter& filter, bool with_names) const {
  std::string out = "{\"t\":\"snapshot\",\"queues\":[";
  bool first = true;
  for (const std::string& id : queue_order_) {
    if (!filter.queues.empty() && !filter.queues.count(id)) continue;
    if (!first) out += ',';
    first = false;
    out += QueueJson(queues_.at(id), with_names);
  }
  out += "],\"counters\":[";
  first = true;
  for (const std::string& id : counter_order_) {
    if (!filter.counters.empty() && !filter.counters.count(id)) continue;
    if (!first) out += ',';
    first = false;
    out += CounterJson(counters_.at(id), with_names);
  }
  out += "],\"calls\":[";
  first = true;
  for (const Call& call : calls_) {
    if (!filter.counters.empty() && !filter.counters.count(call.counter_id)) continue;
    if (!first) out += ',';
    first = false;
    out += CallJson(call);
  }
  return out + "]}";
}

}  // namespace webhall
