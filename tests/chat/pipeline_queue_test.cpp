// Card tasks from the composer: one run at a time in send order, the stop that lets the
// next task start, a run that cannot start, the two starters with the resume check, and
// the line typed with a customer's screenshot when the run stores none of it.
#include <gtest/gtest.h>

#include "cards/card_task.h"
#include "cards/prompt_context.h"
#include "core/timings.h"
#include "chat/busy_state.h"
#include "chat/send_ops.h"
#include "chat/send_tasks_fixture.h"
#include "chat/stall_watchdog.h"
#include "records/resume_marks.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::FakeRun;
using test::Gate;
using test::wait_until;
using test::forget_kept_pages;
using test::kept_for_page;

class Queue : public test::SendTasksTest {
 protected:
  // Every run waits at its gate (keyed by its text) until the test opens it.
  void gated_runs() {
    queue.set_worker_factory([this](const PipelineTask& t) {
      auto gate = std::make_shared<Gate>();
      gates[t.text] = gate;
      return new FakeRun(t, [gate](FakeRun& r) { gate->wait(r); });
    });
    QObject::connect(&queue, &PipelineQueue::run_started, [this](QObject* w) {
      auto* run = static_cast<FakeRun*>(w);
      previous_ended << (!last_run || last_run->isFinished());
      last_run = run;
      started << run->text;
      keys << run->property("tmp_key").toLongLong();
      searched << run->use_search;
    });
  }
  // The stop button's share of the card runs: every running one is asked to stop.
  bool stop_runs() {
    bool stopped = false;
    for (const QPointer<QThread>& w : std::as_const(s.answer_pipeline_workers)) {
      if (!w || !w->isRunning()) continue;
      stop_worker(w.data());
      stopped = true;
    }
    return stopped;
  }
  void send(const QString& text) {
    PipelineTask t = task(text);
    t.use_search = false;
    queue.pipeline_queue.push_back(t);
    queue._process_next_pipeline_task();
  }

  std::map<QString, std::shared_ptr<Gate>> gates;
  QPointer<PipelineWorker> last_run;
  QStringList started;
  QList<qint64> keys;
  QList<bool> searched, previous_ended;
};

TEST_F(Queue, ThreeQueuedTasksRunOneAtATimeInSendOrder) {
  gated_runs();
  for (const char* t : {"一", "二", "三"}) send(QString::fromUtf8(t));
  ASSERT_EQ(started, QStringList{QStringLiteral("一")});
  EXPECT_TRUE(queue.is_pipeline_running);
  EXPECT_EQ(queue.pipeline_queue.size(), 2u);
  EXPECT_EQ(s._progress_map[keys[0]], QStringLiteral("正在识别截图..."));
  EXPECT_GT(ops.busy, 0);

  gates[QStringLiteral("一")]->open = true;
  ASSERT_TRUE(wait_until([&] { return started.size() == 2; }, 10000));
  gates[QStringLiteral("二")]->open = true;
  ASSERT_TRUE(wait_until([&] { return started.size() == 3; }, 10000));
  gates[QStringLiteral("三")]->open = true;
  ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 10000));

  EXPECT_EQ(started, (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
  EXPECT_EQ(previous_ended, (QList<bool>{true, true, true})) << "a run starts only after the one before has ended";
  EXPECT_EQ(searched, (QList<bool>{true, true, true})) << "every queued run searches";
  // Temporary keys of runs without an open customer: negative, apart, never the intel mode's.
  EXPECT_EQ(std::set<qint64>(keys.begin(), keys.end()).size(), 3u);
  for (qint64 k : keys) EXPECT_LT(k, -1);
  EXPECT_TRUE(wait_until([&] { return !last_run; }, 10000)) << "ended runs are deleted";
  EXPECT_TRUE(s.answer_pipeline_workers.isEmpty());
}

TEST_F(Queue, AStopLetsTheWaitingTaskStartWhenTheStoppedThreadEnds) {
  gated_runs();
  EXPECT_FALSE(stop_runs()) << "nothing runs yet";
  send(QStringLiteral("甲"));
  send(QStringLiteral("乙"));
  ASSERT_EQ(started.size(), 1);
  EXPECT_TRUE(stop_runs());
  EXPECT_EQ(queue.pipeline_queue.size(), 1u) << "waiting tasks stay queued";
  ASSERT_TRUE(wait_until([&] { return started.size() == 2; }, 10000));
  EXPECT_EQ(started.last(), QStringLiteral("乙"));
  EXPECT_TRUE(stop_runs());
  ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 10000));
  EXPECT_FALSE(stop_runs());
}

