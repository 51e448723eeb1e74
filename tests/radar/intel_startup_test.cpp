/*
 * Checks the two passes that bring an existing database up to date at startup. The backfill
 * classifies items, moves rejected ones to an audit table, then scores links that lack a fit and
 * withdraws waiting ones below 70. The redistribution links recent fitting items to existing
 * customers within a quota and writes a marker in p1_meta so that it runs once. Both work on the
 * caller's connection and leave the commit to it, which is why the fixture has wrappers that
 * commit. The last test runs them through init_db, where they are registered as startup work.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "dashboard_fixture.h"
#include "intel/intel_classifier.h"
#include "intel/intel_fit.h"
#include "radar/intel_startup.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// A salesperson of laser cutters for Vietnamese sheet-metal shops; the items below score
// for a following customer as their names say (without freshness: a month old).
const Cols kLaser = {{QStringLiteral("product_subline"), QStringLiteral("激光切割机")},
                     {QStringLiteral("downstream"), QStringLiteral("钣金")},
                     {QStringLiteral("target_country"), QStringLiteral("越南")}};
// Redistribution items reuse this text with a suffix, which keeps them distinct while they still
// match kLaser on product, trade and country.
const QString kFit82 = u("越南钣金厂新上切割机产线");
const QString kFit70 = u("钣金厂切割机进口新规");

class IntelStartupTest : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    // A fixed Beijing time makes the stored timestamps predictable. Tests compare the day and the
    // hour only, so the minutes may move on from 9:30.
    _set_beijing_time_for_tests(QDateTime(kToday, QTime(9, 30), Qt::UTC));
  }
  void TearDown() override {
    _reset_time_offset();
    DashboardTest::TearDown();
  }
  // An item the classifier has already seen.
  qint64 classified(const QString& content, const QString& signal, const QString& country, const QString& date,
                    const Cols& more = {}) {
    // The signal, country and hash are what the backfill would fill in, so an item stored this way
    // is not classified again. The hash comes from the `content` argument, even when `more`
    // supplies another text.
    return intel(content, date,
                 merged({{QStringLiteral("signal_type"), signal},
                         {QStringLiteral("country"), country},
                         {QStringLiteral("content_hash"), _intel_content_hash(content)}},
                        more));
  }
  qint64 fit82(const QString& date = day(-2), const Cols& more = {}) {
    return classified(kFit82, QStringLiteral("competitor"), u("越南"), date, more);
  }
  // Commits what the pass wrote. Tests that ask whether a pass opened a transaction call it
  // directly, since this commit would hide the answer.
  void backfill() {
    _p1_backfill_intel(conn()->raw());
    conn()->commit();
  }
  void redistribute() {
    _p1_redistribute_v1(conn()->raw());
    conn()->commit();
  }
  // Ordered by link id, so the list shows the order in which links were created as well as their
  // status.
  QStringList links_of(qint64 cid) {
    QStringList out;
    DbCursor c = conn()->execute(
        QStringLiteral("SELECT intel_id, status FROM customer_intel WHERE customer_id=? ORDER BY id"), {cid});
    for (const auto& r : c.fetchall()) out << r[0].toString() + QLatin1Char(':') + r[1].toString();
    return out;
  }
  bool has_table(const QString& name) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name=?"), {name}) > 0;
  }
};

TEST_F(IntelStartupTest, BackfillOnACurrentDatabaseWritesNothing) {
  const qint64 cid = customer(u("甲"), kLaser);
  // The link already has a reason and a score and its item is classified, so neither half of the
  // pass has work.
  link(cid, fit82(), day(-1), {{QStringLiteral("fit_reason"), u("已算")}, {QStringLiteral("fit_score"), 82}});
  LogCapture log;
  _p1_backfill_intel(conn()->raw());
  // A transaction left open would mean that a write was issued, even one that changed no row.
  EXPECT_FALSE(conn()->in_transaction());
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
}

TEST_F(IntelStartupTest, BackfillClassifiesAndRemovesRejectedItemsWithAnAudit) {
  const qint64 cid = customer(u("甲"), kLaser);
  const qint64 kept = intel(kFit82, day(-2));
  const qint64 ad = intel(u("展会招商开始"), day(-2), {{QStringLiteral("tags"), u("展会")}});
  const qint64 pr = intel(u("荣获大奖"), day(-3), {{QStringLiteral("source_url"), QStringLiteral("https://x.test/pr")}});
  // A directory entry is normally rejected; the star is what saves this one.
  const qint64 starred = intel(u("越南黄页"), day(-3), {{QStringLiteral("is_starred"), 1}});
  // Links with status "sent" are scored but not withdrawn, so any link that disappears here went
  // with its rejected item.
  for (qint64 id : {kept, ad, pr, starred}) link(cid, id, day(-1), {{QStringLiteral("status"), QStringLiteral("sent")}});
  LogCapture log;
  backfill();

  // Compared with the classifier's own answer instead of fixed strings, so a change in its rules
  // does not break this test.
  const IntelClass cls = _classify_intel(kFit82);
  EXPECT_EQ(text(QStringLiteral("SELECT signal_type||'/'||country||'/'||content_hash FROM daily_intel WHERE id=?"), {kept}),
            cls.signal_type + QLatin1Char('/') + cls.country + QLatin1Char('/') + cls.content_hash);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE id IN (?,?)"), {ad, pr}), 0);
  EXPECT_EQ(links_of(cid), (QStringList{QString::number(kept) + u(":sent"), QString::number(starred) + u(":sent")}));
  // The starred item keeps its rejected class, which is what bars it from distribution later.
  EXPECT_EQ(text(QStringLiteral("SELECT signal_type FROM daily_intel WHERE id=?"), {starred}), u("yellow_page"));
  DbCursor audit = conn()->execute(QStringLiteral("SELECT * FROM p1_rejected_intel ORDER BY id"));
  const auto rows = audit.fetchall();
  ASSERT_EQ(rows.size(), 2u);
  QStringList first;
  // Compares the first ten audit columns by position, so a change in the column order of
  // p1_rejected_intel fails here.
  for (int i = 0; i < 10; ++i) first << rows[0][i].toString();
  EXPECT_EQ(first, (QStringList{QString::number(ad), u("展会招商开始"), u("展会"), day(-2), QString(), u("工业/机床展"),
                                QString(), QString(), u("expo_ad"), u("招展广告")}));
  // toString() gives an empty string for NULL as well, so the comparison above cannot tell the two
  // apart.
  EXPECT_TRUE(rows[0][4].isNull());
  EXPECT_EQ(rows[1][6], QStringLiteral("https://x.test/pr"));
  EXPECT_EQ(rows[1][9], u("企业通稿"));
  // One time for the whole removal, Beijing's.
  EXPECT_EQ(rows[0][10], rows[1][10]);
  EXPECT_TRUE(rows[0][10].toString().startsWith(day(0) + QStringLiteral(" 09:"))) << rows[0][10].toString().toStdString();
  EXPECT_TRUE(log.contains(u("[P1回填] 收藏的黄页/名录保留 id=%1（不再分发）").arg(starred)));
  EXPECT_TRUE(log.contains(u("[P1回填] 直接拒 2 条招展广告/通稿/黄页（已留审计表）：[(%1, '招展广告'), (%2, '企业通稿')]")
                               .arg(ad)
                               .arg(pr)));
  // Four links existed; two went with their items, and the remaining two had no fit yet.
  EXPECT_TRUE(log.contains(u("[P1回填] 重算 2 条客户情报：2 条保留，0 条撤下横幅（<70，回公海）")));

  // The next start finds nothing to do.
  log.clear();
  // The starred item must not be picked up again either, or its log line would return at every
  // start.
  _p1_backfill_intel(conn()->raw());
  EXPECT_FALSE(conn()->in_transaction());
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(IntelStartupTest, BackfillRemovesMoreRejectedItemsThanOneStatementTakes) {
  const qint64 cid = customer(u("甲"));
  QList<qint64> ids;
  for (int i = 0; i < 950; ++i) ids << intel(u("展会招商开始%1").arg(i), day(-1));
  // Linked to the last id, so the link deletion is checked in the final batch and not just the
  // first.
  link(cid, ids.back(), day(-1));
  LogCapture log;
  backfill();
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel")), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel")), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM p1_rejected_intel")), 950);
  // The log names the first five items only, though the count beside them covers all 950.
  QStringList five;
  for (qint64 id : ids.mid(0, 5)) five << QStringLiteral("(%1, '招展广告')").arg(id);
  EXPECT_TRUE(log.contains(u("直接拒 950 条招展广告/通稿/黄页（已留审计表）：[") + five.join(", ") + u("]")))
      << log.lines().join("\n").toStdString();
}

TEST_F(IntelStartupTest, BackfillScoresLinksAndWithdrawsWaitingOnesBelowThePushLine) {
  const qint64 following = customer(u("跟进"), kLaser);
  const qint64 ice = customer(u("冰"), merged(kLaser, {{QStringLiteral("status"), u("待破冰")}}));
  // Scores exactly 70 for the following customer, which is enough: the push line is inclusive.
  const qint64 i70 = classified(kFit70, QStringLiteral("policy"), u("泰国"), day(-30));
  // The same item is worth 71 to a following customer but 69 to one still at 待破冰, so the
  // customer's stage alone puts it under the line.
  const qint64 i69 = classified(u("越南钣金市场切割机需求回暖"), QStringLiteral("market"), u("越南"), day(-30),
                                {{QStringLiteral("pub_date"), day(-15)}});
  const qint64 low = classified(u("无关新闻"), QStringLiteral("market"), QString(), day(-30));
  const qint64 gone = classified(u("已删"), QStringLiteral("market"), QString(), day(-30));
  // Only "unread" and "pending" links can be withdrawn. "sent" and "ignored" record something that
  // already happened, so they stay however low the score.
  const struct {
    qint64 cid, iid;
    const char* status;
    bool stays;
  } cases[] = {
      {following, i70, "unread", true}, {ice, i69, "unread", false},  {ice, i69 + 0, "pending", false},
      {following, low, "sent", true},   {following, low, "ignored", true}, {following, gone, "unread", true},
  };
  QList<qint64> link_ids;
  for (const auto& k : cases) {
    link_ids << link(k.cid, k.iid, day(-1), {{QStringLiteral("status"), QString::fromLatin1(k.status)}});
  }
  // Leaves a link whose item no longer exists. The pass can't score it, so it neither changes nor
  // removes it.
  conn()->execute(QStringLiteral("DELETE FROM daily_intel WHERE id=?"), {gone});
  conn()->commit();
  LogCapture log;
  backfill();
  for (int i = 0; i < link_ids.size(); ++i) {
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE id=?"), {link_ids[i]}),
              cases[i].stays ? 1 : 0)
        << i;
  }
  // The stage is stored with the score because the score depends on it.
  EXPECT_EQ(text(QStringLiteral("SELECT fit_score||'/'||stage_at_push FROM customer_intel WHERE id=?"), {link_ids[0]}),
            QStringLiteral("70/following"));
  // A low score on a kept link is still written, with its reason, so the next start does not score
  // it again.
  EXPECT_FALSE(text(QStringLiteral("SELECT fit_reason FROM customer_intel WHERE id=?"), {link_ids[3]}).isEmpty());
  EXPECT_TRUE(text(QStringLiteral("SELECT fit_reason FROM customer_intel WHERE id=?"), {link_ids[5]}).isEmpty());
  // Six links, but the one without an item is not counted: 70, "sent" and "ignored" are kept, and
  // both links of the cold customer go.
  EXPECT_TRUE(log.contains(u("[P1回填] 重算 5 条客户情报：3 条保留，2 条撤下横幅（<70，回公海）")));
  // The audit table appears only when something is rejected.
  EXPECT_FALSE(has_table(QStringLiteral("p1_rejected_intel")));
}

TEST_F(IntelStartupTest, BackfillReadFailureIsLoggedAndEndsThePass) {
  conn()->execute(QStringLiteral("ALTER TABLE daily_intel RENAME TO daily_intel_gone"));
  conn()->commit();
  LogCapture log;
  _p1_backfill_intel(conn()->raw());
  // The failure is logged and not thrown. The missing second message shows that the pass ended
  // before it looked at links.
  EXPECT_TRUE(log.contains(u("[P1回填] 读情报失败：")));
  EXPECT_FALSE(log.contains(u("[P1回填] 读链接失败：")));
}

TEST_F(IntelStartupTest, RedistributionLinksFittingItemsWithinTheQuotas) {
  // w1, w2 and w3 fit equally apart from their dates, so the date decides which of them gets a
  // place.
  const qint64 w1 = fit82(day(-1));
  const qint64 w2 = fit82(day(-2), {{QStringLiteral("content"), kFit82 + u("二")}});
  const qint64 w3 = fit82(day(-4), {{QStringLiteral("content"), kFit82 + u("三")}});
  // Seven days old is already outside the window; items five days old are still inside it in the
  // next test.
  const qint64 old = fit82(day(-7), {{QStringLiteral("content"), kFit82 + u("旧")}});
  const qint64 ad = fit82(day(-1), {{QStringLiteral("content"), kFit82 + u("广告")},
                                    {QStringLiteral("signal_type"), QStringLiteral("expo_ad")}});
  // Aimed at a show: scored only for customers of that show or of no show.
  const qint64 aimed = fit82(day(0), {{QStringLiteral("content"), kFit82 + u("展")},
                                      {QStringLiteral("target_exhibition"), u("越南展")},
                                      {QStringLiteral("industry"), QString(QLatin1String(""))}});

  // A following customer may have three open links and this one has none, so three are added and
  // w3 is left over.
  const qint64 fresh = customer(u("新跟进"), merged(kLaser, {{QStringLiteral("industry"), u("机床")}}));
  const qint64 two_open = customer(u("两条在途"), kLaser);
  // One unread and one pending link use two of the three places, leaving room for a single item.
  link(two_open, old, day(-1));
  link(two_open, fit82(day(-5), {{QStringLiteral("content"), u("在途")}}), day(-2),
       {{QStringLiteral("status"), QStringLiteral("pending")}});
  // A cold customer's quota is one, and this old unread link fills it, although its item has left
  // the window.
  const qint64 ice_full = customer(u("冷客已有"), merged(kLaser, {{QStringLiteral("status"), u("待破冰")}}));
  link(ice_full, old, day(-6));
  const qint64 ice = customer(u("冷客"), merged(kLaser, {{QStringLiteral("status"), u("待破冰")},
                                                       {QStringLiteral("exhibition_ids"), u("泰国展")}}));
  // An ignored link does not use up the quota, but its item must not be offered again, so the next
  // best one is linked.
  const qint64 ignored = customer(u("忽略过"), merged(kLaser, {{QStringLiteral("status"), u("待破冰")}}));
  link(ignored, aimed, day(-9), {{QStringLiteral("status"), QStringLiteral("ignored")}});
  QList<qint64> untouched;
  // Dormant, closed and missing statuses each stand for a customer that gets nothing.
  for (const QVariant& status : {QVariant(u("休眠")), QVariant(u("已关闭")), QVariant()}) {
    untouched << customer(u("不动"), merged(kLaser, {{QStringLiteral("status"), status}}));
  }

  LogCapture log;
  redistribute();
  const auto ids = [](std::initializer_list<std::pair<qint64, const char*>> l) {
    QStringList out;
    for (const auto& [id, st] : l) out << QString::number(id) + QLatin1Char(':') + QString::fromLatin1(st);
    return out;
  };
  // Fit first, then the later date; the first link shown, the others queued.
  EXPECT_EQ(links_of(fresh), ids({{aimed, "unread"}, {w1, "pending"}, {w2, "pending"}}));
  // Skips the two links made above. The new one is pending because this customer already has an
  // unread link on show.
  EXPECT_EQ(links_of(two_open).mid(2), ids({{aimed, "pending"}}));
  EXPECT_EQ(links_of(ice_full), ids({{old, "unread"}}));
  EXPECT_EQ(links_of(ice), ids({{w1, "unread"}}));  // the show item is not scored for it
  EXPECT_EQ(links_of(ignored), ids({{aimed, "ignored"}, {w1, "unread"}}));
  for (qint64 cid : untouched) EXPECT_TRUE(links_of(cid).isEmpty());
  // Counted over all customers: w3 never wins a place, and the advertisement is barred by its
  // class despite its fitting text.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE intel_id IN (?,?)"), {w3, ad}), 0);

  DbCursor c = conn()->execute(QStringLiteral("SELECT intel_date, target_exhibition, industry, fit_score, fit_reason, "
                                              "stage_at_push FROM customer_intel WHERE customer_id=? AND intel_id=?"),
                               {fresh, aimed});
  const auto row = c.fetchone();
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[0], day(0));
  EXPECT_EQ((*row)[1], u("越南展"));
  EXPECT_EQ((*row)[2], u("机床"));  // the item has none: the customer's
  EXPECT_GE((*row)[3].toInt(), P1_FIT_PUSH);
  EXPECT_FALSE((*row)[4].toString().isEmpty());
  EXPECT_EQ((*row)[5], QStringLiteral("following"));
  // The six are 3 for the new customer, 1 for the one with two open links, 1 for the cold one and
  // 1 for the one that ignored an item.
  EXPECT_TRUE(log.contains(u("[P1重分发] 按适配分给存量客户补发 6 条（≥70 才发，冷客 1/温客 3）")));
  EXPECT_TRUE(text(QStringLiteral("SELECT v FROM p1_meta WHERE k='redistribute_v1'")).startsWith(day(0) + QStringLiteral(" 09:")));

  // Done once: the next start reads the marker and stops.
  log.clear();
  // With the links gone every quota is free again, so a run that overlooked the marker would
  // visibly link items anew.
  conn()->execute(QStringLiteral("DELETE FROM customer_intel"));
  conn()->commit();
  _p1_redistribute_v1(conn()->raw());
  EXPECT_FALSE(conn()->in_transaction());
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(IntelStartupTest, RedistributionLinksFromThePushLineUp) {
  const qint64 following = customer(u("跟进"), kLaser);
  const qint64 ice = customer(u("冰"), merged(kLaser, {{QStringLiteral("status"), u("待破冰")}}));
  // 71 for the following customer, 69 for the cold one; 70 and 64.
  const qint64 market = classified(u("越南钣金市场切割机需求回暖"), QStringLiteral("market"), u("越南"), day(-5),
                                   {{QStringLiteral("pub_date"), day(-15)}});
  const qint64 policy = classified(kFit70, QStringLiteral("policy"), u("泰国"), day(-5));
  redistribute();
  // Both items have the same date, so the better score goes first and is shown, and the item at
  // exactly 70 still qualifies and waits.
  EXPECT_EQ(links_of(following),
            (QStringList{QString::number(market) + u(":unread"), QString::number(policy) + u(":pending")}));
  EXPECT_EQ(text(QStringLiteral("SELECT fit_score FROM customer_intel WHERE intel_id=?"), {policy}), u("70"));
  // The quota would have allowed one link, but 69 and 64 are both under the line, and a free place
  // does not lower it.
  EXPECT_TRUE(links_of(ice).isEmpty());
}

TEST_F(IntelStartupTest, RedistributionOfAnEmptyWindowStillCompletes) {
  customer(u("甲"), kLaser);
  // The only item is outside the window, so there is nothing to score.
  fit82(day(-7));
  LogCapture log;
  redistribute();
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel")), 0);
  EXPECT_TRUE(log.contains(u("[P1重分发] 按适配分给存量客户补发 0 条（≥70 才发，冷客 1/温客 3）")));
  // The marker is written even when nothing was linked; otherwise the pass would run at the next
  // start and link items that arrived since.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM p1_meta WHERE k='redistribute_v1'")), 1);
}

TEST_F(IntelStartupTest, RedistributionMarkerAndFailures) {
  customer(u("甲"), kLaser);
  fit82(day(-1));
  // The marker counts by its presence: a row with a NULL value stops the pass just the same.
  insert(QStringLiteral("p1_meta"), {{QStringLiteral("k"), QStringLiteral("redistribute_v1")}, {QStringLiteral("v"), QVariant()}});
  LogCapture log;
  redistribute();
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel")), 0);
  EXPECT_TRUE(log.lines().isEmpty());

  conn()->execute(QStringLiteral("DROP TABLE p1_meta"));
  conn()->commit();
  // Without the table the pass could not record that it ran, so it links nothing rather than risk
  // repeating itself at each start.
  redistribute();
  EXPECT_TRUE(log.contains(u("[P1重分发] p1_meta 不可用，跳过：")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel")), 0);

  // A failure after the marker read reaches the caller and leaves no marker.
  conn()->execute(QStringLiteral("CREATE TABLE p1_meta (k TEXT PRIMARY KEY, v TEXT)"));
  conn()->execute(QStringLiteral("ALTER TABLE customers RENAME TO customers_gone"));
  // Commits the schema changes first, so the rollback below undoes only what the pass itself did.
  conn()->commit();
  EXPECT_THROW(_p1_redistribute_v1(conn()->raw()), std::exception);
  // The exception leaves the transaction to the caller. Rolling back discards partial work, and
  // with no marker stored a later start can try again.
  conn()->rollback();
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM p1_meta")), 0);
}

TEST_F(IntelStartupTest, TheSchemaRunRunsBothPassesOnce) {
  // Registration has to come before init_db, which runs the registered passes as part of its
  // schema run.
  install_radar_startup();
  const qint64 cid = customer(u("甲"), kLaser);
  const qint64 iid = fit82(day(-1));
  const qint64 ad = intel(u("展会招商开始"), day(-1));
  // Drops this thread's pooled connection, so init_db starts on a new one, as at a real start.
  _db_pool_close_thread();
  LogCapture log;
  ASSERT_TRUE(init_db().ok);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE id=?"), {ad}), 0);
  EXPECT_EQ(links_of(cid), QStringList{QString::number(iid) + QStringLiteral(":unread")});
  // A failed pass does not make init_db fail, so the ok above is not enough; the log has to be
  // checked as well.
  EXPECT_FALSE(log.contains(u("[P1回填失败，不影响启动]")));
  log.clear();
  _db_pool_close_thread();
  ASSERT_TRUE(init_db().ok);
  // On the second run the backfill finds nothing open and the redistribution finds its marker, so
  // neither pass logs a line.
  EXPECT_FALSE(log.contains(u("[P1")));
  // Removes the registered passes so that they do not run in the init_db of later tests.
  _clear_schema_registrations();
}

}  // namespace
}  // namespace vm::test
