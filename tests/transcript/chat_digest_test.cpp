/*
 * Checks the one-line digest made from a chat: attitude quote, objections, need taken from the
 * hint, current state and next step, with absent parts left out. A case table pins wording and
 * order, a second test pins the clipping lengths, and the last runs normalising, cleaning,
 * customer filter and digest in a row on a large mixed text.
 */
#include <gtest/gtest.h>

#include "transcript/chat_clean.h"
#include "transcript/chat_digest.h"
#include "transcript/chat_normalize.h"
#include "transcript/chat_sides.h"

using namespace vm;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(ChatDigest, Cases) {
  const QString none = S("下一步：待补充下一步动作");
  // The next step follows a ranking. Delay beats a positive attitude, as in 可以合作，但以后再说, and a
  // positive attitude beats price, as in 有兴趣 with 报价. Price without one asks for a proposal first,
  // while 没兴趣 alone leaves the default step.
  const struct {
    QString chat, hint, out;
  } cases[] = {
      {S(""), S("智能家居"), S("")},
      {S("  \n "), S("智能家居"), S("")},
      {S("你好"), S(""), none},
      {S("你好"), S("智能家居"), S("需求：智能家居；") + none},
      {S("【客户】你好\n【客户】我们目前在做欧洲市场。对展位有兴趣，报价多少？"), S("智能家居"),
       S("表态：对展位有兴趣，报价多少；抗拒点：价格；需求：智能家居；现状：【客户】我们目前在做欧洲市场；"
         "下一步：顺势推进：确认需求与决策人，约下一步")},
      {S("可以合作，但以后再说"), S(""),
       S("表态：可以合作，但以后再说；抗拒点：拖延；下一步：换由头跟进（非展合作/买家对接），不硬推展位")},
      {S("费用怎么算"), S(""), S("表态：费用怎么算；抗拒点：价格；下一步：先给方案与价格区间，再约电话")},
      {S("不考虑合作"), S(""), S("表态：不考虑合作；下一步：顺势推进：确认需求与决策人，约下一步")},
      {S("没兴趣"), S(""), S("抗拒点：无兴趣；") + none},
      // Table order within a sentence; later sentences follow; at most four labels.
      {S("报价就不需要了！没兴趣。以后再说？不参展"), S(""),
       S("表态：报价就不需要了；抗拒点：无需求、价格、无兴趣、拖延；下一步：换由头跟进（非展合作/买家对接），不硬推展位")},
  };
  for (const auto& c : cases) EXPECT_EQ(compress_chat_text(c.chat, c.hint), c.out) << c.chat.toStdString();
}

TEST(ChatDigest, ClipsQuotesByCodePoints) {
  const QString long_sentence = S("合作") + QString(48, QChar(0x4E00));  // 50 characters
  const QString d = compress_chat_text(long_sentence);
  // The quote keeps 40 characters, 合作 and 38 more, before the ellipsis.
  EXPECT_TRUE(d.startsWith(S("表态：合作") + QString(38, QChar(0x4E00)) + QChar(0x2026) + S("；"))) << d.toStdString();

  QString emoji_hint;
  // Each emoji takes two UTF-16 units, so a cut at 24 units would leave 12 of them; the expected
  // 24 show that code points are counted.
  for (int i = 0; i < 30; ++i) emoji_hint += S("😀");
  QString clipped;
  for (int i = 0; i < 24; ++i) clipped += S("😀");
  EXPECT_EQ(compress_chat_text(S("你好"), emoji_hint), S("需求：") + clipped + QChar(0x2026) + S("；下一步：待补充下一步动作"));
  // Exactly 24 characters still fit, so no ellipsis is added.
  const QString hint24 = QString(24, QChar(0x4E8C));
  EXPECT_EQ(compress_chat_text(S("你好"), hint24), S("需求：") + hint24 + S("；下一步：待补充下一步动作"));

  // 合作 beyond the 40th character of the attitude sentence does not make it positive.
  const QString late = S("谢谢") + QString(40, QChar(0x4E00)) + S("合作");
  // 谢谢 and 40 fillers put 合作 at characters 43 and 44.
  EXPECT_TRUE(compress_chat_text(late).endsWith(S("下一步：待补充下一步动作")));
}

TEST(ChatDigest, WholePassOnHostileInput) {
  QString big;
  const char* samples[] = {"【客户】费用多少？😀", "\u0001\u0002\u0007", "卡号", "6222021234567890123", "\r",
                           "【销售】好的\u2028我们目前在做", "身份证440301199001011234X", "\u000b\u000c", "🙂🙂🙂",
                           "客户说：好"};
  // With ten samples and alternating line ends each sample keeps the same one: even indexes get
  // CRLF, odd ones LF.
  for (int i = 0; i < 50000; ++i) big += QString::fromUtf8(samples[i % 10]) + (i % 2 ? QStringLiteral("\n") : QStringLiteral("\r\n"));
  const QString normalised = normalize_chat_roles(big);
  const QString cleaned = clean_chat_history(normalised);
  EXPECT_EQ(clean_chat_history(cleaned), cleaned);
  const QString customer = customer_lines_only(cleaned);
  EXPECT_TRUE(customer.startsWith(S("【客户】费用多少？😀")));
  EXPECT_GT(sales_lines_count(cleaned), 0);
  const QString digest = compress_chat_text(customer, S("智能家居"));
  EXPECT_TRUE(digest.startsWith(S("表态：【客户】费用多少")));
  EXPECT_FALSE(digest.contains(QChar('\n')));
  for (const QString& blank : {QString(), S(""), S(" \t\u3000\n")}) {
    EXPECT_EQ(normalize_chat_roles(blank), QString());
    EXPECT_EQ(clean_chat_history(blank), QString());
    EXPECT_EQ(customer_lines_only(blank), QString());
    EXPECT_EQ(sales_lines_count(blank), 0);
    EXPECT_EQ(extract_reported_customer_quote(blank), QString());
    EXPECT_EQ(compress_chat_text(blank), QString());
  }
}
