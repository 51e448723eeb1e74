// Pushing an intel item by hand: the rule for one customer, the run over the candidates
// of the item's show and industry, and the window's button, job and result boxes.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "ammo/ammo_window.h"
#include "ammo/manual_distribution.h"
#include "core/clock.h"
#include "ammo_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

// Fills a test database with items, customers and earlier pushes, runs a distribution and compares
// the customer_intel rows it leaves. The runs start at different depths: the rule called directly,
// the whole of _do_manual_distribute, its plan and write steps called apart so that data can
// change between them, and a click on the window's button. The fixture's helpers commit what they
// insert, so code working on another connection sees it. The clock is pinned to the day in DAY,
// which is also the date of the items, because the rule's limit counts pushes by date.
const char* SHOW = "测试机床展";
const char* DAY = "2026-11-20";

class ManualDistributionTest : public test::AmmoDbTest {
 protected:
  void SetUp() override {
    test::AmmoDbTest::SetUp();
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 11, 20), QTime(10, 0), Qt::UTC));
    install_ammo_library(std::make_shared<const ojson>(ojson::object()));
  }
  void TearDown() override {
    // The window goes first because its destructor waits for a running job, which may still be
    // writing to the database. It must also go before the fixture's members are destroyed: the
    // parent widget of DistributeButtonTest belongs to the derived class and would otherwise be
    // destroyed ahead of win.
    win.reset();
    _reset_time_offset();
    test::AmmoDbTest::TearDown();
  }
  // The default tags, class 通用 and dimension 买家, fit a customer without product lines. Show and
  // industry are QVariant so that a test can store NULL and make the run fall back to the
  // settings.
  qint64 item(const QString& tags = QStringLiteral("通用|买家"), const QVariant& show = QString::fromUtf8(SHOW),
              const QVariant& industry = QStringLiteral("五金"), const QString& signal = QStringLiteral("market")) {
    auto c = conn();
    DbCursor cur = c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, "
                                             "industry, signal_type) VALUES ('越南买家集中采购', ?, ?, ?, ?, ?)"),
                              {tags, QString::fromUtf8(DAY), show, industry, signal});
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  // A null show adds no customer_exhibitions row at all, which is not the same as a row with an
  // empty name.
  qint64 customer(const QString& status, const QString& show = QString::fromUtf8(SHOW),
                  const QString& industry = QStringLiteral("五金"), const QString& pl = QString(),
                  const QString& sub = QString()) {
    const qint64 id = add_customer({{"name", "客户"}, {"status", status}, {"industry", industry},
                                    {"product_line", pl}, {"product_subline", sub}});
    if (!show.isNull()) {
      auto c = conn();
      c->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"), {id, show});
      c->commit();
    }
    return id;
  }
  // Plants an earlier push without asking the rule, and ids such as 99 or 500 need no item behind
  // them. The default status matters: an unread push would turn the customer's next one into a
  // pending one.
  void push(qint64 cid, qint64 iid, const QString& date, const QString& ex, const QString& industry,
            const QString& status = QStringLiteral("read")) {
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition, industry, "
                              "status) VALUES (?, ?, ?, ?, ?, ?)"),
               {cid, iid, date, ex, industry, status});
    c->commit();
  }
  // "customer:status" of every push of the item, by customer id.
  QStringList pushes(qint64 iid) {
    return column(QStringLiteral("SELECT customer_id || ':' || status FROM customer_intel WHERE intel_id = ? "
                                 "ORDER BY customer_id"),
                  {iid});
  }
  // Builds an expected entry in the form pushes() returns, for example 12:unread for customer 12.
  static QString P(qint64 cid, const char* status) { return QStringLiteral("%1:%2").arg(cid).arg(QLatin1String(status)); }

  std::unique_ptr<AmmoWindow> win;
};

