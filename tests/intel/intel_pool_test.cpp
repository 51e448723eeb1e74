/*
 * Checks how pooled intel is shared out, stored and read back. The quota tests feed hand-made
 * candidates to a pure function with a fixed day, while the database tests write items to
 * daily_intel, register them in intel_pool by id and read them through the join of the two. Writes
 * to the pool belong to the caller's transaction, so the tests commit before they read.
 */
#include <gtest/gtest.h>

#include "core/edition.h"
#include "intel/intel_pool.h"
#include "intel_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

const QDate kDay{2026, 5, 20};

// The age counts back from kDay, so 0 is the day itself. The struct is filled by position and
// nearly every field is a string: a reordered PoolCandidate would still compile and put values in
// the wrong fields.
PoolCandidate cand(const QString& kind, int age, const QString& industry, const QString& country,
                   const QString& content = QStringLiteral("内容"), const QString& url = QString()) {
  return {kDay.addDays(-age).toString(QStringLiteral("yyyy-MM-dd")), content, url, QString(), kind, QString(),
          industry, country};
}

TEST(IntelPoolQuota, CapsRoutesAgesAndRepeats) {
  const QString ind = QStringLiteral("工业");
  const QSet<QString> countries = {QStringLiteral("越南")};
  QList<PoolCandidate> rows;
  for (int i = 0; i < 10; ++i) rows << cand(QStringLiteral("peer_layout"), 1, ind, QString(), QStringLiteral("同行%1").arg(i));
  for (int i = 0; i < 30; ++i) rows << cand(QStringLiteral("tender"), 1, QString(), QStringLiteral("越南"), QStringLiteral("标%1").arg(i));
  // There are 10 matching industry rows and 30 country rows, more than any limit here. Industry is
  // served first with at most 3 places and country gets the rest: 20 gives 3 and 17, 5 gives 3 and
  // 2, 2 gives 2 and 0. A negative or non-numeric limit counts as 0.
  const struct {
    QVariant limit;
    int industry, country;
  } caps[] = {{20, 3, 17}, {2, 2, 0}, {0, 0, 0}, {5, 3, 2}, {QStringLiteral("abc"), 0, 0}, {-3, 0, 0}};
  for (const auto& k : caps) {
    const auto out = _split_pool_quota(rows, ind, countries, k.limit, kDay);
    int i = 0, c = 0;
    for (const auto& r : out) (r.route == QLatin1String("industry") ? i : c)++;
    EXPECT_EQ(i, k.industry) << k.limit.toString().toStdString();
    EXPECT_EQ(c, k.country) << k.limit.toString().toStdString();
    // Limits of 0 or less give an empty list, on which front() must not be called.
    if (!out.isEmpty()) {
      EXPECT_EQ(out.front().route, QStringLiteral("industry"));
    }
  }
  // Just the ten industry rows go in, so a blank own industry is shown to match nothing even with
  // 20 places free.
  EXPECT_TRUE(_split_pool_quota(rows.mid(0, 10), QString(), countries, 20, kDay).isEmpty());

  // Compliance and tender rows are matched by country, market and peer_layout rows by industry.
  // Ages stop one day short of the window: a tender shows at 89 days but not at 90, a peer_layout
  // row at 364 but not at 365. Customer news, empty content and a date that can't be parsed are
  // dropped.
  const struct {
    PoolCandidate row;
    bool shown;
  } one[] = {
      {cand(QStringLiteral("compliance"), 1, ind, QStringLiteral("泰国")), false},
      {cand(QStringLiteral("compliance"), 1, QStringLiteral("家居"), QStringLiteral("越南")), true},
      {cand(QStringLiteral("market"), 1, ind, QStringLiteral("越南")), true},
      {cand(QStringLiteral("market"), 1, QStringLiteral("家居"), QStringLiteral("越南")), false},
      {cand(QStringLiteral("tender"), 89, QString(), QStringLiteral("越南")), true},
      {cand(QStringLiteral("tender"), 90, QString(), QStringLiteral("越南")), false},
      {cand(QStringLiteral("peer_layout"), 364, ind, QString()), true},
      {cand(QStringLiteral("peer_layout"), 365, ind, QString()), false},
      {cand(QStringLiteral("customer_news"), 1, ind, QStringLiteral("越南")), false},
      {cand(QStringLiteral("peer_layout"), 1, ind, QString(), QString()), false},
      {{QStringLiteral("昨天"), QStringLiteral("x"), {}, {}, QStringLiteral("peer_layout"), {}, ind, {}}, false},
  };
  // Each row is split alone, so neither the places nor the check for repeats can be what hides it.
  for (const auto& k : one) {
    EXPECT_EQ(_split_pool_quota({k.row}, ind, countries, 20, kDay).size(), k.shown ? 1 : 0)
        << k.row.intel_kind.toStdString() << " " << k.row.intel_date.toStdString();
  }
  // The text is 24 characters long, so the three contents differ only in the 25th. The first two
  // also share a URL and count as one, with the earlier kept; the third has another URL and stays.
  const QString same24 = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四");
  const auto dup = _split_pool_quota({cand(QStringLiteral("peer_layout"), 1, ind, {}, same24 + QStringLiteral("甲"), QStringLiteral("u")),
                                      cand(QStringLiteral("peer_layout"), 1, ind, {}, same24 + QStringLiteral("乙"), QStringLiteral("u")),
                                      cand(QStringLiteral("peer_layout"), 1, ind, {}, same24 + QStringLiteral("丙"), QStringLiteral("v"))},
                                     ind, countries, 20, kDay);
  ASSERT_EQ(dup.size(), 2);
  EXPECT_EQ(dup[0].content, same24 + QStringLiteral("甲"));
  EXPECT_EQ(dup[1].source_url, QStringLiteral("v"));
}

