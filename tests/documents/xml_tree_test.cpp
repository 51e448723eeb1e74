/*
 * Holds the XML parser behind XmlTree to pugixml's reading of the same bytes. own_dump and
 * pugi_dump each fill an XmlTree, one by parsing and one by copying pugixml's nodes, and dump
 * turns both into strings that can be compared. The parser may give up on an input, but what it
 * accepts must match pugixml. The tests check this with fixed inputs, with inputs to be refused
 * and with randomly damaged samples. The last test compares integer conversion in the same way.
 */
#include <gtest/gtest.h>

#include <optional>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "documents/xml_tree.h"

using namespace vm;

namespace {

// By default pugixml drops text made only of whitespace. The extra flag keeps it, so such text
// takes part in the comparison.
constexpr unsigned PUGI_FLAGS = pugi::parse_default | pugi::parse_ws_pcdata;

// A tree written out whole: element names, attributes in order, text pieces.
std::string dump(const XmlTree& tree) {
  std::string out;
  struct Walk {
    std::string& out;
    void node(const XmlNode& n) {
      if (!n.element()) {
        out += "T[" + std::string(n.text()) + "]";
        return;
      }
      // Both name() and local() go in, so trees that agree on one and differ on the other still
      // compare unequal.
      out += "<" + std::string(n.name()) + "|" + std::string(n.local());
      for (std::size_t i = 0; i < n.attr_count(); ++i) {
        out += " " + std::string(n.attr_local(i)) + "=[" + std::string(n.attr_value(i)) + "]";
      }
      out += ">";
      for (XmlNode c = n.first_child(); c; c = c.next_sibling()) node(c);
      // The closing mark records nesting. Without it <a><b/></a> and <a/><b/> would give the same
      // string.
      out += "</>";
    }
  } walk{out};
  for (XmlNode n = tree.first(); n; n = n.next_sibling()) walk.node(n);
  return out;
}

// pugixml's tree of the same bytes, copied in; nullopt when pugixml refuses them.
std::optional<std::string> pugi_dump(std::string bytes, bool fragment) {
  pugi::xml_document doc;
  // Parsing in place writes into the buffer, which is why bytes is taken by value. In fragment
  // mode pugixml also accepts input without a root element, such as the empty string.
  if (!doc.load_buffer_inplace(bytes.data(), bytes.size(), PUGI_FLAGS | (fragment ? pugi::parse_fragment : 0))) {
    return std::nullopt;
  }
  XmlTree tree;
  if (fragment) {
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_element) tree.add(n);  // the text between is not kept
    }
  } else {
    tree.add(doc.document_element());
  }
  return dump(tree);
}

// Our parser's tree, nullopt when it leaves the bytes to pugixml; then they must be
// untouched.
std::optional<std::string> own_dump(const std::string& input, bool fragment, int max_depth = 256) {
  // A buffer of exactly the input's size, with no terminator after it, so that a read
  // past its end shows under AddressSanitizer.
  std::vector<char> bytes(input.begin(), input.end());
  XmlTree tree;
  if (!tree.parse(bytes.data(), bytes.size(), fragment, max_depth)) {
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), input) << "bytes changed by a parse that gave up";
    // A refusal must leave no half-built nodes behind. EXPECT is used because ASSERT cannot appear
    // in a function that returns a value.
    EXPECT_FALSE(tree.first());
    return std::nullopt;
  }
  return dump(tree);
}

}  // namespace

TEST(XmlTree, PlainOfficeXmlReadsAsPugixmlReadsIt) {
  const struct {
    const char* xml;
    bool fragment;
  } cases[] = {
      {R"(<row r="1" spans="1:3"><c r="A1" t="s"><v>0</v></c><c r="B1" s="2"><v>45000.5</v></c></row>)", true},
      {R"(  <row r="2"/> <row r='3'><c r="A3" t="inlineStr"><is><t xml:space="preserve"> a  b </t></is></c></row>
)",
       true},
      {R"(<si><t>AT&amp;T &lt;b&gt; &quot;q&quot; &apos;s&apos;</t></si><si><r><rPr/><t>中&#25991;&#x6587;&#x1F600;</t></r><rPh><t>x</t></rPh></si>)",
       true},
      {"<c a=\"tab\there\" b='line\nfeed' c=\"&#9;kept&amp;\" x:r=\"B2\" r = \"C3\"><v>1</v>2<w>3</w></c>", true},
      {" <a/> and after <b/> text", true},
      {"", true},
      {R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="urn:w"><w:body><w:p><w:r><w:t>一</w:t><w:tab/><w:br/></w:r></w:p><w:sectPr/></w:body></w:document>
)",
       false},
      {R"(<?xml version='1.0' encoding='utf-8'?><a><b>x</b></a>)", false},
      {R"(<?xml version="1.0"?><a/>)", false},
      {"<a:b.c-d_e x.y:z-1=\"v\"/>", false},
  };
  for (const auto& c : cases) {
    const auto own = own_dump(c.xml, c.fragment);
    // Two nullopts compare equal, so without this stop an input refused by both parsers would
    // pass.
    ASSERT_TRUE(own) << c.xml;
    EXPECT_EQ(own, pugi_dump(c.xml, c.fragment)) << c.xml;
  }
}

