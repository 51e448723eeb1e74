// Deep dig, re-search and respecification of a stored customer.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include "cards/manual_search_worker.h"
#include "cards/pipeline_worker.h"
#include "chat/answer_stream.h"
#include "chat/confirm_card.h"
#include "chat/customer_research.h"
#include "chat/handoff_controller.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "core/config_store.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Swallows page output. to_html drops its callback without calling it, so nothing that waits for
// the page's HTML will go on in these tests.
struct NullSink : PageSink {
  void run_js(const QString&) override {}
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
};

// Plays the user: question() answers with `yes`, which starts as No, and ask_full_name() notes the
// prefilled text and then cancels, so no name is ever supplied.
struct RecordingOps : ChatWindowOps {
  void show_toast(const QString& t) override { toasts << t; }
  bool question(const QString&, const QString&) override { return yes; }
  std::optional<QString> ask_full_name(const QString& initial) override {
    asked << initial;
    return std::nullopt;
  }
  void _on_need_full_name(qint64, const QString& hint, QObject* worker) override {
    asked_by.emplace_back(hint, worker);
  }
  QStringList toasts, asked;
  // The worker pointer is kept only to compare identity; this list doesn't own it or keep it
  // alive.
  std::vector<std::pair<QString, QObject*>> asked_by;
  bool yes = false;
};

// Runs the event loop in slices of up to 5 ms until done() holds, so that work queued for this
// thread can arrive. Returns false once the bound has passed, which lets the caller fail instead
// of hanging.
template <class F>
bool wait_for(F done, int bound_ms = 10000) {
  QDeadlineTimer deadline(bound_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class Research : public test::RecordsDbTest {
 protected:
  // The controllers refer to the members above them, so this order is also the order in which they
  // must be built; destruction runs the other way.
  ChatLiveState s;
  AnswerState a;
  NullSink page;
  RecordingOps ops;
  ReplyController reply{s, page};
  AnswerStream stream{s, a, page, reply, ops};
  HandoffController handoff{s, a, page, reply, stream, ops};
  ConfirmCardController confirm{s, a, reply, handoff, ops};
  CustomerResearch research{s, reply, handoff, confirm, ops};
};

TEST_F(Research, ADeepDigNeedsARegisteredName) {
  struct Case {
    CustomerFields fields;
    QString prefill;
  };
  // The prefill is the company, or the name when the company is empty. In the third case the
  // company would pass as a full name, yet the question is still asked.
  const std::vector<Case> cases = {
      {{{"name", "王总"}, {"company", "青岛机械"}}, QStringLiteral("青岛机械")},
      {{{"name", "王总"}, {"company", ""}}, QStringLiteral("王总")},
      // A stored full name that does not pass is not replaced by a passing company.
      {{{"name", "王总"}, {"company", "青岛某机械有限公司"}, {"full_name", "青岛某机械"}}, QStringLiteral("青岛某机械有限公司")},
  };
  for (const Case& c : cases) {
    ops.asked.clear();
    research._action_deepdig(QString::number(add_customer(c.fields)));
    EXPECT_EQ(ops.asked, QStringList{c.prefill});
  }
  // One toast for each case: the refusal is explained every time as well as asked about.
  EXPECT_EQ(ops.toasts.count(QStringLiteral("该客户缺完整全称，请先补全")), int(cases.size()));
  // Digits followed by letters are not read as 42; the payload is dropped without a toast.
  research._action_deepdig(QStringLiteral("42abc"));
  EXPECT_EQ(ops.toasts.size(), int(cases.size()));
  EXPECT_FALSE(research.is_deepdigging());
}

TEST_F(Research, OneDeepDigAtATime) {
  // This company passes as a full name, so the dig starts without asking.
  const qint64 cid = add_customer({{"name", "王总"}, {"company", "青岛市某某精密机械有限公司"}});
  ManualSearchWorker* started = nullptr;
  // The signal arrives during _action_deepdig itself, which is why `started` can be checked right
  // after the call.
  QObject::connect(&research, &CustomerResearch::research_started,
                   [&](qint64, QObject* w) { started = qobject_cast<ManualSearchWorker*>(w); });
  research._action_deepdig(QString::number(cid));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->property("prompt_mode").toString(), QStringLiteral("screenshot"));
  EXPECT_TRUE(started->property("is_deep_dig").toBool());
  // The hint is the first ten characters of the thirteen in the company name.
  EXPECT_EQ(started->company_hint, QStringLiteral("青岛市某某精密机械有"));
  started->stop();
  // No event has been processed since stop(), so the first dig still counts as running and the
  // second is refused.
  research._action_deepdig(QString::number(cid));
  EXPECT_EQ(ops.toasts.last(), QStringLiteral("正在深挖该客户，请稍候..."));
  // Waits for the dig to end, so it doesn't outlive the fixture it refers to.
  ASSERT_TRUE(wait_for([&] { return !research.is_deepdigging(); }));
}

TEST_F(Research, ReSearchClearsOnlyThatCompany) {
  const qint64 cid = add_customer({{"name", "王总"}, {"company", "青岛机械"}, {"full_name", "青岛某机械有限公司"},
                                   {"search_confidence", "high"}});
  conn()->execute(QStringLiteral("INSERT INTO search_cache (company, result) VALUES ('青岛某机械有限公司', 'x'), ('别家有限公司', 'y')"));
  conn()->commit();
  const auto hints = clear_company_for_research(cid);
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->second, QStringLiteral("青岛机械"));
  // The cache entry is found by the stored full name, not by the shorter company, and the other
  // company's entry stays.
  EXPECT_EQ(column("SELECT company FROM search_cache"), QStringList{QStringLiteral("别家有限公司")});
  // Joining with NULL would give NULL in SQL, so a lone "|" shows that both columns hold empty
  // strings.
  EXPECT_EQ(text("SELECT full_name || '|' || search_confidence FROM customers WHERE id=?", {cid}), QStringLiteral("|"));
  EXPECT_FALSE(clear_company_for_research(cid + 100));
}

