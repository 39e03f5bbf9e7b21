/*
 * Converts media content between XML and plain values, and searches and replaces placeholders in
 * it. Load parses a text and passes its root to FromNode, which lets each slice read its own
 * element; ToText runs the same path backwards through ToNode. The text operations share templates
 * that work on both slice types, since each has an address and items with a text. They visit sound
 * slices before show slices.
 */
#include "common/msg/media_content.h"

#include "common/base/wl_log.h"

namespace {

// Replaces every occurrence of key in text; returns how many there were.
int ReplaceIn(std::string& text, std::string_view key, std::string_view value) {
  // An empty key matches at every position, so the loop below would not end.
  if (key.empty()) return 0;
  int count = 0;
  for (std::size_t pos = 0; (pos = text.find(key, pos)) != std::string::npos; ++count) {
    text.replace(pos, key.size(), value);
    // Step over the inserted value so that a value containing the key is not replaced again: "a"
    // to "aa" in "aba" gives "aabaa" and a count of 2.
    pos += value.size();
  }
  return count;
}

template <typename Slice>
bool SliceHolds(const Slice& slice, std::string_view key) {
  if (slice.address.find(key) != std::string::npos) return true;
  for (const auto& item : slice.items) {
    if (item.text.find(key) != std::string::npos) return true;
  }
  return false;
}

template <typename Slice>
int ReplaceInSlice(Slice& slice, std::string_view key, std::string_view value) {
  // The count for the address is dropped on purpose of the contract: callers get the replacements
  // in item texts only.
  ReplaceIn(slice.address, key, value);
  int count = 0;
  for (auto& item : slice.items) count += ReplaceIn(item.text, key, value);
  return count;
}

std::string PlaceholderIn(const std::string& joined, std::string_view key) {
  const std::size_t start = joined.find(key);
  if (start == std::string::npos) return {};
  // The search starts behind the key, so a "%" inside the key does not end the placeholder. For
  // "%NextClient:3%" and the key "%NextClient:" the result is "%NextClient:3", without the closing
  // "%".
  const std::size_t end = joined.find('%', start + key.size());
  if (end == std::string::npos) return {};
  return joined.substr(start, end - start);
}

}  // namespace

bool CSoundContent::ToNode(DomXml::CXmlNode node, CWlLog* log) const {
  LogTo(log, "CSoundContent::ToNode 开始往 xml 节点里面装载", 5);
  // A standard exception while writing becomes a log line and false; whatever was already written
  // stays in the node.
  try {
    node.SetAttr("address", address);
    node.SetAttrInt("state", state);
    for (const CSoundItem& item : items) {
      DomXml::CXmlNode tag = node.AppendChild("tag");
      tag.SetAttrInt("compose", item.compose);
      tag.SetAttrInt("lang", item.lang);
      tag.SetText(item.text);
    }
    return true;
  } catch (const std::exception&) {
    LogTo(log, "CSoundContent::ToNode: xml  发生异常", 1);
    return false;
  }
}

bool CSoundContent::FromNode(DomXml::CXmlNode node, CWlLog* log) {
  LogTo(log, "CSoundContent::FromNode 开始从 xml 节点里面装载", 5);
  address = node.GetAttr("address");
  // The present value serves as the default, so an absent attribute keeps it. For a newly made
  // slice that is 0.
  state = node.GetAttrInt("state", state);
  // Items are replaced, not appended, when the same object is read twice.
  items.clear();
  for (DomXml::CXmlNode tag : node.Children()) {
    if (tag.GetName() != "tag") continue;
    items.push_back({tag.GetText(), tag.GetAttrInt("lang", 0), tag.GetAttrInt("compose", 0)});
  }
  return true;
}

std::string CSoundContent::JoinedText() const {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes between items only; an empty item still gets its place.
    if (i > 0) joined += "`|`";
    joined += items[i].text;
  }
  return joined;
}

bool CTextContent::ToNode(DomXml::CXmlNode node, CWlLog* log) const {
  LogTo(log, "CTextContent::ToNode 开始往 xml 节点里面装载", 5);
  try {
    node.SetAttr("address", address);
    node.SetAttrInt("state", state);
    node.SetAttrInt("align", align);
    for (const CTextItem& item : items) {
      DomXml::CXmlNode tag = node.AppendChild("tag");
      tag.SetAttrInt("color", item.color);
      tag.SetText(item.text);
    }
    return true;
  } catch (const std::exception&) {
    LogTo(log, "CTextContent::ToNode 发生异常", 1);
    return false;
  }
}

