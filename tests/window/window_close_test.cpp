// Closing the window while its workers hang in a network call: every worker is asked to
// stop, the close waits once against its one bound, and what did not end is named. Once
// the close has begun, a result that comes after it shows no box and asks nothing.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <QThread>
#include <atomic>
#include <functional>

#include "ai/ai_worker.h"
#include "ammo/ammo_startup_load.h"
#include "core/config_store.h"
#include "core/timings.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "customers/customer_tree_controller.h"
#include "deletion/customer_deleter.h"
#include "reclass/mode_reclass_runner.h"
#include "window/answer_wiring.h"
#include "window/attachment_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

// A fetch that does not look at any stop: it ends when the server answers.
class DeafFetch : public QThread {
 public:
  DeafFetch(int port, QString name) : port_(port) { setObjectName(std::move(name)); }
  void run() override {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(120, 0);
    c.Get("/slow");
  }

 private:
  int port_;
};

class WindowClose : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    vendor.start();
    CONFIG.set("deepseek_api_key", "sk-window-close-00001111");
    CONFIG.set("deepseek_api_base", vendor.base_url().toStdString());
    test::ScriptedReply hang = test::chat_reply("不会到达");
    hang.hang = true;
    vendor.set_default_for("", "", hang);
    vendor.set_default("/slow", hang);
    Timings t = timings();
    t.window_close_wait = std::chrono::milliseconds(300);
    set_timings(t);
  }
  void TearDown() override {
    set_timings(Timings{});
    RecordsDbTest::TearDown();
    vendor.stop();
  }
  test::FakeVendor vendor;
};

TEST_F(WindowClose, HungNetworkCallsEndTheCloseAtItsOneBoundAndAreNamed) {
  auto w = std::make_unique<MainWindow>();
  // The window's own start-up jobs end first (the set-up, the library's load, the first
  // read of the tree): only the hung calls below may outlast the close.
  bool library_loaded = false;
  QObject::connect(w->findChild<AmmoStartupLoad*>(), &AmmoStartupLoad::loaded, [&] { library_loaded = true; });
  const auto started = [&] {
    return !w->db_setup_running() && library_loaded && w->tree_controller().wait_for_jobs(std::chrono::milliseconds(0));
  };
  ASSERT_TRUE(test::wait_until(started, 120000));
  const ojson msgs = ojson::array({{{"role", "user"}, {"content", "你好"}}});
  QList<AIWorker*> writers;
  for (int i = 0; i < 2; ++i) {
    auto* a = new AIWorker(11 + i, msgs, false);
    w->window_state().hold_thread(&w->window_state().ai_workers, WorkerRef::of(a));
    writers << a;
    a->start();
  }
  // Two that ignore the stop, each of which alone would use up a whole bound.
  DeafFetch deaf_a(vendor.port(), QStringLiteral("DeafFetchA"));
  DeafFetch deaf_b(vendor.port(), QStringLiteral("DeafFetchB"));
  w->window_state().hold_thread(nullptr, WorkerRef::interruptible(&deaf_a));
  w->window_state().hold_thread(nullptr, WorkerRef::interruptible(&deaf_b));
  deaf_a.start();
  deaf_b.start();
  ASSERT_TRUE(test::wait_until([&] { return vendor.count() >= 4; }, 20000));

  test::LogCapture log;
  w->show();
  EXPECT_TRUE(w->close());
  // The close has returned while the server still holds every call.
  EXPECT_TRUE(deaf_a.isRunning() && deaf_b.isRunning());
  for (AIWorker* a : writers) EXPECT_TRUE(a->isFinished());  // asked to stop, they dropped the call
  QStringList left = w->left_running_threads();
  left.sort();
  EXPECT_EQ(left, (QStringList{"DeafFetchA", "DeafFetchB"}));
  EXPECT_EQ(log.lines().filter(QStringLiteral("[退出] 线程未在时限内结束，保持数据库打开：DeafFetchA")).size(), 1);
  EXPECT_EQ(log.lines().filter(QStringLiteral("[退出] 线程未在时限内结束，保持数据库打开：DeafFetchB")).size(), 1);
  EXPECT_EQ(log.lines().filter(QStringLiteral("[退出] 线程未在时限内结束")).size(), 2);

  // A second close (the window going) does not wait for what was given up on again.
  w.reset();
  EXPECT_TRUE(deaf_a.isRunning() && deaf_b.isRunning());
  vendor.release();
  deaf_a.wait();
  deaf_b.wait();
  qDeleteAll(writers);
}

// What it would have told goes to the log; a question is answered no, a name asked for
// is not given, and nothing is applied or shown after it.
TEST_F(WindowClose, AResultAfterTheCloseShowsNoBoxAndAsksNothing) {
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 120000));
  w.stop_and_wait_for_threads();
  test::LogCapture log;
  QStringList shown;
  test::ModalScript boxes;  // a box that comes up anyway is named and closed
  for (int i = 0; i < 16; ++i)
    boxes.then([&shown](QWidget* d) {
      shown << d->windowTitle();
      QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
      return true;
    });
  ReclassApplyOutcome failed;
  failed.stage = ReclassApplyOutcome::Stage::Failed;
  failed.written = 2;
  failed.error = QStringLiteral("已取消");
  struct Case {
    const char* logged;  // the box's title in the log; null: the result logs by itself
    std::function<void()> result;
  };
  const Case cases[] = {
      {"删除失败", [&] { Q_EMIT w.customer_deleter().deletion_done({7}, 0, false, QStringLiteral("客户「甲」没有删除")); }},
      {"网络或接口异常", [&] { w.window_answers().ops.warning(QStringLiteral("网络或接口异常"), QStringLiteral("超时")); }},
      {"重新搜索", [&] { EXPECT_FALSE(w.window_answers().ops.question(QStringLiteral("重新搜索"), QStringLiteral("再搜一次吗？"))); }},
      {nullptr, [&] { EXPECT_FALSE(w.window_answers().ops.ask_full_name(QStringLiteral("宁波")).has_value()); }},
      {"解析失败", [&] { w.window_attachments().ops.warning(QStringLiteral("解析失败"), QStringLiteral("文件读取失败")); }},
      {"提示", [&] { w.window_attachments().ops.info(QStringLiteral("提示"), QStringLiteral("请先选中一个客户")); }},
      {"🌐 母语级翻译 - 英语", [&] { w._show_translation_failed(QStringLiteral("英语"), QStringLiteral("翻译失败")); }},
      {nullptr, [&] { w._show_translation_result(QStringLiteral("英语"), QStringLiteral("Hello")); }},
      {"分析失败", [&] { Q_EMIT w.reclass_runner().analysis_done(ReclassAnalysis{}, QStringLiteral("读取失败")); }},
      {nullptr, [&] { Q_EMIT w.reclass_runner().apply_done({}, failed); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged ? c.logged : "");
    c.result();
    if (c.logged) {
      EXPECT_TRUE(log.contains(QStringLiteral("未显示提示「") + QString::fromUtf8(c.logged) + QStringLiteral("」：")))
          << log.lines().join(QLatin1Char('\n')).toStdString();
    }
  }
  EXPECT_TRUE(shown.isEmpty()) << shown.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
}  // namespace vm