TEST_F(Research, ReSearchAsksFirstAndRunsOneAtATime) {
  const qint64 cid = add_customer({{"name", "王总"}, {"full_name", "青岛某机械有限公司"}});
  research._respecify_customer(cid);  // answered No
  EXPECT_FALSE(research.is_respecifying());
  EXPECT_EQ(text("SELECT full_name FROM customers WHERE id=?", {cid}), QStringLiteral("青岛某机械有限公司"));

  ops.yes = true;
  bool cleared = false, ok = true;
  QObject::connect(&research, &CustomerResearch::respecify_cleared, [&](qint64, bool r) { cleared = true, ok = r; });
  // No such customer, but the run still starts and holds the guard until its result comes back.
  research._respecify_customer(cid + 100);  // gone meanwhile
  // Refused although it names a different customer: the limit is one re-search for the whole
  // object, not one per customer.
  research._respecify_customer(cid);
  EXPECT_EQ(ops.toasts.last(), QStringLiteral("⏳ 正在重新检索该客户，请稍候..."));
  ASSERT_TRUE(wait_for([&] { return cleared; }));
  // Nothing could be cleared for the missing customer, so failure is reported, and the guard must
  // be released on this path too.
  EXPECT_FALSE(ok);
  EXPECT_FALSE(research.is_respecifying()) << "the next re-search may ask again";
}

TEST_F(Research, RespecifyingPrefillsTheStoredName) {
  const qint64 a1 = add_customer({{"name", "甲"}, {"company", "青岛机械"}});
  const qint64 a2 = add_customer({{"name", "乙"}, {"company", "青岛机械"}, {"full_name", "别的有限公司"}});
  research._action_respecify_name(QString::number(a1));
  research._action_respecify_name(QString::number(a2));
  research._action_respecify_name(QStringLiteral("999999"));
  research._action_respecify_name(QStringLiteral("x"));
  // Four calls give three questions. A stored full name wins over the company, an unknown id asks
  // with an empty prefill, and a payload that is no number doesn't ask.
  EXPECT_EQ(ops.asked, (QStringList{QStringLiteral("青岛机械"), QStringLiteral("别的有限公司"), QString()}));
}

TEST_F(Research, AReSearchsFullNameQuestionNamesItsRunSoTheAnswerReachesIt) {
  // Both services are pointed at the local machine, so the run started below calls no outside
  // service.
  CONFIG.set("deepseek_api_base", "http://127.0.0.1:9");
  CONFIG.set("zhipu_api_base", "http://127.0.0.1:9");
  const qint64 cid = add_customer({{"name", "王总"}, {"company", "青岛机械"}, {"full_name", "青岛某机械有限公司"}});
  ops.yes = true;
  research._respecify_customer(cid);
  // The pipeline worker is created only after the clearing step has reported back, so the event
  // loop has to run first.
  ASSERT_TRUE(wait_for([&] { return !s.answer_pipeline_workers.isEmpty(); }));
  // A QPointer turns null when the thread object is deleted, so the last wait can test it even
  // after that.
  QPointer<QThread> run = s.answer_pipeline_workers.last();
  auto* worker = qobject_cast<PipelineWorker*>(run.data());
  ASSERT_TRUE(worker);
  // Emitted by hand, so the test doesn't depend on how far the run itself gets.
  Q_EMIT worker->need_full_name(cid, QStringLiteral("青岛机械"));
  ASSERT_EQ(ops.asked_by.size(), 1u);
  EXPECT_EQ(ops.asked_by[0].first, QStringLiteral("青岛机械"));
  EXPECT_EQ(ops.asked_by[0].second, worker);
  worker->stop();
  ASSERT_TRUE(wait_for([&] { return !run || run->isFinished(); }, 60000));
}

}  // namespace
}  // namespace vm
