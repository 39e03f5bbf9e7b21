/*
 * Wraps pugixml so that callers build, search, edit and serialise XML through light handles while
 * one CXmlDocument owns the tree. CreateDocument or LoadXml replaces that tree and GetRoot hands
 * out its root element; further handles are reached from there. Text is gathered by an iterative
 * subtree walk, and parsed input must pass a depth check and a single-root check before LoadXml
 * reports success. The typed setters format their value and go through SetText or SetAttr, so
 * those two decide how content is stored.
 */
#include "common/xml/dom_xml.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "common/base/param_string.h"

namespace DomXml {
namespace {

// The default flags also drop text nodes made only of white space, so "<a> </a>" reads as empty
// and takes the caller's default in GetText.
constexpr unsigned kParseFlags = pugi::parse_default;  // no DOCTYPE, no external entities
constexpr unsigned kFormatFlags = pugi::format_raw;

std::string_view LocalName(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The next node of the subtree below `top` in document order (null after its last one). A walk
// without recursion or a stack, so that no document can exhaust the thread's stack.
pugi::xml_node NextInSubtree(pugi::xml_node node, pugi::xml_node top) {
  if (node.first_child()) return node.first_child();
  // Climbs until an ancestor has a next sibling, but stops at top before looking at top's own
  // siblings, so the walk stays inside the subtree. Below a in "<a><b>x</b><c/></a>" the order is
  // b, x, c; from c the climb reaches a and the walk ends.
  while (node != top) {
    if (node.next_sibling()) return node.next_sibling();
    node = node.parent();
  }
  return {};
}

void AppendText(pugi::xml_node top, std::string& out) {
  for (pugi::xml_node n = NextInSubtree(top, top); n; n = NextInSubtree(n, top)) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
  }
}

// Whether any element lies more than `limit` levels below the document.
bool DeeperThan(const pugi::xml_document& doc, int limit) {
  int depth = 0;  // of `n` below the document
  pugi::xml_node n = doc.first_child();
  while (n) {
    // Nodes directly under the document have depth 0 but are level 1, hence the + 1. With a limit
    // of 256, the 257th nested element has depth 256, and 257 > 256 reports it. Text nodes are not
    // counted, so text inside the deepest permitted element is accepted.
    if (n.type() == pugi::node_element && depth + 1 > limit) return true;
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    // Every step up must lower depth by one, or later siblings would be measured at the wrong
    // level. Reaching the document means that all branches have been visited.
    while (n && !n.next_sibling()) {
      n = n.parent();
      --depth;
      if (n == doc) return false;
    }
    if (n) n = n.next_sibling();
  }
  return false;
}

// Child lookup by local name goes through one compiled XPath query per thread; the name is bound
// as a variable, so no name can change what the expression selects.
struct LocalNameQuery {
  // The compiled query refers to the variables in this set, so the set must outlive it; being
  // declared first, it is destroyed last.
  pugi::xpath_variable_set vars;
  pugi::xpath_query query;
  LocalNameQuery() {
    // The variable has to exist before the expression is compiled, as an unknown $name is a
    // compile error.
    vars.add("name", pugi::xpath_type_string);
    query = pugi::xpath_query("*[local-name(.) = $name]", &vars);
  }
};

}  // namespace

std::string QualifiedName(std::string_view prefix, std::string_view name) {
  std::string q;
  if (!prefix.empty()) q.append(prefix).push_back(':');
  q.append(name);
  return q;
}

CXmlNode CXmlNode::GetChild(std::string_view name, bool create) {
  if (!node_) return {};
  // Fast path: most elements carry no prefix, and a plain name match is a local-name match.
  for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
    // For "cmd_name", an element "q:cmd_name" matches by local name but has a colon, so the loop
    // stops and the query picks the node. When nothing matches, the query runs as well before a
    // child is created.
    if (c.type() == pugi::node_element && LocalName(c.name()) == name) {
      if (std::string_view(c.name()).find(':') == std::string_view::npos) return CXmlNode(c);
      break;  // prefixed: let the XPath query decide, as for any other prefixed name
    }
  }
  thread_local LocalNameQuery q;
  q.vars.set("name", std::string(name).c_str());
  const pugi::xpath_node found = q.query.evaluate_node(node_);
  if (found.node()) return CXmlNode(found.node());
  if (!create) return {};
  return AppendChild(name);
}

CXmlNode CXmlNode::AppendChild(std::string_view name) {
  if (!node_) return {};
  return CXmlNode(node_.append_child(std::string(name).c_str()));
}

CXmlNodeList CXmlNode::SelectNodes(std::string_view xpath) const {
  if (!node_) return {};
  std::vector<CXmlNode> nodes;
  try {
    for (const pugi::xpath_node& n : node_.select_nodes(std::string(xpath).c_str())) {
      // An expression can also select attributes, for which node() is null; these are left out, so
      // "@a" gives an empty list.
      if (n.node()) nodes.emplace_back(n.node());
    }
  } catch (const pugi::xpath_exception& e) {
    throw CXmlException(e.what());
  }
  return CXmlNodeList(std::move(nodes));
}

std::vector<CXmlNode> CXmlNode::Children() const {
  std::vector<CXmlNode> out;
  for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) out.emplace_back(c);
  }
  return out;
}

std::string CXmlNode::GetName() const {
  return node_ ? node_.name() : std::string();
}

std::string CXmlNode::GetText(std::string_view def) {
  if (!node_) return std::string(def);
  std::string text;
  AppendText(node_, text);
  // Reading can change the document: the default is stored, so a later GetXml includes it. An
  // empty default leaves the node untouched.
  if (text.empty() && !def.empty()) {
    SetText(def);
    return std::string(def);
  }
  return text;
}

