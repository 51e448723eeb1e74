#include <QFileInfo>
#include <gtest/gtest.h>

#include "hub_fixture.h"
#include "public_hub/hub_counts.h"
#include "public_hub/hub_detail.h"
#include "public_hub/hub_listing.h"
#include "public_hub/hub_stats.h"

namespace vm::test {
namespace {

using namespace vm::hub_db;

// The shipped sample opens read-only, lists, judges and counts, and stays as it was.
TEST_F(HubTest, ShippedSampleReadsAndStaysUnchanged) {
  const QString sample = qEnvironmentVariable("VM_SOURCE_DIR") + QStringLiteral("/resources/public_data_hub/master_data.db");
  ASSERT_TRUE(QFileInfo::exists(sample));
  const QByteArray before = file_hash(sample);
  set_db_path(sample);
  const ListResult all = list_companies();
  ASSERT_EQ(all.total, 5);
  int trusted = 0;
  for (const Record& r : all.rows) {
    const auto full = get_company(r.value(QStringLiteral("company_name")));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->keys(), _TXT_COLS + _DISPLAY_COLS);
    trusted += verify(*full).ok ? 1 : 0;
  }
  EXPECT_GE(trusted, 3);
  EXPECT_FALSE(verify(*get_company(QStringLiteral("广州南越机电代理有限公司"))).ok);
  const FilterOptions o = filter_options();
  EXPECT_EQ(o.provinces.size(), 4u);
  EXPECT_EQ(o.idents.size(), 3u);
  EXPECT_EQ(stats().companies, 5);
  EXPECT_EQ(file_hash(sample), before);
}

}  // namespace
}  // namespace vm::test
