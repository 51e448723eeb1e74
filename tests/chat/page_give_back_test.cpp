// What the user sent with a screenshot comes back one way at every door a run leaves by: a
// failure or a stop, on the page road (sent on a customer's page) and the new-card road.
// On its page the line goes before what the composer holds and the pictures it did not
// file are among the attachments again; away, both are kept for that page and come back
// when it is shown; no copy is deleted and the toast says what was done.
#include <QDir>
#include <gtest/gtest.h>

#include "chat/busy_state.h"
#include "chat/page_drafts.h"
#include "chat/send_ops.h"
#include "chat/send_tasks_fixture.h"
#include "chat/stall_watchdog.h"
#include "core/timings.h"
#include "records/page_draft_store.h"

namespace vm {
namespace {

using test::FakeRun;
using test::Gate;
using test::kept_for_page;
using test::wait_until;

class GiveBack : public test::SendTasksTest {
 protected:
  void SetUp() override {
    SendTasksTest::SetUp();
    wf.write(QStringLiteral("data/uploads/shot.png"), "png");
    his = add_customer({{"name", "林晓东"}, {"company", "晓东机械"}});
    other = add_customer({{"name", "王海"}});
    queue.is_pipeline_running = false;
  }
  const QString line = QStringLiteral("周总说下周来看展位A12");
  const QStringList shot = {QStringLiteral("data/uploads/shot.png")};
  qint64 his = 0, other = 0;
};

TEST_F(GiveBack, AtEveryDoorTheLineComesBeforeWhatIsTypedAndThePicturesComeBack) {
  enum Road { PageRoad, NewCardRoad };
  enum Screen { OwnPage, OwnPageTyped, OwnPageTypedAround, Away };
  enum End { Failed, Stopped };
  struct Case {
    const char* what;
    Road road;
    Screen screen;
    End end;
  };
  const Case cases[] = {
      {"page road, his page, nothing typed", PageRoad, OwnPage, Failed},
      {"page road, his page, 另外 typed", PageRoad, OwnPageTyped, Failed},
      {"page road, his page, a longer line holding it typed", PageRoad, OwnPageTypedAround, Failed},
      {"page road, another customer's page", PageRoad, Away, Failed},
      {"page road, stopped on his page with 另外 typed", PageRoad, OwnPageTyped, Stopped},
      {"new-card road, its page, nothing typed", NewCardRoad, OwnPage, Failed},
      {"new-card road, its page, 另外 typed", NewCardRoad, OwnPageTyped, Failed},
      {"new-card road, another customer's page", NewCardRoad, Away, Failed},
      {"new-card road, stopped on its page with 另外 typed", NewCardRoad, OwnPageTyped, Stopped},
      {"new-card road, stopped on another customer's page", NewCardRoad, Away, Stopped},
  };
  // A line typed since that holds the sent one inside it is not that line.
  const QString around = line + QStringLiteral("的报价单发我一份");
  StallWatchdog dog{nullptr, {}};
  vm::SendOps no_send;
  WorkLists lists;
  lists.pipeline = [this] { return s.answer_pipeline_workers; };
  BusyStop busy(s, a, page, ops, no_send, dog, nullptr, nullptr, lists);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::forget_kept_pages();
    s.draft_page.reset();  // no page drawn yet: the page on screen alone decides
    ops.toasts.clear();
    ops.warnings.clear();
    ops.discarded.clear();
    const qint64 key = c.road == PageRoad ? his : NEW_CARD_DRAFT;
    queue.set_worker_factory([&c, this](const PipelineTask& task) {
      return new FakeRun(task, [&c, this](FakeRun& r) {
        if (c.end == Stopped) {
          const Gate until_stopped;  // never opened
          until_stopped.wait(r);
          Q_EMIT r.failed(c.road == PageRoad ? his : 0, QStringLiteral("已停止"));
        } else {
          Q_EMIT r.failed(c.road == PageRoad ? his : 0,
                          QStringLiteral("截图没能识别：识图服务没有给出完整结果，请稍后重新发送。"));
        }
      });
    });
    ops.pending = shot;
    ops.composer.clear();
    if (c.road == PageRoad) {
      s.current_customer_id = his;
      start._start_existing_customer_pipeline(line, false);
    } else {
      s.current_customer_id.reset();
      s.new_card_page = true;
      start._start_new_customer_pipeline(line, false);
    }
    ASSERT_TRUE(ops.pending.isEmpty()) << "the send takes the attachments";
    // While it runs the user stays, types on, or opens 王海's page.
    if (c.screen == OwnPageTyped) ops.composer = QStringLiteral("另外");
    if (c.screen == OwnPageTypedAround) ops.composer = around;
    if (c.screen == Away) {
      s.current_customer_id = other;
      ops.composer = QStringLiteral("王海的话");
    }
    if (c.end == Stopped) {
      ASSERT_TRUE(wait_until([&] { return !s.answer_pipeline_workers.isEmpty(); }, 10000));
      busy.on_stop_clicked();
    }
    ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 10000));
    for (int round = 0; round < 3; ++round) {  // every check of the copies has told the window
      QCoreApplication::processEvents();
      EXPECT_TRUE(busy.shut_down(10000));
      EXPECT_TRUE(handoff.shut_down(10000));
    }
    _reset_prompt_jobs_stop();
    QCoreApplication::processEvents();