// Neighbouring cases differ in one point. Cold statuses take 市场 but refuse 现场 and 展位, 合作客户 refuses
// 市场, and 意向 is bound by neither. Class 通用 asks for no product line. A sub word, when given,
// decides alone: 车床、 数控 is split at 、 and trimmed, so 数控 fits, while 数控机床 merely contains it and
// fails. Without a sub word the product line is split at ， or a comma but not at 、, so 刀具、机床 stays
// one entry and 机床 is not found.
TEST_F(ManualDistributionTest, TheRuleForOneCustomer) {
  const QString ex = QString::fromUtf8(SHOW);
  const QString ind = QStringLiteral("五金");
  struct Case {
    const char* name;
    QString status, pl, sub, pl_tag, sub_tag, dim;
    // an earlier push: intel id (1 is the item itself), date, industry
    std::optional<std::tuple<qint64, QString, QString>> earlier;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"cold, on-site", "待破冰", "", "", "通用", "", "现场", {}, false},
      {"cold, booth", "需激活", "", "", "通用", "", "展位", {}, false},
      {"cold, market", "静默中", "", "", "通用", "", "市场", {}, true},
      {"hot, market", "合作客户", "", "", "通用", "", "市场", {}, false},
      {"hot, on-site", "跟进中", "", "", "通用", "", "现场", {}, true},
      {"no group", "意向", "", "", "通用", "", "展位", {}, true},
      {"limit of the day", "意向", "", "", "通用", "", "买家", std::tuple{qint64(99), QString(DAY), ind}, false},
      {"another day", "意向", "", "", "通用", "", "买家", std::tuple{qint64(99), QString("2026-11-19"), ind}, true},
      {"sub word after 、", "意向", "", "车床、 数控", "机床", "数控", "买家", {}, true},
      {"sub word inside an entry", "意向", "", "数控机床", "机床", "数控", "买家", {}, false},
      {"sub word, no sub-lines", "意向", "机床", "", "机床", "数控", "买家", {}, false},
      {"class after ，", "意向", "刀具，机床", "", "机床", "", "买家", {}, true},
      {"class after ,", "意向", "刀具, 机床", "", "机床", "", "买家", {}, true},
      {"class after 、", "意向", "刀具、机床", "", "机床", "", "买家", {}, false},
      {"class, no lines", "意向", "", "", "机床", "", "买家", {}, false},
      {"same item, same industry", "意向", "", "", "通用", "", "买家", std::tuple{qint64(1), QString("2026-01-01"), ind}, false},
      {"same item, other industry", "意向", "", "", "通用", "", "买家", std::tuple{qint64(1), QString(DAY), QString("食品")}, true},
  };
  for (const Case& c : cases) {
    sql(QStringLiteral("DELETE FROM customer_intel"));
    const qint64 cid = customer(c.status, ex, ind, c.pl, c.sub);
    // An earlier push blocks in two ways, both bound to the industry. Item 99 on the same day uses
    // up the limit, on 2026-11-19 it does not. Item 1 itself blocks even with the date 2026-01-01,
    // yet under 食品 it blocks in neither way, though the day is the same.
    if (c.earlier) push(cid, std::get<0>(*c.earlier), std::get<1>(*c.earlier), ex, std::get<2>(*c.earlier));
    auto pc = conn();
    // The rule takes the item's data as arguments, so no item is inserted here; 1 is simply the id
    // that an earlier push is compared with.
    EXPECT_EQ(_match_manual_intel_to_customer(pc->raw(), cid, c.pl, c.sub, c.status, 1, QString::fromUtf8(DAY), ex,
                                              {ind}, c.pl_tag, c.sub_tag, c.dim),
              c.expected)
        << c.name;
  }
}

