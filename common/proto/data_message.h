// DataMessage: a data message (root "DataContent") as the server's peers read and write it: the
// kind ("content"), the error number and its text (the "err" child and its "msg"), and the body
// as an XML tree. Parse reads any kind; a new message is written with the same base as the
// server's own messages (CWlDataMsg), so the bytes of a message parsed and written again are the
// bytes received. The typed readers of the bodies that peers use are in data_items.h.
//
// A move-only value; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/xml/dom_xml.h"

namespace qms::proto {

class DataMessage {
 public:
  // A new message of that kind, err 0 and msg empty; its body is appended to root().
  explicit DataMessage(std::string_view content = "tip");
  // nullopt for a text that is not XML or whose root is not "DataContent".
  static std::optional<DataMessage> Parse(std::string_view text);

  DataMessage(DataMessage&&) noexcept;
  DataMessage& operator=(DataMessage&&) noexcept;
  ~DataMessage();

  std::string content() const;
  // The error number (the text of the first "err" child, read like atol); 0 when it has none.
  uint32_t err() const;
  // The error text (attribute "msg" of the first "err" child); for "print_content" the address
  // of the terminal that is to print.
  std::string msg() const;
  void set_err(uint32_t err);
  void set_msg(std::string_view msg);

  // The root element: the attributes of the kinds that carry them, and the body's elements.
  DomXml::CXmlNode root() const;
  // The first child element of the root with that name (a null node when there is none).
  DomXml::CXmlNode Child(std::string_view name) const;

  // The message's text (UTF-8; GBK only on the wire).
  std::string Write() const;

 private:
  DataMessage(std::unique_ptr<DomXml::CXmlDocument> doc);

  std::unique_ptr<DomXml::CXmlDocument> doc_;
};

// The kind of a data message text without parsing all of it; empty when the text does not begin
// like one. For routing a message before the handler parses it.
std::string_view ContentOf(std::string_view text);

}  // namespace qms::proto