    EXPECT_TRUE(ops.discarded.isEmpty()) << ops.discarded.join(' ').toStdString();
    EXPECT_TRUE(QFile::exists(shot[0]));
    const QString told = ops.toasts.join('|') + ops.warnings.join('|');
    if (c.screen == Away) {
      EXPECT_EQ(ops.composer, QStringLiteral("王海的话")) << "the page on screen keeps its composer";
      EXPECT_TRUE(ops.pending.isEmpty());
      EXPECT_EQ(kept_for_page(key), line + QStringLiteral("|") + shot[0]);
      const QString where = c.road == PageRoad ? QStringLiteral("林晓东") : QStringLiteral("新建客户");
      EXPECT_TRUE(told.contains(QStringLiteral("已留在「") + where + QStringLiteral("」的页面"))) << told.toStdString();
      // His page (or the new-card page) is shown again: both come back there, the line
      // before what his draft holds, and 王海's page keeps its own.
      s.draft_page = other;
      s._drafts[key] = PageDraft{QStringLiteral("稍后"), {}};
      s.current_customer_id = c.road == PageRoad ? std::optional<qint64>(his) : std::nullopt;
      s.new_card_page = c.road == NewCardRoad;
      show_page_draft(s, ops);
      EXPECT_EQ(ops.composer, line + QStringLiteral("\n稍后"));
      EXPECT_EQ(ops.pending, shot);
      EXPECT_TRUE(kept_for_page(key).isEmpty()) << "taken once";
      EXPECT_EQ(s._drafts.value(other).text, QStringLiteral("王海的话"));
      s._drafts.clear();
    } else {
      const QString typed = c.screen == OwnPageTyped ? QStringLiteral("另外") : c.screen == OwnPageTypedAround ? around : QString();
      EXPECT_EQ(ops.composer, typed.isEmpty() ? line : line + QStringLiteral("\n") + typed);
      EXPECT_EQ(ops.pending, shot);
      EXPECT_TRUE(kept_for_page(key).isEmpty());
      EXPECT_FALSE(told.contains(QStringLiteral("已留在"))) << told.toStdString();
    }
  }
}