TEST_F(Queue, ARunThatCannotStartEndsThroughTheFailurePathAndFreesTheQueue) {
  int made = 0;
  queue.set_worker_factory([&](const PipelineTask& t) -> PipelineWorker* {
    if (made++ == 0) return nullptr;
    return new FakeRun(t, {});
  });
  test::LogCapture log;
  QStringList ran;
  QObject::connect(&queue, &PipelineQueue::run_started, [&](QObject* w) { ran << static_cast<FakeRun*>(w)->text; });
  s.new_card_page = true;  // the new cards were sent from the new-card page
  queue.pipeline_queue.push_back(task(QStringLiteral("坏")));
  queue.pipeline_queue.push_back(task(QStringLiteral("好")));
  queue._process_next_pipeline_task();
  EXPECT_TRUE(log.contains(QStringLiteral("[建档队列] 任务启动失败：未能创建建档线程")));
  ASSERT_EQ(ops.warnings.size(), 1);
  EXPECT_TRUE(ops.warnings[0].startsWith(QStringLiteral("建档失败|")));
  EXPECT_EQ(ran, QStringList{QStringLiteral("好")}) << "the next task starts";
  ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 10000));
}

TEST_F(Queue, ARunForTheOpenCustomerKeepsItsProgressUnderThatCustomer) {
  gated_runs();
  s.current_customer_id = 12;
  PipelineTask t = task(QStringLiteral("老客"), 12);
  t.pending_snapshot.clear();
  queue.pipeline_queue.push_back(t);
  queue._process_next_pipeline_task();
  ASSERT_EQ(keys, QList<qint64>{12});
  EXPECT_EQ(s._progress_map[12], QStringLiteral("正在处理..."));
  gates[QStringLiteral("老客")]->open = true;
}

// ---- the starters ----

class Start : public test::SendTasksTest {
 protected:
  void SetUp() override {
    SendTasksTest::SetUp();
    wf.write(QStringLiteral("data/uploads/a.png"), "png-a");
    wf.write(QStringLiteral("data/uploads/b.png"), "png-b");
    files = {QStringLiteral("data/uploads/a.png"), QStringLiteral("data/uploads/b.png")};
    ops.pending = files;
    queue.is_pipeline_running = true;  // an earlier run still ends: the task waits in the queue
  }
  QStringList files;
};

TEST_F(Start, AnImageStillBeingWrittenRefusesTheSend) {
  ops.saving[files[1]] = true;
  for (bool existing : {false, true}) {
    ops.toasts.clear();
    if (existing) {
      s.current_customer_id = 3;
      start._start_existing_customer_pipeline(QStringLiteral("文本"), true);
    } else {
      start._start_new_customer_pipeline(QStringLiteral("文本"), true);
    }
    EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("图片还在处理中，请稍候 1-2 秒再发送")}) << existing;
    EXPECT_TRUE(queue.pipeline_queue.empty());
    EXPECT_TRUE(ops.calls.isEmpty()) << ops.calls.join('\n').toStdString();
    EXPECT_EQ(ops.pending, files);
    EXPECT_TRUE(a._backup_draft_text.isEmpty());
  }
}

