/*
 * Turns parsed data messages into plain structs that own their strings, so callers need not keep
 * the XML tree. Message readers look among the root's direct children and hand each element to a
 * reader such as ReadClient or ReadCounter, which the single and list forms share. ReadEach drives
 * the list forms, and AttachedQueues collects a record's queue ids. Only ReadPrintContent reports
 * failure; elsewhere absent data shows as an empty or zero field, an empty list or an empty
 * optional.
 */
#include "common/proto/data_items.h"

#include <cstdlib>

#include "common/msg/media_content.h"

namespace qms::proto {
namespace {

using DomXml::CXmlNode;

// The ids of a record's "CategoryAttach" list.
std::vector<std::string> AttachedQueues(CXmlNode owner) {
  std::vector<std::string> ids;
  // Takes each child whatever its element name; one without an id is left out and does not give an
  // empty string.
  for (CXmlNode c : owner.GetChild("CategoryAttach").Children()) {
    std::string id = c.GetChild("id").GetText();
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

CounterItem ReadCounter(CXmlNode node) {
  return {node.GetAttr("id"), node.GetAttr("name_show"), node.GetAttr("name_call"),
          node.GetAttr("cur_staffer"), AttachedQueues(node)};
}

// One item per child element of that name, in order.
template <typename Item, typename Read>
std::vector<Item> ReadEach(const DataMessage& message, std::string_view name, Read read) {
  std::vector<Item> items;
  for (CXmlNode n : message.root().Children()) {
    // Other children of the root, such as "err", are passed over.
    if (n.GetName() == name) items.push_back(read(n));
  }
  return items;
}

}  // namespace

ClientItem ReadClient(CXmlNode node) {
  ClientItem c;
  // The id is 64 bits wide, so it goes through atoll, which gives 0 for an empty or non-numeric
  // text.
  c.id = std::atoll(node.GetAttr("id").c_str());
  c.number = node.GetAttr("number");
  c.queue_id = node.GetAttr("categoryid");
  c.state = node.GetAttrInt("state", 0);
  c.staffer = node.GetAttr("staffer");
  c.name = node.GetAttr("name");
  c.card = node.GetAttr("card");
  c.time_enter = node.GetAttr("time_enter");
  c.token = node.GetAttr("token");
  return c;
}

std::optional<ClientItem> ReadClientOf(const DataMessage& message) {
  const CXmlNode client = message.Child("client");
  if (client.IsNull()) return std::nullopt;
  return ReadClient(client);
}

std::vector<QueueItem> ReadQueues(const DataMessage& message) {
  return ReadEach<QueueItem>(message, "Category", [](CXmlNode n) {
    // The queue's id is a child element, "Id", while its other fields are attributes.
    return QueueItem{n.GetChild("Id").GetText(), n.GetAttr("name_show"), n.GetAttr("name_call"),
                     n.GetAttrInt("max_count", 0)};
  });
}

std::vector<CounterItem> ReadCounters(const DataMessage& message) {
  return ReadEach<CounterItem>(message, "Counter", ReadCounter);
}

LoginItem ReadLogin(const DataMessage& message) {
  LoginItem login;
  if (const CXmlNode s = message.Child("Staffer"); !s.IsNull()) {
    login.staffer = StafferItem{s.GetAttr("id"), s.GetAttr("name"), AttachedQueues(s)};
  }
  if (const CXmlNode c = message.Child("Counter"); !c.IsNull()) login.counter = ReadCounter(c);
  return login;
}

LogoutItem ReadLogout(const DataMessage& message) {
  // Both ids are attributes of the root itself, not of a child.
  return {message.root().GetAttr("staffer_id"), message.root().GetAttr("counter_id")};
}

ClientListItem ReadClientList(const DataMessage& message) {
  CXmlNode head = message.Child("category_id");
  // The values are placed by position, so their order must follow the members of ClientListItem.
  ClientListItem list{head.GetText(), head.GetAttr("name"), head.GetAttr("counter"), {}};
  list.clients = ReadEach<ClientItem>(message, "client", ReadClient);
  return list;
}

NoticeItem ReadNotice(const DataMessage& message) {
  const CXmlNode m = message.Child("message");
  return {m.GetAttr("type"),     std::atoll(m.GetAttr("ClientId").c_str()),
          m.GetAttr("Staffer"),  m.GetAttr("Counter"),
          m.GetAttr("Category"), m.GetAttr("str")};
}

std::string MediaXml(const DataMessage& message) {
  return message.Child(CMediaContent::kElementName).GetXml();
}

bool ReadPrintContent(const DataMessage& message, CPrintContent& content, CWlLog* log) {
  const CXmlNode print = message.Child(CPrintContent::kElementName);
  // content is touched only when the element exists; the result is then FromXml's own.
  return !print.IsNull() && content.FromXml(print, log);
}

}  // namespace qms::proto
