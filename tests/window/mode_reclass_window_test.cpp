// The window's re-filing: the automatic run happens once per mode and saves its mark
// whatever the outcome; its summary's "去未分类看看" shows the whole tree; the tree row's
// preview lists both kinds of customer and applies only the classifiable ones, asking
// when the copy fails.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/timings.h"
#include "db/backup.h"
#include "exhibitions/dictionaries.h"
#include "reclass/mode_reclass_dialogs.h"
#include "reclass/mode_reclass_runner.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "widgets/toast_widget.h"
#include "window/main_window.h"

namespace vm {
namespace {

// Runs a real MainWindow over a test records database and follows a re-filing from start to
// result. Each test waits for the window's database setup to end before it asks for a run, and
// stops the window's threads before the window is destroyed. Answers to dialogs are scripted
// before the call that leads to them, because the run goes on in the background and its box
// appears while the test is waiting. Results are read back from the customer rows, CONFIG, the
// log, the toast and the backup folder.
class ReclassWindowTest : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium refuses to start as root with its sandbox on, so the variable has to be set before
    // any window brings up the web engine.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    QDir().mkpath(QStringLiteral("config"));
    // 照明 has one category, 户外照明, with the single word 路灯. A customer whose note holds 路灯 can
    // therefore be filed under 户外照明, and one without it matches nothing.
    set_MATRIX_DICT(ojson::parse(R"({"industries": {"照明": {"categories": {"户外照明": ["路灯"]}}, "家电": {}}})"));
    CONFIG.set("view_mode", "industry");
    CONFIG.set("current_industry", "照明");
  }
  void TearDown() override {
    // The dictionaries outlive the fixture, so the small one set above would otherwise still be in
    // force for the next test.
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  // Adds with_word customers that can be classified, then without that cannot. customers(7, 3)
  // makes 客户0 to 客户9, with 路灯 in the notes of 客户0 to 客户6. They all start under 灯饰, which is no
  // category of the dictionary, so the whole set needs re-filing.
  void customers(int with_word, int without) {
    for (int i = 0; i < with_word + without; ++i)
      add_customer({{"name", QStringLiteral("客户%1").arg(i)}, {"product_line", "灯饰"}, {"note", i < with_word ? "路灯" : ""}});
  }
  // Seeded customers never start under 户外照明, so this counts exactly the rows a run has written.
  qint64 refiled() { return scalar(QStringLiteral("SELECT count(*) FROM customers WHERE product_line = '户外照明'")); }
  static QString toast(MainWindow& w) { return w.current_toast() ? w.current_toast()->label->text() : QString(); }
};

TEST_F(ReclassWindowTest, TheAutomaticRunHappensOncePerModeAndItsBoxShowsTheWholeTree) {
  customers(7, 3);
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  // A search text and a filter tab that would hide part of the tree are set first; without them
  // the checks that the button clears both would pass on an untouched window.
  w.left_column().search_box->setText(QStringLiteral("某个搜索"));
  w.window_state().current_filter_tab = QStringLiteral("other");

  QString text, info;
  test::ModalScript script;
  script.then([&](QWidget* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    if (!box) return false;
    text = box->windowTitle() + QLatin1Char('|') + box->text();
    info = box->informativeText();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QStringLiteral("去未分类看看")) b->click();
    return true;
  });
  test::LogCapture log;
  w._auto_migrate_on_mode_change();
  // The flag is already up when the call returns, so the wait below cannot succeed before the run
  // has begun.
  ASSERT_TRUE(w.auto_migrating());
  ASSERT_TRUE(test::wait_until([&] { return script.done() && !w.auto_migrating(); }, 20000));
  // The first figure counts customers that need a new place, matched or not: 7 + 3 = 10.
  EXPECT_EQ(text, QStringLiteral("已按当前模式重新分配产品线|检测到切换到【岚途】模式：10 家客户需要归位，已自动匹配 7 条。"));
  EXPECT_TRUE(info.startsWith(QStringLiteral("成功匹配：7 条\n未分配：3 条\n\n未分配原因：两家产品线粒度不同")));
  EXPECT_TRUE(info.endsWith(QStringLiteral("\n迁移前的数据库已自动备份在 data/backup，可回滚。")));
  EXPECT_EQ(refiled(), 7);
  EXPECT_EQ(CONFIG.get_string("last_mode_migrated"), QStringLiteral("industry"));
  // The mark is looked for in the file as well as in CONFIG, since only a saved mark still holds
  // after a restart.
  EXPECT_TRUE(wf.read(QStringLiteral("config/config.json")).contains("\"last_mode_migrated\""));
  EXPECT_TRUE(w.left_column().search_box->text().isEmpty());
  EXPECT_EQ(w.window_state().current_filter_tab, QStringLiteral("all"));

  // The mode is done: one comparison, no run, no line.
  log.clear();
  // view_mode and the saved mark are now both "industry", so the call returns without raising the
  // flag.
  w._auto_migrate_on_mode_change();
  EXPECT_FALSE(w.auto_migrating());
  EXPECT_FALSE(log.contains(QStringLiteral("[模式迁移]")));
  w.stop_and_wait_for_threads();
}

