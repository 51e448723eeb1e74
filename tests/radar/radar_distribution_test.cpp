// One radar answer through the whole distribution on a real schema: stored rows, links,
// the run's lines and counters, the three phases around the write lock, and the
// borderline judge against the fake vendor.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/config_tables.h"
#include "core/show_renames.h"
#include "customers/rename_moments.h"
#include "db/db_key.h"
#include "db/purge.h"
#include "db/write_lock.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/org_schedules.h"
#include "intel/intel_fixture.h"
#include "intel/intel_link_actions.h"
#include "radar/borderline_judge.h"
#include "radar/judge_budget.h"
#include "radar/radar_distribution.h"
#include "radar/radar_run_guard.h"
#include "radar/radar_weights.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Every run() works on this pair: customer() links its customers to kShow and files them under
// kInd, so an item for the show finds them by show and by industry.
const QString kShow = QStringLiteral("越南国际机床展");
const QString kInd = QStringLiteral("工业/机床展");
// The fake vendor picks out the judge's requests by this phrase, both to script his reply and to
// count his calls, so it has to stay in step with the wording of the judge's prompt.
const std::string kJudgeMarker = "你是展会情报分发的边界裁判";

// Builds one item in the labelled lines the parser reads. The summary goes in twice, as the
// summary line and as the body, because %1 occurs twice; the multi-argument arg() fills all places
// in one pass, so a percent sign inside a summary is not expanded again.
QString block(const QString& summary, const QString& date, const QString& tags = QStringLiteral("激光|买家"),
              const QString& kind = QStringLiteral("customer_news"), const QString& url = QStringLiteral("https://vnexpress.net/a")) {
  return QStringLiteral("[摘要] %1\n[发布] %2\n[国家] 越南\n[类别] %3\n[标签] %4\n[分数] 90\n[来源] %5\n📰【原文核心事实】\n%1")
      .arg(summary, date, kind, tags, url);
}

// Base for the tests that drive a run. It holds the scripted vendor and the captured log, fixes
// the clock and the tenant through setup(), and leaves the judge without a configured key until
// judge_answers() is called.
class RadarRun : public test::IntelDbTest {
 protected:
  void SetUp() override {
    IntelDbTest::SetUp();
    // The rename tests below compute their cluster ids for "project" explicitly, so the runs have
    // to work in that mode or the ids would not match.
    CONFIG.set("view_mode", "project");
  }
  void TearDown() override {
    // Reached also by tests that never called judge_answers(), so here stop() meets a vendor that
    // was never started.
    ds.stop();
    // CONFIG outlives the fixture, so a key or a budget left behind would change how the next
    // test's judge behaves.
    for (const char* k : {"view_mode", "deepseek_api_key", "deepseek_api_base", "p2_judge_enabled", "sales_name",
                          "p2_judge_daily_budget"}) {
      CONFIG.erase(k);
    }
    IntelDbTest::TearDown();
  }
  // A run's day and time come from here and not from the system clock: 10:00 UTC on the fixture's
  // fixed day. The tenant given here is the one expected on the stored links.
  RadarDistSetup setup() const {
    RadarDistSetup s;
    s.today = day(0);
    s.now = QDateTime(kToday, QTime(10, 0), Qt::UTC);
    s.tenant_snap = QStringLiteral("qingke");
    return s;
  }
  // Adds a customer bound to kShow and returns his id. The full name doubles as the company, and
  // the short name is the same for everyone, so an item can single a customer out only by full
  // name or by product line.
  qint64 customer(const QString& full_name, const QString& product_line, const QString& status = QStringLiteral("跟进中"),
                  const QString& tenant = QString()) {
    auto c = conn();
    const qint64 id = c->execute("INSERT INTO customers (name, full_name, company, industry, product_line, status, "
                                 "target_country, tenant_id) VALUES ('客户', ?, ?, ?, ?, ?, '越南', ?)",
                                 {full_name, full_name, kInd, product_line, status, tenant})
                          .lastrowid();
    c->execute("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)", {id, kShow});
    c->commit();
    return id;
  }
  // Switches the judge on by giving him a key and the fake vendor's address, then scripts his
  // reply to every request that carries the marker. With `hang` the reply is held back until
  // ds.release(), which keeps a run waiting at that point.
  void judge_answers(const std::string& answer, bool hang = false) {
    // AnswersTable calls this once per case; the server is started the first time, and later calls
    // just replace the scripted reply.
    if (!started_) ds.start();
    started_ = true;
    CONFIG.set("deepseek_api_key", "sk-radar-judge-0000");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    test::ScriptedReply r = test::chat_reply(answer);
    r.hang = hang;
    ds.set_default_for("", kJudgeMarker, r);
  }
  // One answer through one run on the test's own connection. Pass `dist` to read its tally
  // afterwards or to feed several answers to the same run; without it each call is a run of its
  // own that remembers nothing of the last.
  bool run(const QString& answer, RadarDistribution* dist = nullptr) {
    RadarDistribution local(setup());
    return (dist ? *dist : local)._parse_and_distribute_intel(conn()->raw(), answer, kShow, kInd);
  }
  test::FakeVendor ds;
  test::LogCapture log;

 private:
  bool started_ = false;
};

// Contains the anchor customer's full name, so it reaches him by name without the judge; for the
// laser customer it is a matter of product line, which the judge decides.
const QString kAnchorItem = QStringLiteral("越南海防精密激光有限公司扩产新工厂，采购激光切割设备");
// Names no customer of the fixture, so whoever gets it gets it through industry or product line.
const QString kMarketItem = QStringLiteral("越南胡志明市汽车零部件厂扩建，计划采购数控机床和焊接设备");

// Five customers of the show in different relations to the items: one named in the anchor item,
// one with its product line, one for the machine tools of the market item, one from an unrelated
// trade, and one with a status of his own.
class RadarRunWithCustomers : public RadarRun {
 protected:
  void SetUp() override {
    RadarRun::SetUp();
    anchor = customer(QStringLiteral("海防精密激光有限公司"), QStringLiteral("激光"));
    laser = customer(QStringLiteral("某某甲"), QStringLiteral("激光"));
    tools = customer(QStringLiteral("某某乙"), QStringLiteral("机床"));
    furniture = customer(QStringLiteral("某某丙"), QStringLiteral("家具"));
    // The one customer here whose status differs from the default that customer() gives the
    // others.
    cold = customer(QStringLiteral("某某丁"), QStringLiteral("刀具"), QStringLiteral("待破冰"));
  }
  // Two items parted by a line of equals signs, one day apart and of different kinds, so the run
  // has to store two rows and then choose between them for each customer.
  QString answer() const {
    return block(kAnchorItem, day(-1)) + QStringLiteral("\n===\n") +
           block(kMarketItem, day(-2), QStringLiteral("机床|买家"), QStringLiteral("market"));
  }
  // The anchor item's run on a thread of its own, its judge holding his verdict on the laser
  // customer: `meanwhile` runs once the run has asked him, then he answers. 1 when the run
  // went through, 0 when it did not.
  int run_while_the_judge_thinks(const std::function<void()>& meanwhile) {
    // The reply hangs, so the run stops inside the judge's call until ds.release() further down.
    judge_answers(R"([{"cid": )" + std::to_string(laser) + R"(, "push": true, "score": 80}])", true);
    // -1 means still running; the worker overwrites it with 0 or 1 when the run returns. It is
    // atomic because the waiting loop reads it from the other thread.
    std::atomic<int> result{-1};
    std::thread worker([&] {
      RadarDistribution dist(setup());
      // The worker takes a connection of its own through get_connection(), so `meanwhile` can use
      // the test thread's connection at the same time.
      result = dist._parse_and_distribute_intel(get_connection()->raw(), block(kAnchorItem, day(-1)), kShow, kInd) ? 1 : 0;
      // The pooled connection belongs to this thread, so it is closed here, before the thread
      // ends.
      _db_pool_close_thread();
    });
    while (ds.count_for("", kJudgeMarker) == 0 && result.load() < 0) std::this_thread::yield();
    // The wait ends either because the judge was asked or because the run returned first. The
    // second case leaves 0 or 1 here, so a run that never asks fails the test instead of spinning
    // for ever.
    const bool asked = result.load() < 0;
    // Not fatal on purpose: leaving the function here would destroy a thread that has not been
    // joined, which terminates the process.
    EXPECT_TRUE(asked) << "the run ended before it asked the judge";
    if (asked) meanwhile();
    // Has to come before the join, since the worker cannot finish while its reply is held back.
    ds.release();
    worker.join();
    return result.load();
  }
  qint64 anchor = 0, laser = 0, tools = 0, furniture = 0, cold = 0;
};

