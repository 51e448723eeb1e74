/*
 * Checks how the HTML of a company page becomes plain text and how interface captions are then
 * dropped from such text. html_to_tungee_text turns table rows into label and value lines and
 * resolves character references, a step tested alone through html_unescape. strip_tungee_ui_noise
 * works on text line by line and logs what it dropped.
 */
#include <gtest/gtest.h>

#include "records/company_page.h"
#include "support/log_capture.h"

using namespace vm;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Blank cells are dropped before cells are paired: the 注册资本 row has four cells, two of them blank,
// and yields one pair. A row with three filled cells is joined with spaces instead.
TEST(CustomerRulesPage, TableRowsBecomePairs) {
  const struct {
    const char* html;
    const char* out;
  } cases[] = {
      {"<table><tr><td>登记机关</td><td>深圳市市场监督管理局</td></tr></table>", "登记机关：深圳市市场监督管理局"},
      {"<tr><td>参保人数</td><td>39人</td><td>成立日期</td><td>2015-03-02</td></tr>",
       "参保人数：39人\n成立日期：2015-03-02"},
      {"<tr><td>a</td><td>b</td><td>c</td></tr><tr><td>only</td></tr>", "a b c\nonly"},
      {"<tr><td>法定代表人</td><td>张三<br/>李四</td><td>电话</td><td>123</td></tr>", "法定代表人：张三\n李四 电话 123"},
      {"<tr><td>注册资本</td><td>&nbsp; </td><td> </td><td>500万</td></tr>", "注册资本：500万"},
      {"<script>var a = '<td>x</td>';</script><STYLE type=\"x\">td{}</style><p>公司简介</p>", "公司简介"},
      {"<p>&lt;b&gt;加粗&lt;/b&gt; &amp; &copy; &#x4E2D;&#25991; &ampx &bogus;</p>", "<b>加粗</b> & © 中文 &x &bogus;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_tungee_text(S(c.html)).toStdString(), std::string(c.out)) << c.html;
  EXPECT_EQ(html_to_tungee_text(QString()), QString());
}

// Numeric references follow the HTML rules: 128 maps to the euro sign, while zero, a surrogate and
// 1114112, one past the last code point, become U+FFFD. The final semicolon is optional, and a
// known name is matched as a prefix, so &notit; gives ¬it;.
TEST(CustomerRulesPage, CharacterReferences) {
  EXPECT_EQ(html_unescape(S("&#128;&#0;&#xD800;&#1114112;&#x1F600;&#65")), S("€\uFFFD\uFFFD\uFFFD😀A"));
  EXPECT_EQ(html_unescape(S("&notit; &amp")), S("¬it; &"));
  EXPECT_EQ(html_unescape(S("no refs")), S("no refs"));
  // A NUL after a known name keeps the rest of the reference as text.
  EXPECT_EQ(html_unescape(QString::fromUtf8("&amp\0x;", 7)), QString::fromUtf8("&\0x;", 4));
  // The explicit length is needed because the text holds a NUL, at which S() would stop.
  EXPECT_EQ(html_unescape(QString::fromUtf8("&lt;\0", 5)), QString::fromUtf8("<\0", 2));
}

// A caption is dropped only when it fills its line, so 首页 帮助 stays. The four dropped lines are
// 我的关注源：, 展开, 高级筛选>> and 标签:>.
TEST(CustomerRulesPage, StripInterfaceCaptions) {
  test::LogCapture log;
  const QString page = S("甲乙科技有限公司\n我的关注源：\n  展开  \n\n  法定代表人：张三\n行业领先算法预测：\n"
                         "首页 帮助\napp下载\n高级筛选>>\n标签:>");
  EXPECT_EQ(strip_tungee_ui_noise(page),
            S("甲乙科技有限公司\n\n  法定代表人：张三\n行业领先算法预测：\n首页 帮助\napp下载"));
  EXPECT_TRUE(log.contains(S("[探迹清洗] 丢弃界面文字 4 行")));

  log.clear();
  // Text without captions comes back unchanged, including its CRLF and trailing blank line, and
  // logs nothing.
  const QString clean = S("甲乙科技\r\n  缩进行\n\n");
  EXPECT_EQ(strip_tungee_ui_noise(clean), clean);
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_TRUE(strip_tungee_ui_noise(QString()).isNull());
  EXPECT_EQ(strip_tungee_ui_noise(S("")), S(""));
}

TEST(CustomerRulesPage, LongPageWithScripts) {
  QString html;
  for (int i = 0; i < 3000; ++i)
    html += S("<tr><td>字段") + QString::number(i) + S("</td><td>值</td></tr><script>x<y</script>");
  html += S("<script>never closed");
  const QString text = html_to_tungee_text(html);
  EXPECT_TRUE(text.startsWith(S("字段0：值\n字段1：值")));
  // 3000 rows need 2999 breaks between them, and the text of the unclosed script adds one more.
  EXPECT_EQ(text.count(QChar('\n')), 3000);  // the unclosed script's text stays as text
}