TEST_F(ManualDistributionTest, FittingCustomersOfTheShowAndIndustryGetThePush) {
  const qint64 iid = item(QStringLiteral("通用|买家"), QString::fromUtf8(SHOW), QStringLiteral("五金"), QStringLiteral("expo_ad"));
  // The customer's show name has to contain the item's, not the other way round: 2026测试机床展（春季）
  // contains 测试机床展, while 机床展 does not. The unfit customers that follow each miss on a single
  // point, so a filter that stops working shows up as an extra entry in the final list.
  const qint64 longer = customer("意向", QStringLiteral("2026测试机床展（春季）"));
  customer("意向", QStringLiteral("机床展"));  // only a shorter name
  customer("休眠");
  customer("已关闭");
  customer("意向", QString::fromUtf8(SHOW), QStringLiteral("食品"));
  customer("意向", QString());  // no show at all
  const qint64 waiting = customer("跟进中");
  // An unread push makes the new one wait as pending, even though it belongs to another show and
  // industry. The next customer's earlier push is read, so its new one starts as unread. Both
  // earlier pushes are dated 2026-11-01 and leave the limit of 2026-11-20 untouched.
  push(waiting, 500, "2026-11-01", QStringLiteral("别的展"), QStringLiteral("食品"), QStringLiteral("unread"));
  const qint64 read = customer("待破冰");
  push(read, 501, "2026-11-01", QString::fromUtf8(SHOW), QStringLiteral("五金"), QStringLiteral("read"));

  const ManualDistribution r = _do_manual_distribute(iid);
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.match_count, 3);
  EXPECT_EQ(pushes(iid), (QStringList{P(longer, "unread"), P(waiting, "pending"), P(read, "unread")}));
  // No score threshold: a score of 0 is pushed and stored, with the item's date, show and industry.
  EXPECT_EQ(column(QStringLiteral("SELECT DISTINCT fit_score || '|' || intel_date || '|' || target_exhibition || '|' || "
                                  "industry FROM customer_intel WHERE intel_id = ?"),
                   {iid}),
            QStringList{QStringLiteral("0|%1|%2|五金").arg(QLatin1String(DAY), QString::fromUtf8(SHOW))});
  EXPECT_EQ(text(QStringLiteral("SELECT stage_at_push FROM customer_intel WHERE customer_id = ? AND intel_id = ?"),
                 {waiting, iid}),
            "following");

  // A second run finds every customer served.
  EXPECT_EQ(_do_manual_distribute(iid).match_count, 0);
}

// One customer more than the cap fits, so a lost cap would give 31. The returned count and the
// stored rows are compared separately, because the count is what the window's box reports.
TEST_F(ManualDistributionTest, AtMostThirtyPushesOfOneRun) {
  const qint64 iid = item();
  for (int i = 0; i < 31; ++i) customer("意向");
  const ManualDistribution r = _do_manual_distribute(iid);
  EXPECT_EQ(r.match_count, 30);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ?", {iid}), 30);
}

TEST_F(ManualDistributionTest, ACustomerPushedMeanwhileIsTestedAgainAndTheNextOneServed) {
  const qint64 iid = item();
  QList<qint64> ids;
  for (int i = 0; i < 31; ++i) ids << customer("意向");
  auto pc = conn();
  // The plan picks 30 of 31 fitting customers. One of them then gets item 77 on the same day,
  // which uses up its limit. The write step tests it again, skips it and moves on to the
  // thirty-first candidate, so 30 rows are stored all the same.
  std::optional<ManualPlan> plan = _plan_manual_distribute(pc->raw(), iid);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->chosen.size(), 30u);
  // The first part of a chosen pair is an index into candidates, not a customer id.
  const qint64 first = plan->candidates[plan->chosen.front().first].id;
  push(first, 77, DAY, QString::fromUtf8(SHOW), QStringLiteral("五金"));  // the radar was quicker
  {
    // The write step runs under the caller's guard, and the caller commits. Holding the guard over
    // both keeps other users of the lock from writing between the repeated test and the commit.
    WriteGuard guard;
    EXPECT_EQ(_write_manual_distribute(pc->raw(), *plan), 30);
    pc->commit();
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ? AND customer_id = ?", {iid, first}), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ?", {iid}), 30);
}

TEST_F(ManualDistributionTest, ACustomerDeletedSinceThePlanGetsNoPush) {
  const qint64 iid = item();
  const qint64 gone = customer("意向");
  const qint64 kept = customer("意向");
  auto pc = conn();
  std::optional<ManualPlan> plan = _plan_manual_distribute(pc->raw(), iid);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->chosen.size(), 2u);
  {
    WriteGuard guard;
    // The plan still lists both customers when this row goes. The write step has to leave out the
    // one that no longer exists and still serve the other, so the count falls from 2 to 1 and the
    // run does not fail.
    pc->execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {gone});
    pc->commit();
    EXPECT_EQ(_write_manual_distribute(pc->raw(), *plan), 1);
    pc->commit();
  }
  EXPECT_EQ(pushes(iid), QStringList{P(kept, "unread")});
}