TEST_F(Start, TheSameMaterialAgainOpensTheStoredCustomerAndItsDeepDig) {
  const qint64 cid = add_customer({{"name", "王总"}});
  struct Case {
    const char* name;
    QString stage;
    qint64 mark_cid;
    QString sent_text;
    bool resumes;
  };
  const std::vector<Case> cases = {
      {"stored", QStringLiteral("saved"), cid, QStringLiteral("  帮我建档 "), true},
      {"reported", QStringLiteral("reported"), cid, QStringLiteral("帮我建档"), true},
      {"customer gone", QStringLiteral("saved"), cid + 100, QStringLiteral("帮我建档"), false},
      {"no customer id", QStringLiteral("saved"), 0, QStringLiteral("帮我建档"), false},
      {"another stage", QStringLiteral("recognized"), cid, QStringLiteral("帮我建档"), false},
      {"other text", QStringLiteral("saved"), cid, QStringLiteral("另一句"), false},
  };
  const QString key = build_task_key(files, QStringLiteral("帮我建档"));
  for (const Case& c : cases) {
    build_task_set(key, c.stage, c.mark_cid);
    ops.calls.clear();
    ops.pending = files;
    queue.pipeline_queue.clear();
    s.is_creating_new_customer = false;
    test::LogCapture log;
    start._start_new_customer_pipeline(c.sent_text, true);
    if (c.resumes) {
      EXPECT_TRUE(log.contains(QStringLiteral("[断点续跑] 这批图已建档过（id=%1，阶段=%2），直接进入深挖").arg(cid).arg(c.stage)))
          << c.name;
      EXPECT_EQ(ops.calls, (QStringList{"set_pending_files()", "_refresh_pending_display", "set_composer_text()",
                                        QString("select_customer_by_id(%1)").arg(cid),
                                        QString("_action_deepdig(%1)").arg(cid)}))
          << c.name;
      EXPECT_TRUE(queue.pipeline_queue.empty()) << c.name;
      EXPECT_FALSE(s.is_creating_new_customer) << c.name;
    } else {
      ASSERT_EQ(queue.pipeline_queue.size(), 1u) << c.name;
      EXPECT_FALSE(ops.calls.contains(QString("_action_deepdig(%1)").arg(cid))) << c.name;
      EXPECT_TRUE(s.is_creating_new_customer) << c.name;
    }
  }
}

TEST_F(Start, ANewCardWaitingInTheQueueShowsItsDraftAtOnce) {
  CONFIG.set("current_exhibition", "雅加达机床展");
  a._is_long_image_mode = true;
  start._start_new_customer_pipeline(QStringLiteral("新客户"), false);
  ASSERT_EQ(queue.pipeline_queue.size(), 1u);
  const PipelineTask& t = queue.pipeline_queue.front();
  EXPECT_EQ(t.pending_snapshot, files);
  EXPECT_FALSE(t.current_customer_id);
  EXPECT_FALSE(t.use_search);
  EXPECT_EQ(t.current_ex, QStringLiteral("雅加达机床展"));
  EXPECT_EQ(t.is_long_image_mode, std::optional<bool>(true));
  EXPECT_EQ(t.task_key, std::optional<QString>(build_task_key(files, QStringLiteral("新客户"))));
  EXPECT_EQ(a._current_task_key, *t.task_key);
  EXPECT_EQ(a._backup_draft_images, files);
  EXPECT_EQ(a._backup_draft_text, QStringLiteral("新客户"));
  EXPECT_EQ(a.draft_img_path, files[0]);
  EXPECT_EQ(a._draft_images, files);
  EXPECT_TRUE(s.is_creating_new_customer);
  EXPECT_EQ(ops.calls, (QStringList{"set_pending_files()", "_refresh_pending_display", "set_composer_text()",
                                    "_append_draft_user_bubble(" + files.join(',') + "|新客户)",
                                    "set_top_customer_label(识别中…（正在核验公司全称）)", "_show_profile_skeleton"}));
  EXPECT_TRUE(page.scripts.join('\n').contains(QStringLiteral("vm-live-msg"))) << "the live skeleton shows";
}

