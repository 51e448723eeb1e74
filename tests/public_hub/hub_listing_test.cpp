#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "hub_fixture.h"
#include "public_hub/hub_listing.h"

namespace vm::test {
namespace {

using namespace vm::hub_db;

template <class F>
ListQuery query(F fn) {
  ListQuery q;
  q.limit = 100;
  fn(q);
  return q;
}

ListQuery page(int offset, int limit) {
  ListQuery q;
  q.offset = offset;
  q.limit = limit;
  return q;
}

QStringList sorted(QStringList l) {
  l.sort();
  return l;
}

QStringList names(const ListResult& r) {
  QStringList out;
  for (const Record& rec : r.rows) out.append(rec.value(QStringLiteral("company_name")));
  return out;
}

const QString A = QStringLiteral("阿尔法泵业有限公司"), B = QStringLiteral("贝塔贸易有限公司"),
              C = QStringLiteral("伽马代理"), D = QStringLiteral("德尔塔科技"), E = QString();

TEST_F(HubTest, ListingFiltersTable) {
  make(hub_full_layout(), hub_sample());
  struct Case {
    const char* name;
    ListQuery q;
    qint64 total;
    QStringList some;  // names that must be on the page (all of them when total is small)
  };
  const auto Q = [](auto fn) { return query(fn); };
  const Case cases[] = {
      {"no filter", Q([](ListQuery&) {}), 30, {E, A, B, C, D}},
      {"blank keyword", Q([](ListQuery& q) { q.keyword = QStringLiteral(" \u3000"); }), 30, {}},
      {"keyword in name or keywords", Q([](ListQuery& q) { q.keyword = QStringLiteral("离心泵"); }), 2, {E, A}},
      {"percent is a wildcard", Q([](ListQuery& q) { q.keyword = QStringLiteral("%"); }), 30, {}},
      {"underscore is a wildcard", Q([](ListQuery& q) { q.keyword = QStringLiteral("纯_"); }), 1, {C}},
      {"underscore is one character", Q([](ListQuery& q) { q.keyword = QStringLiteral("纯__"); }), 0, {}},
      {"percent inside", Q([](ListQuery& q) { q.keyword = QStringLiteral("1%铜"); }), 1, {C}},
      {"industry", Q([](ListQuery& q) { q.industry = {QStringLiteral("通用设备制造业")}; }), 1, {A}},
      {"industry unclassified", Q([](ListQuery& q) { q.industry = {QStringLiteral("未分类")}; }), 3, {E, C, D}},
      {"industry blank sets no limit", Q([](ListQuery& q) { q.industry = {QStringLiteral(" "), QString()}; }), 30, {}},
      {"industry one hit one miss",
       Q([](ListQuery& q) { q.industry = {QStringLiteral("批发和零售业"), QStringLiteral("不存在")}; }), 1, {B}},
      {"family whole piece", Q([](ListQuery& q) { q.family = QStringLiteral("泵阀"); }), 2, {A, B}},
      {"family none", Q([](ListQuery& q) { q.family = QStringLiteral("__none__"); }), 2, {E, C}},
      {"province either spelling", Q([](ListQuery& q) { q.provinces = {QStringLiteral("浙江省")}; }), 2, {A, B}},
      {"city with suffix", Q([](ListQuery& q) { q.cities = {QStringLiteral("温州")}; }), 2, {A, B}},
      {"city asked with suffix", Q([](ListQuery& q) { q.cities = {QStringLiteral("苏州市")}; }), 1, {C}},
      {"ident maker", Q([](ListQuery& q) { q.idents = {QStringLiteral("厂家")}; }), 1, {A}},
      {"ident agent or trader", Q([](ListQuery& q) { q.idents = {QStringLiteral("代理商"), QStringLiteral("贸易商")}; }),
       2, {B, C}},
      {"ident other", Q([](ListQuery& q) { q.idents = {QStringLiteral("其他")}; }), 27, {E, D}},
      {"exports abroad", Q([](ListQuery& q) { q.exports = {QStringLiteral("海外")}; }), 14, {A}},
      {"exports raw values keep nothing", Q([](ListQuery& q) { q.exports = {QStringLiteral("是"), QStringLiteral("否")}; }),
       0, {}},
      {"shows none", Q([](ListQuery& q) { q.shows = {QStringLiteral("无")}; }), 2, {E, C}},
      {"shows none or abroad", Q([](ListQuery& q) { q.shows = {QStringLiteral("无"), QStringLiteral("海外")}; }), 4,
       {E, A, C, D}},
      {"decision makers", Q([](ListQuery& q) { q.dm_only = true; }), 2, {A, D}},
      {"three filters", Q([](ListQuery& q) {
         q.provinces = {QStringLiteral("广东")};
         q.exports = {QStringLiteral("海外")};
         q.idents = {QStringLiteral("其他")};
       }),
       13, {}},
  };
  for (const Case& c : cases) {
    const ListResult r = list_companies(c.q);
    EXPECT_EQ(r.total, c.total) << c.name;
    EXPECT_EQ(qint64(r.rows.size()), std::min<qint64>(c.total, 100)) << c.name;
    const QStringList got = names(r);
    if (c.total <= 5 && !c.some.isEmpty()) {
      EXPECT_EQ(sorted(got), sorted(c.some)) << c.name;
    }
    for (const QString& n : c.some) EXPECT_TRUE(got.contains(n)) << c.name;
  }
}

TEST_F(HubTest, ListingOrdersByNameAndPages) {
  make(hub_full_layout(), hub_sample());
  const ListResult all = list_companies(page(0, 100));
  QStringList got = names(all), sorted = got;
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
  EXPECT_EQ(got, sorted);
  EXPECT_EQ(got.first(), QString());  // the NULL name first
  EXPECT_EQ(all.rows.front().keys(), (QStringList{QStringLiteral("company_name"), QStringLiteral("identity_type"),
                                                  QStringLiteral("industry_category"), QStringLiteral("past_exhibitions"),
                                                  QStringLiteral("updated_at"), QStringLiteral("product_families"),
                                                  QStringLiteral("decision_makers"), QStringLiteral("city"),
                                                  QStringLiteral("province"), QStringLiteral("export_ready")}));
  struct Page {
    int offset, limit;
    int first, count;
  };
  for (const Page p : {Page{0, 50, 0, 30}, Page{0, 0, 0, 0}, Page{10, 5, 10, 5}, Page{28, 5, 28, 2}, Page{30, 5, 0, 0},
                       Page{99, 5, 0, 0}, Page{-3, -1, 0, 0}}) {
    const ListResult r = list_companies(page(p.offset, p.limit));
    EXPECT_EQ(r.total, 30) << p.offset << "/" << p.limit;
    EXPECT_EQ(names(r), got.mid(p.first, p.count)) << p.offset << "/" << p.limit;
  }
  EXPECT_EQ(list_companies().rows.size(), 30u);  // default page of 50
}

TEST_F(HubTest, ListingOnOlderAndBrokenLayouts) {
  make(hub_old_layout(), hub_sample());
  ListResult r = list_companies(page(0, 100));
  EXPECT_EQ(r.total, 30);
  EXPECT_FALSE(r.rows.front().has(QStringLiteral("province")));
  EXPECT_EQ(list_companies(query([](ListQuery& q) { q.provinces = {QStringLiteral("广东")}; })).total, 0);
  EXPECT_EQ(list_companies(query([](ListQuery& q) { q.dm_only = true; })).total, 0);
  EXPECT_EQ(list_companies(query([](ListQuery& q) { q.industry = {QStringLiteral("未分类")}; })).total, 3);

  QStringList no_keywords = hub_full_layout();
  no_keywords.removeAll(QStringLiteral("core_black_words"));
  make(no_keywords, hub_sample());
  EXPECT_EQ(list_companies().total, 30);
  EXPECT_EQ(list_companies(query([](ListQuery& q) { q.keyword = QStringLiteral("泵"); })).total, 0);

  make({QStringLiteral("city")}, {{{QStringLiteral("city"), QStringLiteral("温州")}}});
  EXPECT_EQ(list_companies().total, 0);
}

TEST_F(HubTest, BadInputGivesEmptyResultsAndWritesNothing) {
  make(hub_full_layout(), hub_sample());
  const QByteArray before = file_hash(path);
  const QString huge(10000, QChar(0x6CF5));
  const QString broken = QString::fromUtf8("\xff\xfe\xc3泵");
  EXPECT_EQ(list_companies(query([&](ListQuery& q) { q.keyword = huge; })).total, 0);
  EXPECT_EQ(list_companies(query([&](ListQuery& q) {
              q.keyword = broken;
              q.industry = {huge};
              q.family = broken;
              q.cities = {huge};
            })).total, 0);
  EXPECT_EQ(list_companies(query([](ListQuery& q) { q.keyword = QStringLiteral("'; DROP TABLE master_companies; --"); })).total, 0);
  EXPECT_EQ(list_companies().total, 30);
  EXPECT_EQ(file_hash(path), before);
  EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));

  for (const QByteArray& bytes : {QByteArray(), QByteArray("not a database at all, just text\n")}) {
    QFile::remove(path);
    wf.write(path, bytes);
    EXPECT_EQ(list_companies().total, 0);
    EXPECT_EQ(file_hash(path), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
  }
  QFile::remove(path);
  EXPECT_EQ(list_companies().total, 0);
}

TEST_F(HubTest, LockedFileGivesEmptyResult) {
  make(hub_full_layout(), hub_sample());
  auto writer = DbConnection::open(path);
  writer->execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
  writer->execute(QStringLiteral("UPDATE master_companies SET city = city"));  // holds the write lock
  writer->commit();
  EXPECT_EQ(list_companies().total, 0);
  writer->close();
  EXPECT_EQ(list_companies().total, 30);
}

TEST_F(HubTest, ReplacedFileIsSeenAtTheNextCall) {
  make(hub_full_layout(), hub_sample());
  EXPECT_EQ(list_companies().total, 30);
  make(hub_full_layout(), {{{QStringLiteral("company_name"), QStringLiteral("新公司")}}});
  EXPECT_EQ(list_companies().total, 1);
}

}  // namespace
}  // namespace vm::test