TEST_F(RadarRunWithCustomers, AnswerToRowsAndOneLinkPerCustomer) {
  // The array is wrapped in ordinary words, as a model tends to do, and still has to be found. It
  // names the laser customer alone, so the others who were asked about have no verdict.
  judge_answers(R"(好的：[{"cid": )" + std::to_string(laser) + R"(, "push": true, "score": 85, "reason": "激光同族"}])");
  RadarDistribution dist(setup());
  ASSERT_TRUE(run(answer(), &dist));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 2);
  // Both items land in the customer bucket, the one of kind market too, which is why the
  // statistics line below shows 2 for customers and 0 for the industry pool.
  EXPECT_EQ(dist.tally().customer_count, 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel"), 2);
  // The judge passes the laser customer for both items, which gives two verdicts further down, yet
  // he ends with one link: 2 links, 2 different customers.
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT customer_id) FROM customer_intel"), 2);
  // The stored score is the judge's 85 and not the score of the rules.
  EXPECT_EQ(scalar("SELECT fit_score FROM customer_intel WHERE customer_id = ?", {laser}), 85);
  // The suffix is nine characters long, separator included; right(9) leaves the rule's own wording
  // in front of it open.
  EXPECT_EQ(text("SELECT fit_reason FROM customer_intel WHERE customer_id = ?", {laser}).right(9),
            QStringLiteral("｜模型边界裁判通过"));
  EXPECT_TRUE(text("SELECT fit_reason FROM customer_intel WHERE customer_id = ?", {anchor}).startsWith(QStringLiteral("命中客户主体")));
  // Checks three columns in one string: nothing older was waiting, so the push is unread at once;
  // its cluster is that of the intel row; its tenant is the one from setup().
  EXPECT_EQ(text("SELECT status || '/' || cluster_id || '/' || tenant_id FROM customer_intel WHERE customer_id = ?", {anchor}),
            QStringLiteral("unread/") + text("SELECT cluster_id FROM daily_intel LIMIT 1") + QStringLiteral("/qingke"));
  // Two judge calls, and only the verdicts the model gave are stored.
  EXPECT_EQ(ds.count_for("", kJudgeMarker), 2);
  EXPECT_EQ(text("SELECT v FROM p2_meta WHERE k = ?", {_p2_judge_budget_key()}), QStringLiteral("2"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM fit_judgements WHERE customer_id = ?", {laser}), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM fit_judgements WHERE customer_id <> ?", {laser}), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达特权] 命中客户【海防精密激光有限公司】的锚定底牌，强行放行点亮！")));
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达总闸] 今日实际推送 2 条（每客 1 条 / 销售 Top20）")));
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达统计] 本轮入库 2 条｜客户级 2 / 行业池 0 / 国家池 0 / 无日期公海 0 / 客户级公海 0｜推送 2 条")));
  // The run works on the caller's connection, so a transaction left open here would swallow the
  // caller's next writes.
  EXPECT_FALSE(conn()->raw().in_transaction());

  // The same answer again the same day: the rows are found again, nobody is pushed twice.
  log.clear();
  // No `dist` is passed, so this is a fresh run: whatever stops the second push has to come from
  // the database.
  ASSERT_TRUE(run(answer()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel"), 2);
  // The repeated item may be recognised by its content or by its cluster; either way no new row is
  // stored, so both lines are accepted.
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达去重] 同展会同内容已存在，跳过：")) ||
              log.contains(QStringLiteral("[雷达集群] 同集群复用情报#")));
}

TEST_F(RadarRunWithCustomers, AWriterGetsInWhileTheJudgeThinks) {
  const int result = run_while_the_judge_thinks([&] {
    // The run gives up the write lock before it asks the model. If it kept it, the WriteGuard
    // below would wait for a run that is itself waiting for the release that follows this
    // callback.
    EXPECT_TRUE(DB_WRITE_LOCK.owner().isEmpty());
    WriteGuard guard;
    conn()->execute("UPDATE customers SET note = '界面写入' WHERE id = ?", {furniture});
    conn()->commit();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text("SELECT note FROM customers WHERE id = ?", {furniture}), QStringLiteral("界面写入"));
  // The run picks its work up again after the other writer and still stores the push the judge
  // granted.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?", {laser}), 1);
}

TEST_F(RadarRunWithCustomers, AFailedLinkWriteKeepsTheStoredRows) {
  // Makes the link phase fail after the rows are stored. The rows were committed in an earlier
  // phase, so the rollback that follows cannot reach them and both remain.
  conn()->execute("DROP TABLE customer_intel");
  conn()->commit();
  ASSERT_FALSE(run(answer()));
  EXPECT_TRUE(log.contains(QStringLiteral("🔥🔥🔥 [雷达分发重大异常] 触发全局回滚，保护数据库：")));
  // The statistics line belongs to a run that went through, so a failed one must not log it.
  EXPECT_FALSE(log.contains(QStringLiteral("[雷达统计]")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 2);
  EXPECT_FALSE(conn()->raw().in_transaction());
}

// The clean-up removes expired rows and the links that pointed at them; the dispatch maps,
// read beside it, still count those links as they stood before it, so a push today keeps
// the anchor from a second one. Whether the new link waits is decided on the links as
// they are when it is stored: the unread one the clean-up removed holds nothing back.
TEST_F(RadarRunWithCustomers, TheMapsSeeTheLinksTheCleanUpRemoves) {
  judge_answers(R"([{"cid": )" + std::to_string(laser) + R"(, "push": true, "score": 85}])");
  auto c = conn();
  const qint64 expired = c->execute("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry, "
                                    "intel_kind) VALUES ('过期情报', '激光|通用|政策', ?, ?, ?, 'customer_news')",
                                    {day(-30), kShow, kInd})
                             .lastrowid();
  // The two links differ in their day: the anchor's is of today and uses up his push of the day,
  // the laser customer's is of yesterday and could only make a new push wait.
  for (const auto& [cid, date] : {std::pair{anchor, day(0)}, std::pair{laser, day(-1)}}) {
    c->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry) "
               "VALUES (?, ?, ?, 'unread', ?, ?)",
               {cid, expired, date, kShow, kInd});
  }
  c->commit();
  ASSERT_TRUE(run(answer()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE id = ?", {expired}), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ?", {expired}), 0);
  // His old link went with the expired row, and no new one came because the maps had already
  // counted a push for today: zero links in the end.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?", {anchor}), 0);
  // Exactly one link, and unread. Had yesterday's link still counted at the moment of storing, it
  // would read pending.
  EXPECT_EQ(text("SELECT group_concat(status) FROM customer_intel WHERE customer_id = ?", {laser}),
            QStringLiteral("unread"));
  EXPECT_FALSE(log.contains(QStringLiteral("[雷达特权]")));
}

