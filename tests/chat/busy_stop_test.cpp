// The busy rule, the stop and the stall watchdog, with worker threads that end when told.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <gtest/gtest.h>

#include "chat/answer_stream.h"
#include "chat/busy_state.h"
#include "chat/reply_controller.h"
#include "chat/send_fakes.h"
#include "chat/stall_watchdog.h"
#include "core/timings.h"
#include "records/current_customer.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::LoopWorker;
using test::SendCalls;
using test::SendSink;
using test::SendWindowOps;

class BusyStopTest : public test::RecordsDbTest {
 protected:
  BusyStopTest() {
    WorkLists l;
    l.pipeline = [this] { return pipeline; };
    l.keep_pipeline = [this](const QList<QPointer<QThread>>& alive) { pipeline = alive; };
    l.ai = [this] { return writers; };
    l.stop = [this](QThread* t) {
      stopped << t;
      t->requestInterruption();
    };
    l.images_of = [this](QThread* t) { return images.value(t); };
    l.builds_new_card = [this](QThread* t) { return !page_runs.contains(t); };
    busy = std::make_unique<BusyStop>(state, answers, page, ops, calls, dog, &send, &stop, l);
  }
  ~BusyStopTest() override {
    for (auto* w : owned) {
      w->release = true;
      w->wait();
      delete w;
    }
  }
  LoopWorker* worker(bool start = true) {
    auto* w = new LoopWorker;
    owned << w;
    if (start) {
      w->start();
      test::wait_until([w] { return w->isRunning(); });
    }
    return w;
  }
  static void end(LoopWorker* w) {
    w->release = true;
    w->wait();
  }

  ChatLiveState state;
  AnswerState answers;
  SendSink page;
  SendWindowOps ops;
  SendCalls calls;
  StallWatchdog dog{nullptr, {}};
  QPushButton send, stop;
  QList<QPointer<QThread>> pipeline, writers;
  QList<QThread*> stopped;
  QHash<QThread*, QStringList> images;
  QSet<QThread*> page_runs;  // runs sent from a customer's page; every other run builds the new card
  QList<LoopWorker*> owned;
  std::unique_ptr<BusyStop> busy;
};

TEST_F(BusyStopTest, BusyWhileAnAnswerStreamsOrACardWorkerHasNotEnded) {
  busy->_refresh_busy_state();
  EXPECT_TRUE(dog.started());
  EXPECT_TRUE(send.isEnabled());
  EXPECT_TRUE(stop.isHidden());

  state._streaming[5] = StreamRecord{};
  busy->_refresh_busy_state();
  EXPECT_FALSE(send.isEnabled());
  EXPECT_TRUE(send.styleSheet().contains("border-radius:15px"));
  EXPECT_FALSE(stop.isHidden());

  state._streaming.clear();
  LoopWorker* created = worker(false);  // created, not started: alive
  pipeline << created << QPointer<QThread>();
  busy->_refresh_busy_state();
  EXPECT_FALSE(send.isEnabled());
  EXPECT_EQ(pipeline.size(), 1);  // the null entry went

  created->start();
  end(created);
  const int idle_before = calls.idle_styles;
  busy->_refresh_busy_state();
  EXPECT_TRUE(pipeline.isEmpty());
  EXPECT_TRUE(send.isEnabled());
  EXPECT_TRUE(stop.isHidden());
  EXPECT_EQ(calls.idle_styles, idle_before + 1);

  LoopWorker* writer = worker();
  writers << writer;  // a writer without a streaming record does not count
  busy->_refresh_busy_state();
  EXPECT_TRUE(send.isEnabled());
}

