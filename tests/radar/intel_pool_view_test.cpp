/*
 * Checks which stored intelligence build_intel_pool offers for a show and an industry, and which
 * countries _intel_pool_countries puts in scope. Tests store items in daily_intel, usually with a
 * matching intel_pool row, and read the view through shown(), whose "content/route" strings let
 * one comparison cover selection, order and the route that admitted a row. The pool table comes
 * first; daily_intel stands in when the pool yields nothing or cannot be read. The fixture
 * configures one market in 泰国, so that country joins the show's own unless a test changes the
 * setting or the edition.
 */
#include <gtest/gtest.h>

#include "core/config_tables.h"
#include "core/edition.h"
#include "dashboard_fixture.h"
#include "exhibitions/org_schedules.h"
#include "radar/intel_pool_view.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

const QString kInd = QStringLiteral("工业/机床展");
// The name contains 越南, and that is the only source of this country in the scope, so the
// country-route tests depend on it.
const QString kShow = QStringLiteral("越南国际工业展");

class IntelPoolViewTest : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    qputenv("VELMORAN_DEV_RUN", "1");
    // Schedules stay cached between calls; without a reset here and in TearDown, one test's
    // schedule could answer for another.
    _reset_schedule_caches();
    CONFIG.set("my_markets", ojson::array({"泰国曼谷展"}));
  }
  void TearDown() override {
    _reset_schedule_caches();
    DashboardTest::TearDown();
  }
  // A stored item; `pooled` also enters it in the pool table, seen yesterday.
  qint64 item(const QString& content, const QString& kind, const Cols& more = {}, bool pooled = true,
              int age = -2) {
    const qint64 id = intel(content, day(age), merged({{QStringLiteral("intel_kind"), kind}, {QStringLiteral("industry"), kInd}}, more));
    if (pooled) {
      // The pool row starts from the same default industry and takes the same overrides as the
      // stored item, so both tables agree on industry and country.
      QString country, industry = kInd;
      for (const auto& [k, v] : more) {
        if (k == QLatin1String("country")) country = v.toString();
        if (k == QLatin1String("industry")) industry = v.toString();
      }
      pool(id, day(-1), {{QStringLiteral("industry"), industry}, {QStringLiteral("country"), country}});
    }
    return id;
  }
  // Keeps the order of the view, so callers that do not sort the result are also checking the
  // ranking.
  QStringList shown(const QString& ex = kShow, const QString& ind = kInd, int limit = 5) {
    QStringList out;
    for (const auto& r : build_intel_pool(conn()->raw(), ex, ind, limit)) out << r.content + QLatin1Char('/') + r.route;
    return out;
  }
};

TEST_F(IntelPoolViewTest, NoIndustryAndNoCountryReadsNothing) {
  CONFIG.set("my_markets", ojson::array());
  // With both tables gone, any query would fail and be logged. An empty log therefore proves that
  // no read was tried, which an empty result alone would not.
  conn()->execute(QStringLiteral("DROP TABLE intel_pool"));
  conn()->execute(QStringLiteral("DROP TABLE daily_intel"));
  conn()->commit();
  LogCapture log;
  EXPECT_TRUE(build_intel_pool(conn()->raw(), u("国际工业展"), QString()).isEmpty());
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
}

TEST_F(IntelPoolViewTest, IndustryRowsFirstUnderTheirCapThenCountryRows) {
  // Same date for all four, so the later id wins: 4, 3, 2 fill the three industry places and 1 is
  // left out.
  for (int i = 1; i <= 4; ++i) item(u("同行%1").arg(i), QStringLiteral("peer_layout"));
  item(u("越南合规"), QStringLiteral("compliance"), {{QStringLiteral("country"), u("越南")}});
  // These carry the default industry too, yet compliance and tender items come in by country, not
  // by industry.
  item(u("泰国招标"), QStringLiteral("tender"), {{QStringLiteral("country"), u("泰国")}});
  item(u("泰国合规"), QStringLiteral("compliance"), {{QStringLiteral("country"), u("泰国")}});
  item(u("日本合规"), QStringLiteral("compliance"), {{QStringLiteral("country"), u("日本")}});
  const QStringList five = shown();
  ASSERT_EQ(five.size(), 5);
  EXPECT_EQ(five.mid(0, 3).join(","), u("同行4/industry,同行3/industry,同行2/industry"));
  for (const QString& r : five.mid(3)) EXPECT_TRUE(r.endsWith(QStringLiteral("/country"))) << r.toStdString();
  EXPECT_FALSE(five.join(",").contains(u("日本")));
  // The industry rows take their three places first, so a limit of 3 leaves nothing for the
  // countries.
  EXPECT_EQ(shown(kShow, kInd, 3).join(","), u("同行4/industry,同行3/industry,同行2/industry"));
  EXPECT_TRUE(shown(kShow, kInd, 0).isEmpty());
  // No industry: only the countries of the show and of the markets.
  EXPECT_EQ(shown(kShow, QString(), 5).size(), 2);
}