// A forced refresh of the show: the first intake of the run that stores new rows
// replaces the day's rows of the show and their pushes in its own write, and the pushes
// it replaced no longer count against the day's limits. The user's stars, the pasted
// articles, other industries and other days stay; an intake that stores nothing new
// leaves the day as it was, and a later target of the same run replaces nothing more.
TEST_F(RadarRunWithCustomers, AForcedRefreshReplacesTheDayOnlyWithNewRows) {
  // An empty array passes nobody, so the new pushes checked below owe nothing to the judge.
  judge_answers("[]");
  auto c = conn();
  const QString cluster = radar_cluster_id(kShow);
  // Stores one item and an unread link to it under the same show, industry, day and cluster, so
  // that a replacement has to treat the pair alike. Returns the item's id.
  const auto row = [&](const char* content, const QString& date, const QString& ind, int starred,
                       const QString& row_cluster, qint64 cid) {
    const qint64 id = c->execute("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry, "
                                 "is_starred, cluster_id) VALUES (?, '激光|买家', ?, ?, ?, ?, ?)",
                                 {QString::fromUtf8(content), date, kShow, ind, starred, row_cluster})
                          .lastrowid();
    c->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry, "
               "cluster_id) VALUES (?, ?, ?, 'unread', ?, ?, ?)",
               {cid, id, date, kShow, ind, row_cluster});
    return id;
  };
  // The one row that meets every condition for replacement: today, this show and industry, not
  // starred, and filed under the show's cluster.
  const qint64 old = row("今日旧情报", day(0), kInd, 0, cluster, anchor);
  // Each of these misses one condition: the first is starred, the second has no cluster, as a
  // pasted article, the third is of another industry, the fourth of yesterday. None is linked to
  // the anchor, so his push of the day hangs on the old row alone.
  const QList<qint64> kept{row("今日收藏", day(0), kInd, 1, cluster, laser), row("粘贴的文章", day(0), kInd, 0, {}, tools),
                           row("食品情报", day(0), QStringLiteral("食品"), 0, cluster, tools),
                           row("昨日情报", day(-1), kInd, 0, cluster, tools)};
  c->commit();
  // The inner ORDER BY gives the concatenation a fixed order, so two snapshots can be compared as
  // plain strings.
  const auto ids = [this] { return text("SELECT group_concat(id) FROM (SELECT id FROM daily_intel ORDER BY id)"); };
  const auto links = [this] {
    return text("SELECT group_concat(intel_id) FROM (SELECT intel_id FROM customer_intel ORDER BY id)");
  };
  const QString rows_before = ids(), links_before = links();
  RadarDistSetup forced = setup();
  // Names the show and industry whose day this run may replace. It is a permission, used up by the
  // first intake that brings new rows.
  forced.replaces = {{kShow, kInd}};

  // Every item refused: nothing new, so nothing is replaced.
  RadarDistribution refused(forced);
  // The link's host is on the list of refused domains. The run still reports success, because an
  // item was parsed; what counts here is that it stored none.
  EXPECT_TRUE(run(block(kAnchorItem, day(-1), QStringLiteral("激光|买家"), QStringLiteral("customer_news"),
                        QStringLiteral("https://mp.weixin.qq.com/s/x")),
                  &refused));
  EXPECT_EQ(ids(), rows_before);
  EXPECT_EQ(links(), links_before);
  EXPECT_FALSE(conn()->raw().in_transaction());

  // A new run with the permission unused. The same object serves the second target below, and that
  // is what makes the two intakes one run.
  RadarDistribution dist(forced);
  ASSERT_TRUE(run(answer(), &dist));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE id = ?", {old}), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ?", {old}), 0);
  for (const qint64 id : kept) {
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE id = ?", {id}), 1) << id;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ?", {id}), 1) << id;
  }
  EXPECT_EQ(dist.tally().inserted(), 2);
  // One name in the result means one link: the old push is gone and the new item took its place. A
  // second link would show as two contents joined by a comma.
  EXPECT_EQ(text("SELECT group_concat(d.content) FROM customer_intel ci JOIN daily_intel d ON d.id = ci.intel_id "
                 "WHERE ci.customer_id = ?",
                 {anchor}),
            kAnchorItem)
      << "the replaced push leaves the anchor its push of the day";

  // The same run's next target of the show keeps what the first one stored.
  const QString first = ids();
  const qint64 count = scalar("SELECT COUNT(*) FROM daily_intel");
  ASSERT_TRUE(run(block(QStringLiteral("越南平阳省某家电企业新建工厂，招标注塑机与机械手"), day(-1)), &dist));
  // The comma after the old list proves that every earlier id is still there in its place and that
  // something was added behind it.
  EXPECT_TRUE(ids().startsWith(first + u',')) << ids().toStdString();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), count + 1);
}

// A forced refresh that clears the day while the show's rename is written in slices: the
// rows and pushes a slice has moved to the new name go with those still under the old one.
TEST_F(RadarRun, AForcedClearWhileTheShowIsRenamedClearsItsDayUnderBothNames) {
  auto c = conn();
  // The cluster of the old name, so the rename has a cluster id to move as well as a name.
  const QString cluster = radar_cluster_id(QStringLiteral("A"), QStringLiteral("project"));
  // Two rows with a link each, so that the rename has more than one row to carry over.
  for (const char* content : {"今日旧情报一", "今日旧情报二"}) {
    const qint64 id = c->execute("INSERT INTO daily_intel (content, intel_date, target_exhibition, industry, cluster_id) "
                                 "VALUES (?, ?, 'A', ?, ?)",
                                 {QString::fromUtf8(content), day(0), kInd, cluster})
                          .lastrowid();
    c->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry, cluster_id) "
               "VALUES (1, ?, ?, 'unread', 'A', ?, ?)",
               {id, day(0), kInd, cluster});
  }
  // A row the clearing has no business with: it shows at the end that the rename itself ran to its
  // end.
  c->execute("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('宁波精机', 'A')");
  c->commit();
  test::set_shows_for_rename({QStringLiteral("A"), QStringLiteral("X")});
  CONFIG.set("current_exhibition", "A");
  // Stays -1 if the callback never runs, so a rename without slices cannot pass for a clearing
  // that found nothing.
  int cleared = -1;
  test::rename_a_to_b_with(QStringLiteral("slices"), [&](const std::function<void()>&) {
    WriteTransaction tx;  // waits for the slice that holds the lock
    // Asks under the old name on purpose: the function has to find the rows already moved to the
    // new name by itself.
    cleared = _clear_forced_context(tx->raw(), day(0), QStringLiteral("A"), kInd);
    tx.commit();
  });
  _forget_show_renames();
  // Two intel rows and two links make 4. A row left under either name would lower the count and
  // show up in the two checks that follow.
  EXPECT_EQ(cleared, 4);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel"), 0);
  EXPECT_EQ(text("SELECT exhibition_name FROM exhibitor_roster"), QStringLiteral("B"));
}