TEST_F(BusyStopTest, StopEndsTheStreamsRedrawsAndCleansOnlyTheStoppedRunsPieces) {
  QDir().mkpath("data/uploads");
  const QStringList files = {"a.png", "a_slice_0.png", "a_slice_1.png", "a_grid_0.png", "ab_slice_0.png",
                             "b_slice_0.png", "paste_1.png", "report_slice_notes.png", "_tmp_pdf_1.png"};
  for (const QString& f : files) {
    QFile out("data/uploads/" + f);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  }
  state.current_customer_id = 7;
  state._streaming[7] = StreamRecord{};
  state._progress_map = {{7, "x"}, {8, "y"}, {-1, "intel"}, {-3, "new card"}};
  answers._general_search_running = true;
  LoopWorker* run = worker();
  LoopWorker* writer = worker();
  LoopWorker* waiting = worker(false);  // the next queued run: not running, not stopped
  images[run] = {"data/uploads/a.png"};
  images[waiting] = {"data/uploads/b.png"};
  pipeline << run << waiting;
  writers << writer;
  int cleaned = -1;
  QObject::connect(busy.get(), &BusyStop::pieces_cleaned, [&](int n) { cleaned = n; });

  busy->on_stop_clicked();
  EXPECT_EQ(stopped, (QList<QThread*>{run, writer}));
  EXPECT_TRUE(state._streaming.empty());
  EXPECT_FALSE(answers._general_search_running);
  EXPECT_EQ(state._progress_map, (std::map<qint64, QString>{{-3, "new card"}, {8, "y"}}));
  ASSERT_FALSE(page.scripts.isEmpty());
  EXPECT_TRUE(page.scripts.first().contains("ai-placeholder"));
  EXPECT_TRUE(page.scripts.first().contains("streaming-cursor"));
  EXPECT_EQ(ops.opened, QList<qint64>{7});
  EXPECT_EQ(ops.toasts, QStringList{"已强行中断当前任务，可以继续提问了。"});
  EXPECT_FALSE(send.isEnabled());  // the stopped run counts until its thread has ended

  // Nothing is deleted while the stopped run may still read its slices.
  QCoreApplication::processEvents();
  EXPECT_TRUE(QFile::exists("data/uploads/a_slice_0.png"));
  end(run);
  ASSERT_TRUE(test::wait_until([&] { return cleaned >= 0; }));
  EXPECT_EQ(cleaned, 3);
  for (const QString& f : files) {
    const bool gone = f == "a_slice_0.png" || f == "a_slice_1.png" || f == "a_grid_0.png";
    EXPECT_EQ(QFile::exists("data/uploads/" + f), !gone) << f.toStdString();
  }
}

// The new card's page is on screen: its stopped run gives the pictures back among the
// attachments (their copies stay), and a stop with nothing running touches nothing.
TEST_F(BusyStopTest, StopOfAnUnsavedNewCardGivesItsImagesBackAndNothingRunningTouchesThem) {
  state.new_card_page = true;
  state.is_creating_new_customer = true;
  answers._draft_images = {"data/uploads/p1.png", "data/uploads/p2.png"};
  answers.draft_img_path = "data/uploads/p1.png";
  answers._backup_draft_images = answers._draft_images;
  test::LogCapture log;
  busy->on_stop_clicked();  // nothing runs: only the state is cleared
  EXPECT_TRUE(ops.toasts.isEmpty());
  EXPECT_TRUE(ops.pending.isEmpty());
  EXPECT_TRUE(state.is_creating_new_customer);

  LoopWorker* run = worker();
  pipeline << run;
  busy->on_stop_clicked();
  QCoreApplication::processEvents();
  EXPECT_TRUE(ops.pending.isEmpty()) << "not while the stopped run may still store its card";
  end(run);
  ASSERT_TRUE(test::wait_until([&] { return !ops.pending.isEmpty(); }));
  EXPECT_EQ(ops.pending, (QStringList{"data/uploads/p1.png", "data/uploads/p2.png"}));
  EXPECT_TRUE(ops.discarded.isEmpty());
  EXPECT_TRUE(answers._draft_images.isEmpty());
  EXPECT_TRUE(answers.draft_img_path.isEmpty());
  EXPECT_TRUE(answers._backup_draft_images.isEmpty());
  EXPECT_FALSE(state.is_creating_new_customer);
  EXPECT_TRUE(log.contains("[图片清理] 建档被中断，未入库图片放回附件"));

  // Intel mode keeps its page.
  state.current_customer_id = INTEL_MODE_CID;
  busy->on_stop_clicked();
  EXPECT_TRUE(ops.opened.isEmpty());
}

