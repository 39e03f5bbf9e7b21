// The XML layer through which every message, content blob and record of the system is built and
// read: a document (CXmlDocument), element handles (CXmlNode) and node lists (CXmlNodeList) over
// pugixml. Texts inside are UTF-8; a document's text (GetXml of its root) is the root element
// alone, without declaration, attributes in the order written, empty elements as "<a/>".
//
// Handles are cheap values that point into their document; they stay valid while the document
// lives. An operation on a null handle does nothing and reports failure (empty text, false, the
// default). Every walk over a subtree is iterative, and a parsed document may nest elements at
// most kMaxDepth deep, so that no text from a peer can exhaust a thread's stack. Errors of the
// parser inside an operation (an invalid XPath expression) are thrown as
// CXmlException; conversion operations catch them and log. A document and its nodes belong to one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

class CWlLog;

namespace DomXml {

class CXmlException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CXmlNodeList;

class CXmlNode {
 public:
  CXmlNode() = default;
  explicit CXmlNode(pugi::xml_node node) : node_(node) {}

  bool IsNull() const { return !node_; }
  explicit operator bool() const { return !IsNull(); }

  // First child element whose local name (without any prefix) is `name`; with create, a new
  // last child of that name when none exists.
  CXmlNode GetChild(std::string_view name, bool create = false);
  // A new last child element, always (repeated items).
  CXmlNode AppendChild(std::string_view name);
  // Nodes selected by an XPath 1.0 expression relative to this node.
  CXmlNodeList SelectNodes(std::string_view xpath) const;
  // Child elements in document order.
  std::vector<CXmlNode> Children() const;

  std::string GetName() const;

  // Text content (of all descendants). When it is empty and a non-empty default is given, the
  // default becomes the node's text and is returned.
  std::string GetText(std::string_view def = {});
  // Text converted like atoi; when the text is empty, the default is stored and returned.
  int32_t GetTextInt(int32_t def);
  void SetText(std::string_view text);
  void SetTextInt(int32_t value);
  void SetTextULong(uint32_t value);

  // The attribute's value; the default when it is missing or empty.
  std::string GetAttr(std::string_view name, std::string_view def = {}) const;
  int32_t GetAttrInt(std::string_view name, int32_t def) const;
  bool HasAttr(std::string_view name) const;

  // Creates the attribute (as the last one) or replaces its value. With a prefix the qualified
  // name is "prefix:name"; a namespace URI adds its "xmlns:prefix" declaration.
  void SetAttr(std::string_view name, std::string_view value, std::string_view prefix = {},
               std::string_view namespace_uri = {});
  void SetAttrInt(std::string_view name, int32_t value);
  void SetAttrLong(std::string_view name, int64_t value);
  void SetAttrULong(std::string_view name, uint64_t value);
  void SetAttrFloat(std::string_view name, double value);

  // Serialisation of the element and its subtree; empty for a null node.
  std::string GetXml() const;

  pugi::xml_node raw() const { return node_; }

 private:
  pugi::xml_node node_;
};

class CXmlNodeList {
 public:
  CXmlNodeList() = default;
  explicit CXmlNodeList(std::vector<CXmlNode> nodes) : nodes_(std::move(nodes)) {}
  std::size_t Count() const { return nodes_.size(); }
  // A null node when index is out of range.
  CXmlNode Item(std::size_t index) const;

 private:
  std::vector<CXmlNode> nodes_;
};

class CXmlDocument {
 public:
  // The deepest nesting of elements LoadXml accepts (the root is at depth 1); the system's own
  // documents stay below 10.
  static constexpr int kMaxDepth = 256;

  CXmlDocument();
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // A new document with the declaration and the root element; with a prefix the root's name is
  // "prefix:name" (and "xmlns:prefix" is declared when a namespace URI is given).
  CXmlNode CreateDocument(std::string_view root_name, std::string_view prefix = {},
                          std::string_view namespace_uri = {});
  // A new document parsed from text; false (and an empty document) when the text is not
  // well-formed or nests elements more than kMaxDepth deep.
  bool LoadXml(std::string_view text);
  CXmlNode GetRoot() const;

  const std::string& last_error() const { return error_; }

 private:
  std::unique_ptr<pugi::xml_document> doc_;
  std::string error_;
};

// Qualified element or attribute name: "prefix:name", or just name when the prefix is empty.
std::string QualifiedName(std::string_view prefix, std::string_view name);

}  // namespace DomXml