class IntelPoolDbTest : public IntelDbTest {
 protected:
  // Kind and exhibition are built into the content, which lets the read test tell the items apart
  // by text alone.
  qint64 add_item(const QString& kind, const QString& ex, const QString& industry, const QString& date) {
    DbCursor c = conn()->execute(QStringLiteral("INSERT INTO daily_intel (content, intel_kind, target_exhibition, "
                                                "industry, intel_date) VALUES (?, ?, ?, ?, ?)"),
                                 {QStringLiteral("情报") + kind + ex, kind, ex, industry, date});
    const qint64 id = c.lastrowid();
    conn()->commit();
    return id;
  }
};

TEST_F(IntelPoolDbTest, UpsertKeepsFirstValuesAndMovesLastSeen) {
  auto c = conn();
  DbCursor cur = c->cursor();
  _pool_upsert_intel(cur, 7, QStringLiteral("industry"), QStringLiteral("工业"), QStringLiteral("越南"),
                     QStringLiteral("peer_layout"), day(-3), QStringLiteral("甲展"));
  // The id comes as text this time and still hits the same row. Route, industry, kind and
  // first_seen keep the first call's values, last_seen and last_exhibition take the new ones, and
  // the tenant stays the current one although this call passes its own.
  _pool_upsert_intel(cur, QStringLiteral("7"), QStringLiteral("country"), QStringLiteral("家居"), QString(),
                     QStringLiteral("tender"), day(0), QStringLiteral("乙展"), QStringLiteral("qingke"));
  // An id of 0 or null is skipped without an error, which is why one row is expected below.
  _pool_upsert_intel(cur, 0, QStringLiteral("industry"), {}, {}, {}, day(0), {});
  _pool_upsert_intel(cur, QVariant(), QStringLiteral("industry"), {}, {}, {}, day(0), {});
  EXPECT_TRUE(c->in_transaction());  // the caller commits
  c->commit();
  DbCursor r = c->execute(QStringLiteral("SELECT intel_id, route, industry, country, intel_kind, first_seen, "
                                         "last_seen, last_exhibition, tenant_id FROM intel_pool"));
  const auto rows = r.fetchall();
  ASSERT_EQ(rows.size(), 1u);
  const QStringList got = {rows[0][1].toString(), rows[0][2].toString(), rows[0][4].toString(), rows[0][5].toString(),
                           rows[0][6].toString(), rows[0][7].toString(), rows[0][8].toString()};
  EXPECT_EQ(got, (QStringList{QStringLiteral("industry"), QStringLiteral("工业"), QStringLiteral("peer_layout"), day(-3),
                              day(0), QStringLiteral("乙展"), current_tenant_id()}));
}

TEST_F(IntelPoolDbTest, UpsertFailureIsLoggedNotRaised) {
  conn()->execute(QStringLiteral("DROP TABLE intel_pool"));
  conn()->commit();
  LogCapture log;
  DbCursor cur = conn()->cursor();
  // With the table gone the statement fails, but the call must return normally: a throw here would
  // stop the distribution that called it.
  _pool_upsert_intel(cur, 1, QStringLiteral("industry"), {}, {}, {}, day(0), {});
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达池] 写入失败（不影响分发）：")));
}

TEST_F(IntelPoolDbTest, ReadLeavesOutTheCurrentCampaignOtherTenantsAndOldEntries) {
  const QString ind = QStringLiteral("工业");
  const qint64 own = add_item(QStringLiteral("peer_layout"), QStringLiteral("本展"), ind, day(-1));
  const qint64 other = add_item(QStringLiteral("peer_layout"), QStringLiteral("别展"), ind, day(-2));
  const qint64 foreign = add_item(QStringLiteral("peer_layout"), QStringLiteral("外展"), ind, day(-1));
  const qint64 stale = add_item(QStringLiteral("peer_layout"), QStringLiteral("旧展"), ind, day(-1));
  const qint64 nameless = add_item(QStringLiteral("market"), QStringLiteral("无租户"), ind, day(-1));
  DbCursor cur = conn()->cursor();
  // The stale item itself is dated yesterday; just its last_seen lies 400 days back, so its
  // absence shows that the pool entry's age counts too.
  for (qint64 id : {own, other, stale}) {
    _pool_upsert_intel(cur, id, QStringLiteral("industry"), ind, {}, QStringLiteral("peer_layout"),
                       id == stale ? day(-400) : day(-1), QString());
  }
  _pool_upsert_intel(cur, foreign, QStringLiteral("industry"), ind, {}, QStringLiteral("peer_layout"), day(-1), {},
                     QStringLiteral("some_other_tenant"));
  // Inserted by hand to get an empty tenant_id. Such entries are still shown, unlike those of
  // another named tenant.
  cur.execute(QStringLiteral("INSERT INTO intel_pool (intel_id, route, industry, last_seen, tenant_id) VALUES "
                             "(?, 'industry', ?, ?, '')"),
              {nameless, ind, day(0)});
  conn()->commit();
  const auto out = _pool_rows_from_intel_pool(conn()->raw(), QStringLiteral("本展"), ind, 20, kToday, {});
  QStringList contents;
  for (const auto& r : out) contents << r.content;
  // The entry without a tenant comes first; it is the newer one both by last_seen and by item
  // date.
  EXPECT_EQ(contents, (QStringList{QStringLiteral("情报market无租户"), QStringLiteral("情报peer_layout别展")}));
}

}  // namespace
}  // namespace vm::test