TEST_F(ManualDistributionTest, EmptyShowAndIndustryTakeTheSettingsOrTheirDefault) {
  const QString fallback = QStringLiteral("工业/机床展");
  // With NULL in both fields and no setting made here, show and industry both resolve to the same
  // default text. The stored push carries these resolved values, not the item's NULL.
  const qint64 iid = item(QStringLiteral("通用|买家"), QString(), QVariant());
  const qint64 cid = customer("意向", fallback, fallback);
  EXPECT_EQ(_do_manual_distribute(iid).match_count, 1);
  EXPECT_EQ(text(QStringLiteral("SELECT target_exhibition || '|' || industry FROM customer_intel WHERE customer_id = ?"), {cid}),
            fallback + "|" + fallback);

  // An empty working show matches every show name.
  CONFIG.set("current_exhibition", "");
  // The customer made above has the default text as its industry, so 五金 keeps it out of the second
  // run, although the show no longer filters.
  CONFIG.set("current_industry", "五金");
  const qint64 any = item(QStringLiteral("通用|买家"), QString(), QString());
  const qint64 a = customer("意向", QStringLiteral("随便什么展"));
  const qint64 b = customer("意向", QStringLiteral("另一个展"));
  EXPECT_EQ(_do_manual_distribute(any).match_count, 2);
  EXPECT_EQ(pushes(any), (QStringList{P(a, "unread"), P(b, "unread")}));
}

// In a LIKE pattern % stands for a run of characters and _ for one. Unescaped, 100%_展 would match
// 100X展; with just the % escaped, it would still match 100%X展. The two decoys catch these cases,
// and the name with the literal text is the one served.
TEST_F(ManualDistributionTest, WildcardsOfTheShowNameAreMatchedAsText) {
  const qint64 iid = item(QStringLiteral("通用|买家"), QStringLiteral("100%_展"));
  customer("意向", QStringLiteral("100X展"));
  customer("意向", QStringLiteral("100%X展"));
  const qint64 real = customer("意向", QStringLiteral("2026 100%_展（春）"));
  EXPECT_EQ(_do_manual_distribute(iid).match_count, 1);
  EXPECT_EQ(pushes(iid), QStringList{P(real, "unread")});
}

TEST_F(ManualDistributionTest, AFailureAtTheFifthInsertLeavesNothing) {
  const qint64 iid = item();
  for (int i = 0; i < 8; ++i) customer("意向");
  // The trigger lets four inserts pass and aborts the fifth, with 8 customers waiting. The four
  // rows already written must be rolled back, the count must be 0 rather than 4, and the write
  // lock must be free again after the error.
  sql(QStringLiteral("CREATE TRIGGER fifth BEFORE INSERT ON customer_intel WHEN (SELECT COUNT(*) FROM customer_intel) >= 4 "
                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  test::LogCapture log;
  const ManualDistribution r = _do_manual_distribute(iid);
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.match_count, 0);
  EXPECT_EQ(rows("customer_intel"), 0);
  EXPECT_TRUE(log.contains("[手动分发雷达写库失败] "));
  EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());
}

TEST_F(ManualDistributionTest, AnItemThatIsGoneEndsSilently) {
  const qint64 iid = item();
  customer("意向");
  sql(QStringLiteral("DELETE FROM daily_intel"));
  const ManualDistribution r = _do_manual_distribute(iid);
  // A missing item is told apart from a write error: found is false and failed stays false, which
  // lets the window show no box at all.
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(rows("customer_intel"), 0);
}

// ---------------------------------------------------------------- the window