// A news item reaches a customer once: the next day's run finds it again and pushes it to
// nobody who had it, whatever became of that push; a forced refresh keeps what the user
// did with a push, as it keeps stars.
class RadarRunTwice : public RadarRunWithCustomers {
 protected:
  void SetUp() override {
    RadarRunWithCustomers::SetUp();
    judge_answers(R"([{"cid": )" + std::to_string(laser) + R"(, "push": true, "score": 85, "reason": "激光同族"}])");
  }
  void TearDown() override {
    // A test that stops at an ASSERT leaves the date moved forward, so it is put back here as well
    // as in the test.
    set_exh_today(kToday);
    RadarRunWithCustomers::TearDown();
  }
  // Moves the day and the time of a run together. The shared date is separate, so a test for
  // another day also calls set_exh_today().
  RadarDistSetup setup_on(int offset) const {
    RadarDistSetup s = setup();
    s.today = day(offset);
    s.now = QDateTime(kToday.addDays(offset), QTime(10, 0), Qt::UTC);
    return s;
  }
  // Empties what a run leaves behind and keeps the customers. The verdicts have to go too: a
  // stored one would be used again without asking the judge.
  void clear() {
    auto c = conn();
    for (const char* t : {"customer_intel", "daily_intel", "fit_judgements", "intel_pool"})
      c->execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
    c->commit();
  }
  // Pairs pushed more than once.
  qint64 twins() {
    // Groups by customer and item id, so it does not see the same news stored twice under two ids.
    return scalar("SELECT COUNT(*) FROM (SELECT customer_id, intel_id FROM customer_intel GROUP BY 1, 2 HAVING COUNT(*) > 1)");
  }
  // customer|item|status of every push, oldest first.
  QStringList pushes() {
    QStringList out;
    for (const DbRow& r : conn()->execute("SELECT customer_id, intel_id, status FROM customer_intel ORDER BY id").fetchall())
      out << QStringLiteral("%1|%2|%3").arg(r[0].toLongLong()).arg(r[1].toLongLong()).arg(r[2].toString());
    return out;
  }
};

TEST_F(RadarRunTwice, TheNextDaysRunPushesNoItemTwice) {
  for (const char* status : {"unread", "read", "ignored", "sent", "pending"}) {
    SCOPED_TRACE(status);
    clear();
    RadarDistribution first(setup_on(0));
    ASSERT_TRUE(run(answer(), &first));
    // Without a push on the first day the check for twins would pass with nothing to find.
    ASSERT_GT(scalar("SELECT COUNT(*) FROM customer_intel"), 0);
    conn()->execute("UPDATE customer_intel SET status = ?", {QString::fromUtf8(status)});
    conn()->commit();
    const QStringList before = pushes();

    // Both clocks move: the shared date here and the run's own day through setup_on(1).
    set_exh_today(kToday.addDays(1));
    RadarDistribution next(setup_on(1));
    ASSERT_TRUE(run(answer(), &next));
    set_exh_today(kToday);
    EXPECT_EQ(twins(), 0) << pushes().join(u' ').toStdString();
    // The second day may add pushes of items a customer has not had, so just the head of the list
    // is compared; its order by id puts the first day's pushes there, with their status.
    EXPECT_EQ(pushes().mid(0, before.size()), before) << "the first day's pushes stay as the user left them";
  }
}

TEST_F(RadarRunTwice, AForcedRefreshKeepsWhatTheUserDidWithAPush) {
  RadarDistSetup forced = setup_on(0);
  forced.replaces = {{kShow, kInd}};
  for (const char* status : {"read", "ignored", "sent"}) {
    SCOPED_TRACE(status);
    clear();
    RadarDistribution first(setup_on(0));
    ASSERT_TRUE(run(answer(), &first));
    const qint64 item = scalar("SELECT intel_id FROM customer_intel WHERE customer_id = ?", {anchor});
    ASSERT_GT(item, 0);
    // Only the anchor's push is marked as handled. The other pushes stay unread, so the refresh
    // has both sorts in front of it.
    conn()->execute("UPDATE customer_intel SET status = ? WHERE customer_id = ?", {QString::fromUtf8(status), anchor});
    conn()->commit();

    RadarDistribution refresh(forced);
    ASSERT_TRUE(run(answer(), &refresh));
    EXPECT_EQ(twins(), 0) << pushes().join(u' ').toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE id = ?", {item}), 1) << "the item the user acted on stays";
    // Looks the push up by the item's text and not by its id, so a copy stored under a new id
    // would be found as well. The expected result is the user's one status: neither lost nor
    // joined by a second.
    EXPECT_EQ(text("SELECT group_concat(status) FROM customer_intel ci JOIN daily_intel d ON d.id = ci.intel_id "
                   "WHERE ci.customer_id = ? AND d.content = ?",
                   {anchor, kAnchorItem}),
              QString::fromUtf8(status))
        << pushes().join(u' ').toStdString();
  }
}

// A customer deleted while the run's judge thinks gets neither a push nor a verdict.
TEST_F(RadarRunWithCustomers, ACustomerDeletedDuringTheRunGetsNoLateRows) {
  const int result = run_while_the_judge_thinks([&] {
    WriteGuard guard;
    DbCursor cur = conn()->cursor();
    cur.execute("DELETE FROM customers WHERE id = ?", {laser});
    // The customer's row and what hangs on it go in one commit, so the run sees either the whole
    // customer or nothing of him when it comes back from the judge.
    purge_customer_rows(cur, laser);
    conn()->commit();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?", {laser}), 0);
  // The judge did pass him, with a score of 80, but the verdict arrives after the deletion and
  // must not be stored either.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM fit_judgements WHERE customer_id = ?", {laser}), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?", {anchor}), 1) << "the others are served";
}

// A run whose show is renamed while it works: its target was picked under the old name,
// and the rename ends before the run stores anything, or while its judge thinks (its
// intel stored, its pushes not yet). The run serves the show's customers and files its
// intel and its pushes, with their cluster, under the new name.
class RadarRunAcrossARename : public RadarRunWithCustomers {
 protected:
  void TearDown() override {
    // The notes of renames are kept outside the fixture, so without this a later test would still
    // see kShow as renamed.
    _forget_show_renames();
    RadarRunWithCustomers::TearDown();
  }
  // What a rename's end writes, and its note, in one hold of the write lock.
  void rename_show() {
    // Rows and note change under one hold of the lock, so a run that takes the lock afterwards
    // cannot find the rows renamed and the note missing, or the other way round.
    WriteGuard whole;
    auto c = get_connection();
    c->execute("UPDATE customer_exhibitions SET exhibition_name = ? WHERE exhibition_name = ?", {kRenamed, kShow});
    for (const char* table : {"daily_intel", "customer_intel"}) {
      // The cluster changes only where it is the show's own; a row with another cluster, or none,
      // keeps it while its show name changes.
      c->execute(QStringLiteral("UPDATE %1 SET target_exhibition = ?, cluster_id = CASE WHEN cluster_id = ? THEN ? "
                                "ELSE cluster_id END WHERE target_exhibition = ?")
                     .arg(QLatin1String(table)),
                 {kRenamed, radar_cluster_id(kShow, QStringLiteral("project")),
                  radar_cluster_id(kRenamed, QStringLiteral("project")), kShow});
    }
    c->execute("UPDATE intel_pool SET last_exhibition = ? WHERE last_exhibition = ?", {kRenamed, kShow});
    c->commit();
    note_show_renamed(kShow, kRenamed);
  }
  void expect_filed_under_the_new_name() {
    const QString cluster = radar_cluster_id(kRenamed, QStringLiteral("project"));
    // Keeps the next two checks honest: they count rows filed wrongly and would pass on an empty
    // table.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM daily_intel"), 0);
    // IS NOT also counts a row whose show or cluster is NULL, which a plain <> would pass over.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel WHERE target_exhibition IS NOT ? OR cluster_id IS NOT ?",
                     {kRenamed, cluster}),
              0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE target_exhibition IS NOT ? OR cluster_id IS NOT ?",
                     {kRenamed, cluster}),
              0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?", {anchor}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?", {laser}), 1);
  }
  const QString kRenamed = QStringLiteral("越南国际机床及激光展");
};

