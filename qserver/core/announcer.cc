// Announcer: what is spoken, shown and printed — the counter's announcement of a call, the
// announcement of a refill, tickets and tip notices composed from the stored templates — and the
// waiting lists, counts and alarms sent to players, consoles and outside programs.
#include "qserver/core/announcer.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "common/base/text_codec.h"
#include "common/base/time_text.h"
#include "common/base/wl_log.h"
#include "common/msg/placeholder_values.h"
#include "common/msg/wl_data_msg.h"
#include "common/stores/ticket_token.h"

namespace {

// A queue's waiting list is its whole state: a newer one replaces one a player has not yet got.
std::string WaitingListKey(std::string_view queue_id) {
  return "client_list " + std::string(queue_id);
}

// The name padded with blanks at its end to at least `width` GBK bytes.
std::string PaddedName(const std::string& name, int width) {
  const std::size_t bytes = qms::GbkLength(name);
  if (width <= 0 || bytes >= static_cast<std::size_t>(width)) return name;
  return name + std::string(static_cast<std::size_t>(width) - bytes, ' ');
}

// A client as the next-clients placeholders show it: the name, or the ticket number without one.
std::string Shown(const CQClient& c) {
  return c.name.empty() ? c.number : c.name;
}

void SetClient(PlaceholderValues& values, const CQClient& c, int name_length) {
  values.Set("%ClientNumber%", c.number);
  values.Set("%ClientName%", PaddedName(c.name, name_length));
  values.Set("%ClientCard%", c.card);
}

void SetQueueNames(PlaceholderValues& values, const CCategory& queue) {
  values.Set("%CategoryCallName%", queue.name_call);
  values.Set("%CategoryShowName%", queue.name_show);
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

qms::Result<int> Announcer::SendWaitingList(std::string_view queue_id, const std::string* name) {
  CWlClientListMsg list{std::string(queue_id)};
  if (name != nullptr) {
    list.name = *name;
  } else if (!s_.config_reads.CopiedQueueName(queue_id, list.name)) {
    // A queue the command has not read: its name from the database.
    list.name = s_.config.QueueName(queue_id);
  }
  if (!s_.order.GetWaitingClients(queue_id, list.clients)) {
    return qms::Outcome::Fail("队列 " + std::string(queue_id) + " 的等候名单无法读取");
  }
  std::string text;
  if (list.to_xml(text, log_)) out_.SendToKind(PeerKind::kPlayer, text, WaitingListKey(queue_id));
  return static_cast<int>(list.clients.size());
}

void Announcer::AlarmConsoles(const std::string& text) {
  CWlDataMsg alarm;
  alarm.msg = text;
  std::string xml;
  if (alarm.to_xml(xml, log_)) out_.SendToKind(PeerKind::kConsole, xml);
}

void Announcer::SendQueueWaitCounts() {
  if (s_.peers.GetOutsideCount() == 0) return;
  std::vector<std::string> ids;
  if (!s_.config_reads.GetAllCategoryId(ids)) return;
  std::map<std::string, int, std::less<>> counts;
  s_.order.CountEveryQueue(counts);
  qms::SlashWriter text("/Cmd", "QueueWaitCount");
  text.Raw("/`|`");
  for (const std::string& id : ids) {
    const auto it = counts.find(id);
    text.Field("/Id", id).Field("/Wait", it == counts.end() ? 0 : it->second).Raw("`c`");
  }
  out_.SendToKind(PeerKind::kOutside, text.text());
}

void Announcer::AnnounceCallMedia(const CCounter* counter, const CStaffer* staffer,
                                  const CQClient* client) {
  CMediaContent media = counter->media;
  // Every value is put in by one pass over the template, so no value is read for placeholders.
  PlaceholderValues values;
  values.Set("%CounterCallName%", counter->name_call);
  values.Set("%CounterShowName%", counter->name_show);
  if (client != nullptr) SetClient(values, *client, s_.global.name_length);
  std::unique_ptr<CCategory> queue =
      client != nullptr ? s_.config_reads.GetCategory(client->queue_id) : nullptr;
  if (queue != nullptr) SetQueueNames(values, *queue);
  if (staffer != nullptr) {
    values.Set("%StafferName%", staffer->name);
    values.Set("%StafferId%", staffer->id);
    values.Set("%StafferMsg%", staffer->dept);
  }
  std::vector<std::unique_ptr<CQClient>> next;
  if (staffer != nullptr && media.Contains("%NextClientName[")) {
    s_.next_client.GetNextClients(*staffer, *counter, next);
    for (std::size_t n = 0; n < 5; ++n) {
      values.Set("%NextClientName[" + std::to_string(n) + "]%",
                 n < next.size() ? Shown(*next[n]) : std::string());
    }
  }
  if (staffer != nullptr && media.Contains("%NextClientList")) {
    const std::string placeholder = media.GetPlaceholderText("%NextClientList");
    if (placeholder.size() >= 2) {
      const char separator = placeholder[placeholder.size() - 2];
      s_.next_client.GetNextClients(*staffer, *counter, next);
      std::string joined;
      for (std::size_t n = 0; n < next.size(); ++n) {
        if (n > 0) joined.push_back(separator);
        joined += Shown(*next[n]);
      }
      values.Set("%NextClientList[" + std::string(1, separator) + "]%", joined);
    }
  }
  values.FillIn(media);
  std::string text;
  if (CWlMediaDataMsg(&media).to_xml(text, log_)) out_.SendToKind(PeerKind::kPlayer, text);
}

void Announcer::AnnounceTransfer(const CCategory* source, const CCategory* target, int client_id) {
  if (target == nullptr || client_id < 1) return;
  CMediaContent media = target->media;
  PlaceholderValues values;
  if (std::unique_ptr<CQClient> client = s_.clients.Load(client_id)) {
    SetClient(values, *client, s_.global.name_length);
  }
  if (source != nullptr) SetQueueNames(values, *source);
  values.FillIn(media);
  std::string text;
  if (CWlMediaDataMsg(&media).to_xml(text, log_)) out_.SendToKind(PeerKind::kPlayer, text);
}

void Announcer::PrintTicket(int client_id, const std::string& address, const PeerPtr& c) {
  if (c == nullptr && !s_.peers.HasPrinters()) return;
  std::unique_ptr<CQClient> client = s_.clients.Load(client_id);
  if (client == nullptr) return;
  std::unique_ptr<CCategory> queue = s_.config_reads.GetCategory(client->queue_id);
  if (queue == nullptr || queue->print_content.items.empty()) return;

  CPrintContent ticket = queue->print_content;
  const std::tm now = qms::LocalTime(std::time(nullptr));  // one reading of the clock
  char year[16];
  std::snprintf(year, sizeof year, "%04d", now.tm_year + 1900);
  PlaceholderValues values;
  values.Set("%ClientNumber%", client->number);
  values.Set("%ClientName%", client->name);
  values.Set("%Year%", year);
  values.Set("%Month%", TwoDigits(now.tm_mon + 1));
  values.Set("%Day%", TwoDigits(now.tm_mday));
  values.Set("%Hour%", TwoDigits(now.tm_hour));
  values.Set("%Minute%", TwoDigits(now.tm_min));
  values.Set("%Second%", TwoDigits(now.tm_sec));
  values.Set("%CategoryShowName%", queue->name_show);
  values.Set("%WaitCount%", std::to_string(s_.order.GetClientIndex(*client)));
  // The page of the ticket, drawn as its code; empty (nothing printed) without a hall address.
  values.Set("%TicketUrl%", qms::stores::TicketUrl(s_.global.hall_address, client->ticket_token));
  values.FillIn(ticket);

  CWlPrintContentDataMsg message(&ticket);
  message.msg = address;
  // Converted once, for every print terminal and the sender.
  std::string text;
  if (!message.to_xml(text, log_)) {
    if (s_.peers.HasPrinters()) LogTo(log_, "打印数据转换成 string 出错", 1);
    return;
  }
  if (s_.peers.HasPrinters()) out_.SendToKind(PeerKind::kPrinter, text);
  out_.SendText(c, text);
}

void Announcer::SendTip(int client_id) {
  std::unique_ptr<CQClient> client = s_.clients.Load(client_id);
  if (client == nullptr) return;
  CWlMsgDataMsg tip;
  tip.type = "2";
  tip.client_id = client->id;
  tip.str = client->number + "[" + client->name + "]: " + client->tip_content;
  std::string text;
  if (!tip.to_xml(text, log_)) return;
  out_.SendToKind(PeerKind::kCaller, text);
  out_.SendToKind(PeerKind::kConsole, text);
}

void Announcer::SendPhyMsg(std::string_view keypad, const PeerPtr& c) {
  if (c == nullptr) return;
  // The keypad belongs to one counter: it shows the clients not yet finished in the queues that
  // counter calls from (its own and its member's) and the client its member is serving, never
  // the hall's.
  std::string waiting;
  std::string serving;
  if (const std::unique_ptr<CCounter> counter = s_.config_reads.GetCounter(keypad)) {
    std::unique_ptr<CStaffer> staffer;
    if (!counter->cur_staffer.empty()) staffer = s_.config_reads.GetStaffer(counter->cur_staffer);
    if (const int n = CountUnfinishedAt(*counter, staffer.get()); n >= 0)
      waiting = std::to_string(n);
    if (staffer != nullptr) {
      if (const std::unique_ptr<CQClient> served = s_.next_client.GetStafferMsg(*staffer))
        serving = served->number;
    }
  }
  char str[64];
  std::snprintf(str, sizeof str, "%2s%4s", waiting.c_str(), serving.c_str());
  const int beep = waiting == "1" ? 1 : 0;
  out_.SendText(c, qms::SlashWriter("/MSG", "PhyMsg")
                       .Field("/CA", keypad)
                       .Field("/Str", str)
                       .Field("/Beep", beep)
                       .Field("/WaitCount", qms::AtolLike(waiting))
                       .Take());
}

int Announcer::CountUnfinishedAt(const CCounter& counter, const CStaffer* staffer) {
  std::set<std::string, std::less<>> queues;
  for (const CAttachCategory& e : counter.attach.entries) queues.insert(e.id);
  if (staffer != nullptr) {
    for (const CAttachCategory& e : staffer->attach.entries) queues.insert(e.id);
  }
  int unfinished = 0;
  for (const std::string& queue : queues) {
    const int n = s_.order.CountInQueue(queue);
    if (n < 0) return -1;
    unfinished += n;
  }
  return unfinished;
}
