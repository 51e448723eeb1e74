// Customer rules on text with odd characters: the separators U+001C..U+001F are
// white space and U+180E is not, digits outside the BMP are read whole, and an
// ending anchored at the end of the text does not also match before a final LF.
#include <gtest/gtest.h>

#include "core/text.h"
#include "records/company_names.h"
#include "records/customer_rules.h"
#include "records/customer_quality.h"
#include "records/product_families.h"
#include "records/records_rules.h"

using namespace vm;

TEST(RecordsOddCharacters, NamesAndProductItems) {
  struct Case {
    QString in, out;
  };
  const Case dedupe_keys[] = {
      {QStringLiteral("甲\u001c乙"), QStringLiteral("fn:甲乙")},
      {QStringLiteral("甲\u001f乙科技有限公司"), QStringLiteral("fn:甲乙科技有限公司")},
      {QStringLiteral("甲\u180e乙"), QStringLiteral("fn:甲\u180e乙")},
  };
  for (const Case& c : dedupe_keys)
    EXPECT_EQ(company_dedupe_key(QString(), c.in), c.out) << c.in.toStdString();

  const Case items[] = {
      {QStringLiteral("销售\nA"), QStringLiteral("销售")},
      {QStringLiteral("机床\n销售"), QStringLiteral("机床")},
      {QStringLiteral("机床公司\n"), QStringLiteral("机床")},
      {QStringLiteral("机床公司\nA"), QStringLiteral("机床公司")},
  };
  for (const Case& c : items) EXPECT_EQ(_clean_product_item(c.in), c.out) << c.in.toStdString();
}

// Every route's card reaches the write path with its company names free of characters
// that show nothing, so the stored names and their keys are one company's.
TEST(RecordsOddCharacters, CompanyNamesOfAPayloadLoseInvisibleCharacters) {
  const ojson payload = {{"company", to_utf8(QStringLiteral("甲\u200b乙\u00ad科技"))},
                         {"full_name", to_utf8(QStringLiteral("\ufeff甲乙\u2060科技有限公司"))},
                         {"name", "张三"}};
  const ParsedPayload p = _upsert_parse_payload(payload);
  EXPECT_EQ(p.company, QStringLiteral("甲乙科技"));
  EXPECT_EQ(p.full_name, QStringLiteral("甲乙科技有限公司"));
  EXPECT_EQ(from_utf8(p.p["company"].get<std::string>()), QStringLiteral("甲乙科技"));
  EXPECT_EQ(from_utf8(p.p["full_name"].get<std::string>()), QStringLiteral("甲乙科技有限公司"));
}

TEST(RecordsOddCharacters, DigitsOutsideTheBasicPlane) {
  EXPECT_EQ(read_decimal(QStringLiteral("\U0001D7D1.\U0001D7D3")), 3.5);
  EXPECT_EQ(read_decimal(QStringLiteral("1\U0001D7CE")), 10.0);
  EXPECT_EQ(parse_ymd_date(QStringLiteral("\U0001D7D0\U0001D7CE\U0001D7D0\U0001D7D4-3-5")), QDate(2026, 3, 5));
  EXPECT_EQ(parse_ymd_date(QStringLiteral("2026-3- 5")), QDate(2026, 3, 5));
}
