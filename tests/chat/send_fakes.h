/*
 * Lets tests drive the sending code without a window, a page or an AI request. Commands are
 * written down in public lists and counters, and questions are answered from public fields that a
 * test sets beforehand. The three recorders share no state, so a test reads the page, the window
 * and the pipeline separately. LoopWorker is the one piece with a thread of its own, for tests
 * that need a run still going.
 */
#pragma once
// Recorders of the window's operations for the sending tests, and a worker thread that
// runs until it is told to stop.
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <atomic>

#include "chat/answer_ops.h"
#include "chat/page_sink.h"
#include "chat/send_ops.h"

namespace vm::test {

// Scripts are kept in the order they were run. HTML is dropped, and to_html never calls its
// callback, so nothing that waits for the page's HTML goes on here.
struct SendSink : PageSink {
  void run_js(const QString& s) override { scripts << s; }
  void set_html(const QString&) override {}
  void mark_dom_dirty() override { ++dirty_marks; }
  void to_html(std::function<void(const QString&)>) override {}
  QStringList scripts;
  int dirty_marks = 0;
};

struct SendWindowOps : ChatWindowOps {
  void show_toast(const QString& t) override { toasts << t; }
  void warning(const QString& title, const QString& text) override { warnings << title + "|" + text; }
  // Counted as well as kept, so that setting the same text twice can still be seen.
  void set_composer_text(const QString& t) override {
    composer = t;
    ++composer_sets;
  }
  void select_customer_by_id(qint64 cid) override { opened << cid; }
  // Paths of separate calls end up in one flat list.
  void _discard_files(const QStringList& p) override { discarded << p; }
  QStringList pending_files() const override { return pending; }
  // Writes the same field that pending_files() reads, so a change made by the code under test is
  // seen by its next question.
  void set_pending_files(const QStringList& p) override { pending = p; }
  void _refresh_busy_state() override { ++busy_refreshes; }
  void _mark_activity(const QString& tag) override { marks << tag; }
  bool search_checked() const override { return search; }
  bool think_checked() const override { return think; }
  void _schedule_sync_local_json(qint64 cid) override { synced << cid; }
  QStringList toasts, warnings, discarded, marks, pending;
  QList<qint64> opened, synced;
  // A start value that tells "never set" from "set to empty".
  QString composer = QStringLiteral("unchanged");
  int composer_sets = 0, busy_refreshes = 0;
  bool search = false, think = false;
};

// The different starts share one list, each with its own prefix, so a test can check their order
// too. A flag is printed as 1 or 0, as in "new:text:1".
struct SendCalls : SendOps {
  void _handle_roleplay_chat(const QString& t) override { calls << "roleplay:" + t; }
  void _run_general_search(const QString& t) override { calls << "intel:" + t; }
  void _start_new_customer_pipeline(const QString& t, bool s) override {
    calls << QStringLiteral("new:%1:%2").arg(t).arg(s);
  }
  void _start_existing_customer_pipeline(const QString& t, bool s) override {
    calls << QStringLiteral("existing:%1:%2").arg(t).arg(s);
  }
  bool roleplay_mode() const override { return roleplay; }
  int mode_id() const override { return mode; }
  QString composer_text() const override { return text; }
  qint64 current_intel_id(qint64) const override { return intel_id; }
  void _set_send_btn_style() override { ++idle_styles; }
  // Calls done before returning, so what follows the recalculation has already run when the caller
  // goes on.
  void recalc_temperature_then(qint64 cid, std::function<void()> done) override {
    recalcs << cid;
    if (done) done();
  }
  void _detect_and_trigger_pain_point(const QString& t) override { calls << "pain:" + t; }
  // Only hands out a job number, the first being 101; no result follows. The three texts go into
  // one arg() call, so a "%1" inside one of them is not filled in by the next.
  quint64 _build_ai_messages(qint64 cid, const QString& search_text, const QString& prompt_mode,
                             const QString& mode_name) override {
    calls << QStringLiteral("messages:%1:%2:%3:%4").arg(cid).arg(search_text, prompt_mode, mode_name);
    return ++next_job;
  }
  QStringList calls;
  QList<qint64> recalcs;
  bool roleplay = false;
  int mode = 0;
  QString text;
  qint64 intel_id = 0;
  int idle_styles = 0;
  quint64 next_job = 100;
};

// Runs until it is asked to stop (an interruption request), then ends.
class LoopWorker : public QThread {
 public:
  // Atomic because the test's thread sets it while run() reads it.
  std::atomic<bool> release{false};
 protected:
  // An interruption request ends only the first loop; the thread finishes once release is set. Set
  // it before waiting for the thread, or the wait does not end.
  void run() override {
    while (!isInterruptionRequested() && !release.load()) QThread::msleep(1);
    while (!release.load()) QThread::msleep(1);  // a stopped run still takes its time to end
  }
};

}  // namespace vm::test
