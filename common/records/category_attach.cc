/*
 * Keeps a list of queue ids with priorities and converts it between stored text, XML nodes and the
 * entries vector. Load parses the text and hands the root to FromNode, which replaces the list;
 * ToText builds a new document and fills it through ToNode. A copied entry takes the id and
 * priority and leaves the candidate behind.
 */
#include "common/records/category_attach.h"

#include "common/base/wl_log.h"
#include "common/records/qclient.h"

// The special members are defined here, where qclient.h is included, because unique_ptr needs the
// complete CQClient to destroy a candidate.
CAttachCategory::CAttachCategory() = default;
CAttachCategory::CAttachCategory(std::string id, int32_t priority)
    : id(std::move(id)), priority(priority) {}
CAttachCategory::CAttachCategory(const CAttachCategory& other)
    : id(other.id), priority(other.priority) {}
CAttachCategory& CAttachCategory::operator=(const CAttachCategory& other) {
  id = other.id;
  priority = other.priority;
  // The old candidate belonged to the id just replaced, so it must not survive under the new one.
  candidate.reset();
  return *this;
}
CAttachCategory::CAttachCategory(CAttachCategory&&) noexcept = default;
CAttachCategory& CAttachCategory::operator=(CAttachCategory&&) noexcept = default;
CAttachCategory::~CAttachCategory() = default;

bool CCategoryAttach::Load(std::string_view text, CWlLog* log) {
  entries.clear();
  if (text.empty()) return true;
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(text)) {
    LogTo(log, std::string("CAttachCategory::load 出错，xml: ").append(text), 1);
    return false;
  }
  return FromNode(doc.GetRoot());
}

bool CCategoryAttach::FromNode(DomXml::CXmlNode node) {
  entries.clear();
  for (DomXml::CXmlNode c : node.Children()) {
    if (c.GetName() != "Category") continue;
    entries.emplace_back(c.GetChild("id").GetText(), c.GetChild("priority").GetTextInt(0));
  }
  // False means a null node; an element without Category children is a valid empty list.
  return !node.IsNull();
}

bool CCategoryAttach::ToNode(DomXml::CXmlNode node, CWlLog* log) const {
  if (node.IsNull()) {
    LogTo(log, "CCategoryAttach::to_xml 产生错误!", 1);
    return false;
  }
  for (const CAttachCategory& e : entries) {
    DomXml::CXmlNode c = node.AppendChild("Category");
    c.AppendChild("id").SetText(e.id);
    c.AppendChild("priority").SetTextInt(e.priority);
  }
  return true;
}

std::string CCategoryAttach::ToText(CWlLog* log) const {
  DomXml::CXmlDocument doc;
  DomXml::CXmlNode root = doc.CreateDocument(kElementName);
  ToNode(root, log);
  return root.GetXml();
}

bool CCategoryAttach::Contains(std::string_view queue_id) const {
  for (const CAttachCategory& e : entries) {
    if (e.id == queue_id) return true;
  }
  return false;
}