int32_t CXmlNode::GetTextInt(int32_t def) {
  if (!node_) return def;
  std::string text;
  AppendText(node_, text);
  if (text.empty()) {
    // Unlike in GetText, any default is written, including 0, which turns "<n/>" into "<n>0</n>".
    SetTextInt(def);
    return def;
  }
  return qms::AtolLike(text);
}

// Removes all children, elements included, so handles to nodes below this one must not be used
// afterwards. Empty text adds no text node, and the element is then written as "<a/>".
void CXmlNode::SetText(std::string_view text) {
  if (!node_) return;
  while (node_.first_child()) node_.remove_child(node_.first_child());
  if (!text.empty()) node_.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

void CXmlNode::SetTextInt(int32_t value) {
  SetText(std::to_string(value));
}
void CXmlNode::SetTextULong(uint32_t value) {
  SetText(std::to_string(value));
}

std::string CXmlNode::GetAttr(std::string_view name, std::string_view def) const {
  if (!node_) return std::string(def);
  const pugi::xml_attribute a = node_.attribute(std::string(name).c_str());
  if (!a || *a.value() == '\0') return std::string(def);
  return a.value();
}

int32_t CXmlNode::GetAttrInt(std::string_view name, int32_t def) const {
  if (!node_) return def;
  const pugi::xml_attribute a = node_.attribute(std::string(name).c_str());
  if (!a || *a.value() == '\0') return def;
  return qms::AtolLike(a.value());
}

bool CXmlNode::HasAttr(std::string_view name) const {
  return node_ && node_.attribute(std::string(name).c_str());
}

void CXmlNode::SetAttr(std::string_view name, std::string_view value, std::string_view prefix,
                       std::string_view namespace_uri) {
  if (!node_) return;
  if (!prefix.empty() && !namespace_uri.empty()) {
    // The nested call passes no prefix, so it goes no deeper. The declaration is set first: prefix
    // "q" with "urn:q" gives xmlns:q="urn:q" ahead of a new q:name attribute.
    SetAttr(QualifiedName("xmlns", prefix), namespace_uri);
  }
  const std::string qname = QualifiedName(prefix, name);
  pugi::xml_attribute a = node_.attribute(qname.c_str());
  if (!a) a = node_.append_attribute(qname.c_str());
  // Stored up to a zero byte, as a C string would be; without a copy of the text.
  const std::size_t end = value.find('\0');
  a.set_value(value.data(), end == std::string_view::npos ? value.size() : end);
}

void CXmlNode::SetAttrInt(std::string_view name, int32_t value) {
  SetAttr(name, std::to_string(value));
}
void CXmlNode::SetAttrLong(std::string_view name, int64_t value) {
  SetAttr(name, std::to_string(value));
}
void CXmlNode::SetAttrULong(std::string_view name, uint64_t value) {
  SetAttr(name, std::to_string(value));
}
void CXmlNode::SetAttrFloat(std::string_view name, double value) {
  // The text of printf's "%f" (six decimals, C locale), without printf's cost.
  char buf[400];
  // The largest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters, so 400 are enough. No terminating zero is written, so the length comes from
  // r.ptr.
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  SetAttr(name, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

std::string CXmlNode::GetXml() const {
  if (!node_) return {};
  std::ostringstream out;
  node_.print(out, "", kFormatFlags, pugi::encoding_utf8);
  return out.str();
}

CXmlNode CXmlNodeList::Item(std::size_t index) const {
  return index < nodes_.size() ? nodes_[index] : CXmlNode();
}

CXmlDocument::CXmlDocument() = default;
CXmlDocument::~CXmlDocument() = default;

CXmlNode CXmlDocument::CreateDocument(std::string_view root_name, std::string_view prefix,
                                      std::string_view namespace_uri) {
  // Replacing the document frees the previous tree, and handles obtained from it become invalid;
  // LoadXml does the same, even when parsing then fails.
  doc_ = std::make_unique<pugi::xml_document>();
  error_.clear();
  // The declaration is a sibling of the root element, so GetXml on the root does not print it.
  pugi::xml_node decl = doc_->append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  CXmlNode root(doc_->append_child(QualifiedName(prefix, root_name).c_str()));
  if (!prefix.empty() && !namespace_uri.empty()) {
    root.SetAttr(QualifiedName("xmlns", prefix), namespace_uri);
  }
  return root;
}

bool CXmlDocument::LoadXml(std::string_view text) {
  doc_ = std::make_unique<pugi::xml_document>();
  error_.clear();
  const pugi::xml_parse_result r =
      doc_->load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
  if (!r) {
    error_ = r.description();
    return false;
  }
  if (!doc_->document_element()) {
    error_ = "no root element";
    return false;
  }
  if (DeeperThan(*doc_, kMaxDepth)) {
    // The tree was parsed in full by now; replacing it makes GetRoot return a null node, so a
    // caller cannot go on to use the refused content.
    doc_ = std::make_unique<pugi::xml_document>();
    error_ = "elements nested more than " + std::to_string(kMaxDepth) + " deep";
    return false;
  }
  // The parser accepts several top-level elements, so they are counted here: "<a/><b/>" gives 2
  // and is refused.
  int roots = 0;
  for (pugi::xml_node n = doc_->first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) ++roots;
  }
  if (roots != 1) {
    error_ = "more than one root element";
    return false;
  }
  return true;
}

CXmlNode CXmlDocument::GetRoot() const {
  // Before the first CreateDocument or LoadXml there is no tree, and the result is a null node.
  return doc_ ? CXmlNode(doc_->document_element()) : CXmlNode();
}

}  // namespace DomXml
