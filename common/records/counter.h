// CCounter: one counter (a counter_msg row) — a window or consulting room, its device addresses,
// announcement content, the queues it serves and the staff member logged in at it.
// A plain value; one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "common/msg/media_content.h"
#include "common/records/category_attach.h"
#include "common/xml/dom_xml.h"

class CADORecordset;
class CWlLog;

class CCounter {
 public:
  static std::unique_ptr<CCounter> CreateFromDb(const CADORecordset& rs, CWlLog* log);
  bool ToXml(DomXml::CXmlNode node, CWlLog* log) const;

  std::string id;
  std::string name_show;
  std::string name_call;
  std::string led_addr;
  std::string operator_addr;  // the caller keypad
  std::string score_addr;
  std::string cur_staffer;  // empty when nobody is logged in
  CMediaContent media;
  CCategoryAttach attach;
};
