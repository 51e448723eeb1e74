/*
 * Checks that raw chat text becomes lines that each start with one of five tags: customer, sales,
 * system, unclear or quote. Tables of input and exact output cover one kind of line at a time, and
 * an empty output means that the line is dropped. Two helpers, for profile fields and window
 * titles, are also tested directly. The last test checks the tagging on a large mixed text.
 */
#include <gtest/gtest.h>

#include "transcript/chat_normalize.h"
#include "core/text.h"

using namespace vm;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
struct Case {
  const char* in;
  const char* out;
};
// Compares as UTF-8 std::string, which GoogleTest prints as readable text on a failure.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(normalize_chat_roles(S(c.in)).toStdString(), std::string(c.out)) << "input: " << c.in;
}
}  // namespace

TEST(ChatNormalize, EmptyAndBlankTexts) {
  EXPECT_EQ(normalize_chat_roles(QString()), QString());
  EXPECT_EQ(normalize_chat_roles(S("")), QString());
  EXPECT_EQ(normalize_chat_roles(S("  \n\t\n\u3000\r\n")), QString());
}

TEST(ChatNormalize, SpeakerTagsAndLabels) {
  // Brackets and colon labels accept different words: 顾客：你好 is the customer's, but 【顾客】你好 is
  // unclear and keeps its bracket. An empty line differs too: 客户： leaves a bare tag, while 【客户】 is
  // dropped.
  expect_cases({
      {"客户：多少钱", "【客户】多少钱"},
      {"我：明天发您", "【销售】明天发您"},
      {"对方: 好的", "【客户】好的"},
      {"[销售] 您好", "【销售】您好"},
      {"【我方】：收到", "【销售】收到"},
      {"[客户]：您好", "【客户】您好"},
      {"【 客户 】您好", "【客户】您好"},
      {"【客户]您好", "【客户】您好"},
      {"【主办方】收到", "【销售】收到"},
      {"【不清】嗯", "【不清】嗯"},
      {"【系统】群公告", "【系统】群公告"},
      {"【顾客】你好", "【不清】【顾客】你好"},
      {"顾客：你好", "【客户】你好"},
      {"我们: 好的", "【销售】好的"},
      {"我方：收到", "【销售】收到"},
      {"客户：", "【客户】"},
      {"【客户】", ""},
      {"好的", "【不清】好的"},
  });
}

TEST(ChatNormalize, EventsTimestampsAndMedia) {
  // A speaker tag does not save a notice from being dropped. A bare voice length goes, but after
  // [语音] it stays as part of a system line.
  expect_cases({
      {"张三撤回了一条消息", ""},
      {"【客户】你已添加了对方", ""},
      {"2024年11月24日 下午 3:05", ""},
      {"2024.11.24 15:05", ""},
      {"11/24 15:05", ""},
      {"11月24日 15:05", ""},
      {"星期三 晚上 9:10", ""},
      {"昨天 下午 3:05", ""},
      {"展开3", ""},
      {"展开 3", ""},
      {"12″", ""},
      {"12\"", ""},
      {"[语音] 12″", "【系统】[语音] 12″"},
      {"图片", "【系统】图片"},
      {"[文件]报价.xlsx", "【系统】[文件]报价.xlsx"},
      {"文件传输助手", "【系统】文件传输助手"},
  });
}

TEST(ChatNormalize, QuotedBlocksAndForwards) {
  // After a date, the header needs a company word to make a quote; 9.22 某客户：好的 has none and stays
  // unclear. Without a date, 某经理 counts as a forwarded sender but 某某经理 and 老板 do not, and 甲： has
  // no text to quote.
  expect_cases({
      {"9.22 某客户 某某环境技术：方案收到了", "【引用】方案收到了"},
      {"11月24日 某客户 某公司: 好的", "【引用】好的"},
      {"9.22 某客户：好的", "【不清】9.22 某客户：好的"},
      // The header ends at the first colon after the company word.
      {"9.22 某客户 某某环境技术：会议改到10:30", "【引用】会议改到10:30"},
      {"某经理：你好", "【引用】你好"},
      {"某某经理：你好", "【不清】某某经理：你好"},
      {"老板：在吗", "【不清】老板：在吗"},
      {"甲：", "【不清】甲："},
  });
}

TEST(ChatNormalize, ClockTimesAreNoForwardedSenders) {
  // A digit right before the colon marks a clock time, full-width digits included; one after it
  // does not, so A:12点见 is still a quote.
  expect_cases({
      {"10:30 好的", "【不清】10:30 好的"},
      {"15:05", "【不清】15:05"},
      {"晚上9:10", "【不清】晚上9:10"},
      {"12:00:00", "【不清】12:00:00"},
      {"１０:３０ 好", "【不清】１０:３０ 好"},
      {"A:12点见", "【引用】12点见"},
  });
}

