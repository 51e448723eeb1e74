#pragma once
// The card-task controllers composed as the window composes them, on recording window
// operations, a recording page and fake card runs that emit the real signals.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "cards/pipeline_worker.h"
#include "chat/answer_stream.h"
#include "chat/append_report.h"
#include "chat/confirm_card.h"
#include "chat/handoff_controller.h"
#include "chat/page_sink.h"
#include "chat/pipeline_queue.h"
#include "chat/pipeline_slots.h"
#include "chat/pipeline_start.h"
#include "chat/reply_controller.h"
#include "chat/worker_questions.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"

namespace vm::test {

struct PageRecorder : PageSink {
  void run_js(const QString& s) override { scripts << s; }
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
  QStringList scripts;
};

// Records the window operations the controllers call, as "name(args)".
struct SendOps : ChatWindowOps {
  explicit SendOps(ChatLiveState& s) : s_(s) {}
  void _refresh_busy_state() override { ++busy; }
  void show_toast(const QString& t) override { toasts << t; }
  void warning(const QString& title, const QString& text) override { warnings << title + "|" + text; }
  bool question(const QString& title, const QString& text) override {
    calls << "question(" + title + "|" + text + ")";
    return on_question ? on_question() : yes;
  }
  QStringList pending_files() const override { return pending; }
  void set_pending_files(const QStringList& p) override {
    pending = p;
    calls << "set_pending_files(" + p.join(',') + ")";
  }
  QHash<QString, bool> _pending_saving() const override { return saving; }
  void _refresh_pending_display() override { calls << "_refresh_pending_display"; }
  void _append_draft_user_bubble(const QStringList& paths, const QString& text) override {
    calls << "_append_draft_user_bubble(" + paths.join(',') + "|" + text + ")";
    if (!s_.current_customer_id) s_.new_card_page = true;  // as the window marks the card's page
  }
  QString composer_text() const override { return composer; }
  void set_composer_text(const QString& t) override {
    calls << "set_composer_text(" + t + ")";
    composer = t;
  }
  void select_customer_by_id(qint64 cid) override { calls << QString("select_customer_by_id(%1)").arg(cid); }
  void _action_deepdig(const QString& p) override { calls << "_action_deepdig(" + p + ")"; }
  void set_top_customer_label(const QString& t) override { calls << "set_top_customer_label(" + t + ")"; }
  void _show_profile_skeleton() override { calls << "_show_profile_skeleton"; }
  void set_customer(qint64 cid) override {
    calls << QString("set_customer(%1)").arg(cid);
    s_.current_customer_id = cid > 0 ? std::optional<qint64>(cid) : std::nullopt;
  }
  void _refresh_all_ui(qint64 cid, bool chat) override {
    calls << QString("_refresh_all_ui(%1,%2)").arg(cid).arg(chat ? "chat" : "no chat");
  }
  void _clear_profile() override { calls << "_clear_profile"; }
  void hide_next_bar() override { calls << "hide_next_bar"; }
  bool right_visible() const override { return right; }
  void toggle_right_panel() override {
    right = !right;
    calls << "toggle_right_panel";
  }
  void _highlight_current_customer_in_tree() override { calls << "_highlight_current_customer_in_tree"; }
  void _schedule_sync_local_json(qint64 cid) override { calls << QString("_schedule_sync_local_json(%1)").arg(cid); }
  void _render_customer_chat_area(qint64 cid, const QString& pl) override {
    calls << QString("_render_customer_chat_area(%1,%2)").arg(cid).arg(pl);
    s_.new_card_page = cid < 0;  // a card not stored yet is drawn on the new-card page
  }
  void _setup_matrix_mode_ui() override { calls << "_setup_matrix_mode_ui"; }
  void _discard_files(const QStringList& paths) override { discarded << paths; }

