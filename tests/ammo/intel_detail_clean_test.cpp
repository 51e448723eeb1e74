// An intel item's texts cleaned for the detail view, and their HTML.
#include <gtest/gtest.h>

#include "ammo/intel_detail_clean.h"
#include "core/themes.h"

namespace vm {
namespace {

// Tests the two steps that prepare an intel item for its detail view: cleaning merges statement
// and detail and picks the link, and formatting turns that text and link into themed HTML. The
// cleaning cases run through one table, while the HTML test uses a callback counter to see when a
// link is reported.
TEST(IntelDetailClean, TextAndLink) {
  struct Case {
    const char* name;
    QString content, detail, source;
    QString text, link;
  };
  // The link is searched for in the source only when the detail is blank; otherwise the source
  // comes back as it is. A detail is compared trimmed with the statement and skipped if already
  // contained there, but when added after an empty line it keeps its own spaces.
  const std::vector<Case> cases = {
      {"link out of prose", "越南补贴", "", "详见越南新闻网 https://vnexpress.net/a-b.html 报道", "越南补贴",
       "https://vnexpress.net/a-b.html"},
      {"words joined to the link", "越南补贴", " \n", "来源新华网xinhuanet.com/abc，后续", "越南补贴", "来源新华网xinhuanet.com/abc，"},
      {"prose without an address", "越南补贴", "", "据越南媒体报道", "越南补贴", "据越南媒体报道"},
      {"no Chinese: unchanged", "越南补贴", "", "see reuters dot com", "越南补贴", "see reuters dot com"},
      {"a detail keeps the source", "越南补贴", "细节", "详见 www.a.com", "越南补贴\n\n细节", "详见 www.a.com"},
      {"detail already in the statement", "越南补贴细节如下", " 细节 ", "", "越南补贴细节如下", ""},
      {"detail appended unstripped", "越南补贴", " 细节\n", "", "越南补贴\n\n 细节\n", ""},
      {"address and the words before it", "请看新华网www.xinhuanet.com/x.html，后续报道", "", "", "后续报道", ""},
      {"a page name", "见 index.html 和 https://a.org/b 两处", "", "", "见  和  两处", ""},
      {"source labels", "来源:路透 来源：新华", "", "", "路透 新华", ""},
      {"VN at the start, any case", "vnexpress报道", "", "", "express报道", ""},
      {"VN lines", "第一段\n  VN \n\n第二段\nVN\n第三段", "", "", "第一段\n第二段\n第三段", ""},
      {"translation marker", "正文VN【外文原稿翻译】译文", "", "", "正文【外文原稿翻译】译文", ""},
  };
  for (const Case& c : cases) {
    const auto [text, link] = _clean_intel_data(c.content, c.detail, c.source);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(link, c.link) << c.name;
  }
}

TEST(IntelDetailClean, HtmlWithHeadingsAndAWebLinkOnly) {
  const Theme& t = T();
  int calls = 0;
  // A call with true adds 1 and one with false adds 100, so a total of 1 means exactly one call,
  // with true.
  const auto on = [&calls](bool v) { calls += v ? 1 : 100; };

  EXPECT_EQ(_format_intel_html("事实", "", on),
            "\n        <div style=\"font-size: 14.5px; line-height: 1.9; color: " + t["text_main"] +
                "; padding: 10px;\">\n            事实\n        </div>\n        \n        ");
  EXPECT_EQ(calls, 0);

  const QString html = _format_intel_html("<b>x</b>\n📊【产业链推演】a\n【产业链推演】b\n📊【产业链推演】\n🛡️【展会现场截胡战术】",
                                          "www.a.com/x?q='1'", on);
  EXPECT_TRUE(html.contains("&lt;b&gt;x&lt;/b&gt;<br>"));
  // Headings need their emoji: the first, third and fourth marked lines are styled, which makes
  // three, and the one without an emoji stays plain text.
  EXPECT_EQ(html.count("border-left:4px solid " + t["primary"]), 3);
  EXPECT_TRUE(html.contains("<br>【产业链推演】b"));
  EXPECT_TRUE(html.contains("href='http://www.a.com/x?q=&#39;1&#39;'") || html.contains("href='http://www.a.com/x?q=&#x27;1&#x27;'"))
      << html.toStdString();
  EXPECT_TRUE(html.contains("🔗 点击查看原文链接（可截图给客户）"));
  EXPECT_EQ(calls, 1);

  // Only http and https leave the program.
  for (const char* bad : {"httpx://evil", "httpfile:///etc/passwd"}) {
    // Both addresses begin with the letters http, so a bare prefix test would let them through.
    // The scheme has to match in full.
    const QString h = _format_intel_html("事实", bad, on);
    EXPECT_FALSE(h.contains("<a ")) << bad;
  }
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(_format_intel_html("事实", "https://a.com", on).contains("href='https://a.com'"));
}

}  // namespace
}  // namespace vm