TEST_F(IntelPoolViewTest, TheCurrentShowsOwnIndustryItemsAndOtherTenantsStayOut) {
  item(u("本展本行业"), QStringLiteral("compliance"),
       {{QStringLiteral("country"), u("越南")}, {QStringLiteral("target_exhibition"), kShow}});
  // The same show under another industry is still admitted, through its country; only the pairing
  // of this show with this industry is held back.
  item(u("本展别行业"), QStringLiteral("compliance"),
       {{QStringLiteral("country"), u("越南")}, {QStringLiteral("target_exhibition"), kShow},
        {QStringLiteral("industry"), u("家居展")}});
  item(u("别展本行业"), QStringLiteral("market"), {{QStringLiteral("target_exhibition"), u("别展")}});
  const qint64 foreign = item(u("别租户"), QStringLiteral("market"), {}, false);
  // Pooled by hand because item() sets no tenant on the pool row.
  pool(foreign, day(-1), {{QStringLiteral("industry"), kInd}, {QStringLiteral("tenant_id"), QStringLiteral("lantour")}});
  // Never pooled, so it must stay out: stored items are consulted only when the pool gives
  // nothing, and here it gives three.
  item(u("本租户"), QStringLiteral("market"), {}, false);
  pool(intel(u("本租户2"), day(-2), {{QStringLiteral("intel_kind"), QStringLiteral("market")}}), day(-1),
       {{QStringLiteral("industry"), kInd}, {QStringLiteral("tenant_id"), current_tenant_id()}});
  QStringList got = shown();
  got.sort();
  QStringList want = {u("本展别行业/country"), u("别展本行业/industry"), u("本租户2/industry")};
  want.sort();
  EXPECT_EQ(got, want);
}

TEST_F(IntelPoolViewTest, FallsBackToStoredIntelWhenThePoolGivesNothing) {
  // In the pool but of another industry; a fresh item never pooled; an old tender; a
  // customer item; an item of another tenant.
  item(u("别行业池"), QStringLiteral("market"), {{QStringLiteral("industry"), u("家居展")}});
  item(u("未入池"), QStringLiteral("peer_layout"), {}, false);
  // The pair brackets the age limit for tenders: 90 days old is out, 89 days old is in.
  item(u("旧招标"), QStringLiteral("tender"), {{QStringLiteral("country"), u("越南")}}, false, -90);
  item(u("新招标"), QStringLiteral("tender"), {{QStringLiteral("country"), u("越南")}}, false, -89);
  item(u("客户动态"), QStringLiteral("customer_news"), {}, false);
  item(u("别租户"), QStringLiteral("peer_layout"), {{QStringLiteral("tenant_id"), QStringLiteral("lantour")}}, false);
  item(u("无类别"), QString(), {}, false);
  EXPECT_EQ(shown(), (QStringList{u("未入池/industry"), u("新招标/country")}));

  // A missing pool table must lead to the same rows as an empty match, with a log line as the only
  // difference.
  conn()->execute(QStringLiteral("DROP TABLE intel_pool"));
  conn()->commit();
  LogCapture log;
  EXPECT_EQ(shown(), (QStringList{u("未入池/industry"), u("新招标/country")}));
  EXPECT_TRUE(log.contains(u("[雷达池] pool 表读取失败，回退 daily_intel：")));
  // Now both sources fail; the caller still gets an empty list and no exception.
  conn()->execute(QStringLiteral("ALTER TABLE daily_intel RENAME TO daily_intel_gone"));
  conn()->commit();
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_TRUE(log.contains(u("[雷达池] 查询失败：")));
}

TEST_F(IntelPoolViewTest, CountryScopeFollowsTheEdition) {
  // The null event name and the null event list must be skipped without losing 印尼 from the valid
  // event beside them.
  ojson schedule = {{"工业", {{"events", ojson::array({{{"name", "印尼雅加达工业展"}}, {{"name", nullptr}}})}}},
                    {"家居", {{"events", nullptr}}}};
  wf.write(LANTOUR_SCHEDULE_PATH + QStringLiteral(".bin"),
           encode_cfg_twin(QString::fromStdString(ojson{{"industries", schedule}}.dump())).toLatin1());
  // Only the exact mode "industry" takes countries from the schedule. The padded, capitalised
  // spelling is not normalised and falls to the configured markets, as the other modes do. The
  // show's own country is present in each case.
  const struct {
    const char* mode;
    QStringList countries;
  } cases[] = {
      {"industry", {u("越南"), u("印尼")}},
      {" Industry ", {u("越南"), u("泰国")}},
      {"project", {u("越南"), u("泰国")}},
      {"custom", {u("越南"), u("泰国")}},
  };
  for (const auto& k : cases) {
    CONFIG.set("view_mode", k.mode);
    QStringList got = _intel_pool_countries(kShow).values();
    got.sort();
    QStringList want = k.countries;
    want.sort();
    EXPECT_EQ(got, want) << k.mode;
  }
}

}  // namespace
}  // namespace vm::test