TEST_F(RadarRunAcrossARename, ARenameEndedBeforeTheRunStoresAnything) {
  judge_answers(R"([{"cid": )" + std::to_string(laser) + R"(, "push": true, "score": 80}])");
  // The run below is still given kShow, whose customers are by now all filed under the new name,
  // so it has to follow the note to find anybody.
  rename_show();
  ASSERT_TRUE(run(block(kAnchorItem, day(-1))));
  expect_filed_under_the_new_name();
}

TEST_F(RadarRunAcrossARename, ARenameEndedWhileTheJudgeThinks) {
  // The intel is already stored at this point and is moved by the rename itself; the links are
  // written afterwards, so the run has to translate their show and cluster on its own.
  const int result = run_while_the_judge_thinks([&] { rename_show(); });
  EXPECT_EQ(result, 1);
  expect_filed_under_the_new_name();
}

// What the user does with a customer's current push, or to the customer, while the run's
// judge thinks about a new item for him: the new push is decided on the links and the
// customer as they are when it is stored, not as the maps read them before the wait.
struct DuringTheJudge {
  const char* name;
  std::function<void(qint64 cid, qint64 shown_item, const QString& today)> act;
  const char* new_link;  // the new push's status; "" for none
  int pushed;            // the run's push count
};

// GoogleTest finds this by the type's namespace and prints the case's name in a failure instead of
// the bytes of the struct.
void PrintTo(const DuringTheJudge& c, std::ostream* os) { *os << c.name; }

class RadarRunAndTheUser : public RadarRunWithCustomers, public ::testing::WithParamInterface<DuringTheJudge> {};

TEST_P(RadarRunAndTheUser, TheNewPushIsDecidedOnTheRowsAsTheyAreWhenItIsStored) {
  const DuringTheJudge& c = GetParam();
  // The laser customer's current push, shown since yesterday.
  const qint64 shown = conn()->execute("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry, "
                                       "intel_kind) VALUES ('昨日推送的情报', '激光|通用|政策', ?, ?, ?, 'customer_news')",
                                       {day(-1), kShow, kInd})
                           .lastrowid();
  // Unread and of yesterday: it does not use up today's push, but it is what makes a new one wait
  // as long as it stays unread.
  conn()->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry) "
                  "VALUES (?, ?, ?, 'unread', ?, ?)",
                  {laser, shown, day(-1), kShow, kInd});
  conn()->commit();
  const int result = run_while_the_judge_thinks([&] { c.act(laser, shown, day(0)); });
  ASSERT_EQ(result, 1);
  // The join on the content leaves the user's other links out of the result. Without a link
  // group_concat gives NULL, which COALESCE turns into the empty string the table uses for none.
  EXPECT_EQ(text("SELECT COALESCE(group_concat(ci.status), '') FROM customer_intel ci JOIN daily_intel d "
                 "ON d.id = ci.intel_id WHERE ci.customer_id = ? AND d.content = ?",
                 {laser, kAnchorItem}),
            QString::fromUtf8(c.new_link));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?", {anchor}), 1) << "the others are served";
  EXPECT_TRUE(log.contains(QStringLiteral("｜推送 %1 条").arg(c.pushed))) << log.lines().join(u'\n').toStdString();
}

const IntelWorkingContext kContext{kShow, kInd};

// Completing, ignoring or reading the old push frees the place, so the new one is unread; if
// nothing is done it waits as pending and still counts as pushed, giving 2. The other acts change
// the customer or his day, so he gets no link and the anchor's push alone is counted.
INSTANTIATE_TEST_SUITE_P(
    WhatTheUserDoes, RadarRunAndTheUser,
    ::testing::Values(
        DuringTheJudge{"Complete", [](qint64 cid, qint64 item, const QString&) { complete_intel_link(cid, item, kContext); },
                       "unread", 2},
        DuringTheJudge{"Ignore",
                       [](qint64 cid, qint64 item, const QString&) { ignore_banner_intel(cid, item, 1, kContext); },
                       "unread", 2},
        DuringTheJudge{"Read",
                       [](qint64 cid, qint64 item, const QString&) { mark_banner_intel_read(cid, item, kContext); },
                       "unread", 2},
        DuringTheJudge{"Nothing", [](qint64, qint64, const QString&) {}, "pending", 2},
        DuringTheJudge{"DeleteTheCustomer",
                       [](qint64 cid, qint64, const QString&) {
                         // Each act that writes by hand takes the lock and commits before it
                         // returns, because the judge's answer is released right after and the run
                         // must find the change in place.
                         WriteGuard guard;
                         auto conn = get_connection();
                         DbCursor cur = conn->cursor();
                         cur.execute("DELETE FROM customers WHERE id = ?", {cid});
                         purge_customer_rows(cur, cid);
                         conn->commit();
                       },
                       "", 1},
        // The other facts the push rules read before the wait.
        DuringTheJudge{"SetTheCustomerDormant",
                       [](qint64 cid, qint64, const QString&) {
                         // A status the push rules turn down, set after the maps have read the
                         // customer as active.
                         WriteGuard guard;
                         auto conn = get_connection();
                         conn->execute("UPDATE customers SET status = '休眠' WHERE id = ?", {cid});
                         conn->commit();
                       },
                       "", 1},
        DuringTheJudge{"PushHimAnotherItemToday",
                       [](qint64 cid, qint64, const QString& today) {
                         // Dated today, so it uses up the one push a customer gets a day; a wait
                         // behind it would not do, the new link is not made at all.
                         WriteGuard guard;
                         auto conn = get_connection();
                         const qint64 id =
                             conn->execute("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, "
                                           "industry, intel_kind) VALUES ('手动投喂的情报', '激光|买家', ?, ?, ?, "
                                           "'customer_news')",
                                           {today, kShow, kInd})
                                 .lastrowid();
                         conn->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, "
                                       "target_exhibition, industry) VALUES (?, ?, ?, 'pending', ?, ?)",
                                       {cid, id, today, kShow, kInd});
                         conn->commit();
                       },
                       "", 1},
        DuringTheJudge{"SendHimALine",
                       [](qint64 cid, qint64, const QString& today) {
                         WriteGuard guard;
                         auto conn = get_connection();
                         // A line from our side at 09:58, two minutes before the run's clock of
                         // 10:00, counts as having just been in touch with him.
                         conn->execute("INSERT INTO messages (customer_id, role, content, created_at) "
                                       "VALUES (?, 'assistant', '您好，样品已寄出', ?)",
                                       {cid, today + QStringLiteral(" 09:58")});
                         conn->commit();
                       },
                       "", 1}),
    [](const ::testing::TestParamInfo<DuringTheJudge>& info) { return std::string(info.param.name); });

