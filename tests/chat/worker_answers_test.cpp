// What the window does with a card run's signals: the customer it found or built, its
// questions to the user (the waiting run answered through its setter), the confirmation
// card, the industry notice, and the follow-up report after an append.
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "chat/send_tasks_fixture.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "widgets/duplicate_company_dialog.h"

namespace vm {
namespace {

using test::FakeRun;
using test::Gate;
using test::ModalScript;
using test::wait_until;

class Answers : public test::SendTasksTest {};

// ---- the customer found or built ----

TEST_F(Answers, ACreatedCustomerTakesOverTheRunsProgressLine) {
  struct Case {
    const char* name;
    qint64 tmp_key, created;
    bool moved_to_created;
  };
  const std::vector<Case> cases = {
      {"new card", -2, 30, true},
      {"open customer", 12, 12, true},
      {"another stored person", 12, 15, true},
  };
  for (const Case& c : cases) {
    s._progress_map.clear();
    FakeRun run(task("x"), {});
    run.setProperty("tmp_key", c.tmp_key);
    s.answer_pipeline_workers = {&run};
    s._progress_map[c.tmp_key] = QStringLiteral("正在识别截图...");
    results._on_customer_created(c.created, QStringLiteral("王总"), QStringLiteral("青岛某机械"));
    EXPECT_EQ(s._progress_map.count(c.created), 1u) << c.name;
    EXPECT_EQ(s._progress_map.size(), 1u) << c.name;
    EXPECT_FALSE(run.property("tmp_key").isValid()) << c.name;
    // A second signal of the same run moves nothing any more.
    s._progress_map[c.tmp_key == c.created ? -9 : c.tmp_key] = QStringLiteral("别的");
    results._on_customer_created(c.created, QStringLiteral("王总"), QStringLiteral("青岛某机械"));
    EXPECT_EQ(s._progress_map.size(), 2u) << c.name;
  }
}

TEST_F(Answers, OnlyTheFirstWorkerWithAKeyInTheMapIsRekeyed) {
  FakeRun stale(task("a"), {}), first(task("b"), {}), second(task("c"), {});
  stale.setProperty("tmp_key", -2);  // no entry in the map
  first.setProperty("tmp_key", -3);
  second.setProperty("tmp_key", -4);
  s.answer_pipeline_workers = {&stale, &first, &second};
  s._progress_map = {{-3, QStringLiteral("甲")}, {-4, QStringLiteral("乙")}};
  results._on_customer_created(40, {}, {});
  EXPECT_EQ(s._progress_map, (std::map<qint64, QString>{{-4, QStringLiteral("乙")}, {40, QStringLiteral("甲")}}));
  EXPECT_TRUE(stale.property("tmp_key").isValid());
  EXPECT_TRUE(second.property("tmp_key").isValid());
}

TEST_F(Answers, ACreatedCustomerIsOpenedWithItsProfileColumn) {
  for (bool right : {false, true}) {
    ops.calls.clear();
    ops.right = right;
    s.is_creating_new_customer = !right;  // a new card: the skeleton comes back
    page.scripts.clear();
    results._on_customer_created(30, QStringLiteral("王总"), QStringLiteral("青岛某机械"));
    QStringList want{"set_customer(30)", "set_top_customer_label(王总 · 青岛某机械)", "_clear_profile", "hide_next_bar"};
    if (!right) want << "toggle_right_panel";
    want << "_refresh_all_ui(30,chat)" << "select_customer_by_id(30)" << "_highlight_current_customer_in_tree"
         << "_schedule_sync_local_json(30)";
    EXPECT_EQ(ops.calls, want) << right;
    EXPECT_TRUE(ops.right);
    EXPECT_EQ(page.scripts.join('\n').contains(QStringLiteral("vm-live-msg")), !right)
        << "the skeleton only while work runs";
  }
}

TEST_F(Answers, AFoundFullNameRefreshesWithoutTheChatPage) {
  s.current_customer_id = 9;
  results._on_full_name_found(7, QStringLiteral("青岛某机械有限公司"));
  results._on_product_line_updated(7, QStringLiteral("机床"));
  results._on_jump_to_customer(8);
  EXPECT_EQ(ops.calls, (QStringList{"_refresh_all_ui(7,no chat)", "_refresh_all_ui(7,no chat)", "set_customer(8)",
                                    "_refresh_all_ui(8,chat)", "select_customer_by_id(8)"}));
}

// ---- the missing full name ----

// Acts on the full-name prompt: checks its texts, types `typed` and presses OK, or cancels.
ModalScript::Step answer_prompt(std::optional<QString> typed, QString* label = nullptr) {
  return [typed, label](QWidget* w) {
    auto* dlg = qobject_cast<QInputDialog*>(w);
    if (!dlg) return false;
    for (QLabel* l : dlg->findChildren<QLabel*>())
      if (l->text().contains(QStringLiteral("识别到：")) && label)
        *label = l->textFormat() == Qt::PlainText ? l->text() : QStringLiteral("rich text!");
    if (typed) {
      dlg->setTextValue(*typed);
      dlg->accept();
    } else {
      dlg->reject();
    }
    return true;
  };
}

TEST_F(Answers, TheFullNamePromptAnswersTheWaitingRunAtOnce) {
  Timings t;
  t.pipeline_user_wait = ms(120000);  // far beyond any wait of the test
  set_timings(t);
  struct Case {
    const char* name;
    std::optional<QString> typed;
    QString got, logged;
  };
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, QString(), QStringLiteral("[补全全称] 销售输入：（空）")},
      {"only blanks", QStringLiteral("   "), QString(), QStringLiteral("[补全全称] 销售输入：（空）")},
      {"a name", QStringLiteral(" 青岛海丰机械有限公司 "), QStringLiteral("青岛海丰机械有限公司"),
       QStringLiteral("[补全全称] 销售输入：青岛海丰机械有限公司")},
  };
  for (const Case& c : cases) {
    auto got = std::make_shared<std::optional<QString>>();
    queue.set_worker_factory([got](const PipelineTask& task) {
      return new FakeRun(task, [got](FakeRun& r) { *got = r.ask(QStringLiteral("<b>海丰</b>")); });
    });
    QString label;
    ModalScript script;
    script.then(answer_prompt(c.typed, &label));
    test::LogCapture log;
    queue.pipeline_queue.push_back(task(QString::fromUtf8(c.name)));
    queue._process_next_pipeline_task();
    ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 30000)) << c.name;
    ASSERT_TRUE(got->has_value()) << c.name;
    EXPECT_EQ(**got, c.got) << c.name;
    EXPECT_TRUE(log.contains(c.logged)) << c.name;
    EXPECT_TRUE(label.startsWith(QStringLiteral("这张长图的头两片都没认出完整全称（识别到：<b>海丰</b>）。\n")))
        << c.name << " " << label.toStdString();
  }
  set_timings(Timings());
}