class DistributeButtonTest : public ManualDistributionTest {
 protected:
  AmmoWindow& open() {
    parent = std::make_unique<QWidget>();
    AmmoWindowOps ops;
    // Records the customer id that a refresh is asked for. -100 marks a call without an id, so it
    // can't be mistaken for the 7 that current_customer_id gives.
    ops._refresh_all_ui = [this](std::optional<qint64> cid) { refreshed << cid.value_or(-100); };
    ops.current_customer_id = [] { return std::optional<qint64>(7); };
    win = std::make_unique<AmmoWindow>(parent.get(), std::move(ops));
    return *win;
  }
  // Clicks the button with `id` on view and returns the box's "title|text" (empty: none).
  QString click(std::optional<qint64> id) {
    win->_current_viewing_intel_id = id;
    QString seen;
    test::ModalScript script;
    script.then([&](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      seen = box->windowTitle() + "|" + box->text_lbl->text();
      box->accept();
      return true;
    });
    win->_on_distribute_btn_clicked();
    // The slot returns while the job is still running, so the button must be disabled and
    // relabelled at this moment. With no id or id 0 no job starts and the button stays as it was.
    if (id.value_or(0) != 0) {
      EXPECT_FALSE(win->btn_distribute->isEnabled());
      EXPECT_EQ(win->btn_distribute->text(), "分发中...");
    }
    EXPECT_TRUE(test::wait_until([&] { return win->btn_distribute->isEnabled(); }));
    // The result is posted before the restore.
    QCoreApplication::processEvents();
    EXPECT_EQ(win->btn_distribute->text(), "📡 分发雷达");
    return seen;
  }
  std::unique_ptr<QWidget> parent;
  QList<qint64> refreshed;
};

TEST_F(DistributeButtonTest, TheBoxTellsWhatWasCommitted) {
  AmmoWindow& w = open();
  for (std::optional<qint64> none : {std::optional<qint64>(), std::optional<qint64>(0)}) EXPECT_EQ(click(none), "");
  EXPECT_TRUE(w.btn_distribute->isEnabled());

  const qint64 iid = item();
  customer("意向");
  customer("意向");
  EXPECT_EQ(click(iid), "分发成功|✅ 已手动分发给 2 位对口客户！\n\n主界面的左侧雷达已点亮。");
  EXPECT_EQ(refreshed, QList<qint64>{7});

  EXPECT_EQ(click(iid), "分发完成|⚠️ 未匹配到符合条件的客户（额度已满或产品线不符）。");
  EXPECT_EQ(refreshed.size(), 1);

  // The table already holds two pushes of the first item, so this trigger counts the rows of the
  // new item alone. Six new customers guarantee a fifth insert. After the failure the refresh
  // count is still 1, from the first success.
  const qint64 other = item(QStringLiteral("通用|市场"));
  for (int i = 0; i < 6; ++i) customer("意向");
  sql(QStringLiteral("CREATE TRIGGER fifth BEFORE INSERT ON customer_intel WHEN (SELECT COUNT(*) FROM customer_intel "
                     "WHERE intel_id = NEW.intel_id) >= 4 BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  EXPECT_EQ(click(other), "分发失败|数据库写入失败，未分发给任何客户。");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ?", {other}), 0);
  EXPECT_EQ(refreshed.size(), 1);

  sql(QStringLiteral("DELETE FROM daily_intel WHERE id = %1").arg(other));
  EXPECT_EQ(click(other), "");
}

TEST_F(DistributeButtonTest, WithoutAMainWindowTheSuccessRefreshesNothing) {
  AmmoWindowOps ops;
  ops._refresh_all_ui = [this](std::optional<qint64> cid) { refreshed << cid.value_or(-100); };
  // Without a parent the refresh hook must stay uncalled even though it is set; the success box
  // still appears.
  win = std::make_unique<AmmoWindow>(nullptr, std::move(ops));
  const qint64 iid = item();
  customer("意向");
  EXPECT_TRUE(click(iid).startsWith("分发成功|"));
  EXPECT_TRUE(refreshed.isEmpty());
}

TEST_F(DistributeButtonTest, AWindowThatIsGoneDropsTheResult) {
  open();
  const qint64 iid = item();
  customer("意向");
  std::atomic_bool holding{false};
  // The writer holds the lock until the job is waiting for it, so the job can't commit before the
  // click has returned. If no job ever asked for the lock, this thread would spin for good.
  std::thread writer([&] {
    WriteGuard guard;
    holding = true;
    while (!DB_WRITE_LOCK.has_waiters()) std::this_thread::yield();
  });
  while (!holding) std::this_thread::yield();
  win->_current_viewing_intel_id = iid;
  win->_on_distribute_btn_clicked();
  // No events are processed between the click and this reset, so the result can't have reached the
  // window yet. The event rounds that follow would deliver a leftover one and open a box. The push
  // itself is still committed, hence the count of 1.
  win.reset();  // waits for the job, which ends once the writer lets go
  writer.join();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE intel_id = ?", {iid}), 1);
}

}  // namespace
}  // namespace vm
