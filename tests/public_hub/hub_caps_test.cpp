// Directories with more distinct texts than the reads keep in memory at once: the counts
// and the listing's filters give the same results after their tables start afresh.
#include <gtest/gtest.h>

#include "hub_fixture.h"
#include "public_hub/hub_counts.h"
#include "public_hub/hub_listing.h"

namespace vm::test {
namespace {

using namespace vm::hub_db;

TEST_F(HubTest, ManyDistinctTextsAreCountedAndFilteredExactly) {
  const int n = 50100;
  std::vector<HubRow> rows;
  rows.reserve(n);
  for (int i = 0; i < n; ++i) {
    rows.push_back({{QStringLiteral("company_name"), QStringLiteral("企业%1").arg(i, 6, 10, QLatin1Char('0'))},
                    {QStringLiteral("province"), i % 2 ? QStringLiteral("浙江省") : QStringLiteral("江苏")},
                    {QStringLiteral("city"), QStringLiteral("城%1").arg(i)},
                    {QStringLiteral("identity_type"), QStringLiteral("生产厂家")}});
  }
  make(hub_full_layout(), rows);

  const FilterOptions o = filter_options();
  ASSERT_EQ(o.cities.size(), size_t(n));
  EXPECT_EQ(o.cities.front().second, 1);
  EXPECT_EQ(o.provinces, (Counts{{QStringLiteral("江苏"), n / 2}, {QStringLiteral("浙江"), n / 2}}));
  EXPECT_EQ(o.idents, (Counts{{QStringLiteral("厂家"), n}}));
  ASSERT_EQ(o.cities_by_prov.size(), 2u);
  EXPECT_EQ(o.cities_by_prov[0].first, QStringLiteral("江苏"));  // the first row's province
  EXPECT_EQ(o.cities_by_prov[0].second.size(), size_t(n / 2));

  ListQuery q;
  q.cities = {QStringLiteral("城50099"), QStringLiteral("城7市")};
  q.provinces = {QStringLiteral("浙江")};
  const ListResult r = list_companies(q);
  EXPECT_EQ(r.total, 2);
}

}  // namespace
}  // namespace vm::test
