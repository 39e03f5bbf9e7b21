/*
 * Keeps queues, counters and recent calls in step with the server's messages and writes the JSON
 * that tells the pages. Apply parses a text and hands it to one handler, which changes the state
 * first and then appends updates to the caller's vector. Queue and counter lists replace their
 * maps whole; other messages change a record already there or add a call. So those lists have to
 * come first: a waiting list for an unknown queue, or a login at an unknown counter, is dropped.
 * The order vectors keep the server's order beside the sorted maps and are replaced together with
 * them.
 */
#include "webhall/hall/hall_state.h"

#include <algorithm>

#include "common/msg/media_content.h"
#include "common/proto/data_items.h"
#include "common/xml/dom_xml.h"

namespace webhall {

namespace {

using DomXml::CXmlNode;
using qms::proto::DataMessage;

// The braces fill Client by position, so this order must follow the struct's fields. Four of the
// five are strings, and swapping two of them would still compile.
HallState::Client ClientOf(const qms::proto::ClientItem& item) {
  return {item.id, item.number, item.name, item.staffer, item.time_enter};
}

// A record's shown name, or its id when it has none.
std::string ShownName(const std::string& name, const std::string& id) {
  return name.empty() ? id : name;
}

// Blanks in a row (the announcement pads names to a fixed width) become one.
std::string Squeeze(std::string_view text) {
  std::string out;
  for (char c : text) {
    // An empty result counts like a preceding blank, which drops leading blanks too: "  A001   B "
    // ends as "A001 B" once the last blank is popped below. Going byte by byte is fine for UTF-8,
    // since no byte of a multi-byte character equals a space.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

json::array TextArray(const std::vector<std::string>& items) {
  json::array out;
  for (const std::string& item : items) out.push_back(Text(item));
  return out;
}

// Carries no state and no names, so both forms are the same text. The kind is kAll, which passes
// every page's filter.
PageUpdate Reload() {
  const std::string text = Wire(json::object{{"t", "reload"}});
  return {PageUpdate::Kind::kAll, "", text, text};
}

}  // namespace

bool PageFilter::Wants(const PageUpdate& u) const {
  switch (u.kind) {
    case PageUpdate::Kind::kQueue:
      return queues.empty() || queues.count(u.id) > 0;
    case PageUpdate::Kind::kCounter:
    case PageUpdate::Kind::kCall:
      // A call whose counter was not found has an empty id, so it reaches only pages that follow
      // every counter.
      return counters.empty() || counters.count(u.id) > 0;
    case PageUpdate::Kind::kAll:
    case PageUpdate::Kind::kServer:
      return true;
  }
  return true;
}

int HallState::Queue::WaitingCount() const {
  return static_cast<int>(std::count_if(clients.begin(), clients.end(),
                                        [](const Client& c) { return c.staffer.empty(); }));
}

json::object HallState::QueueEtas(const std::map<int64_t, std::string>& texts) const {
  json::object etas;
  for (const auto& [id, q] : queues_) {
    // The list is in queue order, so the search from the back meets the newest waiting client
    // first. With client 1 waiting and client 2 already at a counter, it skips 2 and stops at 1.
    auto last = std::find_if(q.clients.rbegin(), q.clients.rend(),
                             [](const Client& c) { return c.staffer.empty(); });
    if (last == q.clients.rend()) continue;
    // The texts are keyed by client id, not by queue id.
    auto text = texts.find(last->id);
    if (text == texts.end()) continue;
    etas[id] = json::object{{"number", Text(last->number)}, {"text", Text(text->second)}};
  }
  return etas;
}

// The pointer leads into queues_, which OnQueues replaces whole, so it must not be kept past the
// next applied message. FindCounter's pointer has the same limit with OnCounters.
const HallState::Queue* HallState::FindQueue(std::string_view id) const {
  auto it = queues_.find(id);
  return it == queues_.end() ? nullptr : &it->second;
}

const HallState::Counter* HallState::FindCounter(std::string_view id) const {
  auto it = counters_.find(id);
  return it == counters_.end() ? nullptr : &it->second;
}

HallState::Counter* HallState::CounterOfStaffer(std::string_view staffer) {
  // Counters without a login have an empty staffer; without this check an empty argument would
  // match the first of them.
  if (staffer.empty()) return nullptr;
  for (auto& [id, c] : counters_) {
    if (c.staffer == staffer) return &c;
  }
  return nullptr;
}

std::vector<std::string> HallState::QueuesOfCounter(std::string_view counter_id) const {
  std::vector<std::string> ids;
  const Counter* c = FindCounter(counter_id);
  if (!c) return ids;
  // The counter's own queues come first and a queue found in both lists is named once: own {A} and
  // staffer's {A, B} give A, B.
  for (const auto* list : {&c->queues, &c->staffer_queues}) {
    for (const std::string& id : *list) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  return ids;
}

json::object HallState::QueueJson(const Queue& q, bool with_names) const {
  json::array clients;
  for (const Client& c : q.clients) {
    if (!c.staffer.empty()) continue;  // being served: no longer waiting
    json::object client{{"id", c.id}, {"number", Text(c.number)}};
    if (with_names) client["name"] = Text(c.name);
    client["since"] = Text(c.time_enter);
    clients.push_back(std::move(client));
  }
  // "waiting" equals the length of "clients", because WaitingCount applies the same staffer test
  // as the loop above.
  return {{"id", Text(q.id)},
          {"name", Text(q.name)},
          {"waiting", q.WaitingCount()},
          {"max", q.max_count},
          {"clients", std::move(clients)}};
}

json::object HallState::CounterJson(const Counter& c, bool with_names) const {
  json::object out{{"id", Text(c.id)},
                   {"name", Text(c.name)},
                   {"staffer", Text(c.staffer)},
                   {"staffer_name", Text(c.staffer_name)},
                   {"client", Text(c.client_number)},
                   {"client_id", c.client_id},
                   {"queues", TextArray(QueuesOfCounter(c.id))}};
  if (with_names) out["client_name"] = Text(c.client_name);
  return out;
}

// The speech is left out here; OnMedia puts it beside the call in the pushed message, so the calls
// in a snapshot carry none.
json::object HallState::CallJson(const Call& call) const {
  return {{"seq", call.seq},
          {"number", Text(call.number)},
          {"counter", Text(call.counter_id)},
          {"counter_name", Text(call.counter_name)},
          {"text", Text(call.text)},
          {"time", Text(call.time)}};
}

void HallState::PushCounter(const Counter& c, Updates& updates) const {
  updates.push_back({PageUpdate::Kind::kCounter, c.id,
                     Wire(json::object{{"t", "counter"}, {"counter", CounterJson(c, false)}}),
                     Wire(json::object{{"t", "counter"}, {"counter", CounterJson(c, true)}})});
}

void HallState::Apply(std::string_view xml, std::string_view time, Updates& updates) {
  // Keyed by the message's content value. A new kind of message needs a line here as well as its
  // handler; a kind that is not listed is dropped below.
  static const std::map<std::string, Handler, std::less<>> kHandlers = {
      {"category_msg", &HallState::OnQueues},
      {"counter_list", &HallState::OnCounters},
      {"client_list_msg", &HallState::OnClientList},
      {"Login", &HallState::OnLogin},
      {"Logout", &HallState::OnLogout},
      {"CurClient", &HallState::OnCurClient},
      {"client_transfer", &HallState::OnClientMoved},
      {"client_update", &HallState::OnClientMoved},
      {"media", &HallState::OnMedia}};
  const auto message = DataMessage::Parse(xml);
  if (!message) return;
  auto it = kHandlers.find(message->content());
  if (it == kHandlers.end()) return;
  (this->*(it->second))(*message, time, updates);
}

void HallState::OnQueues(const DataMessage& m, std::string_view, Updates& updates) {
  // Built beside the old map, which is still needed to carry the waiting lists over and to tell
  // whether anything changed.
  std::map<std::string, Queue, std::less<>> queues;
  std::vector<std::string> order;
  for (const qms::proto::QueueItem& item : qms::proto::ReadQueues(m)) {
    // Finished clients are moved to "@Done". Since it is never stored as a queue, OnClientList
    // drops its list too.
    if (item.id.empty() || item.id == "@Done") continue;
    Queue q;
    q.id = item.id;
    q.name = ShownName(item.name_show, item.id);
    q.max_count = item.max_count;
    // This message brings no clients, so a known queue keeps its list; otherwise each repeat would
    // empty the pages until the next client list.
    if (auto old = queues_.find(q.id); old != queues_.end()) q.clients = old->second.clients;
    order.push_back(q.id);
    // The key is copied from q.id before q is moved, as a pair builds its first member before its
    // second.
    queues.emplace(q.id, std::move(q));
  }
  // The list is asked for again every second: the pages hear of it only when it changed.
  const auto same = [](const Queue& a, const Queue& b) {
    return a.name == b.name && a.max_count == b.max_count;
  };
  // Equal orders mean equal ids, so both maps then run through the same keys in step and comparing
  // the values is enough. Queues that merely changed places count as a change. Waiting lists are
  // not compared, as they have their own update.
  const bool changed =
      order != queue_order_ ||
      !std::equal(queues.begin(), queues.end(), queues_.begin(), queues_.end(),
                  [&](const auto& a, const auto& b) { return same(a.second, b.second); });
  queues_ = std::move(queues);
  queue_order_ = std::move(order);
  if (changed) updates.push_back(Reload());
}

void HallState::OnCounters(const DataMessage& m, std::string_view, Updates& updates) {
  std::map<std::string, Counter, std::less<>> counters;
  std::vector<std::string> order;
  // The items are taken by non-const reference so that their strings and lists can be moved out
  // below.
  for (qms::proto::CounterItem& item : qms::proto::ReadCounters(m)) {
    if (item.id.empty()) continue;
    Counter c;
    c.id = item.id;
    c.name = ShownName(item.name_show, item.id);
    c.name_call = std::move(item.name_call);
    c.queues = std::move(item.queues);
    c.staffer = std::move(item.cur_staffer);
    // The list gives only the staffer's id, so the name, queues and client known from other
    // messages are kept while that id stays the same. If W1 goes from 1001 to another staffer or
    // to none, they start empty, and the former staffer's client is not shown under the new one.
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
  const auto same = [](const Counter& a, const Counter& b) {
    return a.name == b.name && a.name_call == b.name_call && a.queues == b.queues &&
           a.staffer == b.staffer;
  };
  const bool changed =
      order != counter_order_ ||
      !std::equal(counters.begin(), counters.end(), counters_.begin(), counters_.end(),
                  [&](const auto& a, const auto& b) { return same(a.second, b.second); });
  counters_ = std::move(counters);
  counter_order_ = std::move(order);
  if (changed) updates.push_back(Reload());
}

void HallState::OnClientList(const DataMessage& m, std::string_view, Updates& updates) {
  const qms::proto::ClientListItem list = qms::proto::ReadClientList(m);
  const std::string& id = list.queue_id;
  auto it = queues_.find(id);
  // This is also the way out for "@Done" and for queues that have since been removed.
  if (it == queues_.end()) return;
  Queue& q = it->second;
  // The message holds the whole list, so it replaces the old one; one without clients empties the
  // queue.
  q.clients.clear();
  for (const qms::proto::ClientItem& item : list.clients) q.clients.push_back(ClientOf(item));
  updates.push_back({PageUpdate::Kind::kQueue, id,
                     Wire(json::object{{"t", "queue"}, {"queue", QueueJson(q, false)}}),
                     Wire(json::object{{"t", "queue"}, {"queue", QueueJson(q, true)}})});
}

void HallState::OnLogin(const DataMessage& m, std::string_view, Updates& updates) {
  // A refused login, such as a wrong password, must leave the counter as it was.
  if (m.err() != 0) return;
  qms::proto::LoginItem login = qms::proto::ReadLogin(m);
  if (!login.staffer || !login.counter) return;
  auto it = counters_.find(login.counter->id);
  if (it == counters_.end()) return;
  Counter& c = it->second;
  const std::string& staffer_id = login.staffer->id;
  // Has to run before the staffer is overwritten below. The same person logging in again keeps the
  // current client; another person starts with none.
  if (c.staffer != staffer_id) {
    c.client_number.clear();
    c.client_name.clear();
    c.client_id = 0;
  }
  c.staffer = staffer_id;
  c.staffer_name = std::move(login.staffer->name);
  c.staffer_queues = std::move(login.staffer->queues);
  // The login's record of the counter also renews the counter's own queues.
  c.queues = std::move(login.counter->queues);
  PushCounter(c, updates);
}

void HallState::OnLogout(const DataMessage& m, std::string_view, Updates& updates) {
  auto it = counters_.find(qms::proto::ReadLogout(m).counter_id);
  if (it == counters_.end()) return;
  Counter& c = it->second;
  // The counter's own queues stay: W1 with own {A} and staffer's {B} goes back from A, B to A.
  c.staffer.clear();
  c.staffer_name.clear();
  c.staffer_queues.clear();
  c.client_number.clear();
  c.client_name.clear();
  c.client_id = 0;
  PushCounter(c, updates);
}

void HallState::OnCurClient(const DataMessage& m, std::string_view, Updates& updates) {
  const auto client = qms::proto::ReadClientOf(m);
  if (m.err() != 0 || !client) return;
  const Client called = ClientOf(*client);
  // The counter is found through the client's staffer, so its login must have been applied before;
  // until then the call changes nothing here.
  Counter* c = CounterOfStaffer(called.staffer);
  if (!c) return;
  c->client_number = called.number;
  c->client_name = called.name;
  c->client_id = called.id;
  PushCounter(*c, updates);
}

// A client moved on (transferred, or its record changed): a counter that served it no longer does.
void HallState::OnClientMoved(const DataMessage& m, std::string_view, Updates& updates) {
  const auto client = qms::proto::ReadClientOf(m);
  if (!client) return;
  const Client moved = ClientOf(*client);
  for (auto& [id, c] : counters_) {
    // An id of 0 means no client and would otherwise match every idle counter. A changed record
    // that still names this counter's staffer leaves the client in place.
    if (c.client_id == moved.id && moved.id != 0 && c.staffer != moved.staffer) {
      c.client_number.clear();
      c.client_name.clear();
      c.client_id = 0;
      PushCounter(c, updates);
    }
  }
}

void HallState::OnMedia(const DataMessage& m, std::string_view time, Updates& updates) {
  CMediaContent media;
  CXmlNode node = m.Child(CMediaContent::kElementName);
  if (!node || !media.FromNode(node, nullptr)) return;
  Call call;
  for (CXmlNode s : node.Children()) {
    if (s.GetName() == "sound_slice") {
      // The parts of the speech are joined without a gap, while separate show slices get a blank
      // between them.
      for (CXmlNode t : s.Children()) call.speech += t.GetText();
    } else if (s.GetName() == "show_slice") {
      std::string shown;
      for (CXmlNode t : s.Children()) shown += t.GetText();
      if (!shown.empty()) call.text += (call.text.empty() ? "" : " ") + shown;
    }
  }
  call.speech = Squeeze(call.speech);
  call.text = Squeeze(call.text);
  if (call.speech.empty() && call.text.empty()) return;
  // Needs the squeezed texts, and must come before the recall check below, which compares the
  // number and counter it finds.
  Attribute(call);
  // Numbers are given only after empty announcements have returned, so calls_heard counts just the
  // calls that were listed.
  call.seq = next_seq_++;
  call.time = std::string(time);
  // A recall of the same number at the same counter moves it to the front, listed once.
  if (!call.number.empty()) {
    // Calls without a number are not compared, so repeated notices each keep their place.
    std::erase_if(calls_, [&](const Call& c) {
      return c.number == call.number && c.counter_id == call.counter_id;
    });
  }
  calls_.push_front(call);
  // One call is added at a time, so removing one is enough to keep the bound.
  if (calls_.size() > kRecentCalls) calls_.pop_back();
  const std::string text =
      Wire(json::object{{"t", "call"}, {"call", CallJson(call)}, {"speech", Text(call.speech)}});
  updates.push_back({PageUpdate::Kind::kCall, call.counter_id, text, text, call.seq, call.speech});
}

void HallState::Attribute(Call& call) const {
  // The ticket number the announcement names (a counter's client or one in a queue's list; the
  // longest that occurs), and the counter: the one serving that number, else the one whose name
  // occurs in the text. Announcements may come before the console hears of the call.
  const std::string all = call.speech + " " + call.text;
  auto occurs = [&all](const std::string& t) {
    // An empty string is found in any text, so it has to be ruled out first.
    return !t.empty() && all.find(t) != std::string::npos;
  };
  for (const auto& [id, c] : counters_) {
    // The longest wins because one number can lie inside another: "A0010" also contains "A001".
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
    if (!call.number.empty() && c.client_number == call.number) {
      best = &c;
      break;
    }
  }
  if (!best) {
    std::size_t longest = 0;
    for (const std::string& id : counter_order_) {
      const Counter& c = counters_.at(id);
      // Speech and display may use different names for a counter, so both are tried. Length
      // decides here too: "11号诊室" contains "1号诊室", and the longer name must win.
      for (const std::string* name : {&c.name, &c.name_call}) {
        if (occurs(*name) && name->size() > longest) {
          best = &c;
          longest = name->size();
        }
      }
    }
  }
  // Without a match the counter fields stay empty and the call is still listed.
  if (best) {
    call.counter_id = best->id;
    call.counter_name = best->name;
  }
}

json::object HallState::Snapshot(const PageFilter& filter, bool with_names) const {
  json::array queues, counters, calls;
  // Goes by the order vectors, as the maps would give the ids sorted. The filters follow the same
  // rules as PageFilter::Wants, so a page's first view and its later updates agree.
  for (const std::string& id : queue_order_) {
    if (filter.queues.empty() || filter.queues.count(id)) {
      queues.push_back(QueueJson(queues_.at(id), with_names));
    }
  }
  for (const std::string& id : counter_order_) {
    if (filter.counters.empty() || filter.counters.count(id)) {
      counters.push_back(CounterJson(counters_.at(id), with_names));
    }
  }
  for (const Call& call : calls_) {
    if (filter.counters.empty() || filter.counters.count(call.counter_id)) {
      calls.push_back(CallJson(call));
    }
  }
  return {{"t", "snapshot"},
          {"queues", std::move(queues)},
          {"counters", std::move(counters)},
          {"calls", std::move(calls)}};
}

}  // namespace webhall
