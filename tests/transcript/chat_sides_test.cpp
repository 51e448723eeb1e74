/*
 * Runs four chat-side helpers over literal chats: keeping customer lines, counting sales lines,
 * cutting out a reported quote and dropping a phone number that came from the sales side. Each
 * input is paired with its exact result, and the table loops print the input of a failing row.
 */
#include <gtest/gtest.h>

#include "transcript/chat_sides.h"

using namespace vm;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(ChatSides, CustomerLinesOnly) {
  // A line is trimmed before its 【客户】 label is looked for, so the indented one counts, while the
  // blank behind the label stays.
  EXPECT_EQ(customer_lines_only(S(" 【客户】你好 \n【销售】在的\n\n  【客户】 报价多少\n客户说：好")),
            S("【客户】你好\n【客户】 报价多少"));
  EXPECT_EQ(customer_lines_only(S("客户：你好\n好的")), QString());
  EXPECT_EQ(customer_lines_only(QString()), QString());
}

TEST(ChatSides, SalesLinesCount) {
  // Beside 【销售】 labels a bare 销售： adds nothing; the next chat has no bracketed labels, and there
  // 销售： and 我： both count.
  EXPECT_EQ(sales_lines_count(S("【销售】你好\n  【销售】在吗\n【客户】嗯\n【引用】【销售】x\n销售：hi")), 2);
  EXPECT_EQ(sales_lines_count(S("销售：你好\n我：在吗\n客户：嗯\n9.22 a b：c")), 2);
  EXPECT_EQ(sales_lines_count(QString()), 0);
}

TEST(ChatSides, ReportedCustomerQuote) {
  const struct {
    QString in, out;
  } cases[] = {
      {S("客户说：下周再联系吧。价格太高"), S("下周再联系吧")},
      {S("王总说他们今年不参展"), S("他们今年不参展")},
      {S("客户刚才回复说好的"), S("好的")},
      {S("对方表示，预算不超过5万；明年再看"), S("预算不超过5万")},
      {S("Tom总表示明年一定来"), S("明年一定来")},
      {S("李董 回复：先发资料过来\n然后再说"), S("先发资料过来")},
      {S("客户说：好。王总说下周见"), S("下周见")},
      {S("客户说：好。"), S("")},
      {S("客户说好"), S("")},
      {S("张经理说可以"), S("")},
      {S("客户很满意"), S("")},
      {S("我跟客户说了价格"), S("了价格")},
      {S("  客户回答：可以  "), S("可以")},
      {S("客户说：好"), S("好")},
      {S("客户说："), S("")},
      {QString(), S("")},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_reported_customer_quote(c.in), c.out) << c.in.toStdString();
}

TEST(ChatSides, PhoneOwner) {
  const QString N = S("13800138000");
  using R = std::pair<QString, QString>;
  // The pair is the number kept and the reason for dropping it. Digits must stand together: 138
  // 0013 8000 isn't found, so the number stays.
  const struct {
    QString phone, chat;
    R out;
  } cases[] = {
      {S("  13800138000 "), S("【客户】我的电话13800138000"), R{N, S("")}},
      {N, S("【销售】我的电话 13800138000"), R{S(""), S("销售侧气泡")}},
      {N, S("【系统】电子名片：王五 13800138000"), R{S(""), S("销售名片/小程序卡")}},
      {N, S("备注：13800138000\n【销售】13800138000"), R{S(""), S("销售侧气泡")}},
      {N, S("  【销售】13800138000 名片"), R{S(""), S("销售侧气泡")}},
      {N, S("【销售】138 0013 8000"), R{N, S("")}},
      {N, QString(), R{N, S("")}},
      {QString(), S("【销售】13800138000"), R{S(""), S("")}},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_phone_by_owner(c.phone, c.chat), c.out) << c.chat.toStdString();
}