// The run may have stored its card just before the stop, with the window not yet told:
// what the stored rows name stays filed, the rest of the draft comes back once the run has
// ended.
TEST_F(BusyStopTest, AStopKeepsTheImagesOfACardStoredBeforeTheWindowOpenedIt) {
  state.new_card_page = true;
  const qint64 cid = add_customer({{"name", "王总"}, {"image_path", "data/uploads/p1.png"}});
  conn()->execute("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)",
                  {cid, QStringLiteral("[IMAGE]data/uploads/p1.png[/IMAGE][IMAGE]data/uploads/p3.png[/IMAGE]")});
  conn()->commit();
  state.is_creating_new_customer = true;
  answers._draft_images = {"data/uploads/p1.png", "data/uploads/p2.png", "data/uploads/p3.png"};
  answers.draft_img_path = "data/uploads/p1.png";
  LoopWorker* run = worker();
  pipeline << run;
  busy->on_stop_clicked();
  end(run);
  ASSERT_TRUE(test::wait_until([&] { return !ops.pending.isEmpty(); }));
  EXPECT_EQ(ops.pending, QStringList{"data/uploads/p2.png"});
  EXPECT_TRUE(ops.discarded.isEmpty());
  EXPECT_FALSE(state.is_creating_new_customer);
}