// A new card's full-name question while the user works on another page: no box opens over
// it; the run is answered at once and goes on to its confirmation card, which waits.
TEST_F(Answers, AFullNameQuestionOverAnotherPageGoesToTheCard) {
  Timings t;
  t.pipeline_user_wait = ms(120000);  // far beyond any wait of the test
  set_timings(t);
  s.current_customer_id = 5;
  auto got = std::make_shared<std::optional<QString>>();
  queue.set_worker_factory([got](const PipelineTask& task) {
    return new FakeRun(task, [got](FakeRun& r) { *got = r.ask(QStringLiteral("海丰")); });
  });
  int boxes = 0;
  ModalScript any_box;
  any_box.then([&](QWidget* d) {
    ++boxes;
    if (auto* dlg = qobject_cast<QDialog*>(d)) dlg->reject();
    return true;
  });
  queue.pipeline_queue.push_back(task(QStringLiteral("新客户")));
  queue._process_next_pipeline_task();
  ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 30000));
  ASSERT_TRUE(got->has_value());
  EXPECT_TRUE((*got)->isEmpty());
  EXPECT_EQ(boxes, 0);
  set_timings(Timings());
}

TEST_F(Answers, AFullNamePromptWithoutARunOnlyLogs) {
  QString label;
  ModalScript script;
  script.then(answer_prompt(QStringLiteral("某某有限公司"), &label));
  test::LogCapture log;
  questions._on_need_full_name(0, QString());
  EXPECT_TRUE(log.contains(QStringLiteral("[补全全称] 销售输入：某某有限公司")));
  EXPECT_TRUE(label.contains(QStringLiteral("识别到：空）")));
}

