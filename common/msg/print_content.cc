/*
 * Reads and writes ticket layouts as XML and moves items on the page. The text overloads of
 * FromXml and ToXml handle the document and pass its root to the node overloads, which go through
 * the "tag" elements and leave the fields to CPrintItem. Reading adds to the items already held,
 * so a caller wanting only the new layout calls Clear first.
 */
#include "common/msg/print_content.h"

#include <algorithm>
#include <limits>

#include "common/base/param_string.h"
#include "common/base/wl_log.h"

namespace {

int32_t ReadNumber(const DomXml::CXmlNode& tag, std::string_view name, int32_t def) {
  // An absent attribute and an empty one both give the default, so bcolor="" reads as white.
  if (!tag.HasAttr(name)) return def;
  const std::string value = tag.GetAttr(name);
  // Keeps the low 32 bits: "4294967295" gives -1, which is kTransparent for bcolor.
  return value.empty() ? def : qms::AtoiLow32(value);
}

}  // namespace

bool CPrintItem::FromXml(DomXml::CXmlNode tag) {
  if (tag.IsNull()) return false;
  text = tag.GetText();
  // An absent font reads as an empty string, not as kDefaultFont.
  font = tag.GetAttr("font");
  color = static_cast<uint32_t>(ReadNumber(tag, "color", 0));
  bcolor = ReadNumber(tag, "bcolor", kWhite);
  pos_x = ReadNumber(tag, "pos_x", 0);
  pos_y = ReadNumber(tag, "pos_y", 0);
  range = ReadNumber(tag, "range", 0);
  stretch = ReadNumber(tag, "stretch", 0);
  index = ReadNumber(tag, "index", -1);
  flag = ReadNumber(tag, "flag", 0);
  return true;
}

void CPrintItem::ToXml(DomXml::CXmlNode tag) const {
  tag.SetText(text);
  tag.SetAttr("font", font);
  tag.SetAttrULong("color", color);
  // Written unsigned, so -1 goes out as 4294967295 and reads back as -1.
  tag.SetAttrULong("bcolor", static_cast<uint32_t>(bcolor));
  tag.SetAttrInt("pos_x", pos_x);
  tag.SetAttrInt("pos_y", pos_y);
  tag.SetAttrInt("range", range);
  tag.SetAttrInt("stretch", stretch);
  tag.SetAttrInt("index", index);
  tag.SetAttrInt("flag", flag);
}

void CPrintItem::Move(int32_t dx, int32_t dy) {
  // A stored layout may hold any position; a move stops at the ends of the range.
  auto shifted = [](int32_t pos, int32_t d) {
    // The sum is formed in 64 bits, since 2147483647 + 5 would overflow 32 bits before the clamp
    // could act.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{pos} + d,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  pos_x = shifted(pos_x, dx);
  pos_y = shifted(pos_y, dy);
}

bool CPrintContent::FromXml(std::string_view text, CWlLog* log) {
  if (text.empty()) return false;
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(text)) {
    LogTo(log, std::string("CPrintContent::FromXml 解释发生错误：").append(text), 1);
    return false;
  }
  return FromXml(doc.GetRoot(), log);
}

bool CPrintContent::FromXml(DomXml::CXmlNode node, CWlLog* log) {
  if (node.IsNull()) {
    LogTo(log, "CPrintContent::FromXml(node)发生异常", 1);
    return false;
  }
  // Unlike the items, driver_type is overwritten by each read.
  driver_type = node.GetAttr("driver_type");
  for (DomXml::CXmlNode tag : node.Children()) {
    if (tag.GetName() != "tag") continue;
    CPrintItem item;
    item.FromXml(tag);
    items.push_back(std::move(item));
  }
  return true;
}

bool CPrintContent::ToXml(std::string& text, CWlLog* log) const {
  DomXml::CXmlDocument doc;
  DomXml::CXmlNode root = doc.CreateDocument(kElementName);
  if (root.IsNull()) return false;
  ToXml(root, log);
  // Assigned only once a root exists; on failure the caller's text is untouched.
  text = root.GetXml();
  return true;
}

void CPrintContent::ToXml(DomXml::CXmlNode node, CWlLog* log) const {
  if (node.IsNull()) {
    LogTo(log, "CPrintContent::ToXml 发生异常", 1);
    return;
  }
  node.SetAttr("driver_type", driver_type);
  for (const CPrintItem& item : items) item.ToXml(node.AppendChild("tag"));
}