// The run dates its events by today: one asked for before the start-up clock check has
// ended starts when it has, and its events carry the corrected date.
TEST_F(ReclassWindowTest, ARunAskedForBeforeTheClockCheckWaitsForIt) {
  customers(1, 0);
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  _reset_time_offset();
  Timings t = timings();
  // Two minutes is far longer than the test holds the reply back, so the clock check cannot time
  // out and end before release().
  t.clock_connect_timeout = t.clock_read_timeout = std::chrono::milliseconds(120000);
  set_timings(t);
  const QDateTime beijing = local_wall_naive().addDays(3);  // the machine is three days behind
  test::FakeVendor clock_site;
  test::ScriptedReply stamp;
  stamp.hang = true;
  stamp.content_type = "text/plain";
  // The header carries GMT and Beijing is eight hours ahead, so 8 * 3600 seconds come off: 02:00
  // on the 5th is sent as 18:00 on the 4th. The C locale keeps the day and month names in English,
  // as an HTTP date needs.
  stamp.headers = {{"Date", QLocale::c()
                                .toString(beijing.addSecs(-8 * 3600), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                .toStdString()}};
  clock_site.set_default("/", stamp);
  clock_site.start();
  CONFIG.set("network_probe_url", (clock_site.base_url() + "/").toStdString());
  test::ModalScript script;
  script.then([](QWidget* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    if (!box) return false;
    box->reject();
    return true;
  });

  schedule_clock_check(&w, std::chrono::milliseconds(0));
  // Once the request has reached the site, the check is certainly under way and held there when
  // the run is asked for.
  ASSERT_TRUE(test::wait_until([&] { return clock_site.count("/") == 1; }));
  w._auto_migrate_on_mode_change();
  // The request is put off, not dropped: the test never calls again, yet the flag rises after
  // release().
  EXPECT_FALSE(w.auto_migrating());
  clock_site.release();
  ASSERT_TRUE(test::wait_until([&] { return w.auto_migrating(); }));
  ASSERT_TRUE(test::wait_until([&] { return script.done() && !w.auto_migrating(); }, 20000));
  EXPECT_EQ(refiled(), 1);
  // The first ten characters of created_at are its date. An event dated by the uncorrected clock
  // would be three days early and fail here.
  EXPECT_EQ(text(QStringLiteral("SELECT substr(created_at, 1, 10) FROM customer_events WHERE event_type = '模式迁移'")),
            beijing.date().toString(QStringLiteral("yyyy-MM-dd")));
  // The offset is shared by the whole process; left at three days it would shift the dates of
  // later tests.
  _reset_time_offset();
  w.stop_and_wait_for_threads();
}

// Nothing matched: no customer changed, no copy made, and the box says neither.
TEST_F(ReclassWindowTest, NothingMatchedTellsOfNoCopyAndNoRollback) {
  customers(0, 3);
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  QString info;
  test::ModalScript script;
  script.then([&](QWidget* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    if (!box) return false;
    info = box->informativeText();
    box->reject();
    return true;
  });
  w._auto_migrate_on_mode_change();
  ASSERT_TRUE(test::wait_until([&] { return script.done() && !w.auto_migrating(); }, 20000));
  EXPECT_TRUE(info.startsWith(QStringLiteral("成功匹配：0 条\n未分配：3 条\n\n"))) << info.toStdString();
  EXPECT_FALSE(info.contains(QStringLiteral("可回滚"))) << info.toStdString();
  EXPECT_FALSE(info.contains(QStringLiteral("已自动备份"))) << info.toStdString();
  EXPECT_FALSE(info.contains(QStringLiteral("归属展会"))) << info.toStdString();
  EXPECT_TRUE(info.endsWith(QStringLiteral("\n本次没有改动任何客户，也没有做备份。"))) << info.toStdString();
  // A missing folder also gives an empty list, so this holds whether or not the backup folder was
  // created.
  EXPECT_TRUE(QDir(BACKUP_DIR).entryList({QStringLiteral("velmoran_before_reclass_*")}).isEmpty());
  EXPECT_EQ(refiled(), 0);
  w.stop_and_wait_for_threads();
}

TEST_F(ReclassWindowTest, AFailedRunStillSavesTheMarkAndNothingToDoShowsNothing) {
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  {
    // No customers: the line, the mark, no box and no copy.
    test::LogCapture log;
    w._auto_migrate_on_mode_change();
    ASSERT_TRUE(test::wait_until([&] { return !w.auto_migrating(); }, 20000));
    EXPECT_TRUE(log.contains(QStringLiteral("[模式迁移] 检测到模式=industry（本模式尚未迁移过），开始后台自动重分类…")));
    EXPECT_TRUE(log.contains(QStringLiteral("[模式迁移] 本模式没有需要迁移的客户")));
    EXPECT_EQ(CONFIG.get_string("last_mode_migrated"), QStringLiteral("industry"));
    EXPECT_FALSE(QDir(BACKUP_DIR).exists());
  }
  // Another mode, and a job that fails (a dictionary of the wrong shape): the mark all the same.
  CONFIG.set("view_mode", "project");
  CONFIG.set("current_industry", "照明");
  // categories is a list here where the job expects a map from category to words, which makes the
  // job fail.
  set_INDUSTRY_DICT(ojson::parse(R"({"categories": ["not a map"]})"));
  customers(1, 0);
  test::LogCapture log;
  w._auto_migrate_on_mode_change();
  ASSERT_TRUE(test::wait_until([&] { return !w.auto_migrating(); }, 20000));
  EXPECT_TRUE(log.contains(QStringLiteral("[模式迁移] 自动迁移失败：")));
  EXPECT_EQ(CONFIG.get_string("last_mode_migrated"), QStringLiteral("project"));
  w.stop_and_wait_for_threads();
}

TEST_F(ReclassWindowTest, ThePreviewListsBothKindsAndAppliesOnlyTheClassifiable) {
  // 甲 can be filed through the word 路灯 in the note; 乙公司 has neither note nor product line and so
  // belongs to the second list.
  add_customer({{"name", "甲"}, {"industry", "旧行业"}, {"product_line", "旧线"}, {"note", "做路灯"}});
  add_customer({{"company", "乙公司"}});
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));

  CONFIG.set("view_mode", "project");
  w._open_mode_reclass();
  EXPECT_EQ(toast(w), QStringLiteral("当前模式无需重分类"));
  CONFIG.set("view_mode", "industry");

  // Cancel: nothing written, no copy.
  QString shown;
  bool apply_enabled = false;
  test::ModalScript cancel;
  cancel.then([&](QWidget* d) {
    auto* dlg = qobject_cast<ReclassPreviewDialog*>(d);
    if (!dlg) return false;
    shown = dlg->text_box->toPlainText();
    // The button counts only what would be written: 1, although the preview lists 2.
    apply_enabled = dlg->btn_apply->isEnabled() && dlg->btn_apply->text() == QStringLiteral("应用（1 家）");
    dlg->btn_cancel->click();
    return true;
  });
  w._open_mode_reclass();
  // The call returns with this toast while the analysis is still running; the preview opens later,
  // during the wait.
  EXPECT_EQ(toast(w), QStringLiteral("🔎 正在分析客户主营，请稍候…"));
  ASSERT_TRUE(test::wait_until([&] { return cancel.done() && !w.reclass_runner().busy(); }, 20000));
  EXPECT_EQ(shown, QStringLiteral("需要迁移 2 家；能自动归类 1 家；本行业无对应粒度 1 家（保留未分类，不补数据）。\n\n"
                                  "【可自动归类】\n1. 甲\n   旧行业 / 旧线\n   → 照明 / 户外照明    依据词：路灯\n\n"
                                  "【本行业无对应粒度，保留未分类】\n（细分口径与大类口径不同，对不上是正常的，不需要补数据）\n"
                                  "1. 乙公司（原产品线：空）"));
  EXPECT_TRUE(apply_enabled);
  EXPECT_EQ(refiled(), 0);
  EXPECT_FALSE(QDir(BACKUP_DIR).exists());

  // Apply while the copy cannot be made: the question, and Yes writes without a copy.
  QFile blocker(BACKUP_DIR);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QString asked;
  test::ModalScript apply;
  // The steps follow the order of the dialogs: the preview's apply button first, then the question
  // raised by the failed copy.
  apply.then([](QWidget* d) {
         auto* dlg = qobject_cast<ReclassPreviewDialog*>(d);
         if (!dlg) return false;
         dlg->btn_apply->click();
         return true;
       })
      .then([&](QWidget* d) {
        auto* box = qobject_cast<MsgBox*>(d);
        if (!box) return false;
        asked = box->windowTitle() + QLatin1Char('|') + box->text_lbl->text();
        box->btn_ok->click();
        return true;
      });
  w._open_mode_reclass();
  // The write happens after the question is answered, so the wait also covers the changed row and
  // the runner falling idle.
  ASSERT_TRUE(test::wait_until([&] { return apply.done() && refiled() == 1 && !w.reclass_runner().busy(); }, 20000));
  EXPECT_TRUE(asked.startsWith(QStringLiteral("备份失败|数据库备份失败：")));
  EXPECT_TRUE(asked.endsWith(QStringLiteral("\n\n仍要继续写入吗？")));
  // COALESCE lets a NULL and an empty product line both count as untouched.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM customers WHERE company = '乙公司' AND COALESCE(product_line, '') = ''")), 1);
  ASSERT_TRUE(test::wait_until([&] { return toast(w) == QStringLiteral("✅ 已迁移 1 家到当前模式产品线"); }, 20000));
  w.stop_and_wait_for_threads();
}

}  // namespace
}  // namespace vm