// ---- somebody else on the screenshots ----

TEST_F(Answers, ACompanyConflictIsAnsweredThroughTheRunsSetter) {
  FakeRun run(task("x"), {});
  for (const QString& list : {QString(), QStringLiteral("[]"), QStringLiteral("not json")}) {
    ops.calls.clear();
    ops.yes = list.isEmpty();
    questions._on_company_conflict(&run, {}, QStringLiteral("青岛某机械有限公司"), QStringLiteral("{}"), list);
    EXPECT_EQ(ops.calls, QStringList{"question(未找到客户|截图识别到的是「青岛某机械有限公司」，系统里没有找到这个人。\n\n"
                                     "要作为新客户建档吗？)"})
        << list.toStdString();
    EXPECT_EQ(run.user_choice(), ops.yes ? QStringLiteral("reuse") : QStringLiteral("cancel"));
  }
  ModalScript script;
  script.then([](QWidget* w) {
    if (!qobject_cast<DuplicateCompanyDialog*>(w)) return false;
    static_cast<QDialog*>(w)->reject();
    return true;
  });
  run.set_user_choice(QStringLiteral("reuse"));
  questions._on_company_conflict(&run, QStringLiteral("李四"), QStringLiteral("青岛某机械有限公司"), QStringLiteral("{}"),
                                 QStringLiteral("[[3, \"王总\", \"青岛某机械\"]]"));
  EXPECT_TRUE(script.done());
  EXPECT_EQ(run.user_choice(), QStringLiteral("cancel"));
  questions._on_company_conflict(nullptr, QStringLiteral("李四"), {}, {}, {});  // no run: nothing to answer
}

// Screenshots sent on customer 5's page show somebody else, and the user is on another
// page by then: the question waits, told in a toast, and is asked once 5's page is back;
// a run that has ended by then is asked nothing.
TEST_F(Answers, ACompanyConflictWaitsForThePageItWasSentFrom) {
  FakeRun run(task("x", 5), {});
  s.current_customer_id = 9;
  ops.yes = true;
  questions._on_company_conflict(&run, QStringLiteral("李四"), QStringLiteral("青岛某机械有限公司"), QStringLiteral("{}"),
                                 QStringLiteral("[]"));
  EXPECT_TRUE(ops.calls.isEmpty()) << ops.calls.join('|').toStdString();
  ASSERT_EQ(ops.toasts.size(), 1);
  EXPECT_TRUE(ops.toasts[0].contains(QStringLiteral("李四"))) << ops.toasts[0].toStdString();
  questions.ask_waiting_question();  // still another page
  EXPECT_TRUE(ops.calls.isEmpty());

  s.current_customer_id = 5;
  questions.ask_waiting_question();
  EXPECT_EQ(ops.calls, QStringList{"question(未找到客户|截图识别到的是「李四」，系统里没有找到这个人。\n\n要作为新客户建档吗？)"});
  EXPECT_EQ(run.user_choice(), QStringLiteral("reuse"));
  ops.calls.clear();
  questions.ask_waiting_question();  // asked once
  EXPECT_TRUE(ops.calls.isEmpty());

  {
    FakeRun gone(task("y", 5), {});
    s.current_customer_id = 9;
    questions._on_company_conflict(&gone, QStringLiteral("王五"), {}, QStringLiteral("{}"), QStringLiteral("[]"));
  }
  s.current_customer_id = 5;
  questions.ask_waiting_question();
  EXPECT_TRUE(ops.calls.isEmpty());
}

