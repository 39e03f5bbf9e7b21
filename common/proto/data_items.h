// Typed readers of the data-message bodies the server's peers use: the records inside a message
// ("client", "Category", "Counter", "Staffer") as the fields peers show, and the kinds whose body
// a peer acts on. The server writes these bodies with the record classes and CWl*Msg kinds of
// common/msg and common/records; the readers take what those write (data_items_test.cc checks
// each against them). A missing element or attribute reads as empty or 0. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/msg/print_content.h"
#include "common/proto/data_message.h"
#include "common/xml/dom_xml.h"

class CWlLog;

namespace qms::proto {

// A "client" element.
struct ClientItem {
  int64_t id = 0;
  std::string number;
  std::string queue_id;  // "categoryid"
  int32_t state = 0;
  std::string staffer;  // who serves it; empty while it waits
  std::string name, card, time_enter;
  std::string token;  // the ticket page's code (client_add only)
};
ClientItem ReadClient(DomXml::CXmlNode node);
// The first "client" child of a message (CurClient, client_add, client_update, ...); nullopt when
// it has none (a call that found nobody).
std::optional<ClientItem> ReadClientOf(const DataMessage& message);

// A "Category" element of "category_msg".
struct QueueItem {
  std::string id, name_show, name_call;
  int32_t max_count = 0;
};
// A "Counter" element ("counter_list", "Login").
struct CounterItem {
  std::string id, name_show, name_call, cur_staffer;
  std::vector<std::string> queues;  // its attached queues
};
// A "Staffer" element ("Login").
struct StafferItem {
  std::string id, name;
  std::vector<std::string> queues;  // the member's attached queues
};

std::vector<QueueItem> ReadQueues(const DataMessage& message);      // "category_msg"
std::vector<CounterItem> ReadCounters(const DataMessage& message);  // "counter_list"

// "Login": the staff member and counter, each when the message has it.
struct LoginItem {
  std::optional<StafferItem> staffer;
  std::optional<CounterItem> counter;
};
LoginItem ReadLogin(const DataMessage& message);

// "Logout".
struct LogoutItem {
  std::string staffer_id, counter_id;
};
LogoutItem ReadLogout(const DataMessage& message);

// "client_list_msg": one queue's waiting clients.
struct ClientListItem {
  std::string queue_id, name, counter;
  std::vector<ClientItem> clients;
};
ClientListItem ReadClientList(const DataMessage& message);

// "message": an operator notice.
struct NoticeItem {
  std::string type;
  int64_t client_id = 0;
  std::string staffer, counter, category, str;
};
NoticeItem ReadNotice(const DataMessage& message);

// "media": the media_msg element as XML text (for CMediaContent::Load or a plug-in); empty when
// the message has none.
std::string MediaXml(const DataMessage& message);

// "print_content": the ticket's layout; false when the message holds no PrintContent element.
// The terminal that is to print it is the message's msg(). An unreadable layout is logged.
bool ReadPrintContent(const DataMessage& message, CPrintContent& content, CWlLog* log = nullptr);

}  // namespace qms::proto
