/*
 * Checks how stored chats become clean text: JSON forms are flattened, notices and placeholders
 * dropped, identity and card numbers masked. The earlier tests compare literal inputs with exact
 * outputs, so blanks and separators count. The last one feeds repeatable pseudo-random texts to
 * the scanner and to three regular expressions that must agree, so a change to the masking rules
 * has to be made in both.
 */
#include <gtest/gtest.h>

#include "transcript/chat_clean.h"
#include "core/text.h"

using namespace vm;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(ChatClean, SafeTextOfStoredForms) {
  EXPECT_EQ(safe_text(ojson()), QString());
  EXPECT_EQ(safe_text(ojson::array()), QString());
  EXPECT_EQ(safe_text(ojson("  hi \n")), S("hi"));
  EXPECT_EQ(safe_text(S("  hi \n")), S("hi"));
  // Zero is a value and prints, unlike null and the empty array.
  EXPECT_EQ(safe_text(ojson(0)), S("0"));
  EXPECT_EQ(safe_text(ojson::parse(R"({"a": 1, "b": "x"})")), S("a: 1\nb: x"));
  const ojson list = ojson::parse(R"([{"time": "10:01", "content": "你好"}, {"content": "在吗"}, "纯文本"])");
  EXPECT_EQ(safe_text(list), S("[10:01] 你好\n在吗\n纯文本"));
  // An item with neither usable time and content prints whole; a time alone is not enough.
  EXPECT_EQ(safe_text(ojson::parse(R"([{"time": "10:01"}, 5, true])")),
            S("{'time': '10:01'}\n5\nTrue"));
  // Content alone is not trimmed inside the list (only the whole is).
  EXPECT_EQ(safe_text(ojson::parse(R"([{"content": " a "}, {"content": " b "}])")), S("a \n b"));
}

TEST(ChatClean, DropsNoticesPlaceholdersAndBareTimestamps) {
  // Only the ends of the whole text are trimmed, so the blanks after the first 好的 stay. A bare
  // time goes, also after a numeric date, but 昨天 10:30 and a time followed by words stay.
  const QString chat = S("  【客户】好的  \n\n10:30\n2024年3月5日 10:30\n3月5日10:30\n昨天 10:30\n10:30 好的\n"
                         "XXX公司\nI've accepted your friend request. Now let's chat!\n这是示例");
  EXPECT_EQ(clean_chat_history(chat), S("【客户】好的  \n昨天 10:30\n10:30 好的"));
  EXPECT_EQ(clean_chat_history(QString()), QString());
  EXPECT_EQ(clean_chat_history(S("\n \n")), QString());
  // Inner blanks of kept lines stay.
  EXPECT_EQ(clean_chat_history(S("a\n  b  \nc")), S("a\n  b  \nc"));
}

TEST(ChatClean, MasksIdentityAndCardNumbers) {
  const QString M = CHAT_MASK;
  // A separate run of 16 to 19 digits, or 17 digits and an X, is masked in place and keeps the
  // text before it. Other numbers are masked only after a keyword, and the text between goes too:
  // 卡号：12345 loses its colon. In a spaced number only the first group goes.
  const struct {
    QString in, out;
  } cases[] = {
      {S("身份证号440301199001011234"), S("身份证号") + M},
      {S("ID 44030119900101123X"), S("ID ") + M},
      {S("卡号：6222021234567890123"), S("卡号：") + M},
      {S("卡号：12345"), S("卡号 ") + M},
      {S("卡号：6222 0212 3456 7890"), S("卡号 ") + M + S(" 0212 3456 7890")},
      {S("编号 12345678901234567890"), S("编号 12345678901234567890")},
      {S("银行卡号是６２２２"), S("银行卡 ") + M},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_chat_history(c.in), c.out) << c.in.toStdString();
}

