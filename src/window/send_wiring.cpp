/*
 * Builds the objects that carry out a sent card task and connects them with the main window in
 * both directions. Requests from the tasks reach the window through WindowAnswerOps, which reads
 * the window's state or calls its methods. Signals of a run arrive at the MainWindow slots, which
 * hand them to the member of `send_tasks` that deals with them. The slots use `send_tasks` and
 * `answers` without a null test, so both must be built before a run or a control can call them.
 */
#include "window/send_wiring.h"

#include <QLabel>
#include <QPushButton>

#include "cards/pipeline_worker.h"
#include "chat/reply_controller.h"
#include "customers/customer_tree_controller.h"
#include "window/answer_wiring.h"
#include "window/composer_wiring.h"
#include "window/main_window.h"

namespace vm {

// Members are initialised in the order the struct declares them, not in the order of this list.
// `queue` is given `results`, `questions` and `append`, and `start` is given `queue`, so the
// declarations must keep that order. Destruction runs the other way: `start` and `queue` go before
// what they were given.
WindowSendTasks::WindowSendTasks(MainWindow& win, ChatLiveState& state, WindowAnswers& answers, PageSink& page,
                                 ReplyController& reply)
    : results(state, reply, answers.ops, &win),
      questions(state, answers.confirm, answers.ops, &win),
      append(state, page, answers.stream, answers.ops, &win),
      queue(state, answers.answers, {reply, results, questions, append, answers.handoff}, answers.ops, &win),
      start(state, answers.answers, reply, queue, answers.ops, &win) {}

// ---- the window's operations for the card tasks

QWidget* WindowAnswerOps::dialog_parent() const { return &win_; }
// Returned by value: a caller that edits the list must hand it back through set_pending_files.
QStringList WindowAnswerOps::pending_files() const { return win_.state.pending_files; }
// Replaces the whole list and redraws nothing; the display has its own call,
// _refresh_pending_display.
void WindowAnswerOps::set_pending_files(const QStringList& paths) { win_.state.pending_files = paths; }
// Without the sending part the hash is empty, which reads as no file being saved.
QHash<QString, bool> WindowAnswerOps::_pending_saving() const {
  return win_.sending ? win_.sending->pending.pending_saving() : QHash<QString, bool>();
}
void WindowAnswerOps::_refresh_pending_display() {
  if (win_.sending) win_._refresh_pending_display();
}
void WindowAnswerOps::_append_draft_user_bubble(const QStringList& img_paths, const QString& text) {
  win_._append_draft_user_bubble(img_paths, text);
}
void WindowAnswerOps::_show_profile_skeleton() { win_._show_profile_skeleton(); }
void WindowAnswerOps::_clear_profile() { win_._clear_profile(); }
// Goes straight to the research part of `answers`, not through a window method.
void WindowAnswerOps::_action_deepdig(const QString& payload) { win_.answers->research._action_deepdig(payload); }
void WindowAnswerOps::_render_customer_chat_area(qint64 cid, const QString& product_line) {
  win_._render_customer_chat_area(cid, product_line);
}
// Dropped without a trace while there is no tree controller.
void WindowAnswerOps::_highlight_current_customer_in_tree() {
  if (win_.customer_tree) win_.customer_tree->_highlight_current_customer_in_tree();
}
void WindowAnswerOps::_setup_matrix_mode_ui() { win_._setup_matrix_mode_ui(); }
bool WindowAnswerOps::right_visible() const { return win_.state.right_visible; }
void WindowAnswerOps::toggle_right_panel() { win_.toggle_right_panel(); }
void WindowAnswerOps::hide_next_bar() {
  if (win_._next_bar) win_._next_bar->hide();
}
void WindowAnswerOps::select_customer_by_id(qint64 cid) { win_.select_customer_by_id(cid); }
void WindowAnswerOps::_schedule_sync_local_json(qint64 cid) { win_._schedule_sync_local_json(cid); }
// The worker arrives as an argument here, while the window's slot of the same name takes it from
// sender(). Both end in the same confirm_needed.
void WindowAnswerOps::_on_confirm_needed(qint64 cid, const QString& status, const QString& full_name,
                                         const QString& candidates_json, const QString& search_log,
                                         QObject* worker) {
  win_.send_tasks->questions.confirm_needed(worker, cid, status, full_name, candidates_json, search_log);
}
// The cast gives null when `worker` is null or is not a PipelineWorker, and that null is passed
// on.
void WindowAnswerOps::_on_need_full_name(qint64 cid, const QString& hint, QObject* worker) {
  win_.send_tasks->questions.need_full_name(qobject_cast<PipelineWorker*>(worker), cid, hint);
}

// ---- the window's names, forwarded

void MainWindow::_start_new_customer_pipeline(const QString& text, bool use_search) {
  send_tasks->start._start_new_customer_pipeline(text, use_search);
}
void MainWindow::_start_existing_customer_pipeline(const QString& text, bool use_search) {
  send_tasks->start._start_existing_customer_pipeline(text, use_search);
}
void MainWindow::_process_next_pipeline_task() { send_tasks->queue._process_next_pipeline_task(); }
// sender() names the run that ended only while a signal is being delivered to this window; in a
// plain call it is null.
void MainWindow::_on_pipeline_task_end() { send_tasks->queue.pipeline_task_end(sender()); }
void MainWindow::_on_customer_created(qint64 cid, const QString& name, const QString& company) {
  send_tasks->results._on_customer_created(cid, name, company);
}
void MainWindow::_on_jump_to_customer(qint64 cid) { send_tasks->results._on_jump_to_customer(cid); }
void MainWindow::_on_product_line_updated(qint64 cid, const QString& pl) {
  send_tasks->results._on_product_line_updated(cid, pl);
}
void MainWindow::_on_full_name_found(qint64 cid, const QString& full_name) {
  send_tasks->results._on_full_name_found(cid, full_name);
}
// A QPointer turns null when its worker is deleted, so a run that has gone can be told from a live
// one.
void MainWindow::_on_industry_conflict(QPointer<PipelineWorker> worker, const QString& name, const QString& company,
                                       const QString& conflict_ind) {
  send_tasks->questions._on_industry_conflict(worker, name, company, conflict_ind);
}
void MainWindow::_on_company_conflict(QPointer<PipelineWorker> worker, const QString& new_name,
                                      const QString& company_full, const QString& same_person_json,
                                      const QString& same_company_list_json) {
  send_tasks->questions._on_company_conflict(worker, new_name, company_full, same_person_json, same_company_list_json);
}
void MainWindow::_on_confirm_needed(qint64 cid, const QString& status, const QString& full_name,
                                    const QString& candidates_json, const QString& search_log) {
  // sender() belongs to the object whose slot is running, so it is read here and passed on as an
  // argument.
  send_tasks->questions.confirm_needed(sender(), cid, status, full_name, candidates_json, search_log);
}
void MainWindow::_on_need_full_name(qint64 cid, const QString& hint) {
  send_tasks->questions.need_full_name(qobject_cast<PipelineWorker*>(sender()), cid, hint);
}
void MainWindow::_on_append_ready(qint64 cid, bool has_cust) { send_tasks->append._on_append_ready(cid, has_cust); }
// The slow notice goes to the answer stream, the same one `append` was built with, and not to
// `send_tasks`.
void MainWindow::_on_ai_slow(int cid, const QString& msg) { answers->stream._on_ai_slow(cid, msg); }

}  // namespace vm