  ChatLiveState& s_;
  QStringList calls, toasts, warnings, pending, discarded;
  QString composer;
  QHash<QString, bool> saving;
  std::function<bool()> on_question;  // the salesperson's answer to a question box; empty: `yes`
  bool yes = false, right = false;
  int busy = 0;
};

// A card run whose body the test writes; it emits the real signals of PipelineWorker.
class FakeRun : public PipelineWorker {
 public:
  using Body = std::function<void(FakeRun&)>;
  FakeRun(const PipelineTask& t, Body body)
      : PipelineWorker(t.pending_snapshot, t.text, t.current_customer_id, t.use_search, t.name_hint, t.company_hint,
                       t.full_name_hint, t.current_ex, t.current_ind),
        body_(std::move(body)) {}
  QString ask(const QString& hint) { return _wait_for_full_name(hint); }
  QString choose(const QString& name, const QString& company) { return _wait_for_conflict_choice(name, company); }
  void hold(const ojson& card) { _hold_card(card); }

 protected:
  void run() override {
    if (body_) body_(*this);
  }

 private:
  Body body_;
};

// Holds a run until it is opened or the run is stopped.
struct Gate {
  std::atomic<bool> open{false};
  void wait(const PipelineWorker& w) const {
    while (!open && !w.stop_requested()) QThread::msleep(2);
  }
};

// A card run still reading: it ends, as a stopped run does, only once it is stopped.
inline PipelineWorker* reading_run(const PipelineTask& t) {
  return new FakeRun(t, [](FakeRun& r) {
    const Gate never_opened;
    never_opened.wait(r);
    Q_EMIT r.failed(r.current_customer_id.value_or(0), QStringLiteral("已停止"));
  });
}

// What is kept for page `key` (a customer, 0: the new-card page) until it is shown, as
// "line|pictures"; empty when nothing is.
inline QString kept_for_page(qint64 key) {
  auto conn = get_connection();
  const auto row = conn->execute(QStringLiteral("SELECT line, pictures FROM page_drafts WHERE customer_id = ?"), {key})
                       .fetchone();
  if (!row) return {};
  QStringList pictures;
  for (const QJsonValue& v : QJsonDocument::fromJson((*row)[1].toString().toUtf8()).array()) pictures << v.toString();
  return (*row)[0].toString() + "|" + pictures.join(',');
}

inline void forget_kept_pages() {
  auto conn = get_connection();
  conn->execute(QStringLiteral("DELETE FROM page_drafts"));
  conn->commit();
}

class SendTasksTest : public RecordsDbTest {
 protected:
  // With no customer open the window shows the new-card page, where new cards are sent.
  SendTasksTest() { s.new_card_page = true; }
  void TearDown() override {
    // The card runs a test started, their early research included, end with it.
    EXPECT_TRUE(queue.shut_down(10000)) << "a card run was still going";
    EXPECT_TRUE(stream.shut_down(10000)) << "an answer was still streaming";
    QCoreApplication::processEvents();
    RecordsDbTest::TearDown();
  }
  PipelineTask task(const QString& text, std::optional<qint64> cid = std::nullopt) {
    PipelineTask t;
    t.text = text;
    t.current_customer_id = cid;
    t.pending_snapshot = {QStringLiteral("data/uploads/") + text + QStringLiteral(".png")};
    return t;
  }

  ChatLiveState s;
  AnswerState a;
  PageRecorder page;
  SendOps ops{s};
  ReplyController reply{s, page};
  AnswerStream stream{s, a, page, reply, ops};
  HandoffController handoff{s, a, page, reply, stream, ops};
  ConfirmCardController confirm{s, a, reply, handoff, ops};
  PipelineSlots results{s, reply, ops};
  WorkerQuestions questions{s, confirm, ops};
  AppendReport append{s, page, stream, ops};
  PipelineQueue queue{s, a, {reply, results, questions, append, handoff}, ops};
  PipelineStart start{s, a, reply, queue, ops};
};

}  // namespace vm::test
