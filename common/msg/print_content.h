// The layout of one paper ticket: text lines and bitmaps placed on the page. Stored and sent only
// as XML, the element "PrintContent" with one "tag" per item:
//   <PrintContent driver_type=""><tag font="-16,0,0,0,700,0,0,0,134,3,2,1,2,宋体" color="0"
//     bcolor="16777215" pos_x="20" pos_y="10" range="0" stretch="1" index="-1" flag="0">
//     %ClientNumber%</tag></PrintContent>
// Plain values; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/dom_xml.h"

class CWlLog;

class CPrintItem {
 public:
  static constexpr std::string_view kDefaultFont = "-16,0,0,0,700,0,0,0,134,3,2,1,2,宋体";
  static constexpr int32_t kWhite = 16777215;
  static constexpr int32_t kTransparent = -1;  // bcolor: no background

  // Fills every field from a "tag" element; absent attributes take the reading defaults (note
  // stretch 0, unlike a new item's 1).
  bool FromXml(DomXml::CXmlNode tag);
  void ToXml(DomXml::CXmlNode tag) const;
  void Move(int32_t dx, int32_t dy);
  bool IsImage() const { return (flag & 1) != 0; }
  // A text item with flag bit 4 (16) set is drawn as a QR code of its text (after the server has
  // filled in the placeholders, normally "%TicketUrl%"): a square of `range` device units
  // (kDefaultQrSide when range is 0 or less) with its top-left corner at pos_x, pos_y. A print
  // terminal that does not know the bit writes the text as a line, so its ticket still shows the
  // address; an empty text draws nothing either way.
  static constexpr int32_t kQrCodeFlag = 16;
  static constexpr int32_t kDefaultQrSide = 200;  // 25 mm on a receipt printer's paper
  bool IsQrCode() const { return !IsImage() && (flag & kQrCodeFlag) != 0; }
  int32_t QrSide() const { return range > 0 ? range : kDefaultQrSide; }
  bool operator==(const CPrintItem&) const = default;

  std::string text;  // the line to print, or the path of a .bmp file for an image item
  std::string font{kDefaultFont};
  uint32_t color = 0;       // 0x00BBGGRR
  int32_t bcolor = kWhite;  // 0x00BBGGRR, or kTransparent
  int32_t pos_x = 0;
  int32_t pos_y = 0;
  int32_t range = 0;
  int32_t stretch = 1;
  int32_t index = -1;
  int32_t flag = 0;  // bit 0: image item
};

class CPrintContent {
 public:
  static constexpr std::string_view kElementName = "PrintContent";

  // Appends the items of the text's element behind those already held. False (nothing logged)
  // for an empty text; false and a log line for text that is not XML.
  bool FromXml(std::string_view text, CWlLog* log);
  bool FromXml(DomXml::CXmlNode node, CWlLog* log);
  bool ToXml(std::string& text, CWlLog* log) const;
  void ToXml(DomXml::CXmlNode node, CWlLog* log) const;
  void Clear() { items.clear(); }
  bool operator==(const CPrintContent&) const = default;

  std::vector<CPrintItem> items;
  std::string driver_type;
};