// The maps' own connection cannot be opened (here: a key that does not fit the file): the
// run gives up before the clean-up, with nothing written.
TEST_F(RadarRunWithCustomers, APrefetchThatCannotReadWritesNothing) {
  auto c = conn();
  // Thirty days old, so the clean-up of a normal run would remove it. That it is still there at
  // the end shows the run stopped before that step.
  c->execute("INSERT INTO daily_intel (content, intel_date, target_exhibition, industry, intel_kind) "
             "VALUES ('过期情报', ?, ?, ?, 'customer_news')",
             {day(-30), kShow, kInd});
  c->commit();
  const QString key = DB_KEY;
  // The test's connection is open already and goes on working; the key matters to a connection
  // opened from now on, which is how the maps' read is made to fail.
  DB_KEY = QStringLiteral("not-the-key-of-this-file");
  const bool ok = run(answer());
  // Put back before the checks, so that nothing after this point opens the file with the wrong
  // key.
  DB_KEY = key;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达预查失败，放弃本次分发] ")));
  EXPECT_FALSE(log.contains(QStringLiteral("[雷达统计]")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel"), 0);
}

TEST_F(RadarRun, AnswersThatStoreNothing) {
  // A customer the anchor item names, so the missing link at the end is due to the refusals and
  // not to a lack of takers.
  customer(QStringLiteral("海防精密激光有限公司"), QStringLiteral("激光"));
  // The result tells whether the answer yielded an item at all: false for an empty, fenced, too
  // short or meaningless one, true once an item was read, even if its domain is then refused. The
  // upper-case host shows that the domain check ignores case.
  struct Case {
    QString answer;
    bool result;
    const char* line;
  } cases[] = {
      {QString(), false, "[雷达漏斗] 捞回信息均不符合条件或全被拦截，本次 0 条入库。"},
      {QStringLiteral("```json\n```\n```"), false, "[雷达漏斗] 捞回信息均不符合条件或全被拦截，本次 0 条入库。"},
      {QStringLiteral("[摘要] 太短了\n[发布] 未知"), false, "[雷达质检] 拦截无效/过短情报，大模型疑似抽风"},
      {block(QStringLiteral("越南某厂情报不足，无法确认采购计划细节"), day(-1)), false, "[雷达质检] 拦截无效/过短情报，大模型疑似抽风"},
      {block(kAnchorItem, day(-1), QStringLiteral("激光|买家"), QStringLiteral("customer_news"),
             QStringLiteral("https://MP.WEIXIN.qq.com/s/x")),
       true, "[雷达防垃圾] 拦截自媒体域名：https://MP.WEIXIN.qq.com/s/x"},
      {block(QStringLiteral("越南河内机床采购商计划扩建新厂房一座"), QStringLiteral("未知")), true,
       "[雷达时间] 客户级日期未知 → 只进公海，不进横幅："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared for each case, so a line found below is of that case; the statistics line checked
    // after the loop is therefore the last case's.
    log.clear();
    EXPECT_EQ(run(c.answer), c.result);
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.line)));
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel"), 0);
  // The last item has no known date: it is stored, which makes the 1, but in the pool for undated
  // items and without a link.
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达统计] 本轮入库 1 条｜客户级 0 / 行业池 0 / 国家池 0 / 无日期公海 1")));
}

// A renamed show's customers, who carry the working industry's words, meet its items as
// they did before the rename: the show is the organizer's entry it was renamed from, not
// what its new name resembles.
TEST_F(RadarRun, ARenamedShowsCustomersMeetItsItems) {
  // The new name shares neither the country nor the wording of the old one, so likeness of names
  // cannot lead back to the organizer's entry.
  const QString renamed = QStringLiteral("2027胡志明机床博览会");
  // Writes the organizer's schedule in its encoded form, with the show under its old name as an
  // event of kInd.
  wf.write(QINGKE_SCHEDULE_PATH + QStringLiteral(".bin"),
           encode_cfg_twin(QString::fromStdString(
                               ojson{{"industries", {{kInd.toStdString(), {{"events", {{{"name", kShow.toStdString()},
                                                                                        {"date", "2026.11.18-11.20"}}}}}}}}}
                                   .dump()))
               .toLatin1());
  // The schedule may have been read before the file was written, so the caches are dropped to make
  // the next look-up read it.
  _reset_schedule_caches();
  auto c = conn();
  // Does not use customer(), because this one carries a short industry word instead of the full
  // kInd and is bound to the new name.
  const qint64 cid = c->execute("INSERT INTO customers (name, full_name, company, industry, product_line, status) "
                                "VALUES ('客户', '海防精密激光有限公司', '海防精密激光有限公司', '机床', '激光', '跟进中')")
                         .lastrowid();
  c->execute("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)", {cid, renamed});
  c->commit();
  // The same data twice: with the rename on record the customer meets the item, without it the new
  // name is a show of its own and he does not.
  for (const bool was_renamed : {true, false}) {
    SCOPED_TRACE(was_renamed ? "renamed" : "a show of its own");
    CONFIG.set("exhibition_renames", was_renamed ? ojson{{kShow.toStdString(), renamed.toStdString()}} : ojson::object());
    // The first round's rows would make the second find its item as a repeat, and a missing link
    // would then prove nothing.
    c->execute("DELETE FROM customer_intel");
    c->execute("DELETE FROM daily_intel");
    c->commit();
    RadarDistribution dist(setup());
    ASSERT_TRUE(dist._parse_and_distribute_intel(conn()->raw(), block(kAnchorItem, day(-1)), renamed, kInd));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?", {cid}), was_renamed ? 1 : 0);
  }
  // This key is not among those TearDown erases.
  CONFIG.erase("exhibition_renames");
  _reset_schedule_caches();
}

TEST_F(RadarRun, TheBestTenOfFiftyAndTheCustomerBucket) {
  QStringList blocks;
  for (int i = 0; i < 50; ++i) {
    // Counts up from one character in steps of one code point, so each of the fifty summaries
    // differs in a single character and none is an exact repeat.
    blocks << block(QStringLiteral("越南第%1家汽车零部件厂扩产采购设备").arg(QChar(u'一' + i)), day(-1));
  }
  // Two copies of the same item in one block, without a separator between them, have to yield one
  // lead: 50 + 1 = 51 in the log line below.
  blocks << block(kAnchorItem, day(-1)) + QStringLiteral("\n") + block(kAnchorItem, day(-1));
  RadarDistribution dist(setup());
  EXPECT_TRUE(run(blocks.join(QStringLiteral("\n===\n")), &dist));
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达漏斗] 共解析出 51 条有效线索")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 10);
  // The customer bucket takes three rows. Later customer items are still stored but counted as
  // overflow and given no links.
  EXPECT_EQ(dist.tally().customer_count, 3);
  // Each stored row is counted in exactly one bucket, so the five counters have to add up to the
  // 10 rows: 3 for customers and 7 spread over the others.
  EXPECT_EQ(dist.tally().customer_overflow_count + dist.tally().customer_count + dist.tally().unknown_count +
                dist.tally().industry_count + dist.tally().country_count,
            10);
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达分桶] 客户级已推满 3 条，本条入库公海、不建链接：")));
}