TEST(XmlTree, LeavesAnythingElseToPugixml) {
  // xml is a std::string here because one case holds a NUL byte and gives its length of 10. As a
  // plain literal it would end at "<a>x" and test an unclosed element instead.
  const struct {
    std::string xml;
    bool fragment;
  } cases[] = {
      {"<a><!-- note --></a>", true},
      {"<a><![CDATA[x]]></a>", true},
      {R"(<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>)", false},
      {"<a>x&e;</a>", true},
      {"<a>AT&T</a>", true},
      {"<a>&#0;</a>", true},
      {"<a>&#xD800;</a>", true},
      {"<a>&#x110000;</a>", true},
      {"<a>&#X41;</a>", true},
      {"<a>&#;</a>", true},
      {"<a>line\r\nend</a>", true},
      {std::string("<a>x\0y</a>", 10), true},
      {"<a b=\"1\r\"/>", true},
      {"<a></b>", true},
      {"<a><b></a></b>", true},
      {"<a>", true},
      {"</a>", true},
      {"<a/><b/>", false},
      {"text first <a/>", true},
      {"<a/>tail", false},
      {"<?pi x?><a/>", false},
      {"<a><?pi x?></a>", true},
      {"<中/>", true},
      {"<a b=1/>", true},
      {"<a b/>", true},
      {"<a b=\"<\"/>", true},
      {"<a b=\"1\"c=\"2\"/>", true},
      {"<a b=\"1/>", true},
      {"<a / >", true},
      {"<a></a >", true},
      {R"(<?xml version="1.0" encoding="ISO-8859-1"?><a/>)", false},
      {"\xEF\xBB\xBF<a/>", false},
      {" <?xml version=\"1.0\"?><a/>", false},
      {"< a/>", true},
      {"<1a/>", true},
  };
  for (const auto& c : cases) EXPECT_FALSE(own_dump(c.xml, c.fragment)) << c.xml;
  // Nesting past the limit is pugixml's to report.
  EXPECT_TRUE(own_dump("<a><b><c/></b></a>", false, 3));
  // The input is three elements deep and the root counts as one, so a limit of 3 takes it and 2
  // does not.
  EXPECT_FALSE(own_dump("<a><b><c/></b></a>", false, 2));
}

TEST(XmlTree, WhatItReadsPugixmlReadsTheSameAfterRandomDamage) {
  // Bytes cut, doubled and swapped for markup characters in the kinds of parts read this
  // way: whatever our parser still takes, pugixml must take and read alike.
  const std::string samples[] = {
      R"(<row r="7" spans="1:3"><c r="A7" t="s"><v>12</v></c><c r="B7" s="1"><v>4.5</v></c><c r="C7" t="inlineStr"><is><r><t>a&amp;b</t></r></is></c></row>)",
      R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="u"><w:body><w:p><w:r><w:t xml:space="preserve">中 &lt;x&gt;</w:t></w:r><w:hyperlink><w:r><w:t>y</w:t></w:r></w:hyperlink></w:p></w:body></w:document>)",
  };
  const std::string alphabet = "<>/=\"'&;#x:! ?\t\nab1";
  // The fixed seed and plain remainders, instead of library distributions, repeat the same inputs
  // on each run.
  std::mt19937 rng(20240601);
  int taken = 0;
  for (int round = 0; round < 20000; ++round) {
    // Parity picks both the mode and the sample, so the row is read as a fragment and the document
    // as a whole.
    const bool fragment = round % 2 == 0;
    std::string s = samples[round % 2];
    const int edits = 1 + int(rng() % 3);
    // Erasing can empty the string, and the remainder by its size would then divide by zero.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const std::size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0: s.erase(at, 1 + rng() % 4); break;
        case 1: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: s[at] = alphabet[rng() % alphabet.size()]; break;
      }
    }
    const auto own = own_dump(s, fragment);
    // The check runs one way: pugixml may accept what our parser refuses.
    if (!own) continue;
    ++taken;
    EXPECT_EQ(own, pugi_dump(s, fragment)) << s;
  }
  // Without this a parser that refused everything would pass, since refused rounds compare
  // nothing.
  EXPECT_GT(taken, 100);  // the damage left many inputs our parser still reads
}

TEST(XmlTree, IntegersReadAsPugixmlReadsAttributes) {
  for (const char* v : {"5", " 7", "\t+3", "-2", "-0", "0x1F", "0X1f", "0x", "12abc", "", "abc", "007",
                        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
                        "18446744073709551616", "4294967295", "4294967296", "0xFFFFFFFFF", "1048576"}) {
    pugi::xml_document doc;
    pugi::xml_attribute a = doc.append_child("a").append_attribute("v");
    a.set_value(v);
    EXPECT_EQ(xml_integer(v, INT64_MIN, INT64_MAX), a.as_llong()) << v;
    // Out-of-range values must end at the nearest bound, as in as_uint: "-2" gives 0 and
    // "4294967296" gives 4294967295. The cast keeps both sides signed 64-bit.
    EXPECT_EQ(xml_integer(v, 0, UINT32_MAX), std::int64_t(a.as_uint())) << v;
  }
}
