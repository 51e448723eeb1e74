// The window's part of the AI replies and the prompt lists: its forwards reach the reply
// controller and the chat page, the live pieces share the window's one state, and the
// close waits for the event writer and the prompt jobs before the database may close.
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "ammo/ammo_startup_load.h"
#include "cards/prompt_context.h"
#include "cards/prompt_jobs.h"
#include "chat/chat_view.h"
#include "chat/reply_controller.h"
#include "core/timings.h"
#include "db/write_lock.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "window/main_window.h"

namespace vm {
namespace {

// A thread that holds the write lock from its start until it is asked to stop (or, when it
// does not obey, until released).
class LockHolder : public QThread {
 public:
  explicit LockHolder(bool obeys) : obeys_(obeys) {}
  std::atomic<bool> holding{false}, release{false};

 protected:
  void run() override {
    DB_WRITE_LOCK.lock();
    holding = true;
    while (!(obeys_ && isInterruptionRequested()) && !release.load()) QThread::msleep(1);
    DB_WRITE_LOCK.unlock();
  }

 private:
  bool obeys_;
};

// A worker that runs until the window asks it to stop.
class Running : public QThread {
 public:
  explicit Running(QVariant tmp_key = {}) {
    if (tmp_key.isValid()) setProperty("tmp_key", tmp_key);
  }

 protected:
  void run() override {
    while (!isInterruptionRequested()) QThread::msleep(1);
  }
};

class WindowWiring : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();  // an earlier window's close stopped them for the process
  }
  void TearDown() override {
    w.reset();
    set_timings(Timings{});
    RecordsDbTest::TearDown();
  }
  MainWindow& make() {
    WindowHooks h;
    h._show_welcome = [] {};  // only the pages a test shows load
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    return *w;
  }
  // Shows `body` as the chat page and waits until it has loaded.
  void show_body(const QString& body) {
    bool loaded = false;
    const auto c = QObject::connect(w->centre_column().chat_area, &ChatView::page_loaded, [&](bool ok) { loaded = ok; });
    w->_show_chat_body(body);
    ASSERT_TRUE(test::wait_until([&] { return loaded; }, 20000));
    QObject::disconnect(c);
  }
  QVariant eval(const QString& js) {
    QVariant out;
    bool done = false;
    w->centre_column().chat_area->page()->runJavaScript(js, [&](const QVariant& v) {
      out = v;
      done = true;
    });
    EXPECT_TRUE(test::wait_until([&] { return done; }, 10000));
    return out;
  }
  qint64 events_of(qint64 cid) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM message_events WHERE customer_id = ?"), {cid});
  }
  std::unique_ptr<MainWindow> w;
};

const QString kHasSkeleton = QStringLiteral("!!document.getElementById('vm-live-msg')");
const QString kLastLine =
    QStringLiteral("(function(){var b=document.getElementById('vm-live-search-body');"
                   "return b&&b.lastElementChild?b.lastElementChild.textContent:'';})()");

TEST_F(WindowWiring, LiveProgressForwardsWriteTheChatPage) {
  MainWindow& win = make();
  set_customer(win.window_state(), QVariant(7));
  const QString empty = QStringLiteral("<div class='placeholder'><p>暂无聊天记录</p></div>");
  show_body(empty);
  EXPECT_EQ(win.window_state()._last_body_html, empty);
  EXPECT_FALSE(win.reply_controller()->live_skeleton_ready());

  win.reply_controller()->_show_live_skeleton(9);  // another customer's task draws nothing here
  EXPECT_FALSE(eval(kHasSkeleton).toBool());
  win.reply_controller()->_show_live_skeleton(7);
  EXPECT_TRUE(eval(kHasSkeleton).toBool());
  EXPECT_FALSE(eval(QStringLiteral("!!document.querySelector('.placeholder')")).toBool());
  win.reply_controller()->_fill_live_progress(QStringLiteral("正在抓取官网<首页>"));
  EXPECT_EQ(eval(kLastLine).toString(), QStringLiteral("正在抓取官网<首页>"));

  // A worker's progress reaches the page through the queued slot.
  std::unique_ptr<QThread> worker(QThread::create([&win] {
    QMetaObject::invokeMethod(&win, "_on_worker_progress", Qt::QueuedConnection, Q_ARG(qint64, 7),
                              Q_ARG(QString, QStringLiteral("核验全称")));
  }));
  worker->start();
  worker->wait();
  EXPECT_TRUE(test::wait_until([&] { return eval(kLastLine).toString() == QStringLiteral("核验全称"); }));
  EXPECT_EQ(win.window_state()._progress_map[7], QStringLiteral("核验全称"));

  win.reply_controller()->_clear_live_skeleton();
  EXPECT_FALSE(eval(kHasSkeleton).toBool());

  // A full redraw that holds the skeleton tells the live pieces it is there.
  show_body(win.reply_controller()->_live_skeleton_html(7));
  EXPECT_TRUE(win.reply_controller()->live_skeleton_ready());
  EXPECT_TRUE(eval(kHasSkeleton).toBool());
  win.reply_controller()->_set_live_status(QStringLiteral("🔎 已识别主体"));
  EXPECT_TRUE(test::wait_until([&] { return eval(kLastLine).toString() == QStringLiteral("🔎 已识别主体"); }));
}

