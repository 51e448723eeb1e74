/*
 * Builds the banner's writer from the window's bar, state, answers and toggles, then fills its
 * hooks with lambdas that call back into the window. The bar and the answers are dereferenced
 * during construction, so both must exist first.
 */
#include "window/banner_wiring.h"

#include "cards/next_search_worker.h"
#include "chat/reply_controller.h"
#include "window/answer_wiring.h"
#include "window/main_window.h"

namespace vm {

WindowBanner::WindowBanner(MainWindow& win)
    : writer(*win.next_bar, win.state, win.answers->stream, win.answers->ops, win.prompt_jobs(), win.centre_column().btn_search,
             win.centre_column().btn_think, &win) {
  NextBarWriterHooks& h = writer.hooks;
  h._rerender_with_progress = [&win] { win._rerender_with_progress(); };
  h._on_worker_progress = [&win](qint64 cid, const QString& msg) { win._on_worker_progress(cid, msg); };
  h.show_live_failure = [&win](qint64 cid, const QString& text, const QObject* worker) {
    win.reply_controller()->_show_live_failure(cid, text, worker);
  };
  h.hold_search_worker = [&win](NextSearchWorker* w) { win.state.hold_thread(&win.state.pipeline_workers, WorkerRef::of(w)); };
  // Drops entries whose thread is gone or finished, but keeps the sender's: with A finished, B
  // running and C finished as the sender, only A goes.
  h.prune_search_workers = [&win](QObject* sender) {
    win.state.pipeline_workers.removeIf([sender](const WorkerRef& w) {
      return !w.thread || (w.thread.data() != sender && w.thread->isFinished());
    });
  };
}

}  // namespace vm
