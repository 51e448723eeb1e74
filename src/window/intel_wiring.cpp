/*
 * Composes intel mode from the window's parts: widgets from the left, centre and top areas, then
 * state and the answer stream, then hooks that lead back into the window. The window's answers and
 * columns must exist before WindowIntel is built, as construction reads through them. The hooks
 * look up the window's members when they are called, and they capture the window by reference, so
 * it must outlive the mode.
 */
#include "window/intel_wiring.h"

#include <QDateTime>

#include "cards/general_search_worker.h"
#include "widgets/multi_line_input.h"
#include "window/answer_wiring.h"
#include "window/main_window.h"

namespace vm {

namespace {

// Copies the pointers as they are now; a widget replaced later would not be seen by the mode.
IntelModeWidgets widgets_of(MainWindow& win) {
  IntelModeWidgets w;
  w.window = &win;
  w.mode_group = win.left_column().mode_group;
  w.btn_mode_intel = win.left_column().btn_mode_intel;
  w.btn_search = win.centre_column().btn_search;
  w.btn_think = win.centre_column().btn_think;
  w.top_customer_label = win.top_row().top_customer_label;
  w.intel_list = win.left_column().intel_list;
  w.chat_area = win.centre_column().chat_area;
  return w;
}

}  // namespace

WindowIntel::WindowIntel(MainWindow& win)
    : mode(widgets_of(win),
           IntelModeState{win.state, win.answers->answers, win.state._current_intel_history_id,
                          win.state._current_viewing_intel_id, win.state._active_search_history_id,
                          win.state._last_body_html},
           win.answers->stream, &win) {
  IntelModeHooks& h = mode.hooks;
  h._on_mode_changed = [&win](int id) { win._on_mode_changed(id); };
  h.set_customer = [&win](qint64 cid) { win.answers->ops.set_customer(cid); };
  h.show_toast = [&win](const QString& text) { win.show_toast(text); };
  h._refresh_busy_state = [&win] { win._refresh_busy_state(); };
  h._rerender_with_progress = [&win] { win._rerender_with_progress(); };
  h._on_worker_progress = [&win](qint64 cid, const QString& msg) { win._on_worker_progress(cid, msg); };
  h._on_pipeline_failed = [&win](qint64 cid, const QString& error, QObject* sender) {
    // The handoff gets the failure time in seconds with a fraction: 5500 ms becomes 5.5. Dividing
    // by an integer would lose the half second.
    win.answers->handoff.pipeline_failed(cid, error, sender,
                                         static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
  };
  h._show_welcome = [&win] { win._show_welcome(); };
  h.clear_composer = [&win] { win.centre_column().input_area->clear(); };
  h._build_situation_card = [&win](qint64 cid) { return win._build_situation_card(cid); };
  // Search workers join the same pipeline list that the prune hook below tidies.
  h.hold_search_worker = [&win](GeneralSearchWorker* w) { win.state.hold_thread(&win.state.pipeline_workers, WorkerRef::of(w)); };
  // The sender's entry survives even if its thread has finished, while other finished or destroyed
  // threads are removed. A null sender protects none of the finished ones.
  h.prune_search_workers = [&win](QObject* sender) {
    win.state.pipeline_workers.removeIf([sender](const WorkerRef& w) {
      return !w.thread || (w.thread.data() != sender && w.thread->isFinished());
    });
  };
  // Passes the mode's success signal on, so listeners can connect to the window alone.
  QObject::connect(&mode, &IntelMode::save_intel_success, &win, &MainWindow::save_intel_success);
}

}  // namespace vm