TEST_F(WindowWiring, TheLivePiecesReadTheWindowsOneState) {
  MainWindow& win = make();
  set_customer(win.window_state(), QVariant(7));
  win.window_state()._progress_map[7] = QStringLiteral("正在识别截图...");
  EXPECT_FALSE(win.reply_controller()->_live_running(7));  // no worker running yet
  auto* ai = new Running();
  ai->start();
  win.window_state().hold_thread(&win.window_state().ai_workers, WorkerRef::interruptible(ai));
  EXPECT_TRUE(win.reply_controller()->_live_running(7));
  EXPECT_TRUE(win.reply_controller()->_progress_belongs_to_view(7));
  set_customer(win.window_state(), QVariant(9));
  EXPECT_FALSE(win.reply_controller()->_progress_belongs_to_view(7));

  // A card without a row: its texts go under the owner key of the window's first running
  // pipeline worker.
  auto* card = new Running(QVariant::fromValue<qint64>(-5));
  card->start();
  win.window_state().hold_thread(&win.window_state().pipeline_workers, WorkerRef::interruptible(card));
  win._on_worker_progress(0, QStringLiteral("正在处理..."));
  EXPECT_EQ(win.window_state()._progress_map[-5], QStringLiteral("正在处理..."));

  EXPECT_TRUE(win.reply_controller()->_streaming_html(9).isEmpty());
  win.window_state()._streaming[9] = StreamRecord{QStringLiteral("您好"), {}, false, 0};
  EXPECT_TRUE(win.reply_controller()->_streaming_html(9).contains(QStringLiteral("您好")));

  win.close();  // the workers stop and are waited for
  EXPECT_TRUE(ai->isFinished() && card->isFinished());
  EXPECT_FALSE(win.threads_left_running());
  delete ai;
  delete card;
}

TEST_F(WindowWiring, CloseWaitsForTheEventsAndThePromptJobs) {
  const qint64 cid = add_customer({{QStringLiteral("name"), QStringLiteral("王经理")}});
  MainWindow& win = make();
  // An AI worker holds the write lock until the close stops it, so the event row can be
  // stored only after that.
  LockHolder holder(true);
  holder.start();
  ASSERT_TRUE(test::wait_until([&] { return holder.holding.load(); }));
  win.window_state().hold_thread(&win.window_state().ai_workers, WorkerRef::interruptible(&holder));
  win.reply_controller()->_ev(cid, QStringLiteral("phase"), QStringLiteral("搜索完成，进入思考"));
  EXPECT_EQ(events_of(cid), 0);
  // A prompt job that runs until the prompt jobs are stopped.
  std::atomic<bool> job_started{false}, job_ended{false};
  prompt_job_pool().start([&] {
    job_started = true;
    while (!prompt_jobs_stopped()) QThread::msleep(1);
    job_ended = true;
  });
  ASSERT_TRUE(test::wait_until([&] { return job_started.load(); }));

  win.close();
  EXPECT_TRUE(job_ended.load());
  EXPECT_EQ(events_of(cid), 1);
  EXPECT_FALSE(win.threads_left_running());
}

TEST_F(WindowWiring, ACloseThatCannotStoreTheEventsKeepsTheDatabaseOpenAndStillEnds) {
  Timings t = timings();
  t.window_close_wait = ms(200);
  set_timings(t);
  const qint64 cid = add_customer({{QStringLiteral("name"), QStringLiteral("李总")}});
  test::LogCapture log;
  MainWindow& win = make();
  // The material library's start-up load ends first: whether it would wait for the lock
  // depends on what an earlier window left in the library's cache.
  auto* ammo = win.findChild<AmmoStartupLoad*>();
  ASSERT_NE(ammo, nullptr);
  bool ammo_loaded = false;
  QObject::connect(ammo, &AmmoStartupLoad::loaded, [&] { ammo_loaded = true; });
  ASSERT_TRUE(test::wait_until([&] { return ammo_loaded; }));
  LockHolder holder(false);  // ignores the stop
  holder.setObjectName(QStringLiteral("PipelineWorker"));
  holder.start();
  ASSERT_TRUE(test::wait_until([&] { return holder.holding.load(); }));
  win.window_state().hold_thread(&win.window_state().pipeline_workers, WorkerRef::interruptible(&holder));
  win.reply_controller()->_ev(cid, QStringLiteral("phase"), QStringLiteral("收尾"));

  win.close();
  QStringList left = win.left_running_threads();
  left.sort();
  EXPECT_EQ(left, (QStringList{"EventWriter", "PipelineWorker"}));
  EXPECT_TRUE(log.contains(QStringLiteral("保持数据库打开：EventWriter")));
  w.reset();  // the window goes although its event row still waits

  holder.release = true;
  holder.wait();
  EXPECT_TRUE(test::wait_until([&] { return events_of(cid) == 1; }));
}

TEST_F(WindowWiring, PromptListsAreBuiltOffTheGuiThreadWithTheWindowsSystemPrompt) {
  const qint64 cid = add_customer({{QStringLiteral("name"), QStringLiteral("王经理")}});
  MainWindow& win = make();
  win.window_state().system_prompt = QStringLiteral("【窗口】你是澜帆的销售助理。");
  set_customer(win.window_state(), QVariant(cid));
  std::optional<PromptMessages> got;
  quint64 got_id = 0;
  QObject::connect(win.prompt_jobs(), &PromptListJobs::messages_ready, [&](quint64 id, const PromptMessages& m) {
    got_id = id;
    got = m;
  });
  // The report list of a mode without a prompt file falls back to the window's prompt.
  const quint64 id = win._build_ai_messages(cid, {}, QStringLiteral("no_prompt_file"));
  ASSERT_TRUE(test::wait_until([&] { return got.has_value(); }, 20000));
  EXPECT_EQ(got_id, id);
  ASSERT_TRUE(got->list.is_array() && !got->list.empty());
  EXPECT_EQ(got->list[0].value("role", ""), "system");
  EXPECT_TRUE(QString::fromStdString(got->list[0].value("content", "")).startsWith(win.window_state().system_prompt));
}

}  // namespace
}  // namespace vm
