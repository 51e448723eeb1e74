#include <gtest/gtest.h>

#include "core/html_escape.h"

using namespace vm;

TEST(HtmlEscape, TextAndAttributeForms) {
  struct Case {
    const char* in;
    const char* plain;
    const char* no_br;
    const char* attr;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"a & b <i> c", "a &amp; b &lt;i&gt; c", "a &amp; b &lt;i&gt; c", "a &amp; b &lt;i&gt; c"},
      {"x\ny", "x<br>y", "x\ny", "x\ny"},
      {"x\r\ny", "x\r<br>y", "x\r\ny", "x\r\ny"},
      {"&amp;", "&amp;amp;", "&amp;amp;", "&amp;amp;"},
      {"say \"hi\" it's", "say \"hi\" it's", "say \"hi\" it's", "say &quot;hi&quot; it&#39;s"},
      {"<br>", "&lt;br&gt;", "&lt;br&gt;", "&lt;br&gt;"},
      {"客户😀\n", "客户😀<br>", "客户😀\n", "客户😀\n"},
  };
  for (const Case& c : cases) {
    const QString in = QString::fromUtf8(c.in);
    EXPECT_EQ(escape_plain(in), QString::fromUtf8(c.plain)) << c.in;
    EXPECT_EQ(escape_html_no_br(in), QString::fromUtf8(c.no_br)) << c.in;
    EXPECT_EQ(escape_attr(in), QString::fromUtf8(c.attr)) << c.in;
  }
}
