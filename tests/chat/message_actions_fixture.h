/*
 * Builds a reply controller, an answer stream and a regenerator around one shared ChatLiveState
 * and AnswerState, with a page that discards its output. What the handlers ask of the window lands
 * in lists on the two recording structs, for a test to read afterwards, while the answers to
 * dialogs are fields it sets beforehand. SetUp closes the loop by pointing the window's recorder
 * back at the live state and the regenerator.
 */
#pragma once
// The message handlers over a test database, with the window's operations recorded and
// its dialogs answered by the test.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

#include "cards/prompt_context.h"
#include "chat/action_ops.h"
#include "chat/answer_regen.h"
#include "chat/answer_stream.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "records/records_fixture.h"

namespace vm::test {

struct NullSink : PageSink {
  void run_js(const QString&) override {}
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  // The callback is dropped uncalled, so nothing that depends on the page's HTML runs.
  void to_html(std::function<void(const QString&)>) override {}
};

struct RecordingWindowOps : ChatWindowOps {
  void show_toast(const QString& t) override { toasts << t; }
  void warning(const QString& title, const QString& text) override { warnings << title + "|" + text; }
  bool question(const QString& title, const QString& text) override {
    questions << title + "|" + text;
    // Runs before answer_yes is read, so the hook can change the state behind the open box and
    // even the answer itself.
    if (during_dialog) during_dialog();
    return answer_yes;
  }
  // As the window: the customer opens and its page is drawn.
  void select_customer_by_id(qint64 cid) override {
    selects << cid;
    if (live) live->current_customer_id = live->page_customer_id = cid;
  }
  bool think_checked() const override { return think; }
  void _recalc_temperatures(qint64 cid) override { recalcs << cid; }
  void _schedule_sync_local_json(qint64 cid) override { synced << cid; }
  // Passed on to the real regenerator, so pending state is consumed as well as the call made;
  // without one it does nothing.
  void _consume_regen_pending(qint64 cid, const QObject* writer) override {
    if (regen) regen->_consume_regen_pending(cid, writer);
  }
  QStringList toasts, warnings, questions;
  QList<qint64> selects, recalcs, synced;
  bool answer_yes = true, think = false;
  std::function<void()> during_dialog;
  AnswerRegen* regen = nullptr;
  ChatLiveState* live = nullptr;
};

struct RecordingActionOps : ChatActionOps {
  QString _extract_saying(const QString& content) override { return saying ? saying(content) : content; }
  std::optional<QString> edit_message_text(const QString& initial) override {
    edit_initials << initial;
    if (during_dialog) during_dialog();
    return edited;
  }
  std::optional<QString> choose_entry(const QString& title, const QString& label, const QStringList& options,
                                      const QString& current) override {
    // One string per call, such as "title|label|a,b|a" for options a and b with a current.
    choices << title + "|" + label + "|" + options.join(",") + "|" + current;
    return chosen;
  }
  void preview_image(const QString& path) override { previews << path; }
  QString current_filter_tab() const override { return tab; }
  void set_current_filter_tab(const QString& t) override { tab = t; }
  QTreeWidget* customer_tree_widget() const override { return tree; }

  std::function<QString(const QString&)> saying;
  std::optional<QString> edited, chosen;
  std::function<void()> during_dialog;
  QStringList edit_initials, choices, previews;
  QString tab = QStringLiteral("all");
  QTreeWidget* tree = nullptr;
};

// Runs the event loop on the calling thread until done() holds. The condition is tested before the
// deadline, so one that already holds succeeds even with a bound of 0.
template <class F>
bool wait_for(F done, int bound_ms = 15000) {
  QDeadlineTimer deadline(bound_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class MessageActionsTest : public RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    ops.regen = &regen;
    ops.live = &s;
  }
  // The customer opened with its page drawn.
  void open(qint64 cid) { s.current_customer_id = s.page_customer_id = cid; }
  void TearDown() override {
    // Both stop before the base fixture is torn down, because the answers they write are stored in
    // its database.
    stream.shut_down(10000);
    regen.shut_down(10000);
    _reset_prompt_jobs_stop();
    RecordsDbTest::TearDown();
  }
  // `extra` fills search_text, search_source and thinking by position, and those left out are
  // stored as NULL. thinking_time is not set, so a deletion counts an assistant line added here
  // among those that are not AI replies.
  qint64 add_message(qint64 cid, const QString& role, const QString& content, const QVariantList& extra = {}) {
    auto c = conn();
    DbParams p{cid, role, content, QStringLiteral("2025-03-01 09:30")};
    p << (extra.size() > 0 ? extra[0] : QVariant()) << (extra.size() > 1 ? extra[1] : QVariant())
      << (extra.size() > 2 ? extra[2] : QVariant());
    const qint64 id = c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at, "
                                                "search_text, search_source, thinking) VALUES (?,?,?,?,?,?,?)"),
                                 p)
                          .lastrowid();
    c->commit();
    return id;
  }
  QStringList ids_of(qint64 cid) {
    return column(QStringLiteral("SELECT id FROM messages WHERE customer_id=? ORDER BY id"), {cid});
  }
  static QString id(qint64 v) { return QString::number(v); }

  // Declaration order matters: each object below takes references to ones above it, and
  // destruction runs in reverse.
  ChatLiveState s;
  AnswerState a;
  NullSink page;
  RecordingWindowOps ops;
  RecordingActionOps acts;
  ReplyController reply{s, page};
  AnswerStream stream{s, a, page, reply, ops};
  AnswerRegen regen{s, a, stream, ops};
};

}  // namespace vm::test