// A run sent from 林晓东's page (5) with 「周总说下周来看展位A12」 and a screenshot of somebody
// not on file; where the user is when its question comes, and whether he comes back before
// the run's wait ends. Asked on his page, the answer is the user's; never asked, the run
// gives the line and the picture back into his draft, says so with the line, deletes no
// copy and stores nothing. The run holds the window no longer than its wait.
TEST_F(Answers, ARunsQuestionWhileItsPageIsAwayNeverCostsWhatWasSent) {
  const QString line = QStringLiteral("周总说下周来看展位A12");
  const qint64 his = add_customer({{"name", "林晓东"}});
  const struct {
    const char* what;
    std::optional<qint64> page;  // the page on screen when the question comes
    bool back_before_the_wait;   // back on 5's page before the run's wait ends
    bool yes;                    // the answer to the question, when asked
    const char* choice;          // what the run got
    bool given_back;
  } cases[] = {
      {"on another customer's page", 9, false, false, "keep", true},
      {"on the welcome page", std::nullopt, false, false, "keep", true},
      {"in practice", std::nullopt, false, false, "keep", true},
      {"back on the page before the wait, 确定", 9, true, true, "reuse", false},
      {"back on the page before the wait, 取消", 9, true, false, "cancel", false},
      {"back on the page after the wait", 9, false, false, "keep", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Timings t;
    // A wait that ends only for rows where nobody comes back.
    t.pipeline_user_wait = c.back_before_the_wait ? ms(3600000) : ms(50);
    set_timings(t);
    ops.calls.clear();
    ops.toasts.clear();
    test::forget_kept_pages();
    ops.discarded.clear();
    ops.yes = c.yes;
    s._progress_map.clear();
    auto got = std::make_shared<QString>();
    queue.set_worker_factory([got](const PipelineTask& task) {
      return new FakeRun(task, [got](FakeRun& r) { *got = r.choose(QStringLiteral("李四"), QStringLiteral("凯达机械")); });
    });
    PipelineTask sent = task(QStringLiteral("shot"), his);
    sent.text = line;
    sent.name_hint = QStringLiteral("林晓东");
    s.current_customer_id = his;  // sent from his page
    queue.pipeline_queue.push_back(sent);
    queue._process_next_pipeline_task();
    s.current_customer_id = c.page;  // the user went elsewhere before the question came
    ASSERT_TRUE(wait_until([&] { return !ops.toasts.isEmpty() || !queue.is_pipeline_running; }, 30000));
    if (c.back_before_the_wait) {
      s.current_customer_id = his;
      questions.ask_waiting_question();
    }
    ASSERT_TRUE(wait_until([&] { return !queue.is_pipeline_running; }, 30000));
    EXPECT_EQ(*got, QString::fromUtf8(c.choice));
    EXPECT_EQ(ops.calls.join('|').contains(QStringLiteral("question(未找到客户")), c.back_before_the_wait);
    // What his page shows when it is on screen again: the line and the picture kept for it.
    EXPECT_EQ(test::kept_for_page(his), c.given_back ? line + QStringLiteral("|data/uploads/shot.png") : QString());
    if (c.given_back) {
      ASSERT_EQ(ops.toasts.size(), 2);
      EXPECT_TRUE(ops.toasts[1].contains(QStringLiteral("林晓东"))) << ops.toasts[1].toStdString();
      EXPECT_TRUE(ops.toasts[1].contains(line)) << ops.toasts[1].toStdString();
      EXPECT_FALSE(s._progress_map.count(his)) << "no run in progress is drawn on his page";
    }
    // Coming back after the wait asks nothing more.
    ops.calls.clear();
    s.current_customer_id = his;
    questions.ask_waiting_question();
    EXPECT_TRUE(ops.calls.isEmpty()) << ops.calls.join('|').toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ops.discarded.isEmpty()) << "no copy of the picture goes";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 0);
  }
  set_timings(Timings());
}

