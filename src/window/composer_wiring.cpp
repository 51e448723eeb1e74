/*
 * Connects sending to the main window. WindowComposerOps forwards the send's operations, and
 * WindowSending builds the watchdog, busy rule, pending strip, quote capture and send controller
 * on shared state and answers. The helpers above give the busy rule its view of the window's
 * threads, and running_work_of gives the watchdog its snapshot. The lambdas keep references to the
 * window and answers, so both must outlive these objects.
 */
#include "window/composer_wiring.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <algorithm>

#include "widgets/multi_line_input.h"
#include "window/answer_wiring.h"
#include "window/main_window.h"

namespace vm {

namespace {
// Cuts the namespace from the meta-object name: for "a::B" the last colon is at index 2, so mid(3)
// gives "B". A name without a colon is returned whole.
QString class_name(const QThread* t) {
  QString n = QString::fromLatin1(t->metaObject()->className());
  const qsizetype colon = n.lastIndexOf(QLatin1Char(':'));
  return colon < 0 ? n : n.mid(colon + 1);
}

WorkLists work_lists(MainWindow& win) {
  WindowState& s = win.window_state();
  WorkLists l;
  l.pipeline = [&s] { return s.pipeline_threads(); };
  l.ai = [&s] { return s.ai_threads(); };
  // Rebuilds both pipeline lists with just the threads found in `alive`; entries whose thread has
  // been destroyed go too. The AI list is left alone.
  l.keep_pipeline = [&s](const QList<QPointer<QThread>>& alive) {
    const auto kept = [&alive](QThread* t) { return t && alive.contains(QPointer<QThread>(t)); };
    QList<WorkerRef> refs;
    for (const WorkerRef& w : std::as_const(s.pipeline_workers))
      if (kept(w.thread.data())) refs << w;
    s.pipeline_workers = refs;
    QList<QPointer<QThread>> own;
    for (const QPointer<QThread>& t : std::as_const(s.answer_pipeline_workers))
      if (kept(t.data())) own << t;
    s.answer_pipeline_workers = own;
  };
  // Prefers the stop function stored with the worker and falls back to stop_worker when no entry
  // with one matches. Threads held only in answer_pipeline_workers are bare pointers, so they take
  // the fallback.
  l.stop = [&s](QThread* t) {
    // The sum is a temporary list, so a stop function that changes the worker lists does not
    // disturb this loop.
    for (const WorkerRef& w : std::as_const(s.pipeline_workers) + s.ai_workers)
      if (w.thread.data() == t && w.stop) return w.stop();
    stop_worker(t);
  };
  return l;
}
}  // namespace

void WindowComposerOps::_start_new_customer_pipeline(const QString& text, bool use_search) {
  win_._start_new_customer_pipeline(text, use_search);
}
void WindowComposerOps::_start_existing_customer_pipeline(const QString& text, bool use_search) {
  win_._start_existing_customer_pipeline(text, use_search);
}
// The send's question is the composer's text.
void WindowComposerOps::_run_general_search(const QString& text) { win_._run_general_search(text, false, true); }
void WindowComposerOps::_handle_roleplay_chat(const QString& text) { win_._handle_roleplay_chat(text); }
bool WindowComposerOps::roleplay_mode() const { return win_.state._is_roleplay_mode; }
// Without a mode group this answers 0, the id the left column gives its customer button.
int WindowComposerOps::mode_id() const { return win_.left_column().mode_group ? win_.left_column().mode_group->checkedId() : 0; }
QString WindowComposerOps::composer_text() const { return win_.centre_column().input_area ? win_.centre_column().input_area->toPlainText() : QString(); }
qint64 WindowComposerOps::current_intel_id(qint64 cid) const { return win_._banner_intel_for(cid); }
void WindowComposerOps::_set_send_btn_style() { win_._set_send_btn_style(); }
// The recalculation's int result is dropped, and an empty `done` is allowed.
void WindowComposerOps::recalc_temperature_then(qint64 cid, std::function<void()> done) {
  win_._recalc_temperatures(cid, [done = std::move(done)](int) {
    if (done) done();
  });
}
void WindowComposerOps::_detect_and_trigger_pain_point(const QString& text) { win_._detect_and_trigger_pain_point(text); }
quint64 WindowComposerOps::_build_ai_messages(qint64 cid, const QString& search_text, const QString& prompt_mode,
                                          const QString& mode) {
  return win_._build_ai_messages(QVariant::fromValue<qint64>(cid), search_text, prompt_mode, mode);
}

// Takes a fresh snapshot on each call. Threads that are destroyed, not started or finished are
// skipped, so a lingering list entry does not count as work.
RunningWork running_work_of(MainWindow& win, const WindowAnswers& answers) {
  RunningWork work;
  for (const auto& [cid, rec] : win.state._streaming) work.streaming_ids.push_back(cid);
  for (const QPointer<QThread>& t : win.state.pipeline_threads() + win.state.ai_threads())
    if (t && t->isRunning()) work.running_workers << class_name(t.data());
  work.general_search_running = answers.answers._general_search_running;
  return work;
}

// Members are built in the struct's declaration order, and later ones take earlier ones: busy
// needs ops and watchdog, send needs ops and quotes. Keep that order when adding a member.
WindowSending::WindowSending(MainWindow& win, WindowAnswers& answers, PageSink& page)
    : ops(win),
      watchdog(&win, [&win, &answers] { return running_work_of(win, answers); }),
      busy(win.state, answers.answers, page, answers.ops, ops, watchdog, win.centre_column().btn_send, win.centre_column().btn_stop, work_lists(win),
           &win),
      pending(win.state.pending_files, {win.centre_column().pending_frame, win.centre_column().pending_layout, win.centre_column().btn_search, win.centre_column().btn_think},
              answers.ops, &win,
              [&win](QThread* t) { win.state.hold_thread(nullptr, WorkerRef::interruptible(t)); }),
      quotes(answers.ops, ops, &win),
      send(win.state, answers.answers, page, answers.ops, ops, answers.stream, quotes, win.prompt_jobs(),
           win.state.pending_files, win.centre_column().btn_send, &win) {
  // A stop also cancels the send controller's pending lists, whatever the signal's flag says.
  QObject::connect(&busy, &BusyStop::stopped, &send, [this](bool) { send.cancel_pending_lists(); });
}

// The three steps share one time budget. With 3000 ms, if the quotes take 1200, busy gets about
// 1800 and the strip what is left after that.
bool WindowSending::shut_down(int wait_ms) {
  QElapsedTimer t;
  t.start();
  // Floored at 0, so a late step is never given a negative wait.
  const auto left = [&] { return static_cast<int>(std::max<qint64>(0, wait_ms - t.elapsed())); };
  const bool q = quotes.shut_down(left());
  const bool b = busy.shut_down(left());
  // The call stands before q and b so that && cannot skip it: the strip is shut down even when an
  // earlier step returned false.
  return pending.shut_down(left()) && q && b;
}

}  // namespace vm
