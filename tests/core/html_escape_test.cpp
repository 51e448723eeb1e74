/*
 * Runs one table of inputs through escape_plain and escape_attr, so a row shows where body text
 * and attribute values part ways.
 */
#include <gtest/gtest.h>

#include "core/html_escape.h"

namespace vm::test {
namespace {

TEST(HtmlEscape, BodyTextAndAttributeValues) {
  // Only the body form turns a line feed into a break tag, and only the attribute form escapes
  // quotes.
  const struct {
    const char* in;
    const char* plain;
    const char* attr;
  } cases[] = {
      {"", "", ""},
      {"a & b", "a &amp; b", "a &amp; b"},
      {"<b>\"x\"</b>", "&lt;b&gt;\"x\"&lt;/b&gt;", "&lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
      {"'><img src=x>", "'&gt;&lt;img src=x&gt;", "&#x27;&gt;&lt;img src=x&gt;"},
      {"一\n二", "一<br>二", "一\n二"},
      {"&lt;", "&amp;lt;", "&amp;lt;"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(escape_plain(QString::fromUtf8(k.in)), QString::fromUtf8(k.plain)) << k.in;
    EXPECT_EQ(escape_attr(QString::fromUtf8(k.in)), QString::fromUtf8(k.attr)) << k.in;
  }
}

}  // namespace
}  // namespace vm::test