// ---- the confirmation card ----

TEST_F(Answers, AConfirmationCardIsStoredAndDrawnWhereItBelongs) {
  FakeRun ended(task("ended"), {}), sender(task("sender"), {});
  sender.hold({{"name", "王总"}, {"company", "青岛某机械"}});
  s.answer_pipeline_workers = {&ended, &sender};
  s._progress_map = {{-7, QStringLiteral("进度")}, {5, QStringLiteral("五")}};
  questions.confirm_needed(&sender, -7, QStringLiteral("AMBIGUOUS"), {}, QStringLiteral("[\"甲有限公司\", \"乙有限公司\"]"),
                           QStringLiteral("日志"));
  EXPECT_EQ(s.answer_pipeline_workers, QList<QPointer<QThread>>{&sender}) << "ended runs go, the sender stays";
  EXPECT_EQ(s._progress_map.count(-7), 0u);
  EXPECT_EQ(s._confirm_states[-7].candidates, (QStringList{QStringLiteral("甲有限公司"), QStringLiteral("乙有限公司")}));
  EXPECT_EQ(s._confirm_states[-7].search_log, QStringLiteral("日志"));
  EXPECT_EQ(confirm._draft_build_data.at(-7)["company"], "青岛某机械");
  EXPECT_EQ(ops.calls, QStringList{"_render_customer_chat_area(-7,未分类)"}) << "the new card's page is on screen";
  // Drawn at once, it is still there for ＋ 新建客户 while it is unanswered.
  ops.calls.clear();
  EXPECT_TRUE(questions.show_waiting_card());
  EXPECT_EQ(ops.calls, QStringList{"_render_customer_chat_area(-7,未分类)"});

  s.current_customer_id = 5;
  ops.calls.clear();
  questions.confirm_needed(nullptr, 8, QStringLiteral("NOT_FOUND"), {}, {}, {});
  EXPECT_TRUE(ops.calls.isEmpty()) << "another customer's card shows when it is opened";
  EXPECT_TRUE(s._confirm_states[8].candidates.isEmpty());
  questions.confirm_needed(nullptr, 5, QStringLiteral("NOT_FOUND"), {}, {}, {});
  EXPECT_EQ(ops.calls, (QStringList{"_refresh_all_ui(5,chat)", "select_customer_by_id(5)"}));
  // A run sent from customer 5's page holds a card while that page is on screen.
  ops.calls.clear();
  FakeRun page_run(task("page", 5), {});
  questions.confirm_needed(&page_run, -9, QStringLiteral("NOT_FOUND"), {}, {}, {});
  EXPECT_EQ(ops.calls, QStringList{"_render_customer_chat_area(-9,未分类)"});
  EXPECT_EQ(s.current_customer_id, std::optional<qint64>(5));
}