TEST_F(RadarRun, OtherTenantsAndEmptyColumns) {
  // The item names this company in full, but it belongs to another tenant than the run's, so even
  // the strongest match must not give it a link.
  customer(QStringLiteral("海防精密激光有限公司"), QStringLiteral("激光"), QStringLiteral("跟进中"), QStringLiteral("lantour"));
  // Name, company, product line and country are left out of the insert, to show that a run copes
  // with a customer who has next to nothing filled in.
  const qint64 bare = conn()->execute("INSERT INTO customers (industry, status) VALUES (?, '跟进中')", {kInd}).lastrowid();
  conn()->execute("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)", {bare, kShow});
  conn()->commit();
  EXPECT_TRUE(run(block(kAnchorItem, day(-1))));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE customer_id <> ?", {bare}), 0);
  // Logged when the handling of one customer throws; the bare customer must not get that far.
  EXPECT_FALSE(log.contains(QStringLiteral("[单客户分发异常]")));
}

// Calls the judge directly with made-up candidates, without a run around him.
class BorderlineJudge : public RadarRun {
 protected:
  void SetUp() override {
    RadarRun::SetUp();
    // The customers the verdicts are about.
    auto c = conn();
    // Verdicts are not stored for a customer who does not exist, so the ids the candidates use, up
    // to 35, need rows.
    for (int id = 1; id <= 40; ++id) c->execute("INSERT INTO customers (id, name) VALUES (?, '客户')", {id});
    c->commit();
  }
  // Candidates 1 to n for the same item, each with a rule score of 60. The fields not set here
  // appear as empty columns in the prompt.
  std::vector<PushCandidate> pairs(int n, qint64 intel_id = 7) {
    std::vector<PushCandidate> out;
    for (int i = 1; i <= n; ++i) {
      PushCandidate c;
      c.cust_id = i;
      c.intel_id = intel_id;
      c.fit = 60;
      c.reason = QStringLiteral("规则");
      c.ind = kInd;
      c.pl = QStringLiteral("激光");
      out.push_back(c);
    }
    return out;
  }
  qint64 verdicts(const char* where = "1=1") {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM fit_judgements WHERE ") + QString::fromLatin1(where));
  }
};

