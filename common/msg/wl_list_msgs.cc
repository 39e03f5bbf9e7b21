// The list data messages: waiting clients of a queue, counters, queues. Each loads its items from
// an open record set and writes one element per item, stopping at the first item that fails.
#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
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

// One record per row of an open record set; false (and the failure line) at a row that cannot be
// read.
template <typename Record>
bool LoadAll(CADORecordset& rs, std::vector<std::unique_ptr<Record>>& items, const char* failure,
             CWlLog* log) {
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::unique_ptr<Record> r = Record::CreateFromDb(rs, log);
    if (r == nullptr) {
      LogTo(log, failure, 1);
      return false;
    }
    items.push_back(std::move(r));
  }
  return true;
}

}  // namespace

CWlClientListMsg::CWlClientListMsg(std::string queue_id)
    : CWlDataMsg("client_list_msg"), queue_id(std::move(queue_id)) {}
CWlClientListMsg::~CWlClientListMsg() = default;

bool CWlClientListMsg::LoadName(CADODatabase* db, CWlLog*) {
  CADORecordset rs(db);
  if (!rs.Open("select queue_name_show from category_msg where queue_id=?", {queue_id}) ||
      rs.IsEOF()) {
    return false;
  }
  return rs.GetFieldValue("queue_name_show", name);
}

bool CWlClientListMsg::Load(CADORecordset& rs, CWlLog* log) {
  for (int pos = 0; !rs.IsEOF(); rs.MoveNext(), ++pos) {
    std::unique_ptr<CQClient> c = CQClient::CreateFromDb(rs, pos, log);
    if (c == nullptr) {
      LogTo(log, "CWlClientListMsg::load(record) 发生异常", 1);
      return false;
    }
    clients.push_back(std::move(c));
  }
  return true;
}

void CWlClientListMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  DomXml::CXmlNode q = root.AppendChild("category_id");
  q.SetText(queue_id);
  q.SetAttr("name", name);
  q.SetAttr("counter", counter);
  WriteItems(root, "client", clients, log);
}

CWlCounterListMsg::CWlCounterListMsg() : CWlDataMsg("counter_list") {}
CWlCounterListMsg::~CWlCounterListMsg() = default;

bool CWlCounterListMsg::Load(CADORecordset& rs, CWlLog* log) {
  return LoadAll(rs, counters, "CWlCounterListMsg::load (record) 发生异常", log);
}

void CWlCounterListMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  WriteItems(root, "Counter", counters, log);
}

CWlCategoryMsg::CWlCategoryMsg() : CWlDataMsg("category_msg") {}
CWlCategoryMsg::~CWlCategoryMsg() = default;

bool CWlCategoryMsg::Load(CADORecordset& rs, CWlLog* log) {
  return LoadAll(rs, categories, "CWlCategoryMsg::load (record) 发生异常", log);
}

void CWlCategoryMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  WriteItems(root, "Category", categories, log);
}
