/*
 * Wraps one XML document whose root is "DataContent" and reads or changes it in place. Nothing is
 * cached: content, err and msg look in the tree on every call, and Write gives whatever the tree
 * holds then. ContentOf stands apart from the class and scans the raw text without building a
 * tree.
 */
#include "common/proto/data_message.h"

#include "common/base/param_string.h"
#include "common/msg/wl_data_msg.h"

namespace qms::proto {

DataMessage::DataMessage(std::string_view content)
    : doc_(std::make_unique<DomXml::CXmlDocument>()) {
  // The server's base writer: "content" first, then the "err" child with its "msg".
  CWlDataMsg(std::string(content)).ToXml(doc_->CreateDocument("DataContent"), nullptr);
}

DataMessage::DataMessage(std::unique_ptr<DomXml::CXmlDocument> doc) : doc_(std::move(doc)) {}
// A message moved from holds no document, so it may only be assigned to or destroyed.
DataMessage::DataMessage(DataMessage&&) noexcept = default;
DataMessage& DataMessage::operator=(DataMessage&&) noexcept = default;
DataMessage::~DataMessage() = default;

std::optional<DataMessage> DataMessage::Parse(std::string_view text) {
  auto doc = std::make_unique<DomXml::CXmlDocument>();
  if (!doc->LoadXml(text)) return std::nullopt;
  const DomXml::CXmlNode root = doc->GetRoot();
  if (root.IsNull() || root.GetName() != "DataContent") return std::nullopt;
  return DataMessage(std::move(doc));
}

DomXml::CXmlNode DataMessage::root() const {
  return doc_->GetRoot();
}

DomXml::CXmlNode DataMessage::Child(std::string_view name) const {
  return root().GetChild(name);
}

std::string DataMessage::content() const {
  return root().GetAttr("content");
}

uint32_t DataMessage::err() const {
  return static_cast<uint32_t>(qms::AtolLike(Child("err").GetText()));
}

std::string DataMessage::msg() const {
  return Child("err").GetAttr("msg");
}

void DataMessage::set_err(uint32_t err) {
  root().GetChild("err", true).SetTextULong(err);
}

void DataMessage::set_msg(std::string_view msg) {
  root().GetChild("err", true).SetAttr("msg", msg);
}

std::string DataMessage::Write() const {
  return root().GetXml();
}

// The result is a view into text, valid no longer than the text itself, with any entities left
// undecoded.
std::string_view ContentOf(std::string_view text) {
  constexpr std::string_view kRoot = "<DataContent ";
  constexpr std::string_view kAttr = " content=\"";
  if (!text.starts_with(kRoot)) return {};
  const std::string_view tag = text.substr(0, text.find('>'));
  // The space that ends kRoot also begins kAttr. With content="CurClient" as the first attribute,
  // at is 12, start 22 and end 31.
  const std::size_t at = tag.find(kAttr);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + kAttr.size();
  const std::size_t end = tag.find('"', start);
  return end == std::string_view::npos ? std::string_view() : tag.substr(start, end - start);
}

}  // namespace qms::proto
