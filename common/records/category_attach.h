// The attached-queue list: the queues a counter or staff member serves, or the queues that feed a
// queue running short, each with a priority (higher first). Stored and sent as
//   <CategoryAttach><Category><id>A</id><priority>2</priority></Category>...</CategoryAttach>
// A plain value; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/dom_xml.h"

class CWlLog;
class CQClient;

class CAttachCategory {
 public:
  CAttachCategory();
  CAttachCategory(std::string id, int32_t priority);
  CAttachCategory(const CAttachCategory& other);
  CAttachCategory& operator=(const CAttachCategory& other);
  CAttachCategory(CAttachCategory&&) noexcept;
  CAttachCategory& operator=(CAttachCategory&&) noexcept;
  ~CAttachCategory();

  std::string id;
  int32_t priority = 0;
  // Working field of the call selection: the client this queue would give; never copied.
  std::unique_ptr<CQClient> candidate;
};

class CCategoryAttach {
 public:
  static constexpr std::string_view kElementName = "CategoryAttach";

  // Reads a stored text; an empty text is an empty list, an unreadable one is logged and gives an
  // empty list and false.
  bool Load(std::string_view text, CWlLog* log);
  bool FromNode(DomXml::CXmlNode node);
  bool ToNode(DomXml::CXmlNode node, CWlLog* log) const;
  std::string ToText(CWlLog* log) const;

  bool Contains(std::string_view queue_id) const;

  std::vector<CAttachCategory> entries;
};
