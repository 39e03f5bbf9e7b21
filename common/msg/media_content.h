// What is heard and shown when something happens at a counter: sound slices (texts to speak, for a
// voice device address) and show slices (texts to display, for a display address). Stored as XML
// in the queue, counter and staff records and sent to players inside "media" messages:
//   <media_msg media_id="0">
//     <sound_slice address="1" state="1"><tag compose="0"
//     lang="0">请%ClientNumber%号</tag></sound_slice> <show_slice address="1" state="1"
//     align="0"><tag color="255">%ClientNumber%</tag></show_slice>
//   </media_msg>
// The element's own name is chosen by whoever holds the content. Plain values (copies are deep);
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/dom_xml.h"

class CWlLog;

struct CSoundItem {
  std::string text;
  int32_t lang = 0;
  int32_t compose = 0;
  bool operator==(const CSoundItem&) const = default;
};

class CSoundContent {
 public:
  bool ToNode(DomXml::CXmlNode node, CWlLog* log) const;
  bool FromNode(DomXml::CXmlNode node, CWlLog* log);
  // Item texts joined with "`|`".
  std::string JoinedText() const;
  bool operator==(const CSoundContent&) const = default;

  std::string address;
  int32_t state = 0;
  std::vector<CSoundItem> items;
};

struct CTextItem {
  std::string text;
  int32_t color = 0;
  bool operator==(const CTextItem&) const = default;
};

class CTextContent {
 public:
  bool ToNode(DomXml::CXmlNode node, CWlLog* log) const;
  bool FromNode(DomXml::CXmlNode node, CWlLog* log);
  // Item texts concatenated.
  std::string JoinedText() const;
  bool operator==(const CTextContent&) const = default;

  std::string address;
  int32_t state = 0;
  int32_t align = 0;
  std::vector<CTextItem> items;
};

class CMediaContent {
 public:
  // The name of the element in records and messages.
  static constexpr std::string_view kElementName = "media_msg";

  bool ToNode(DomXml::CXmlNode node, CWlLog* log) const;
  bool FromNode(DomXml::CXmlNode node, CWlLog* log);
  // Parses a stored text; an unreadable text leaves the content empty and gives false.
  bool Load(std::string_view text, CWlLog* log);
  // The stored text: the element "media_msg" alone.
  std::string ToText(CWlLog* log) const;

  // Whether any item text or slice address holds the key.
  bool Contains(std::string_view key) const;
  // Replaces the key in every item text and address; returns the replacements in item texts.
  int ReplaceText(std::string_view key, std::string_view value);
  // From the key up to the next "%" after it, in the joined text of the first sound slice that
  // holds the key, else of the first such show slice; empty when there is none.
  std::string GetPlaceholderText(std::string_view key) const;

  bool Empty() const { return sounds.empty() && shows.empty(); }
  bool operator==(const CMediaContent&) const = default;

  int32_t media_id = 0;
  std::vector<CSoundContent> sounds;
  std::vector<CTextContent> shows;
};