// A new card's confirmation card comes while the user works on another page: the card
// waits, told in a toast, and is drawn when the user goes to the new-card page, the oldest
// first, again and again until it is answered or dropped.
TEST_F(Answers, AHeldCardWaitsForTheNewCardPage) {
  FakeRun first(task("first"), {}), second(task("second"), {});
  first.hold({{"name", "王总"}, {"company", "青岛某机械"}});
  second.hold({{"name", "李四"}, {"company", "凯达"}});
  s.current_customer_id = 5;
  questions.confirm_needed(&first, -7, QStringLiteral("NOT_FOUND"), {}, {}, {});
  questions.confirm_needed(&second, -8, QStringLiteral("NOT_FOUND"), {}, {}, {});
  EXPECT_TRUE(ops.calls.isEmpty()) << ops.calls.join('|').toStdString();
  EXPECT_EQ(s.current_customer_id, std::optional<qint64>(5));
  ASSERT_EQ(ops.toasts.size(), 2);
  EXPECT_TRUE(ops.toasts[0].contains(QStringLiteral("王总"))) << ops.toasts[0].toStdString();
  EXPECT_TRUE(ops.toasts[0].contains(QStringLiteral("＋ 新建客户"))) << ops.toasts[0].toStdString();
  EXPECT_TRUE(s._confirm_states.count(-7) && s._confirm_states.count(-8));

  // The user takes the new-card page: the card that came first, with word of the other.
  s.current_customer_id.reset();
  ops.toasts.clear();
  EXPECT_TRUE(questions.show_waiting_card());
  EXPECT_EQ(ops.calls, QStringList{"_render_customer_chat_area(-7,未分类)"});
  ASSERT_EQ(ops.toasts.size(), 1);
  EXPECT_TRUE(ops.toasts[0].contains(QStringLiteral("还有 1 张"))) << ops.toasts[0].toStdString();
  ops.calls.clear();
  EXPECT_TRUE(questions.show_waiting_card());  // left unanswered: drawn again
  EXPECT_EQ(ops.calls, QStringList{"_render_customer_chat_area(-7,未分类)"});
  // Answered or dropped meanwhile, a card is not drawn again; the next one is.
  s._confirm_states.erase(-7);
  ops.calls.clear();
  EXPECT_TRUE(questions.show_waiting_card());
  EXPECT_EQ(ops.calls, QStringList{"_render_customer_chat_area(-8,未分类)"});
  s._confirm_states.erase(-8);
  ops.calls.clear();
  EXPECT_FALSE(questions.show_waiting_card());
  EXPECT_TRUE(ops.calls.isEmpty());
}

