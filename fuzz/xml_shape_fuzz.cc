// Deep and wide documents through the XML layer and every reader of peers' messages. The input
// is a program that writes a well-formed document: open an element, close one, text, an
// attribute, a run of nested elements or of empty siblings up to hundreds of thousands long. A
// document nested deeper than the layer's bound is refused by it and by every reader; any other
// reads, gathers its text and writes back to the text it was read from; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/media_content.h"
#include "common/msg/print_content.h"
#include "common/msg/wl_cmd_msg.h"
#include "common/proto/data_message.h"
#include "common/xml/dom_xml.h"

namespace {

constexpr std::string_view kNames[] = {"a",           "cmd",         "cmd_name",     "cmd_data",
                                       "P1",          "DataContent", "err",          "media_msg",
                                       "sound_slice", "show_slice",  "PrintContent", "PrintItem",
                                       "client",      "q:cmd_name",  "list",         "item"};
// As much as one message may carry.
constexpr std::size_t kMaxText = 2 * 1024 * 1024;
constexpr std::string_view kTexts[] = {"x", "Call", "&amp;", "&lt;cmd/&gt;", "中文", " ", "7001"};

class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A run length: up to 2^18, so that one input reaches far past any bound.
  int Run() {
    const int high = Byte() & 3;
    return (high << 16) | (Byte() << 8) | Byte();
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Shape {
  std::string text;
  int max_depth = 0;
};

Shape Write(Reader& in) {
  Shape s;
  std::vector<std::string_view> open;
  auto start = [&](std::string_view name, bool attr, uint8_t value) {
    s.text += '<';
    s.text += name;
    if (name.starts_with("q:")) s.text += " xmlns:q=\"urn:q\"";
    if (attr) s.text += " v=\"" + std::to_string(value) + "\"";
    s.text += '>';
    open.push_back(name);
    if (static_cast<int>(open.size()) > s.max_depth) s.max_depth = static_cast<int>(open.size());
  };
  auto end = [&] {
    s.text += "</";
    s.text += open.back();
    s.text += '>';
    open.pop_back();
  };
  start(kNames[in.Byte() % std::size(kNames)], false, 0);
  while (in.more() && s.text.size() < kMaxText) {
    const uint8_t op = in.Byte();
    const std::string_view name = kNames[(op >> 3) % std::size(kNames)];
    switch (op & 7) {
      case 0:
      case 1:
        start(name, (op & 1) != 0, in.Byte());
        break;
      case 2:
        if (open.size() > 1) end();
        break;
      case 3:
        s.text += kTexts[in.Byte() % std::size(kTexts)];
        break;
      case 4:
        for (int i = in.Run(); i > 0; --i) start(name, false, 0);
        break;
      case 5:
        for (int i = in.Run(); i > 0; --i) {
          s.text += '<';
          s.text += name.starts_with("q:") ? "a" : name;
          s.text += "/>";
        }
        break;
      default:
        for (int i = in.Run(); i > 0 && open.size() > 1; --i) end();
        break;
    }
  }
  while (!open.empty()) end();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const Shape shape = Write(in);
  const bool within = shape.max_depth <= DomXml::CXmlDocument::kMaxDepth;

  DomXml::CXmlDocument doc;
  if (doc.LoadXml(shape.text) != within) std::abort();
  if (within) {
    (void)doc.GetRoot().GetText();
    const std::string written = doc.GetRoot().GetXml();
    DomXml::CXmlDocument again;
    if (!again.LoadXml(written) || again.GetRoot().GetXml() != written) std::abort();
  }

  CWlCmdMsg envelope;
  if (envelope.Init(shape.text) && !within) std::abort();
  CMediaContent media;
  if (media.Load(shape.text, nullptr) && !within) std::abort();
  CPrintContent print;
  if (print.FromXml(shape.text, nullptr) && !within) std::abort();
  if (qms::proto::DataMessage::Parse(shape.text).has_value() && !within) std::abort();
  return 0;
}
