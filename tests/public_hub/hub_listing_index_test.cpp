// The listing read through the filter columns' indexes gives what the row-by-row read
// gives: the same page in the same order and the same total, for every way the read can
// take (the sizes at which it changes its way shrunk so that a few hundred rows reach
// each), and the page read and the count apart agree with the listing.
#include <gtest/gtest.h>

#include "hub_fixture.h"
#include "public_hub/hub_listing.h"

namespace vm::test {
namespace {

using namespace vm::hub_db;

const QStringList FILTER_COLS = {"province", "city", "industry_category", "identity_type", "export_ready",
                                 "past_exhibitions"};

void add_filter_indexes(const QString& file) {
  auto conn = DbConnection::open(file);
  for (const QString& c : FILTER_COLS)
    conn->execute(QStringLiteral("CREATE INDEX idx_master_companies_%1 ON master_companies(%1)").arg(c));
  conn->commit();
  conn->close();
}

// A few hundred companies over the spellings, blanks and NULLs of each filtered column,
// with names that repeat (equal names keep their row order), a NULL, an empty and a blob
// name.
std::vector<HubRow> varied_rows() {
  const QVariant null;
  const QList<QVariant> provinces = {"浙江省", "浙江", " 浙江 ", "江苏", "江苏省", "广东省", "", null, "北京市"};
  const QList<QVariant> cities = {"温州", "温州市", "宁波", " 苏州", "苏州市", "广州", "", null};
  const QList<QVariant> industries = {"通用设备制造业（C34）；细分", "通用设备制造业", "批发和零售业；批发业", "", null,
                                      "专用设备制造业/智能装备", "  "};
  const QList<QVariant> idents = {"生产厂家", "贸易公司", "区域代理商", "制造商", "其他", "", null};
  const QList<QVariant> exports = {"是", "否", "待确认", " 是", "", null};
  const QList<QVariant> shows = {"[海外]汉诺威 | 【国内】广交会", "【国内】上海展", "[海外]科隆", "", null, "未获取"};
  const QList<QVariant> dms = {"张总", "", "  ", null};
  const QList<QVariant> fams = {"泵阀|机械", "泵阀", "", null, " 机械 "};
  quint32 seed = 7;
  const auto pick = [&seed](const QList<QVariant>& from) {
    seed = seed * 1103515245u + 12345u;
    return from[qsizetype((seed >> 16) % quint32(from.size()))];
  };
  std::vector<HubRow> rows;
  for (int i = 0; i < 360; ++i) {
    QVariant name = QStringLiteral("企业%1").arg(i % 97 == 5 ? 5 : i, 3, 10, QLatin1Char('0'));
    if (i == 17) name = null;
    if (i == 18) name = QString();
    if (i == 40) name = QByteArray("\xe6\xb8\xa9");
    rows.push_back({{"company_name", name},
                    {"province", pick(provinces)},
                    {"city", pick(cities)},
                    {"industry_category", pick(industries)},
                    {"identity_type", pick(idents)},
                    {"export_ready", pick(exports)},
                    {"past_exhibitions", pick(shows)},
                    {"decision_makers", pick(dms)},
                    {"product_families", pick(fams)},
                    {"core_black_words", i % 3 == 0 ? QVariant("离心泵配件") : QVariant("阀门")}});
  }
  return rows;
}

struct Read {
  QStringList names;
  qint64 total = -1;
};
// Each row as all its entries, so that two companies of one name tell apart.
QStringList names_of(const std::vector<Record>& rows) {
  QStringList out;
  for (const Record& r : rows) {
    QStringList entries;
    for (const auto& [k, v] : r.fields()) entries << k + "=" + v;
    out << entries.join('|');
  }
  return out;
}
Read listing(const ListQuery& q) {
  const ListResult r = list_companies(q);
  return {names_of(r.rows), r.total};
}

class HubListingIndexTest : public HubTest {
 protected:
  ~HubListingIndexTest() override { set_listing_sizes({}); }
};

TEST_F(HubListingIndexTest, IndexedReadsMatchTheRowByRowRead) {
  const std::vector<HubRow> rows = varied_rows();
  const QString bare = path + QStringLiteral(".bare");
  write_hub_db(bare, hub_full_layout(), rows);
  make(hub_full_layout(), rows);
  add_filter_indexes(path);

  struct Case {
    const char* name;
    ListQuery q;
  };
  const auto Q = [](auto fn) {
    ListQuery q;
    q.limit = 25;
    fn(q);
    return q;
  };
  const Case cases[] = {
      {"none", Q([](ListQuery&) {})},
      {"province", Q([](ListQuery& q) { q.provinces = {"浙江省"}; })},
      {"province nobody is in", Q([](ListQuery& q) { q.provinces = {"上海市"}; })},
      {"city with and without suffix", Q([](ListQuery& q) { q.cities = {"温州市", "苏州"}; })},
      {"industry unclassified", Q([](ListQuery& q) { q.industry = {"未分类"}; })},
      {"ident other", Q([](ListQuery& q) { q.idents = {"其他"}; })},
      {"ident maker, second page", Q([](ListQuery& q) {
         q.idents = {"厂家"};
         q.offset = 25;
       })},
      {"exports both", Q([](ListQuery& q) { q.exports = {"海外", "国内"}; })},
      {"shows none", Q([](ListQuery& q) { q.shows = {"无"}; })},
      {"three filters", Q([](ListQuery& q) {
         q.provinces = {"浙江"};
         q.exports = {"海外"};
         q.idents = {"厂家", "贸易商"};
       })},
      {"every panel filter", Q([](ListQuery& q) {
         q.provinces = {"江苏"};
         q.cities = {"苏州"};
         q.industry = {"通用设备制造业", "未分类"};
         q.idents = {"其他", "厂家"};
         q.exports = {"国内", "海外"};
         q.shows = {"国内", "无"};
       })},
      {"with unindexed filters", Q([](ListQuery& q) {
         q.provinces = {"浙江省"};
         q.dm_only = true;
         q.family = "泵阀";
       })},
      {"keyword and filter", Q([](ListQuery& q) {
         q.keyword = "离心泵";
         q.idents = {"厂家", "其他"};
       })},
      {"keyword, no page", Q([](ListQuery& q) {
         q.keyword = "阀";
         q.limit = 0;
       })},
      {"past the end", Q([](ListQuery& q) {
         q.exports = {"国内"};
         q.offset = 300;
       })},
  };
  std::vector<Read> expected;
  set_db_path(bare);
  for (const Case& c : cases) expected.push_back(listing(c.q));
  EXPECT_GT(expected[0].total, 300);
  EXPECT_EQ(expected[2].total, 0);
  EXPECT_GT(expected[9].total, 0);

  struct Way {
    const char* name;
    ListingSizes sizes;
  };
  const Way ways[] = {
      {"as shipped", {}},
      {"matches read at once", {100000, 100000, 100000, 1000}},
      {"walk in name order", {1, 100000, 100000, 1000}},
      {"walk on after a look", {1, 5, 100000, 1000}},
      {"row sets in name-index order", {1, 1, 1, 1000}},
      {"row sets read at once", {40, 1, 1, 1000}},
      {"too many texts for a condition", {1, 1, 1, 4}},
  };
  for (const QString& file : {path, bare}) {
    set_db_path(file);
    for (const Way& w : ways) {
      set_listing_sizes(w.sizes);
      for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string at = std::string(w.name) + " / " + cases[i].name + (file == bare ? " (bare)" : "");
        const Read got = listing(cases[i].q);
        EXPECT_EQ(got.names, expected[i].names) << at;
        EXPECT_EQ(got.total, expected[i].total) << at;
        const PageRead page = list_page(cases[i].q);
        EXPECT_EQ(names_of(page.rows), expected[i].names) << at;
        if (page.total) {
          EXPECT_EQ(*page.total, expected[i].total) << at;
        }
        EXPECT_EQ(count_companies(cases[i].q), std::optional<qint64>(expected[i].total)) << at;
      }
    }
  }
}

// A read asked to stop gives nothing; a read of a file without the table answers as the
// listing does.
TEST_F(HubListingIndexTest, AStoppedReadGivesNothing) {
  make(hub_full_layout(), varied_rows());
  add_filter_indexes(path);
  std::stop_source stop;
  stop.request_stop();
  set_listing_sizes({1, 1, 1, 1000});
  ListQuery q;
  q.idents = {"其他"};
  EXPECT_EQ(count_companies(q, stop.get_token()), std::nullopt);
  EXPECT_TRUE(list_page(q, stop.get_token()).rows.empty());
  EXPECT_FALSE(list_page(q, stop.get_token()).total);
  EXPECT_FALSE(list_page(q).rows.empty());

  make({QStringLiteral("other")}, {});
  EXPECT_EQ(count_companies(q), std::optional<qint64>(0));
  EXPECT_EQ(list_page(q).total, std::optional<qint64>(0));
}

}  // namespace
}  // namespace vm::test