// A confirmation card left unanswered, however it was first drawn and however often the
// user leaves: ＋ 新建客户 draws it, the card's making no longer holds the 正在建档 flag
// (nothing runs for it while it waits), and no copy of its pictures goes.
TEST_F(Answers, AConfirmationCardLeftUnansweredIsDrawnAgain) {
  const struct {
    const char* what;
    bool drawn_at_once;  // the new-card page was on screen when the card came
    int leaves;          // how often the user opens a customer and comes back with ＋ 新建客户
    int cards;           // cards waiting
  } cases[] = {
      {"drawn at once, left once", true, 1, 1},
      {"drawn at once, left twice", true, 2, 1},
      {"from the waiting list, left once", false, 1, 1},
      {"from the waiting list, left twice", false, 2, 1},
      {"two cards waiting", false, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s._confirm_states.clear();
    confirm._draft_build_data.clear();
    ops.discarded.clear();
    std::vector<std::unique_ptr<FakeRun>> runs;
    for (int i = 0; i < c.cards; ++i) {
      runs.push_back(std::make_unique<FakeRun>(task(QStringLiteral("card%1").arg(i)), FakeRun::Body{}));
      runs.back()->hold({{"name", i == 0 ? "王总" : "李四"},
                         {"company", "青岛某机械"},
                         {"text", i == 0 ? "王总的那句" : "李四的那句"},
                         {"pending_images", {runs.back()->pending_images.first().toStdString()}}});
      // The card being made when its run holds it.
      s.is_creating_new_customer = true;
      a._draft_images = runs.back()->pending_images;
      a.draft_img_path = a._draft_images.first();
      s.current_customer_id = c.drawn_at_once ? std::nullopt : std::optional<qint64>(5);
      questions.confirm_needed(runs.back().get(), -7 - i, QStringLiteral("NOT_FOUND"), {}, {}, {});
      // 正在建档 holds while the card is on screen, never while it merely waits elsewhere.
      EXPECT_EQ(s.is_creating_new_customer, c.drawn_at_once);
      EXPECT_TRUE(a._draft_images.isEmpty());
    }
    for (int leave = 0; leave < c.leaves; ++leave) {
      s.current_customer_id = 5;  // a customer opened
      questions.ask_waiting_question();
      EXPECT_FALSE(s.is_creating_new_customer) << "left for a customer's page";
      s.current_customer_id.reset();  // ＋ 新建客户
      ops.calls.clear();
      ASSERT_TRUE(questions.show_waiting_card());
      EXPECT_EQ(ops.calls, QStringList{"_render_customer_chat_area(-7,未分类)"}) << "the card that came first";
      EXPECT_TRUE(s.is_creating_new_customer) << "the card is on screen again";
    }
    if (c.cards == 2) {
      // The first dropped on its page: its line comes back, its copy goes, the user is told,
      // and the next card is drawn in its place.
      ops.calls.clear();
      ops.toasts.clear();
      ops.composer.clear();
      confirm._on_confirm_skip(-7);
      EXPECT_EQ(ops.composer, QStringLiteral("王总的那句"));
      EXPECT_TRUE(ops.calls.contains("_render_customer_chat_area(-8,未分类)")) << ops.calls.join('|').toStdString();
      ASSERT_FALSE(ops.toasts.isEmpty());
      EXPECT_TRUE(ops.toasts.join('|').contains(QStringLiteral("已放弃「王总 · 青岛某机械」的建档"))) << ops.toasts.join('|').toStdString();
      EXPECT_TRUE(s.is_creating_new_customer) << "the next card is on screen";
      ASSERT_TRUE(wait_until([&] { return !ops.discarded.isEmpty(); }, 10000));
      EXPECT_EQ(ops.discarded, QStringList{QStringLiteral("data/uploads/card0.png")});
      // The second dropped: the flag ends with it.
      ops.composer.clear();
      confirm._on_confirm_skip(-8);
      EXPECT_EQ(ops.composer, QStringLiteral("李四的那句"));
      EXPECT_FALSE(s.is_creating_new_customer);
      EXPECT_FALSE(questions.show_waiting_card());
      ASSERT_TRUE(wait_until([&] { return ops.discarded.size() == 2; }, 10000));
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM customers"), 0);
      continue;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(ops.discarded.isEmpty()) << ops.discarded.join(' ').toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customers"), 0) << "nothing is stored before the answer";
    s.current_customer_id = 5;
    questions.ask_waiting_question();
    s.current_customer_id.reset();
  }
}

// The program closed with a card unanswered: nothing of it is stored, and the copies of its
// pictures stay (the start's clean-up of old unnamed uploads takes them in time).
TEST_F(Answers, AProgramClosedWithACardUnansweredStoresNothingOfIt) {
  wf.write(QStringLiteral("data/uploads/closed.png"), "png");
  {
    ChatLiveState ls;
    AnswerState la;
    test::PageRecorder lp;
    test::SendOps lo{ls};
    ReplyController lr{ls, lp};
    AnswerStream lst{ls, la, lp, lr, lo};
    HandoffController lh{ls, la, lp, lr, lst, lo};
    ConfirmCardController lc{ls, la, lr, lh, lo};
    WorkerQuestions lq{ls, lc, lo};
    FakeRun run(task("closed"), {});
    run.hold({{"name", "王总"}, {"company", "青岛某机械"}, {"pending_images", {"data/uploads/closed.png"}}});
    lq.confirm_needed(&run, -7, QStringLiteral("NOT_FOUND"), {}, {}, {});
    lst.shut_down(10000);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customers"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_TRUE(QFile::exists(QStringLiteral("data/uploads/closed.png")));
}

// ---- the industry notice ----

TEST_F(Answers, TheIndustryNoticeSwitchesOnlyWhenAsked) {
  Timings t;
  t.industry_notice_delay = ms(1);
  set_timings(t);
  CONFIG.set("current_industry", "机械");
  QDir().mkpath(QStringLiteral("config"));
  for (bool go : {false, true}) {
    ops.calls.clear();
    QString text;
    ModalScript script;
    script.then([go, &text](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box) return false;
      text = box->textFormat() == Qt::PlainText ? box->text() : QStringLiteral("rich text!");
      for (QAbstractButton* b : box->buttons())
        if (b->text() == (go ? QStringLiteral("切换至[<i>家具</i>]查看") : QStringLiteral("留在当前行业"))) b->click();
      return true;
    });
    test::LogCapture log;
    questions._on_industry_conflict(nullptr, {}, {}, QStringLiteral("<i>家具</i>"));
    EXPECT_TRUE(log.contains(QStringLiteral("[主线程] 收到冲突信号：<i>家具</i>，客户已自动归类，正在提示...")));
    ASSERT_TRUE(wait_until([&] { return script.done() && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_TRUE(text.startsWith(QStringLiteral("系统发现该客户疑似属于【<i>家具</i>】行业。")));
    EXPECT_EQ(CONFIG.get_string("current_industry"), go ? QStringLiteral("<i>家具</i>") : QStringLiteral("机械"));
    const QStringList want = go ? QStringList{"_setup_matrix_mode_ui", "_refresh_all_ui(0,chat)"} : QStringList{};
    EXPECT_EQ(ops.calls, want);
  }
  set_timings(Timings());
}

// ---- the follow-up report after an append ----

TEST_F(Answers, AnAppendWithoutCustomerLinesOrCustomerAsksForNoReport) {
  append._on_append_ready(0, true);
  EXPECT_TRUE(ops.calls.isEmpty());
  EXPECT_TRUE(ops.toasts.isEmpty());
  s._progress_map[6] = QStringLiteral("进度");
  append._on_append_ready(6, false);
  EXPECT_EQ(ops.calls, (QStringList{"set_customer(6)", "_refresh_all_ui(6,chat)"}));
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("对话已追加；本轮没有客户发言，不生成跟进方案")});
  EXPECT_TRUE(s._progress_map.empty());
  EXPECT_TRUE(s._streaming.empty());
}

TEST_F(Answers, AStopWhileTheListIsBuiltCancelsTheReport) {
  const qint64 cid = add_customer({{"name", "王总"}});
  bool started = false;
  QObject::connect(&append, &AppendReport::writer_started, [&] { started = true; });
  append._on_append_ready(cid, true);
  ASSERT_TRUE(s._streaming.count(cid)) << "busy while the list is built";
  EXPECT_EQ(s._streaming[cid].mode, QStringLiteral("report"));
  EXPECT_TRUE(page.scripts.last().contains(QStringLiteral("ai-placeholder")));
  EXPECT_TRUE(page.scripts.last().contains(QStringLiteral("streaming-cursor")));
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("对话已追加，正在生成跟进方案…")});
  s._streaming.clear();  // the stop button
  ASSERT_TRUE(PromptListJobs::shut_down(10000));
  _reset_prompt_jobs_stop();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(started);
  EXPECT_TRUE(s.answer_ai_workers.isEmpty());
}

TEST_F(Answers, TheFollowUpReportAsksWithTheScopeLast) {
  test::FakeVendor ds;
  ds.start();
  CONFIG.set("deepseek_api_key", "sk-append-key-000011112222");
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  ds.set_default("/chat/completions", test::sse_reply({"[DONE]"}));
  const qint64 cid = add_customer({{"name", "王总"}});
  QObject* writer = nullptr;
  QObject::connect(&append, &AppendReport::writer_started, [&](qint64, QObject* w) { writer = w; });
  append._on_append_ready(cid, true);
  ASSERT_TRUE(wait_until([&] { return writer != nullptr; }, 20000));
  EXPECT_EQ(s._streaming[cid].writer.data(), writer);
  EXPECT_TRUE(stream.draft_timeout_armed(cid));
  ASSERT_TRUE(wait_until([&] { return ds.count("/chat/completions") > 0; }, 20000));
  const ojson body = ojson::parse(ds.requests("/chat/completions").front().body);
  EXPECT_EQ(body["messages"].back(), AppendReport::scope_instruction());
  stream.shut_down(10000);
  ds.stop();
}

}  // namespace
}  // namespace vm