bool CTextContent::FromNode(DomXml::CXmlNode node, CWlLog* log) {
  LogTo(log, "CTextContent::FromNode 开始从 xml 节点里面装载", 5);
  address = node.GetAttr("address");
  state = node.GetAttrInt("state", state);
  // As with state, an absent align keeps the value already held.
  align = node.GetAttrInt("align", align);
  items.clear();
  for (DomXml::CXmlNode tag : node.Children()) {
    if (tag.GetName() != "tag") continue;
    items.push_back({tag.GetText(), tag.GetAttrInt("color", 0)});
  }
  return true;
}

std::string CTextContent::JoinedText() const {
  std::string joined;
  for (const CTextItem& item : items) joined += item.text;
  return joined;
}

bool CMediaContent::ToNode(DomXml::CXmlNode node, CWlLog* log) const {
  if (node.IsNull()) return false;
  node.SetAttrInt("media_id", media_id);
  for (const CSoundContent& s : sounds) {
    // The first slice that fails ends the writing, leaving the earlier ones and its own partly
    // filled element in the node.
    if (!s.ToNode(node.AppendChild("sound_slice"), log)) return false;
  }
  for (const CTextContent& s : shows) {
    if (!s.ToNode(node.AppendChild("show_slice"), log)) return false;
  }
  return true;
}

bool CMediaContent::FromNode(DomXml::CXmlNode node, CWlLog* log) {
  // Cleared before the null check, so a failed read leaves no slices from earlier content.
  // media_id is not reset.
  sounds.clear();
  shows.clear();
  if (node.IsNull()) {
    LogTo(log, "CMediaContent::Load (node)", 1);
    return false;
  }
  media_id = node.GetAttrInt("media_id", media_id);
  for (DomXml::CXmlNode child : node.Children()) {
    // Children with other names are skipped. The name of the node itself is not checked, as
    // holders may choose it.
    const std::string name = child.GetName();
    if (name == "sound_slice") {
      CSoundContent s;
      if (s.FromNode(child, log)) sounds.push_back(std::move(s));
    } else if (name == "show_slice") {
      CTextContent s;
      if (s.FromNode(child, log)) shows.push_back(std::move(s));
    }
  }
  return true;
}

bool CMediaContent::Load(std::string_view text, CWlLog* log) {
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(text)) {
    // FromNode is not reached after a parse error, so the slices have to be cleared here too.
    sounds.clear();
    shows.clear();
    LogTo(log, std::string("CMediaContent::Load: xml 解释发生错误：").append(text), 1);
    return false;
  }
  return FromNode(doc.GetRoot(), log);
}

std::string CMediaContent::ToText(CWlLog* log) const {
  DomXml::CXmlDocument doc;
  DomXml::CXmlNode root = doc.CreateDocument(kElementName);
  ToNode(root, log);
  return root.GetXml();
}

bool CMediaContent::Contains(std::string_view key) const {
  for (const auto& s : sounds) {
    if (SliceHolds(s, key)) return true;
  }
  for (const auto& s : shows) {
    if (SliceHolds(s, key)) return true;
  }
  return false;
}

int CMediaContent::ReplaceText(std::string_view key, std::string_view value) {
  int count = 0;
  for (auto& s : sounds) count += ReplaceInSlice(s, key, value);
  for (auto& s : shows) count += ReplaceInSlice(s, key, value);
  return count;
}

std::string CMediaContent::GetPlaceholderText(std::string_view key) const {
  for (const auto& s : sounds) {
    // The first slice holding the key decides, even if it holds it only in its address; the result
    // is then empty and later slices are not tried. The cut runs on the joined text, so it can
    // cross an item boundary and include the separator.
    if (SliceHolds(s, key)) return PlaceholderIn(s.JoinedText(), key);
  }
  for (const auto& s : shows) {
    if (SliceHolds(s, key)) return PlaceholderIn(s.JoinedText(), key);
  }
  return {};
}