TEST(ChatClean, MaskingStaysOnItsLineAndIsStable) {
  const QString chat = S("【客户】我的身份证号是440301199001011234\n【客户】开票信息：卡号6222 0212 3456 7890 123");
  const QString once = clean_chat_history(chat);
  EXPECT_EQ(once, S("【客户】我的身份证号是") + CHAT_MASK + S("\n【客户】开票信息：卡号 ") + CHAT_MASK +
                      S(" 0212 3456 7890 123"));
  // A second pass changes nothing because the keyword's stretch stops at an existing mask;
  // otherwise it would reach 0212 and mask that too.
  EXPECT_EQ(clean_chat_history(once), once);
  // A keyword without digits on its line leaves the next line alone.
  EXPECT_EQ(clean_chat_history(S("【客户】身份证稍后发\n【客户】电话13800138000")),
            S("【客户】身份证稍后发\n【客户】电话13800138000"));
  // Every line end of a chat bounds the keyword's stretch, not only LF.
  for (const char* end : {"\r", "\r\n", "\u2028", "\u2029", "\u0085", "\u000b", "\u000c", "\u001c", "\u001e"}) {
    // The phone number has 11 digits, too few to be masked without a keyword, so a change here
    // means the stretch crossed the line end.
    const QString chat = S("【客户】身份证稍后发") + S(end) + S("【客户】电话13800138000");
    EXPECT_EQ(clean_chat_history(chat), chat) << "line end U+" << std::hex << int(S(end).at(0).unicode());
  }
  EXPECT_EQ(mask_chat_numbers(S("卡号：\r\n12345\r卡号 678")), S("卡号：\r\n12345\r卡号 ") + CHAT_MASK);
}

TEST(ChatClean, DropPlaceholders) {
  // Bars, blanks and commas are trimmed at the ends, but inner bars stay doubled (A｜｜B) and outer
  // line breaks stay. A placeholder also goes from inside a longer word: 暂无预算 leaves 预算.
  const struct {
    QString in, out;
  } cases[] = {
      {S("｜添加备注名｜"), S("")},
      {S("A｜暂无｜B"), S("A｜｜B")},
      {S("暂无预算"), S("预算")},
      {S(" 地区：广东｜标签：未设置，"), S("地区：广东｜标签：")},
      {QString(), QString()},
      {S("\n备注：x\n"), S("\n备注：x\n")},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_placeholders(c.in), c.out) << c.in.toStdString();
}

TEST(ChatClean, MaskingMatchesItsPatternForm) {
  // The masking written as patterns; the scanner must give the same text.
  const QRegularExpression id_card = uregex(QStringLiteral("(?<!\\d)\\d{17}[\\dXx](?!\\d)"));
  const QRegularExpression card_run = uregex(QStringLiteral("(?<!\\d)\\d{16,19}(?!\\d)"));
  const QRegularExpression keyword_number =
      uregex(QStringLiteral("(身份证|银行卡|卡号)(?:(?!\\*\\*\\*【已脱敏】\\*\\*\\*)"
                                 "[^\\d\\n\\r\\x{0b}\\x{0c}\\x{1c}-\\x{1e}\\x{85}\\x{2028}\\x{2029}])*\\d+"));
  // The first ten entries must stay the plain digits: the favoured branch below picks by an index
  // under ten.
  const QStringList atoms = {S("1"), S("2"), S("3"), S("4"), S("5"), S("6"), S("7"), S("8"), S("9"), S("0"),
                             S("８"), S("X"), S("x"), S(" "), S("\n"), S("身份证"), S("卡号"), S("银行卡"),
                             S("号"), S("："), S("*"), CHAT_MASK, S("😀"), S("𝟗"), S("\r"), S("\u2028")};
  unsigned seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  int masked = 0;
  for (int round = 0; round < 4000; ++round) {
    QString text;
    const int len = 5 + next() % 60;
    for (int k = 0; k < len; ++k) {
      // Long digit runs are what the masking is about: favour digits.
      const unsigned pick = next() % 100;
      text += pick < 70 ? atoms.at(next() % 10) : atoms.at(next() % atoms.size());
    }
    QString expected = text;
    // The identity form goes first: 17 digits before an X also match the card run, which would
    // leave the X behind.
    expected.replace(id_card, CHAT_MASK);
    expected.replace(card_run, CHAT_MASK);
    expected.replace(keyword_number, QStringLiteral("\\1 ") + CHAT_MASK);
    ASSERT_EQ(mask_chat_numbers(text), expected) << text.toStdString();
    if (expected != text) ++masked;
  }
  EXPECT_GT(masked, 1000);  // the inputs do reach the masking
}
