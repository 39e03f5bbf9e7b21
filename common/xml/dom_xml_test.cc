#include "common/xml/dom_xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

namespace {

using DomXml::CXmlDocument;
using DomXml::CXmlNode;

TEST(DomXml, BuildsRootAloneWithAttributesInWrittenOrder) {
  CXmlDocument doc;
  CXmlNode root = doc.CreateDocument("DataContent");
  root.SetAttr("content", "Login");
  root.SetAttrInt("b", -3);
  root.SetAttr("content", "Logout");  // replaced in place, still first
  CXmlNode err = root.GetChild("err", true);
  // An empty value still creates the attribute, so msg="" must appear in the output.
  err.SetAttr("msg", "");
  err.SetTextInt(0);
  // 4294967295 is the largest 32-bit unsigned value; it would come out as -1 if it passed through
  // a signed 32-bit type.
  root.AppendChild("item").SetAttrULong("n", 4294967295u);
  root.AppendChild("item");
  root.SetAttrFloat("f", 1.5);
  EXPECT_EQ(root.GetXml(),
            R"(<DataContent content="Logout" b="-3" f="1.500000"><err msg="">0</err>)"
            R"(<item n="4294967295"/><item/></DataContent>)");
  EXPECT_EQ(doc.GetRoot().GetName(), "DataContent");
}

// A number attribute reads as printf's "%f" would write it, at the edges of rounding and range too.
TEST(DomXml, FloatAttributesAreWrittenAsPrintfWritesThem) {
  // The list mixes negative zero, values near the sixth decimal, the largest finite magnitude, the
  // smallest positive one, and the infinities and NaN, which are written as words.
  const double cases[] = {0.0,
                          -0.0,
                          1.5,
                          -2.25,
                          1e-7,
                          5e-7,
                          2.5e-6,
                          0.0000015,
                          1000.5,
                          1234.0000005,
                          123456789.123456789,
                          1e300,
                          -1.7976931348623157e308,
                          4.9e-324,
                          0.1 + 0.2,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (const double v : cases) {
    CXmlDocument doc;
    CXmlNode root = doc.CreateDocument("pos");
    root.SetAttrFloat("float", v);
    char expected[400];
    // snprintf supplies the expected text, so no rounded result is spelled out by hand. 400
    // characters hold even the 317 of the largest negative value.
    std::snprintf(expected, sizeof expected, "%f", v);
    EXPECT_EQ(root.GetAttr("float"), expected) << v;
  }
}

TEST(DomXml, EscapesMarkupAndReadsItBack) {
  // The text already contains an escaped ampersand. It must be escaped once more, to &amp;amp;, or
  // reading it back would yield a bare "&".
  const std::string tricky = R"(<cmd a="1">&amp; 'q' 中文</cmd>)";
  CXmlDocument doc;
  CXmlNode root = doc.CreateDocument("cmd");
  root.GetChild("cmd_data", true).SetText(tricky);
  root.SetAttr("v", tricky);
  const std::string xml = root.GetXml();
  // Position 0 also shows that no declaration comes before the root.
  EXPECT_EQ(xml.find("<cmd v="), 0u);
  EXPECT_EQ(xml.find("<cmd a"), std::string::npos);  // the carried message is escaped
  // The plain quotes in this pattern tie the match to the element text, since inside an attribute
  // value they would be written as &quot;.
  EXPECT_NE(xml.find("&lt;cmd a=\"1\"&gt;&amp;amp;"), std::string::npos) << xml;

  CXmlDocument back;
  ASSERT_TRUE(back.LoadXml(xml));
  EXPECT_EQ(back.GetRoot().GetChild("cmd_data").GetText(), tricky);
  EXPECT_EQ(back.GetRoot().GetAttr("v"), tricky);
}

TEST(DomXml, ChildLookupByLocalName) {
  CXmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(R"(<cmd xmlns:q="urn:x"><q:cmd_name>Call</q:cmd_name><P1>x</P1></cmd>)"));
  CXmlNode root = doc.GetRoot();
  EXPECT_EQ(root.GetChild("cmd_name").GetText(), "Call");
  EXPECT_EQ(root.GetChild("P1").GetText(), "x");
  EXPECT_TRUE(root.GetChild("it's").IsNull());  // a quote cannot change the lookup
  EXPECT_TRUE(root.GetChild("*").IsNull());     // nor can XPath syntax
  EXPECT_TRUE(root.GetChild("P1']|//*['").IsNull());
  // Here the star is part of an expression, so it selects both children; as a GetChild name above
  // it was only a literal.
  EXPECT_EQ(root.SelectNodes("*").Count(), 2u);
  EXPECT_THROW(root.SelectNodes("]["), DomXml::CXmlException);
}

TEST(DomXml, ReadsWithDefaults) {
  CXmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(R"(<r a="abc" e=""><t>12x</t><empty/></r>)"));
  CXmlNode r = doc.GetRoot();
  CXmlNode missing = r.GetChild("nope");
  EXPECT_TRUE(missing.IsNull());
  EXPECT_EQ(missing.GetText("dflt"), "dflt");
  EXPECT_EQ(missing.GetTextInt(7), 7);
  EXPECT_EQ(missing.GetXml(), "");
  // "abc" is present, so the default 9 is not used, and text without leading digits converts to 0.
  EXPECT_EQ(r.GetAttrInt("a", 9), 0);
  EXPECT_EQ(r.GetAttrInt("missing", 9), 9);
  EXPECT_EQ(r.GetAttr("e", "d"), "d");
  // Conversion stops at the first character that is not a digit, so "12x" gives 12.
  EXPECT_EQ(r.GetChild("t").GetTextInt(5), 12);
  CXmlNode empty = r.GetChild("empty");
  EXPECT_EQ(empty.GetTextInt(42), 42);
  EXPECT_EQ(empty.GetXml(), "<empty>42</empty>");  // the default is written into the node
  // The child is created empty, so its text falls back to the default.
  EXPECT_EQ(r.GetChild("x", true).GetText("d"), "d");
}

