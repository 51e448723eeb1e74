/*
 * Checks the gate that judges a company record and the look-ups that fetch full records by name.
 * The gate is tested on records built in memory: passing gives one that is just acceptable, and
 * each case alters a fresh copy. The look-ups run against databases made by the fixture, first for
 * a single name, then for many at once, then for names taken from a listing page. The last test
 * asks SQLite itself how it would run the name query.
 */
#include <gtest/gtest.h>

#include "hub_fixture.h"
#include "public_hub/hub_detail.h"
#include "public_hub/hub_listing.h"

namespace vm::test {
namespace {

using namespace vm::hub_db;

// A record that passes the gate with six placeholder columns out of fifteen.
Record passing() {
  Record r;
  r.set(QStringLiteral("company_name"), QStringLiteral("阿尔法泵业有限公司"));
  r.set(QStringLiteral("identity_type"), QStringLiteral("生产厂家"));
  r.set(QStringLiteral("industry_category"), QStringLiteral("通用设备制造业"));
  r.set(QStringLiteral("capital_and_scale"), QStringLiteral("注册资本5000万"));
  r.set(QStringLiteral("core_black_words"), QStringLiteral("离心泵"));
  r.set(QStringLiteral("downstream_industries"), QStringLiteral("化工"));
  r.set(QStringLiteral("recent_moves"), QStringLiteral("新厂投产"));
  r.set(QStringLiteral("source_urls"), QStringLiteral("https://example.com/a | https://example.com/b"));
  r.set(QStringLiteral("opening_hook"), QStringLiteral("看到贵司新厂投产"));
  // bottleneck, past_exhibitions, competitors, origin_label_risk, overseas_cert_gap, updated_at: placeholders
  r.set(QStringLiteral("bottleneck"), QStringLiteral("未获取"));
  // Three kinds of filler are mixed on purpose: 未获取, 无 and blanks. Together with the three columns
  // never set they make the six placeholders.
  r.set(QStringLiteral("origin_label_risk"), QStringLiteral("无"));
  r.set(QStringLiteral("competitors"), QStringLiteral("  "));
  return r;
}

TEST(HubVerify, ReasonsTable) {
  const QString req = QStringLiteral("缺字段："), share = QStringLiteral("「未获取」占比过高"),
                src = QStringLiteral("没有出处（source_urls）");
  struct Case {
    const char* name;
    std::function<void(Record&)> change;
    QStringList reasons;
  };
  // Six of fifteen (0.40) passes and seven (0.47) does not, so passing stands right at the limit
  // and one more placeholder adds the share reason. The case with only separators as source
  // expects no share reason, so that text is not counted as a placeholder. Reasons come in a fixed
  // order: missing fields, share, source.
  const Case cases[] = {
      {"six placeholders pass", [](Record&) {}, {}},
      {"seven placeholders trip the share",
       [](Record& r) { r.set(QStringLiteral("opening_hook"), QStringLiteral("无")); }, {share}},
      {"a required placeholder is not missing but counts",
       [](Record& r) { r.set(QStringLiteral("identity_type"), QStringLiteral("未获取")); }, {share}},
      {"missing and blank required columns in order",
       [](Record& r) {
         // The record is rebuilt without identity_type because the case needs the key to be
         // absent, not empty. With the blank capital_and_scale, placeholders rise from six to
         // eight, so the share reason follows too.
         Record n;
         for (const auto& [k, v] : r.fields()) {
           if (k != QLatin1String("identity_type")) n.set(k, v);
         }
         n.set(QStringLiteral("capital_and_scale"), QStringLiteral(" \u3000"));
         r = n;
       },
       {req + QStringLiteral("identity_type、capital_and_scale"), share}},
      {"sources of separators only",
       [](Record& r) { r.set(QStringLiteral("source_urls"), QStringLiteral(" | | ")); }, {src}},
      {"a placeholder source is a source, and a placeholder",
       [](Record& r) { r.set(QStringLiteral("source_urls"), QStringLiteral("未获取")); }, {share}},
      {"all three in order",
       [](Record& r) {
         // Only the name is left: three required columns are missing, fourteen of fifteen columns
         // are empty and there is no source, so all three reasons apply.
         r = Record();
         r.set(QStringLiteral("company_name"), QStringLiteral("甲"));
       },
       {req + QStringLiteral("identity_type、industry_category、capital_and_scale"), share, src}},
  };
  for (const Case& c : cases) {
    Record r = passing();
    c.change(r);
    const Verdict v = verify(r);
    EXPECT_EQ(v.reasons, c.reasons) << c.name;
    EXPECT_EQ(v.ok, c.reasons.isEmpty()) << c.name;
  }
  // A record without fields gets this single reason in place of the three above.
  const Verdict none = verify(Record());
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.reasons, QStringList{QStringLiteral("没有档案")});
}

TEST_F(HubTest, GetCompanyFindsTheExactName) {
  std::vector<HubRow> rows = hub_sample();
  // A second row with a name the sample already holds, placed after it, so that the look-up has to
  // choose between two.
  rows.push_back({{QStringLiteral("company_name"), QStringLiteral("阿尔法泵业有限公司")},
                  {QStringLiteral("city"), QStringLiteral("第二行")}});
  make(hub_full_layout(), rows);
  const auto a = get_company(QStringLiteral("阿尔法泵业有限公司"));
  ASSERT_TRUE(a);
  // The record carries every column of the layout, in layout order; one without a value reads as
  // empty text.
  EXPECT_EQ(a->keys(), hub_full_layout());
  EXPECT_EQ(a->value(QStringLiteral("city")), QStringLiteral("温州"));  // the first row of that name
  EXPECT_EQ(a->value(QStringLiteral("registration")), QString());
  // The name is compared as given: a leading space is not trimmed and makes it a different name.
  EXPECT_FALSE(get_company(QStringLiteral(" 阿尔法泵业有限公司")));
  EXPECT_FALSE(get_company(QString()));  // the NULL name is not the empty name
  EXPECT_FALSE(get_company(QStringLiteral("不存在")));
  // A very long name and one decoded from broken UTF-8 are simply not found; neither raises an
  // error.
  EXPECT_FALSE(get_company(QString(10000, QChar(0x6CF5))));
  EXPECT_FALSE(get_company(QString::fromUtf8("\xff\xfe\xc3")));

  make(hub_old_layout(), {{{QStringLiteral("company_name"), QString()}}});
  const auto empty_name = get_company(QString());
  ASSERT_TRUE(empty_name);
  EXPECT_EQ(empty_name->keys(), hub_old_layout());

  // Without a company_name column there is nothing to match, and the result is empty where a plain
  // query would fail.
  make({QStringLiteral("city")}, {{{QStringLiteral("city"), QStringLiteral("温州")}}});
  EXPECT_FALSE(get_company(QString()));
}

TEST_F(HubTest, GetCompaniesReadsManyNamesInChunks) {
  std::vector<HubRow> rows;
  QStringList names;
  for (int i = 0; i < 2000; ++i) {
    const QString n = QStringLiteral("公司%1").arg(i, 4, 10, QLatin1Char('0'));
    names.append(n);
    rows.push_back({{QStringLiteral("company_name"), n}, {QStringLiteral("city"), QString::number(i)}});
  }
  make(hub_full_layout(), rows);
  // 1902 names are asked for: 1900 stored ones, one unknown and one repeat. The result is keyed by
  // name, so it holds 1900 records. Checking names 950 and 1899 covers the middle and the end of
  // the request, while 1900 is stored but was not asked for.
  QStringList asked = names.mid(0, 1900);
  asked.append(QStringLiteral("不存在"));
  asked.append(names[0]);  // twice
  const QHash<QString, Record> got = get_companies(asked);
  EXPECT_EQ(got.size(), 1900);
  EXPECT_EQ(got.value(names[1899]).value(QStringLiteral("city")), QStringLiteral("1899"));
  EXPECT_EQ(got.value(names[950]).keys(), hub_full_layout());
  EXPECT_FALSE(got.contains(names[1900]));
  EXPECT_TRUE(get_companies({}).isEmpty());

  // The listing page judged on the full records, as the window does.
  const ListResult page = list_companies();
  QStringList page_names;
  for (const Record& r : page.rows) page_names.append(r.value(QStringLiteral("company_name")));
  // The default page shows 50 of the 2000 companies. Their names are distinct, so each gives a
  // record of its own.
  EXPECT_EQ(get_companies(page_names).size(), 50);
}

TEST_F(HubTest, IndexedNameLookup) {
  make(hub_full_layout(), hub_sample());
  auto conn = _connect();
  ASSERT_TRUE(conn);
  const auto plan = conn->execute(QStringLiteral("EXPLAIN QUERY PLAN SELECT company_name FROM master_companies "
                                                 "WHERE company_name = ?"),
                                  {QStringLiteral("x")})
                        .fetchall();
  ASSERT_FALSE(plan.empty());
  // Column 3 of a query plan row is its description, which names the index in use; a plain scan of
  // the table would mention none.
  EXPECT_TRUE(plan.front()[3].toString().contains(QStringLiteral("INDEX"))) << plan.front()[3].toString().toStdString();
}

}  // namespace
}  // namespace vm::test