// A new card's confirmation card dropped (跳过): the user chose to drop what it read, so its
// copies go; its line comes back before what the composer holds on the new-card page, and
// is kept for that page while another page is on screen.
TEST_F(GiveBack, ADroppedCardGivesItsLineBackOnTheNewCardPageOrKeepsItForThatPage) {
  for (const bool away : {false, true}) {
    SCOPED_TRACE(away ? "another customer's page" : "the new-card page");
    test::forget_kept_pages();
    ops.toasts.clear();
    s.current_customer_id.reset();
    s.new_card_page = true;
    ops.composer = QStringLiteral("另外");
    confirm._draft_build_data[-7] = ojson{{"name", "李四"}, {"company", "丙丁机械"}, {"text", to_utf8(line)},
                                          {"pending_images", ojson::array({to_utf8(shot[0])})}};
    s._confirm_states[-7] = ConfirmState{QStringLiteral("AMBIGUOUS"), {}, {}, {}};
    if (away) s.current_customer_id = his;
    confirm._action_confirm_skip(QStringLiteral("-7"));
    ASSERT_FALSE(ops.toasts.isEmpty());
    if (away) {
      EXPECT_EQ(ops.composer, QStringLiteral("另外"));
      EXPECT_EQ(kept_for_page(NEW_CARD_DRAFT), line + QStringLiteral("|"));
      EXPECT_TRUE(ops.toasts.last().contains(QStringLiteral("已留在「新建客户」的页面：") + line))
          << ops.toasts.last().toStdString();
    } else {
      EXPECT_EQ(ops.composer, line + QStringLiteral("\n另外"));
      EXPECT_TRUE(kept_for_page(NEW_CARD_DRAFT).isEmpty());
      EXPECT_TRUE(ops.toasts.last().endsWith(QStringLiteral("随截图输入的文字已放回输入框"))) << ops.toasts.last().toStdString();
    }
  }
}

// The database refuses the kept row: a dropped card's line kept for the new-card page away
// is not told as kept, and a failed run's picture kept for a page away loses no copy.
TEST_F(GiveBack, AKeepTheDatabaseRefusesIsNeverToldAsKeptAndDeletesNoCopy) {
  {
    auto c = conn();
    c->execute(QStringLiteral("CREATE TRIGGER refuse_kept BEFORE INSERT ON page_drafts BEGIN "
                              "SELECT RAISE(ABORT, 'database or disk is full'); END"));
    c->commit();
  }
  s.current_customer_id = his;
  confirm._draft_build_data[-7] = ojson{{"name", "李四"}, {"company", "丙丁机械"}, {"text", to_utf8(line)}};
  s._confirm_states[-7] = ConfirmState{QStringLiteral("AMBIGUOUS"), {}, {}, {}};
  confirm._action_confirm_skip(QStringLiteral("-7"));
  ASSERT_FALSE(ops.toasts.isEmpty());
  EXPECT_FALSE(ops.toasts.last().contains(QStringLiteral("已留在"))) << ops.toasts.last().toStdString();
  EXPECT_TRUE(ops.toasts.last().contains(QStringLiteral("未能存盘"))) << ops.toasts.last().toStdString();

  ops.toasts.clear();
  queue.set_worker_factory([this](const PipelineTask& task) {
    return new FakeRun(task, [this](FakeRun& r) {
      Q_EMIT r.failed(his, QStringLiteral("截图没能识别：识图服务没有给出完整结果，请稍后重新发送。"));
    });
  });
  ops.pending = shot;
  start._start_existing_customer_pipeline(line, false);
  s.current_customer_id = other;
  ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 10000));
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(handoff.shut_down(10000));
  }
  _reset_prompt_jobs_stop();
  EXPECT_TRUE(ops.discarded.isEmpty()) << ops.discarded.join(' ').toStdString();
  EXPECT_TRUE(QFile::exists(shot[0]));
  const QString told = ops.toasts.join('|');
  EXPECT_FALSE(told.contains(QStringLiteral("已留在「林晓东」的页面"))) << told.toStdString();
  EXPECT_EQ(ops.toasts.filter(QStringLiteral("文字和截图未能存盘")).size(), 1) << "told once" << told.toStdString();
  EXPECT_EQ(ops.toasts.filter(QStringLiteral("未能存盘")).size(), 1) << told.toStdString();
}

// The window closes while a new card's confirmation card waits for its answer: its line and
// pictures are kept for the new-card page.
TEST_F(GiveBack, ACardUnansweredAtACloseIsKeptForTheNewCardPage) {
  confirm._draft_build_data[-9] =
      ojson{{"name", "李四"}, {"text", to_utf8(line)}, {"pending_images", ojson::array({to_utf8(shot[0])})}};
  confirm.keep_unanswered_cards();
  confirm.keep_unanswered_cards();  // the close's second round keeps nothing twice
  EXPECT_EQ(kept_for_page(NEW_CARD_DRAFT), line + QStringLiteral("|") + shot[0]);
}

}  // namespace
}  // namespace vm