TEST(ChatNormalize, ProfileCardAndNoiseLines) {
  // A customer tag keeps a date, address, company name or job title that would be dropped when
  // bare. It does not keep a file size, and profile fields and call lengths become system lines in
  // spite of it.
  expect_cases({
      {"138 0013 8000", ""},
      {"2024-11-24", ""},
      {"【客户】2024-11-24", "【客户】2024-11-24"},
      {"邮箱 wang@example.com", ""},
      {"客户：wang@example.com", "【客户】wang@example.com"},
      {"某某会展有限公司", ""},
      {"总经理", ""},
      {"【客户】某某会展有限公司", "【客户】某某会展有限公司"},
      {"【客户】总经理", "【客户】总经理"},
      {"微信号：abc123", "【系统】微信号：abc123"},
      {"【客户】微信号：abc", "【系统】微信号：abc"},
      {"备注", "【系统】备注"},
      {"【客户】备注：老客户介绍", "【系统】备注：老客户介绍"},
      {"标签\u3000老客户", "【系统】标签\u3000老客户"},
      {"报价单.pdf", "【系统】文件：报价单.pdf"},
      {"合同.PDF", "【系统】文件：合同.PDF"},
      {"a.pdf", "【不清】a.pdf"},
      {"29.0 MB", ""},
      {"12 KB", ""},
      {"1.5gb", ""},
      {"【客户】29.0 MB", ""},
      {"Duration: 13:22", "【系统】语音：Duration: 13:22"},
      {"【客户】Duration: 13:22", "【系统】语音：Duration: 13:22"},
      {"聊天记录", "【系统】聊天记录（转发）"},
      {"以下为转发内容", "【系统】聊天记录（转发）"},
  });
}

TEST(ChatNormalize, ProfileLineWords) {
  // The field name must be a whole word, ended by a colon, a blank or the line's end: 备注 counts,
  // 备注名 does not.
  const struct {
    const char* t;
    bool field;
  } cases[] = {
      {"备注名：x", false}, {"电话号码：x", false}, {"备注", true},     {"添加备注", true},
      {"微信号：abc123", true}, {"标签 老客户", true}, {"  地区:广东 ", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(_is_profile_line(S(c.t)), c.field) << c.t;
}

TEST(ChatNormalize, WindowTitleOnlyAsFirstKeptLine) {
  // A full company name with 有限公司 needs a leading date to count as a title; the short form passes
  // without one.
  const struct {
    const char* t;
    bool title;
  } cases[] = {
      {"某总 某某贸易", true},
      {"某总 某某贸易有限公司", false},
      {"11.24 某总 某某贸易有限公司", true},
      {"11月24日 某总 某某贸易", true},
      {"某总 在吗在吗", false},
      {"某总\u3000某某贸易", true},
  };
  for (const auto& c : cases) EXPECT_EQ(_looks_like_chat_title(S(c.t)), c.title) << c.t;

  expect_cases({
      {"11.24 某总 某某贸易...有限公司", "【系统】顶部标题：11.24 某总 某某贸易...有限公司"},
      {"【客户】11.24 某总 某某贸易...有限公司", "【系统】顶部标题：11.24 某总 某某贸易...有限公司"},
      {"你好\n11.24 某总 某某贸易...有限公司", "【不清】你好\n【不清】11.24 某总 某某贸易...有限公司"},
      {"你好\n【客户】11.24 某总 某某贸易...有限公司", "【不清】你好\n【客户】11.24 某总 某某贸易...有限公司"},
      // Blank and dropped lines before it leave the title test to the first kept line.
      {"\n撤回了一条消息\n某总 某某贸易\n客户：在吗", "【系统】顶部标题：某总 某某贸易\n【客户】在吗"},
  });
}

TEST(ChatNormalize, RepeatedSystemLinesCollapseOthersStay) {
  expect_cases({
      {"[图片]\n[图片]", "【系统】[图片]"},
      {"[图片]\n客户：好\n[图片]", "【系统】[图片]\n【客户】好\n【系统】[图片]"},
      {"【客户】好的\n【客户】好的", "【客户】好的\n【客户】好的"},
  });
}

TEST(ChatNormalize, QuoteLinesBecomeUnclearWhenNormalisedAgain) {
  const QString once = normalize_chat_roles(S("9.22 某客户 某某环境技术：方案收到了"));
  // The quote tag is not recognised on input, so a second pass puts the unclear tag before it. Raw
  // text should therefore be normalised once.
  EXPECT_EQ(normalize_chat_roles(once), S("【不清】【引用】方案收到了"));
}

TEST(ChatNormalize, MixedLineEndsEmojiAndControls) {
  const QString text = S("客户：你好😀\r\n我：在的\r销售：报价\u2028对方：好\u000b\u001c\u0085[图片]\u2029");
  EXPECT_EQ(normalize_chat_roles(text),
            S("【客户】你好😀\n【销售】在的\n【销售】报价\n【客户】好\n【系统】[图片]"));
  // Inner empty lines are kept, but the final line end opens no extra one.
  const QStringList lines = chat_split_lines(S("a\r\nb\n\nc\r"));
  EXPECT_EQ(lines, (QStringList{S("a"), S("b"), S(""), S("c")}));
}

TEST(ChatNormalize, EveryLineTaggedOnAnyInput) {
  QString big;
  const char* samples[] = {"客户：你好", "好的", "10:30", "[图片]", "\u0001\u0002", "😀😀", "【系统】x",
                           "9.22 a b：c", "微信：x", "某总 某某贸易"};
  // Ten samples against a cycle of three line ends give every sample both LF and CRLF.
  for (int i = 0; i < 50000; ++i) big += S(samples[i % 10]) + (i % 3 ? QStringLiteral("\n") : QStringLiteral("\r\n"));
  const QString out = normalize_chat_roles(big);
  ASSERT_FALSE(out.isEmpty());
  EXPECT_FALSE(out.endsWith(QChar('\n')));
  static const QRegularExpression tag = uregex(QStringLiteral("^【(客户|销售|系统|不清|引用)】"));
  for (const QString& line : out.split(QChar('\n'))) {
    // Assertions stop at the first bad line instead of reporting thousands.
    ASSERT_FALSE(line.isEmpty());
    ASSERT_TRUE(tag.match(line).hasMatch()) << line.toStdString();
  }
}
