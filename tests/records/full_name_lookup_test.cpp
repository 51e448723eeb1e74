// The stored-name look-up behind the manual full-name dialog's duplicate check.
#include <gtest/gtest.h>

#include "records/full_name_lookup.h"
#include "records_fixture.h"

namespace vm {
namespace {

// Runs stored_contact_for_full_name against the fixture database: a query equal to a row's
// full_name or company returns that row's contact name, and a query equal to neither returns
// nullopt. A failing query must throw, so that the caller cannot mistake it for a name nobody has
// stored.
class FullNameLookupTest : public test::RecordsDbTest {};

TEST_F(FullNameLookupTest, MatchesFullNameOrCompanyExactly) {
  add_customer({{"name", QStringLiteral("张三")}, {"full_name", QStringLiteral("东莞市某某机械有限公司")},
                {"company", QStringLiteral("某某机械")}});
  // With full_name null, company is the only column through which this row can be found.
  add_customer({{"name", QStringLiteral("李四")}, {"full_name", QString()}, {"company", QStringLiteral("深圳某某五金厂")}});
  const std::pair<QString, std::optional<QString>> cases[] = {
      {QStringLiteral("东莞市某某机械有限公司"), QStringLiteral("张三")},
      {QStringLiteral("深圳某某五金厂"), QStringLiteral("李四")},  // a company match blocks too
      {QStringLiteral("某某机械"), QStringLiteral("张三")},
      {QStringLiteral(" 东莞市某某机械有限公司"), std::nullopt},    // plain equality
      {QStringLiteral("x' OR '1'='1"), std::nullopt},              // a bound value, not SQL
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(stored_contact_for_full_name(name), expected) << name.toStdString();
  // The look-up must not leave a transaction open on the connection.
  EXPECT_FALSE(conn()->in_transaction());
}

TEST_F(FullNameLookupTest, ADatabaseErrorReachesTheCaller) {
  conn()->execute(QStringLiteral("DROP TABLE customers"));
  conn()->commit();
  EXPECT_THROW(stored_contact_for_full_name(QStringLiteral("某某有限公司")), std::exception);
}

}  // namespace
}  // namespace vm