// The new card's screen is open, its typed line and pictures held while its own run goes,
// or while it waits behind another customer's run. A stop of its own run gives the line and
// the pictures no stored row names back; a stop of the run ahead of it leaves the waiting
// card whole, since the queue starts it next.
TEST_F(BusyStopTest, AStopTouchesTheNewCardsDraftOnlyWhenItStopsThatCardsOwnRun) {
  struct Case {
    const char* what;
    bool own_run;
  };
  const Case cases[] = {{"its own run stopped", true}, {"a page run ahead of it stopped", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ops.discarded.clear();
    ops.pending.clear();
    ops.composer.clear();
    state.current_customer_id.reset();
    state.new_card_page = true;
    state.is_creating_new_customer = true;
    answers._draft_images = {"data/uploads/card.png"};
    answers.draft_img_path = "data/uploads/card.png";
    answers._backup_draft_text = QStringLiteral("展会上认识的王总");
    LoopWorker* run = worker();
    if (!c.own_run) page_runs << run;
    pipeline = {run};
    busy->on_stop_clicked();
    end(run);
    if (c.own_run) {
      ASSERT_TRUE(test::wait_until([&] { return !ops.pending.isEmpty(); }));
      EXPECT_EQ(ops.pending, QStringList{"data/uploads/card.png"});
      EXPECT_TRUE(ops.discarded.isEmpty());
      EXPECT_FALSE(state.is_creating_new_customer);
      EXPECT_TRUE(answers._draft_images.isEmpty());
      EXPECT_EQ(ops.composer, QStringLiteral("展会上认识的王总"));
    } else {
      QCoreApplication::processEvents();
      EXPECT_TRUE(ops.discarded.isEmpty());
      EXPECT_TRUE(ops.pending.isEmpty());
      EXPECT_TRUE(state.is_creating_new_customer);
      EXPECT_EQ(answers._draft_images, QStringList{"data/uploads/card.png"});
      EXPECT_EQ(answers.draft_img_path, QStringLiteral("data/uploads/card.png"));
      EXPECT_TRUE(ops.composer.isEmpty()) << "the waiting card still holds its line";
    }
  }
}

TEST(StallWatchdog, ReportsAtTheLimitsAndRepeatsEveryThirtySeconds) {
  StallCheck c;
  RunningWork idle;
  RunningWork stream{{12}, {"AIWorker"}, false};
  RunningWork card{{}, {"PipelineWorker"}, false};
  RunningWork both{{12}, {"PipelineWorker", "AIWorker"}, false};
  RunningWork intel{{}, {"GeneralSearchWorker"}, true};
  RunningWork flag{{}, {}, true};
  RunningWork stream_only{{-1}, {}, false};

  c.mark(1000, "流式生成");
  EXPECT_EQ(c.check(1100, idle), std::nullopt);
  EXPECT_EQ(c.last_stuck_report(), 0.0);
  EXPECT_EQ(c.check(1044, stream), std::nullopt);
  EXPECT_EQ(c.check(1045, stream),
            "[卡住?] 已 45 秒没有进展｜阶段=流式生成｜客户 12｜运行中=AIWorker｜提示：45/90 秒无动静多为接口超时或断网");
  EXPECT_EQ(c.check(1074.9, stream), std::nullopt);
  EXPECT_TRUE(c.check(1075, stream));
  EXPECT_EQ(c.check(1080, idle), std::nullopt);  // re-armed
  EXPECT_TRUE(c.check(1085, stream));            // at once, no 30 s wait

  StallCheck d;
  d.mark(0.5, QStringLiteral("进度:") + "识别中");
  EXPECT_EQ(d.check(89.5, card), std::nullopt);
  EXPECT_EQ(d.check(90.7, card).value_or("").section("｜", 2, 3), "后台任务｜运行中=PipelineWorker");
  EXPECT_EQ(stall_line(46, "x", both).section("｜", 2, 4), "客户 12｜运行中=PipelineWorker｜AIWorker");
  EXPECT_EQ(stall_line(91, "x", intel).section("｜", 2, 3), "智囊搜索｜运行中=GeneralSearchWorker");
  EXPECT_EQ(stall_line(91, "x", flag).section("｜", 2, 3), "智囊搜索｜运行中=未知线程");
  EXPECT_EQ(stall_line(50, "x", stream_only).section("｜", 2, 3), "客户 -1｜运行中=流式生成");

  StallCheck e;
  e.mark(100);  // an empty tag with no earlier mark: stage unknown
  e.mark(100);
  EXPECT_TRUE(e.check(200, flag).value_or("").contains("阶段=未知｜"));
  StallCheck f;
  f.mark(500, "思考中");
  EXPECT_EQ(f.check(400, stream), std::nullopt);  // clock set back
  f.mark(500);
  EXPECT_EQ(f.activity()->tag, "思考中");
}

TEST(StallWatchdog, TheTimerTicksWithTheInjectedClockAndStartsOnce) {
  Timings t;
  t.watchdog_interval = ms(5);
  set_timings(t);
  double now = 1000;
  QObject owner;
  StallWatchdog dog(&owner, [] { return RunningWork{{3}, {}, false}; }, [&] { return now; });
  test::LogCapture log;
  dog._start_watchdog();
  dog._start_watchdog();
  EXPECT_EQ(log.count("[卡住检测] 已启动（5 秒巡检，卡住会在黑窗直接报）"), 1);
  EXPECT_EQ(dog.state().activity()->tag, "启动");
  now = 1046;
  ASSERT_TRUE(test::wait_until([&] { return log.contains("[卡住?] 已 46 秒没有进展｜阶段=启动｜客户 3｜运行中=流式生成"); }));
  set_timings(Timings{});
}

TEST(StallWatchdog, ProgressAndChunkSlotsMarkTheirStages) {
  ChatLiveState state;
  AnswerState answers;
  SendSink page;
  SendWindowOps ops;
  ReplyController reply(state, page);
  QStringList marks;
  reply.set_activity_mark([&](const QString& tag) { marks << tag; });
  AnswerStream stream(state, answers, page, reply, ops);
  reply._on_worker_progress(4, QStringLiteral("正在识别截图中的公司名称与联系人信息，请稍候片刻"));
  stream._on_chunk_received(4, "content", "a");
  stream._on_chunk_received(4, "thinking", "b");
  EXPECT_EQ(marks, QStringList{QStringLiteral("进度:") + QStringLiteral("正在识别截图中的公司名称与联系人信息，请稍候片刻").left(24)});
  EXPECT_EQ(ops.marks, (QStringList{"流式生成", "思考中"}));
}

}  // namespace
}  // namespace vm