TEST_F(Start, MaterialForTheOpenCustomerOnlyQueues) {
  // The run compares the screenshots with the customer whose page they were sent on.
  struct Case {
    const char* what;
    QVariant company;
    QString name_hint, company_hint;
  };
  const Case cases[] = {
      {"with a company", QStringLiteral("凯达机械"), QStringLiteral("周立新"), QStringLiteral("凯达机械")},
      {"only a full name", QVariant(), QStringLiteral("周立新"), QStringLiteral("宁波凯达机械有限公司")},
  };
  for (const Case& c : cases) {
    const qint64 cid = add_customer(
        {{"name", QStringLiteral("周立新")}, {"company", c.company}, {"full_name", QStringLiteral("宁波凯达机械有限公司")}});
    s.current_customer_id = cid;
    ops.calls.clear();
    ops.pending = files;
    queue.pipeline_queue.clear();
    start._start_existing_customer_pipeline(QStringLiteral("补充"), true);
    ASSERT_EQ(queue.pipeline_queue.size(), 1u) << c.what;
    const PipelineTask& t = queue.pipeline_queue.front();
    EXPECT_EQ(t.current_customer_id, std::optional<qint64>(cid));
    EXPECT_EQ(t.name_hint, c.name_hint) << c.what;
    EXPECT_EQ(t.company_hint, c.company_hint) << c.what;
    EXPECT_EQ(t.full_name_hint, QStringLiteral("宁波凯达机械有限公司")) << c.what;
    EXPECT_FALSE(t.task_key);
    EXPECT_FALSE(t.is_long_image_mode);
    EXPECT_EQ(ops.calls, (QStringList{"set_pending_files()", "_refresh_pending_display", "set_composer_text()"}));
    EXPECT_FALSE(s.is_creating_new_customer);
  }
}