// A pass without a score counts as 70 and a score of 150 is cut to 100. A refusal passes nobody
// but is stored. A cid that is no number ends the reading: the entry before it counts, the one
// after it is lost. An empty answer is not reported as a parsing failure.
TEST_F(BorderlineJudge, AnswersTable) {
  struct Case {
    const char* name;
    std::string answer;
    int candidates;
    std::vector<std::pair<qint64, int>> passed;  // cid -> fit
    // Refusals are stored as well, so this can be higher than the number passed.
    int saved;
    bool parse_failure;
  } cases[] = {
      {"pass, capped and floored", R"(x [{"cid":1,"push":true,"score":85},{"cid":2,"push":1,"score":150},{"cid":"3","push":"y"}] y)",
       3, {{1, 85}, {2, 100}, {3, 70}}, 3, false},
      {"refusal", R"([{"cid":1,"push":false,"score":90,"reason":"无关"}])", 1, {}, 1, false},
      {"unreadable", "模型开小差了 [not json]", 2, {}, 0, true},
      {"empty answer", "", 2, {}, 0, false},
      {"cid 12abc stops the reading", R"([{"cid":1,"push":true},{"cid":"12abc","push":true},{"cid":2,"push":true}])", 2,
       {{1, 70}}, 1, true},
      {"35 candidates, 30 shown", R"([{"cid":31,"push":true,"score":75}])", 35, {{31, 75}}, 1, false},
      {"a megabyte of prose", "[" + std::string(1 << 20, ' ') + R"({"cid":1,"push":true}])", 1, {{1, 70}}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stored verdict is used again without a call, so leftovers of one case would keep the next
    // from asking.
    conn()->execute("DELETE FROM fit_judgements");
    conn()->execute("DELETE FROM p2_meta");
    conn()->commit();
    log.clear();
    judge_answers(c.answer);
    const auto passed = _judge_borderline_fit(conn()->raw(), QStringLiteral("越南工厂采购激光设备"), QString(), pairs(c.candidates));
    conn()->commit();
    // The size and the scores together make the check exact: a customer passed by mistake changes
    // the size, a missing one reads as 0.
    EXPECT_EQ(passed.size(), static_cast<qsizetype>(c.passed.size()));
    for (const auto& [cid, fit] : c.passed) EXPECT_EQ(passed.value(cid).first, fit) << cid;
    EXPECT_EQ(verdicts(), c.saved);
    // The call counts against the day whatever came back, the unreadable and the empty answer
    // included.
    EXPECT_EQ(text("SELECT v FROM p2_meta WHERE k = ?", {_p2_judge_budget_key()}), QStringLiteral("1"));
    EXPECT_EQ(log.contains(QStringLiteral("[边界裁判] 解析失败，维持公海：")), c.parse_failure);
    // The number judged is that of the candidates, 35 in the long case, though the prompt shows
    // 30. 19 left after one call means a daily budget of 20 when none is configured.
    EXPECT_TRUE(log.contains(QStringLiteral("[边界裁判] 情报#7 批量判 %1 人，通过 %2 人（今日剩余预算 19 次）")
                                 .arg(c.candidates)
                                 .arg(c.passed.size())));
  }
  // The prompt lists the first 30 customers only, under the fixed instruction.
  const std::string prompt = ds.requests().back().prompt;
  EXPECT_NE(prompt.find("- cid=1｜行业=工业/机床展｜产品线=激光｜细分=｜下游=｜目标国=｜状态=｜规则分=60"), std::string::npos);
  // The fact text is the summary, a line break and the (empty) detail.
  EXPECT_NE(prompt.find("【情报】\n越南工厂采购激光设备\n\n\n【客户】\n"), std::string::npos);
  // Each case makes exactly one request, so index 5 is the sixth case, the one with 35 candidates.
  const std::string thirty_five = ds.requests()[5].prompt;
  EXPECT_NE(thirty_five.find("cid=30｜"), std::string::npos);
  EXPECT_EQ(thirty_five.find("cid=31｜"), std::string::npos);
}

TEST_F(BorderlineJudge, CacheBudgetAndSwitch) {
  judge_answers(R"([{"cid":2,"push":true,"score":90}])");
  // Stored verdicts for two of the three candidates: customer 1 was passed with 88, customer 3 was
  // refused. Customer 2 is left as the one to ask about.
  _p2_save_judgement(conn()->raw(), 1, 7, 60, 88, "push", "旧");
  _p2_save_judgement(conn()->raw(), 3, 7, 60, 0, "pool", "旧");
  conn()->commit();
  // A budget of 0 forbids calls but not the use of stored verdicts, so customer 1 still passes and
  // customer 2 goes without.
  CONFIG.set("p2_judge_daily_budget", 0);
  auto passed = _judge_borderline_fit(conn()->raw(), QStringLiteral("越南工厂"), QString(), pairs(3));
  EXPECT_EQ(passed.size(), 1);
  EXPECT_EQ(passed.value(1).first, 88);
  EXPECT_EQ(ds.count_for("", kJudgeMarker), 0);
  CONFIG.erase("p2_judge_daily_budget");
  passed = _judge_borderline_fit(conn()->raw(), QStringLiteral("越南工厂"), QString(), pairs(3));
  // Customer 1 from the store and customer 2 from the model; the stored refusal of customer 3
  // holds.
  EXPECT_EQ(passed.size(), 2);
  EXPECT_EQ(ds.count_for("", kJudgeMarker), 1);
  EXPECT_EQ(ds.requests().back().prompt.find("cid=1｜"), std::string::npos);  // cached ones are not asked
  // Switched off, the judge passes nobody, not even customers 1 and 2, whose passes are stored by
  // now. A missing key has the same effect below.
  CONFIG.set("p2_judge_enabled", false);
  EXPECT_TRUE(_judge_borderline_fit(conn()->raw(), QStringLiteral("越南工厂"), QString(), pairs(3)).isEmpty());
  CONFIG.set("p2_judge_enabled", true);
  CONFIG.set("deepseek_api_key", "");
  EXPECT_TRUE(_judge_borderline_fit(conn()->raw(), QStringLiteral("越南工厂"), QString(), pairs(3)).isEmpty());
  EXPECT_EQ(ds.count_for("", kJudgeMarker), 1);
}

// The day's count is raised and committed before the model is asked, so when that fails in any way
// there is no call, no verdict and no pass.
TEST_F(BorderlineJudge, NoCallWhenTheDaysCountCannotBeRaised) {
  judge_answers(R"([{"cid":1,"push":true,"score":90}])");
  struct Case {
    const char* name;
    // The first case fails at the insert itself. In the second the insert succeeds and leaves a
    // child row pointing to parent 404, which does not exist; the deferred constraint notices it
    // at the commit. The third has no statements and gets a stored count that cannot be read as a
    // number.
    std::vector<const char*> setup;  // makes the count's write fail
    bool foreign_keys;
  } cases[] = {
      {"the write", {"CREATE TRIGGER fail BEFORE INSERT ON p2_meta BEGIN SELECT RAISE(ABORT, 'disk full'); END"}, false},
      {"the commit",
       {"CREATE TABLE fk_parent (id INTEGER PRIMARY KEY)",
        "CREATE TABLE fk_child (parent_id INTEGER REFERENCES fk_parent(id) DEFERRABLE INITIALLY DEFERRED)",
        "CREATE TRIGGER fail AFTER INSERT ON p2_meta BEGIN INSERT INTO fk_child (parent_id) VALUES (404); END"},
       true},
      {"a stored count that is no number", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn()->execute("DELETE FROM p2_meta");
    for (const char* statement : c.setup) conn()->execute(QString::fromUtf8(statement));
    if (c.setup.empty()) conn()->execute("INSERT INTO p2_meta (k, v) VALUES (?, 'x')", {_p2_judge_budget_key()});
    conn()->commit();
    if (c.foreign_keys) conn()->execute("PRAGMA foreign_keys = ON");
    log.clear();
    EXPECT_TRUE(_judge_borderline_fit(conn()->raw(), QStringLiteral("越南工厂"), QString(), pairs(2)).isEmpty());
    conn()->execute("PRAGMA foreign_keys = OFF");
    EXPECT_EQ(ds.count_for("", kJudgeMarker), 0);
    EXPECT_EQ(log.count(QStringLiteral("[边界裁判] 今日调用计数写入失败，不调用模型：")), 1);
    EXPECT_EQ(verdicts(), 0);
    // The failed write or commit has to be rolled back by the judge, otherwise the caller would go
    // on inside a broken transaction.
    EXPECT_FALSE(conn()->in_transaction());
    // The trigger would make the next case fail for the wrong reason.
    conn()->execute("DROP TRIGGER IF EXISTS fail");
    conn()->commit();
  }
}

TEST_F(RadarRun, SegmentWeightsAndTheDashboard) {
  // Writes n entries of one action for a segment and a salesperson, dated at midnight `days_ago`
  // days back, so the edges of the time windows fall on whole days.
  auto feedback = [&](const char* seg, const char* sales, const char* action, int days_ago, int n) {
    for (int i = 0; i < n; ++i) {
      conn()->execute("INSERT INTO radar_feedback (customer_id, intel_id, action, segment_key, sales_name, created_at) "
                      "VALUES (?, ?, ?, ?, ?, ?)",
                      {1000 + i, 1000 + days_ago * 100 + i, QString::fromUtf8(action), QString::fromUtf8(seg),
                       QString::fromUtf8(sales), day(-days_ago) + QStringLiteral(" 00:00:00")});
    }
    conn()->commit();
  };
  feedback("two", "小王", "sent", 0, 2);
  feedback("three", "小王", "sent", 1, 3);
  feedback("mixed", "小王", "sent", 2, 1);
  // Same day and same ids as the entry before, so one customer and item carry three different
  // actions and each of them has to count.
  feedback("mixed", "小王", "done", 2, 1);
  feedback("mixed", "小王", "ignored", 2, 1);
  feedback("dones", "小王", "done", 29, 6);
  // One day older than the segment above it: day 29 is still in the window and day 30 is not, so
  // this key is missing from the expected weights altogether.
  feedback("old", "小王", "done", 30, 6);
  feedback("bad", "小王", "ignored", 3, 5);
  feedback("three", "小李", "ignored", 1, 5);
  feedback("other", "小王", "read", 1, 5);
  // The current weights are those of the configured salesperson; the other one's entries for the
  // same segment must not mix in.
  CONFIG.set("sales_name", "小王");
  const QHash<QString, int> w = _p2_current_weights(conn()->raw());
  // Two entries are too few and leave 0, three sent give 3. One each of sent, done and ignored
  // come to 1. Six done stop at 10, five ignored give -10, and reading alone moves nothing.
  const QHash<QString, int> want = {{"two", 0}, {"three", 3}, {"mixed", 1}, {"dones", 10}, {"bad", -10}, {"other", 0}};
  EXPECT_EQ(w, want);
  // Weights are kept per segment and salesperson: the same segment has 3 for one and -10 for the
  // other.
  EXPECT_EQ(radar_segment_weights(conn()->raw()).value(qMakePair(QStringLiteral("three"), QStringLiteral("小李"))), -10);
  // With a window of 0 days just the entries of today are left, and those belong to one segment.
  EXPECT_EQ(radar_segment_weights(conn()->raw(), 0).size(), 1);

  const ojson empty = radar_feedback_dashboard(conn()->raw());
  ASSERT_EQ(empty.size(), 13u);
  // The week is today and the six days before it.
  EXPECT_EQ(empty["week_start"], day(-6).toStdString());
  // Two sent today, three sent yesterday, and one sent and one done the day before that: 2 + 3 + 2
  // = 7. Reading and ignoring are not counted, and the six done on day 29 lie outside the week.
  EXPECT_EQ(empty["actions"], 7);  // sent and done of the last seven days
  // Without the table the dashboard still returns its full set of 13 fields, and the weights come
  // back empty instead of failing.
  conn()->execute("DROP TABLE radar_feedback");
  const ojson none = radar_feedback_dashboard(conn()->raw(), QStringLiteral("0"));
  EXPECT_EQ(none.size(), 13u);
  EXPECT_EQ(none["days"], 0);
  EXPECT_EQ(none["week_start"], day(0).toStdString());
  EXPECT_TRUE(_p2_current_weights(conn()->raw()).isEmpty());
  // The day count arrives as text; one that is no number is reported to the caller, even while the
  // table is gone.
  EXPECT_THROW(radar_feedback_dashboard(conn()->raw(), QStringLiteral("abc")), std::invalid_argument);
}

}  // namespace
}  // namespace vm
