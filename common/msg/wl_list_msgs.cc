// The list data messages: waiting clients of a queue, counters, queues. The sender fills in the
// items (read through the stores); each message writes one element per item, stopping at the
// first item that fails.
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/qclient.h"

namespace {

// Appends one element per item until an item's own conversion fails.
template <typename Items>
void WriteItems(DomXml::CXmlNode root, const char* name, const Items& items, CWlLog* log) {
  for (const auto& item : items) {
    if (!item->ToXml(root.AppendChild(name), log)) break;
  }
}

}  // namespace

CWlClientListMsg::CWlClientListMsg(std::string queue_id)
    : CWlDataMsg("client_list_msg"), queue_id(std::move(queue_id)) {}
CWlClientListMsg::~CWlClientListMsg() = default;

void CWlClientListMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  DomXml::CXmlNode q = root.AppendChild("category_id");
  q.SetText(queue_id);
  q.SetAttr("name", name);
  q.SetAttr("counter", counter);
  WriteItems(root, "client", clients, log);
}

CWlCounterListMsg::CWlCounterListMsg() : CWlDataMsg("counter_list") {}
CWlCounterListMsg::~CWlCounterListMsg() = default;

void CWlCounterListMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  WriteItems(root, "Counter", counters, log);
}

CWlCategoryMsg::CWlCategoryMsg() : CWlDataMsg("category_msg") {}
CWlCategoryMsg::~CWlCategoryMsg() = default;

void CWlCategoryMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  WriteItems(root, "Category", categories, log);
}