TEST(DomXml, PrefixedNamesAndNamespaces) {
  CXmlDocument doc;
  CXmlNode root = doc.CreateDocument("cmd", "q", "urn:q");
  // No URI is passed because the root already declares q; the expected text holds that declaration
  // just once.
  root.SetAttr("v", "1", "q");
  EXPECT_EQ(root.GetXml(), R"(<q:cmd xmlns:q="urn:q" q:v="1"/>)");
}

TEST(DomXml, RejectsMalformedAndHostileInput) {
  CXmlDocument doc;
  for (const char* bad : {"", "<a>", "<a></b>", "not xml", "<a x=1/>", "<a/><b/>"}) {
    EXPECT_FALSE(doc.LoadXml(bad)) << bad;
  }
  // Entities declared in a DOCTYPE are never expanded.
  EXPECT_FALSE(doc.LoadXml("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>") &&
               doc.GetRoot().GetText().find("root:") != std::string::npos);
}

std::string Nested(int depth, std::string_view inner = "x") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += inner;
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

// Nesting is bounded where peers' texts are read: up to the limit a document reads, past it
// (however far: a 1 MB message of nested elements) it is refused as malformed input is, and the
// document is left empty.
TEST(DomXml, NestingDepthIsBoundedWhenReading) {
  struct Case {
    int depth;
    bool read;
  };
  const Case cases[] = {{1, true},
                        {CXmlDocument::kMaxDepth - 1, true},
                        {CXmlDocument::kMaxDepth, true},
                        {CXmlDocument::kMaxDepth + 1, false},
                        {150000, false}};
  for (const Case& c : cases) {
    CXmlDocument doc;
    const std::string text = Nested(c.depth);
    EXPECT_EQ(doc.LoadXml(text), c.read) << c.depth;
    if (c.read) {
      EXPECT_EQ(doc.GetRoot().GetText(), "x") << c.depth;
      EXPECT_EQ(doc.GetRoot().GetXml(), text) << c.depth;
    } else {
      EXPECT_TRUE(doc.GetRoot().IsNull()) << c.depth;
      EXPECT_NE(doc.last_error().find("nested"), std::string::npos) << doc.last_error();
    }
  }
  // Siblings do not add depth, and the depth below a root counts wherever the deep branch is.
  CXmlDocument doc;
  std::string wide = "<r>";
  for (int i = 0; i < 100000; ++i) wide += "<a/>";
  wide += Nested(CXmlDocument::kMaxDepth - 1) + "</r>";
  EXPECT_TRUE(doc.LoadXml(wide));
  EXPECT_FALSE(doc.LoadXml("<r><b/>" + Nested(CXmlDocument::kMaxDepth) + "<b/></r>"));
}

// A document the program builds itself may be deeper than any read one; its text is gathered and
// written without recursion.
TEST(DomXml, DeepBuiltDocumentGathersTextAndSerialises) {
  constexpr int kDepth = 200000;
  CXmlDocument doc;
  CXmlNode n = doc.CreateDocument("a");
  for (int i = 1; i < kDepth; ++i) n = n.AppendChild("a");
  n.SetText("deep");
  doc.GetRoot().AppendChild("b").SetText("!");
  EXPECT_EQ(doc.GetRoot().GetText(), "deep!");
  EXPECT_EQ(doc.GetRoot().GetXml().size(),
            Nested(kDepth, "deep").size() + std::string("<b>!</b>").size());
}

}  // namespace
