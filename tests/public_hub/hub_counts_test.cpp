/*
 * Checks the counts offered as company filters: a test fills a hub database through the fixture's
 * make, calls a counting function and compares the lists it gets. Calling make again within a test
 * starts over with the new columns and rows. Most expected lists are compared whole, so they pin
 * the order (larger counts first, then code point) as well as the numbers. The last test needs no
 * database and gives the sorting step a hash directly.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "hub_fixture.h"
#include "public_hub/hub_counts.h"

namespace vm::test {
namespace {

using namespace vm::hub_db;

// A null pointer becomes a null QVariant and so SQL NULL, while "" stays an empty text. A column
// left out of the list is a third case, and the tests below use all three.
HubRow r(std::initializer_list<std::pair<const char*, const char*>> cells) {
  HubRow row;
  for (const auto& [k, v] : cells) row.emplace_back(QString::fromLatin1(k), v ? QVariant(QString::fromUtf8(v)) : QVariant());
  return row;
}

Counts C(std::initializer_list<std::pair<const char*, qint64>> l) {
  Counts out;
  for (const auto& [k, v] : l) out.emplace_back(QString::fromUtf8(k), v);
  return out;
}

// With no row adding to either entry, both stay in the list at zero and in this order, unlike the
// other lists, which name only what was found.
const Counts FIXED = C({{"国内", 0}, {"海外", 0}});

TEST_F(HubTest, FilterOptionsEntries) {
  make(hub_full_layout(), {
                              r({{"company_name", "一"}, {"province", "江苏省"}, {"city", "苏州"}, {"decision_makers", "张三"},
                                 {"industry_category", "通用设备制造业（C34）"}, {"identity_type", "生产厂家"}}),
                              r({{"company_name", "二"}, {"province", "江苏"}, {"city", " 苏州 "}, {"decision_makers", "  "},
                                 {"industry_category", ""}, {"identity_type", nullptr}}),
                              r({{"company_name", "三"}, {"province", "江苏"}, {"city", "苏州市"}}),
                              r({{"company_name", "四"}, {"province", "浙江省"}, {"city", ""}, {"identity_type", "贸易"}}),
                              r({{"company_name", "五"}, {"province", " "}, {"city", "温州"}, {"identity_type", "代理"}}),
                              r({{"company_name", "六"}, {"province", "浙江"}, {"city", "温州"}, {"decision_makers", "x"}}),
                          });
  const FilterOptions o = filter_options();
  // The ending 省 is dropped before counting, so rows one to three make 江苏 3 and rows four and six
  // make 浙江 2. The blank province of row five adds no entry.
  EXPECT_EQ(o.provinces, C({{"江苏", 3}, {"浙江", 2}}));
  EXPECT_EQ(o.cities, C({{"温州", 2}, {"苏州", 2}, {"苏州市", 1}}));  // equal counts in code-point order
  // The bracketed code is cut off row one's category. The other five rows have an empty category
  // or none and fall under 未分类.
  EXPECT_EQ(o.industries, C({{"未分类", 5}, {"通用设备制造业", 1}}));
  // Stored texts are mapped to fixed labels: 生产厂家 to 厂家, 贸易 to 贸易商, 代理 to 代理商. Rows two, three and
  // six have no identity and make 其他 3.
  EXPECT_EQ(o.idents, C({{"其他", 3}, {"代理商", 1}, {"厂家", 1}, {"贸易商", 1}}));
  EXPECT_EQ(o.exports, FIXED);
  EXPECT_EQ(o.shows, FIXED);
  EXPECT_EQ(o.dm, 2);
  ASSERT_EQ(o.cities_by_prov.size(), 2u);
  EXPECT_EQ(o.cities_by_prov[0].first, QStringLiteral("江苏"));
  EXPECT_EQ(o.cities_by_prov[0].second, C({{"苏州", 2}, {"苏州市", 1}}));
  EXPECT_EQ(o.cities_by_prov[1].first, QStringLiteral("浙江"));
  // 温州 is 1 here but 2 in the overall list: row five has the city without a province, so it
  // belongs to no province's list.
  EXPECT_EQ(o.cities_by_prov[1].second, C({{"温州", 1}}));
}

// A decision maker counts when the stored text holds any character but white space, as
// the text would read once decoded (bytes that are not UTF-8 read as U+FFFD).
TEST_F(HubTest, FilterOptionsCountDecisionMakersOfAnyCharacterButWhiteSpace) {
  const std::vector<std::pair<QByteArray, bool>> cases = {
      {"", false},
      {" \t\r\n\x0b\x0c\x1c\x1d\x1e\x1f", false},
      {"\xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80",
       false},                                  // every other white space character
      {"\xe3\x80\x80\xe5\xbc\xa0\xe6\x80\xbb", true},  // a name after an ideographic space
      {"  x  ", true},
      {"\xe2\x80\x8b", true},                  // U+200B is not white space
      {"\xc2\xa1", true},                        // U+00A1
      {"\xe3\x80", true},                        // a cut sequence
      {"\xc0\xa0", true},                        // an over-long space is no space
      {"\xff", true},
      {QByteArray(" \0 ", 3), true},
  };
  for (const auto& [bytes, counted] : cases) {
    // Every case starts from an empty table, so the count can only be 0 or 1.
    make(hub_full_layout(), {});
    {
      auto conn = DbConnection::open(path);
      // The bytes are bound as a QByteArray and cast to TEXT, so sequences that are not UTF-8
      // reach the table as they are; a QString could not carry them.
      conn->execute(QStringLiteral("INSERT INTO master_companies (company_name, decision_makers) VALUES ('a', CAST(? AS TEXT))"),
                    {bytes});
      conn->commit();
      conn->close();
    }
    EXPECT_EQ(filter_options().dm, counted ? 1 : 0) << bytes.toHex().toStdString();
  }
}

TEST_F(HubTest, FilterOptionsOnMissingAndPartialTables) {
  // The default result lacks even the two zero entries of exports and shows. That is what tells an
  // unusable table from a usable one without rows, which gives FIXED below.
  const auto is_default = [](const FilterOptions& o) {
    return o.provinces.empty() && o.cities.empty() && o.industries.empty() && o.idents.empty() && o.exports.empty() &&
           o.shows.empty() && o.dm == 0 && o.cities_by_prov.empty();
  };
  EXPECT_TRUE(is_default(filter_options()));  // no file
  make(hub_full_layout(), {});
  FilterOptions empty = filter_options();
  EXPECT_EQ(empty.exports, FIXED);
  EXPECT_TRUE(empty.provinces.empty() && empty.industries.empty() && empty.cities_by_prov.empty());
  make({QStringLiteral("company_name")}, {r({{"company_name", "一"}})});
  EXPECT_TRUE(is_default(filter_options()));
  make({QStringLiteral("city")}, {r({{"city", "温州"}})});
  EXPECT_TRUE(is_default(filter_options()));
  make(hub_old_layout(), hub_sample());
  // Under the old layout the places and decision makers come out empty, yet identities are still
  // counted: a column that yields nothing does not void the whole result.
  const FilterOptions old = filter_options();
  EXPECT_EQ(old.dm, 0);
  EXPECT_TRUE(old.provinces.empty() && old.cities.empty() && old.cities_by_prov.empty());
  EXPECT_EQ(old.idents.front(), (std::pair<QString, qint64>(QStringLiteral("其他"), 27)));
  make(hub_full_layout(), hub_sample());
  const QByteArray before = file_hash(path);
  EXPECT_EQ(filter_options().industries.front(), (std::pair<QString, qint64>(QStringLiteral("专用设备制造业"), 25)));
  // Equal hashes before and after show that reading the options leaves the file's bytes alone.
  EXPECT_EQ(file_hash(path), before);
}

TEST_F(HubTest, IndustryAndFamilyCounts) {
  EXPECT_TRUE(industries().isEmpty());
  EXPECT_TRUE(industry_counts().empty());
  EXPECT_TRUE(family_counts().families.empty());
  make(hub_full_layout(), {
                              r({{"company_name", "一"}, {"industry_category", "批发和零售业（国标门类）；批发业…"},
                                 {"product_families", "泵阀 | 流体|泵阀"}}),
                              r({{"company_name", "二"}, {"industry_category", "  "}, {"product_families", " | | "}}),
                              r({{"company_name", "三"}, {"industry_category", nullptr}, {"product_families", "泵阀、流体｜机械"}}),
                              r({{"company_name", "四"}, {"industry_category", ""}, {"product_families", nullptr}}),
                              r({{"company_name", "五"}, {"industry_category", "批发和零售业"}, {"product_families", "流体"}}),
                          });
  // This list holds the stored texts untouched: two spaces are an entry of their own and the long
  // and short forms stay apart. Only NULL and the empty text are left out.
  EXPECT_EQ(industries(), (QStringList{QStringLiteral("  "), QStringLiteral("批发和零售业"),
                                       QStringLiteral("批发和零售业（国标门类）；批发业…")}));
  // Here the text is cut at the bracket, so rows one and five meet as 批发和零售业 2, while blank, NULL
  // and empty make 未分类 3.
  EXPECT_EQ(industry_counts(), C({{"未分类", 3}, {"批发和零售业", 2}}));
  const FamilyCounts f = family_counts();
  // Only the plain bar separates families, and a family counts once per row. Row one gives 泵阀 and
  // 流体, row five a second 流体, and row three stays one family because neither 、 nor the full-width
  // bar splits it. Rows two and four name no family, hence 2 unclassified.
  EXPECT_EQ(f.families, C({{"流体", 2}, {"泵阀", 1}, {"泵阀、流体｜机械", 1}}));
  EXPECT_EQ(f.unclassified, 2);

  make({QStringLiteral("company_name")}, {r({{"company_name", "一"}})});
  EXPECT_TRUE(industries().isEmpty());
  EXPECT_TRUE(industry_counts().empty());
  EXPECT_TRUE(family_counts().families.empty());
  EXPECT_EQ(family_counts().unclassified, 0);
}

TEST(HubCounts, SortedByCountThenCodePoint) {
  QHash<QString, qint64> h;
  h.insert(QStringLiteral("b"), 2);
  h.insert(QStringLiteral("a"), 2);
  h.insert(QStringLiteral("c"), 5);
  // In UTF-16 this character starts with the unit D83D, which is below FF5C. Comparing QStrings
  // unit by unit would put it before the full-width bar; by code point it comes last.
  h.insert(QString::fromUcs4(U"\U0001F600"), 1);  // above every BMP character by code point
  h.insert(QStringLiteral("\uFF5C"), 1);
  const Counts s = _sorted(h);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].first, QStringLiteral("c"));
  EXPECT_EQ(s[1].first, QStringLiteral("a"));
  EXPECT_EQ(s[2].first, QStringLiteral("b"));
  EXPECT_EQ(s[3].first, QStringLiteral("\uFF5C"));
}

}  // namespace
}  // namespace vm::test
