#include <gtest/gtest.h>

#include "core/text.h"
#include "hub_fixture.h"
#include "public_hub/hub_stats.h"

namespace vm::test {
namespace {

using namespace vm::hub_db;

HubRow r(const char* name, const char* ind, const char* fam, const char* upd) {
  const auto v = [](const char* t) { return t ? QVariant(QString::fromUtf8(t)) : QVariant(); };
  return {{QStringLiteral("company_name"), v(name)},
          {QStringLiteral("industry_category"), v(ind)},
          {QStringLiteral("product_families"), v(fam)},
          {QStringLiteral("updated_at"), v(upd)}};
}

TEST_F(HubTest, StatsTable) {
  const auto check = [](const char* name, qint64 c, qint64 i, qint64 f, const QString& u) {
    const Stats s = stats();
    EXPECT_EQ(s.companies, c) << name;
    EXPECT_EQ(s.industries, i) << name;
    EXPECT_EQ(s.families, f) << name;
    EXPECT_EQ(s.updated_at, u) << name;
  };
  check("no file", 0, 0, 0, {});
  make({QStringLiteral("other")}, {});
  check("no table", 0, 0, 0, {});
  make(hub_full_layout(), {});
  check("empty table", 0, 0, 0, {});
  const std::vector<HubRow> rows = {
      r("一", "批发和零售业；批发", "泵阀、流体", "2026-01-02 08:00"),
      r("二", "批发和零售业", " 泵阀、流体 | 机械| 机械 ", "2026-03-05 09:00"),
      r("三", "", nullptr, nullptr),
      r("四", nullptr, "|", "2025-12-31"),
  };
  make(hub_full_layout(), rows);
  check("rows", 4, 2, 2, QStringLiteral("2026-03-05 09:00"));
  QStringList no_fam = hub_full_layout();
  no_fam.removeAll(QStringLiteral("product_families"));
  make(no_fam, rows);
  check("no product_families", 4, 2, 0, QStringLiteral("2026-03-05 09:00"));
  QStringList no_ind = hub_full_layout();
  no_ind.removeAll(QStringLiteral("industry_category"));
  make(no_ind, rows);
  check("no industry_category", 4, 0, 0, {});
}

TEST(HubPayload, FactsOnly) {
  EXPECT_EQ(payload_from_company(Record()).dump(),
            R"({"name":"","company":"","full_name":"","industry":"","product_line":"","note":""})");
  Record rec;
  for (const QString& c : hub_full_layout()) rec.set(c, QStringLiteral("秘密") + c);
  rec.set(QStringLiteral("company_name"), QStringLiteral(" 浙江阿尔法集团有限公司 "));
  rec.set(QStringLiteral("identity_type"), QStringLiteral("未获取"));
  rec.set(QStringLiteral("industry_category"), QStringLiteral(" 通用设备制造业（C34） "));
  rec.set(QStringLiteral("capital_and_scale"), QStringLiteral("无"));
  rec.set(QStringLiteral("opening_hook"), QStringLiteral("无"));
  const ojson p = payload_from_company(rec);
  EXPECT_EQ(p.dump(), R"({"name":"","company":"浙江阿尔法","full_name":"浙江阿尔法集团有限公司",)"
                      R"("industry":"通用设备制造业（C34）","product_line":"","note":"行业：通用设备制造业（C34）｜开场：无"})");
  EXPECT_EQ(p.dump().find("秘密"), std::string::npos);  // competitors, risks, reasoning stay behind

  struct Case {
    const char* full;
    const char* company;
  };
  for (const Case& c : {Case{"阿尔法集团股份有限公司", "阿尔法集团"}, Case{"公司", "公司"}, Case{"贝塔有限责任公司", "贝塔"},
                        Case{"伽马集团", "伽马"}, Case{"德尔塔", "德尔塔"}}) {
    Record one;
    one.set(QStringLiteral("company_name"), QString::fromUtf8(c.full));
    EXPECT_EQ(payload_from_company(one)["company"].get<std::string>(), c.company) << c.full;
  }

  Record longer;
  const QString name = QString::fromUcs4(U"\U0001F600") + QString(30, QChar(0x6CF5)) + QStringLiteral("有限公司");
  longer.set(QStringLiteral("company_name"), name);
  longer.set(QStringLiteral("identity_type"), QStringLiteral("生产厂家"));
  longer.set(QStringLiteral("opening_hook"), QString(400, QChar(0x6CF5)));
  const ojson lp = payload_from_company(longer);
  EXPECT_EQ(cp_len(from_utf8(lp["company"].get<std::string>())), 20);
  EXPECT_EQ(from_utf8(lp["full_name"].get<std::string>()), name);
  const QString note = from_utf8(lp["note"].get<std::string>());
  EXPECT_EQ(cp_len(note), 300);
  EXPECT_TRUE(note.startsWith(QStringLiteral("身份：生产厂家｜开场：")));
}

}  // namespace
}  // namespace vm::test