// 周立新's page: "看这张" typed with a screenshot and sent. However the run ends without
// storing the line, it comes back one way: on his page before what was typed since, with
// the screenshot among the attachments again (its copy kept); on another customer's page
// it is kept for 周立新's page with the screenshots it did not file, and the toast names
// him; a new card waiting behind keeps its own draft.
TEST_F(Start, APageRunThatStoresNoneOfTheTypedLineGivesItBack) {
  enum End { ReadingFailed, Cancelled, NoAnswer, AppendStoredNothing, Filed };
  enum Screen { HisPage, AnotherCustomer, NewCardScreen };
  struct Case {
    const char* what;
    End end;
    const char* composer;  // after the run
    Screen screen = HisPage;  // where the salesperson is when the run ends
    const char* typed_since = "";
    bool card_waits = false;  // a new card sent afterwards waits behind the run
  };
  const Case cases[] = {
      {"a reading that failed", ReadingFailed, "看这张"},
      {"取消", Cancelled, "看这张"},
      // A box on his page keeps the run waiting past its wait: the answer is the user's.
      {"the box on his page answered after the run's wait", NoAnswer, "看这张"},
      {"an append that stored nothing", AppendStoredNothing, "看这张"},
      {"filed", Filed, ""},
      {"on another customer's page by then", ReadingFailed, "", AnotherCustomer},
      {"a new line typed since", ReadingFailed, "看这张\n下一句", HisPage, "下一句"},
      // The question waits for his page, never asked over the new card's screen or another
      // customer's page: unanswered, the run gives the line and the pictures back into his
      // draft, and his page keeps what was sent.
      {"a new card waits, its screen open", NoAnswer, "", NewCardScreen, "", true},
      {"on another customer's page, no answer", NoAnswer, "", AnotherCustomer},
      {"a new card waits, his page open again", ReadingFailed, "看这张", HisPage, "", true},
  };
  const qint64 cid = add_customer({{"name", "周立新"}, {"company", "凯达机械"}});
  const qint64 other = add_customer({{"name", "王海"}});
  queue.is_pipeline_running = false;
  QPointer<PipelineWorker> run;
  QObject::connect(&queue, &PipelineQueue::run_started, [&](QObject* w) { run = static_cast<PipelineWorker*>(w); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Timings t = timings();
    t.pipeline_user_wait = c.end == NoAnswer ? std::chrono::milliseconds(20) : std::chrono::hours(1);
    set_timings(t);
    // The question box: 取消 at once, or only well after the run's wait (which a box on
    // screen does not end).
    ops.on_question = [&] {
      if (c.end == NoAnswer) {
        EXPECT_FALSE(wait_until([&] { return !run || run->isFinished(); }, 500));
      }
      return false;
    };
    forget_kept_pages();
    queue.set_worker_factory([&](const PipelineTask& task) {
      return new FakeRun(task, [&c, cid](FakeRun& r) {
        switch (c.end) {
          case ReadingFailed:
            Q_EMIT r.failed(cid, QStringLiteral("截图没能识别：识图服务没有给出完整结果，请稍后重新发送。本次没有追加到客户记录。"));
            break;
          case Cancelled:
          case NoAnswer:
            if (r.choose(QStringLiteral("王海"), QStringLiteral("联科电子")) == QLatin1String("cancel"))
              Q_EMIT r.failed(0, QStringLiteral("已取消"));
            break;
          case AppendStoredNothing:
            Q_EMIT r.failed(cid, QStringLiteral("对话追加失败：截图已识别，但没能存进客户记录，请稍后重新发送。"));
            break;
          case Filed:
            r.text.clear();  // the append stores the line with the screenshot
            Q_EMIT r.append_ready(cid, false);
            break;
        }
      });
    });
    ops.composer.clear();
    ops.toasts.clear();
    ops.discarded.clear();
    ops.pending = files;
    s.current_customer_id = cid;
    s.is_creating_new_customer = false;
    a._backup_draft_text.clear();
    a._draft_images.clear();
    start._start_existing_customer_pipeline(QStringLiteral("看这张"), false);
    ASSERT_TRUE(ops.composer.isEmpty()) << "the send empties the composer";
    if (c.card_waits) {
      s.is_creating_new_customer = true;
      a._backup_draft_text = QStringLiteral("排队的新客户");
      a._draft_images = {QStringLiteral("data/uploads/queued.png")};
    }
    if (c.screen == AnotherCustomer) s.current_customer_id = other;
    if (c.screen == NewCardScreen) s.current_customer_id.reset();
    ops.composer = QString::fromUtf8(c.typed_since);
    ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 10000));
    // The clean-up's checks of the copies have ended and told what they found.
    ASSERT_TRUE(handoff.shut_down(10000));
    _reset_prompt_jobs_stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(ops.composer, QString::fromUtf8(c.composer));
    if (c.end != Filed) {
      EXPECT_TRUE(ops.discarded.isEmpty()) << "no copy of what was sent goes: " << ops.discarded.join(' ').toStdString();
    }
    if (c.screen != HisPage) {
      // The page on screen keeps its composer and attachments; 周立新's page keeps the line
      // and the pictures until it is shown.
      EXPECT_TRUE(ops.pending.isEmpty());
      EXPECT_EQ(kept_for_page(cid), QStringLiteral("看这张|") + files.join(','));
      EXPECT_TRUE(kept_for_page(other).isEmpty());
      ASSERT_FALSE(ops.toasts.isEmpty());
      const QString told = ops.toasts.last();  // the end's, after any word of the held question
      EXPECT_TRUE(told.contains(QStringLiteral("已留在「周立新」的页面"))) << told.toStdString();
      EXPECT_TRUE(told.endsWith(QStringLiteral("：看这张"))) << told.toStdString();
    } else {
      EXPECT_TRUE(kept_for_page(cid).isEmpty());
      // What it did not file is among the attachments again; what it filed is not.
      EXPECT_EQ(ops.pending, c.end == Filed ? QStringList() : files);
      for (const QString& t : std::as_const(ops.toasts))
        EXPECT_FALSE(t.contains(QStringLiteral("已留在"))) << t.toStdString();
    }
    if (c.card_waits) {
      EXPECT_TRUE(s.is_creating_new_customer);
      EXPECT_EQ(a._backup_draft_text, QStringLiteral("排队的新客户"));
      EXPECT_EQ(a._draft_images, QStringList{QStringLiteral("data/uploads/queued.png")});
    }
  }
}

