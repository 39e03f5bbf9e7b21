// CCategory: one queue (a category_msg row) — its numbering, alarm and routing limits, ticket
// layout, announcement content and the queues that feed it. Loaded per operation, never cached.
// A plain value; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/msg/media_content.h"
#include "common/msg/print_content.h"
#include "common/records/category_attach.h"
#include "common/xml/dom_xml.h"

class CADORecordset;
class CWlLog;

class CCategory {
 public:
  // Reads the current row; no record on a read error.
  static std::unique_ptr<CCategory> CreateFromDb(const CADORecordset& rs, CWlLog* log);
  // Writes the record into an element whose name the message chooses ("Category").
  bool ToXml(DomXml::CXmlNode node, CWlLog* log) const;

  std::string prefix;
  std::string id;
  std::string name_show;
  std::string name_call;
  int32_t first_id = 1;
  int32_t last_id = 0;  // exclusive upper bound; 0: none
  int32_t next_id = 1;
  int32_t max_count = 0;  // alarm and "full" threshold; 0: none
  int32_t min_count = 0;
  int32_t print_count = 1;
  std::string next_queue;
  std::string area;
  int32_t priority = 0;
  int32_t second_doing = 1;
  int32_t flag = 3;
  int32_t tip_time = 0;
  std::string tip_content;
  CPrintContent print_content;
  CCategoryAttach attach;
  CMediaContent media;
  std::string same_kind;
};
