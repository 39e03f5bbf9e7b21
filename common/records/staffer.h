// CStaffer: one staff member (a staffer_msg row) — the login account, name, announcement content
// and the queues the member serves. The stored password is kept for the login check only and is
// never written to XML. A plain value; one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "common/msg/media_content.h"
#include "common/records/category_attach.h"
#include "common/xml/dom_xml.h"

class CADORecordset;
class CWlLog;

class CStaffer {
 public:
  static std::unique_ptr<CStaffer> CreateFromDb(const CADORecordset& rs, CWlLog* log);
  bool ToXml(DomXml::CXmlNode node, CWlLog* log) const;

  std::string id;
  std::string name;
  std::string dept;
  std::string password;  // stored form: a salted hash, or an older plain value
  std::string next_queue;
  std::string state;
  std::string account;  // always empty
  CMediaContent media;
  CCategoryAttach attach;
};