// Two screenshots sent on 周立新's page, the second one unreadable: the run files the first
// and ends. The copy of the one it left out goes; a card held for the user's choice of its
// full name keeps both, for the card it becomes.
TEST_F(Start, ARunThatFiledSomePicturesRemovesTheCopiesOfTheOthers) {
  const qint64 cid = add_customer({{"name", "周立新"}, {"company", "凯达机械"}});
  queue.is_pipeline_running = false;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a card held for the user" : "filed");
    queue.set_worker_factory([&](const PipelineTask& task) {
      return new FakeRun(task, [held, cid](FakeRun& r) {
        if (held) {
          r.hold(ojson{{"img_path", "data/uploads/a.png"}});
          Q_EMIT r.confirm_needed(-5, QStringLiteral("AMBIGUOUS"), QString(), QStringLiteral("[]"), QString());
          return;
        }
        auto conn = get_connection();
        conn->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
                      {cid, QStringLiteral("[IMAGE]data/uploads/a.png[/IMAGE]\n") + r.text});
        conn->commit();
        r.text.clear();
        Q_EMIT r.notice(cid, QStringLiteral("⚠️ 2 张截图中第 2 张没能识别，这部分内容没有录入；稍后重新发送可补齐"));
        Q_EMIT r.append_ready(cid, false);
      });
    });
    get_connection()->execute(QStringLiteral("DELETE FROM messages"));
    get_connection()->commit();
    ops.discarded.clear();
    ops.pending = files;
    s.current_customer_id = cid;
    start._start_existing_customer_pipeline(QStringLiteral("看这两张"), false);
    ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 10000));
    if (held) {
      EXPECT_TRUE(handoff.shut_down(10000));  // its clean-up jobs have ended
      _reset_prompt_jobs_stop();
      QCoreApplication::processEvents();
      EXPECT_TRUE(ops.discarded.isEmpty()) << ops.discarded.join(' ').toStdString();
    } else {
      ASSERT_TRUE(wait_until([&] { return !ops.discarded.isEmpty(); }, 10000));
      EXPECT_EQ(ops.discarded, QStringList{files[1]});
    }
  }
}

// The new card's screen: "帮我建档" typed with two screenshots and sent. However the card's
// own run ends, stopped (⏹) or failed, and whatever customer id it ends with, the draft ends
// with it: no card is being made any more and nothing draws a run in progress. What the
// run stored decides the rest: a stored picture stays filed, the others come back among
// the attachments; the line comes back only when the run did not store it.
TEST_F(Start, ANewCardsOwnRunEndsItsDraftWhateverIdItEndsWith) {
  enum End { StoppedBeforeStore, StoppedAfterStore, StoppedJustAfterStore, FailedWithoutId, FailedAfterStore, MergedAppendFailed };
  struct Case {
    const char* what;
    End end;
    bool stored;  // the run stored the card (its upload names a.png, with the line)
  };
  const Case cases[] = {
      {"stopped before its store", StoppedBeforeStore, false},
      {"stopped during its research, the card open", StoppedAfterStore, true},
      {"stopped just after its store, the window not told yet", StoppedJustAfterStore, true},
      {"failed without an id", FailedWithoutId, false},
      {"failed after its store", FailedAfterStore, true},
      {"merged into a person on file whose append failed", MergedAppendFailed, false},
  };
  const qint64 person = add_customer({{"name", "王海"}, {"company", "联科电子"}});
  StallWatchdog dog{nullptr, {}};
  vm::SendOps no_send;
  WorkLists lists;
  lists.pipeline = [this] { return s.answer_pipeline_workers; };
  BusyStop busy(s, a, page, ops, no_send, dog, nullptr, nullptr, lists);
  queue.is_pipeline_running = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<qint64> stored_as{0};
    queue.set_worker_factory([&](const PipelineTask& task) {
      return new FakeRun(task, [&c, &stored_as, person](FakeRun& r) {
        const auto store = [&] {
          auto conn = get_connection();
          const qint64 cid =
              conn->execute(QStringLiteral("INSERT INTO customers (name, company) VALUES ('李四', '丙丁机械')")).lastrowid();
          conn->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
                        {cid, QStringLiteral("[IMAGE]data/uploads/a.png[/IMAGE]\n") + r.text});
          conn->commit();
          r.text.clear();
          r.task_cid = cid;
          return cid;
        };
        const Gate until_stopped;  // never opened
        switch (c.end) {
          case StoppedBeforeStore:
            until_stopped.wait(r);
            Q_EMIT r.failed(0, QStringLiteral("已停止"));
            break;
          case StoppedAfterStore:
          case StoppedJustAfterStore: {
            const qint64 cid = store();
            if (c.end == StoppedAfterStore) Q_EMIT r.customer_created(cid, QStringLiteral("李四"), QStringLiteral("丙丁机械"));
            stored_as = cid;
            until_stopped.wait(r);
            Q_EMIT r.failed(cid, QStringLiteral("已停止"));
            break;
          }
          case FailedWithoutId:
            Q_EMIT r.failed(0, QStringLiteral("无法识别出有效客户信息。"));
            break;
          case FailedAfterStore: {
            const qint64 cid = store();
            Q_EMIT r.customer_created(cid, QStringLiteral("李四"), QStringLiteral("丙丁机械"));
            Q_EMIT r.failed(cid, QStringLiteral("建档过程发生异常: disk I/O error"));
            break;
          }
          case MergedAppendFailed:
            r.task_cid = person;
            Q_EMIT r.failed(person, QStringLiteral("建档写库失败，请重试"));
            break;
        }
      });
    });
    get_connection()->execute(QStringLiteral("DELETE FROM messages"));
    get_connection()->execute(QStringLiteral("DELETE FROM customers WHERE id <> ?"), {person});
    get_connection()->commit();
    ops.discarded.clear();
    ops.composer.clear();
    ops.pending = files;
    s.current_customer_id.reset();
    start._start_new_customer_pipeline(QStringLiteral("帮我建档"), false);
    ASSERT_TRUE(s.is_creating_new_customer);
    if (c.end == StoppedBeforeStore || c.end == StoppedAfterStore || c.end == StoppedJustAfterStore) {
      ASSERT_TRUE(wait_until([&] { return c.end == StoppedBeforeStore || stored_as != 0; }, 10000));
      if (c.end == StoppedAfterStore) {
        ASSERT_TRUE(wait_until([&] { return s.current_customer_id == stored_as.load(); }, 10000)) << "the card opens";
      }
      busy.on_stop_clicked();
    }
    ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 10000));
    // The pictures it did not file are among the attachments again; none is deleted.
    const QStringList back = c.stored ? QStringList{files[1]} : files;
    ASSERT_TRUE(wait_until([&] { return ops.pending == back; }, 10000)) << ops.pending.join(' ').toStdString();
    // Every clean-up of this run has ended and told the window, so none lands in the next case.
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::processEvents();
      EXPECT_TRUE(busy.shut_down(10000));
      EXPECT_TRUE(handoff.shut_down(10000));
    }
    _reset_prompt_jobs_stop();
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.is_creating_new_customer);
    EXPECT_TRUE(ops.discarded.isEmpty()) << ops.discarded.join(' ').toStdString();
    EXPECT_EQ(ops.pending, back);
    EXPECT_EQ(ops.composer, c.stored ? QString() : QStringLiteral("帮我建档"));
    // Nothing runs: a redraw shows no run in progress.
    page.scripts.clear();
    reply._rerender_with_progress();
    EXPECT_FALSE(page.scripts.join('\n').contains(QStringLiteral("vm-live-msg"))) << page.scripts.join('\n').toStdString();
  }
}

}  // namespace
}  // namespace vm
