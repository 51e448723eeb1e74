// The main window's background enrichment: its controller, built with the window, and
// the window's names for its operations.
#include <QLabel>
#include <QPushButton>

#include "chat/customer_research.h"
#include "core/text.h"
#include "enrichment/archive_centre.h"
#include "enrichment/enrich_controller.h"
#include "enrichment/enrich_list_html.h"
#include "enrichment/peer_topup.h"
#include "widgets/multi_line_input.h"
#include "window/answer_wiring.h"
#include "window/centre_column.h"
#include "window/main_window.h"

namespace vm {

// Builds the background enrichment from a host that lends the controller the window's answers,
// state and pill, along with functions that tell it whether the user is busy, then forwards the
// window's calls to it. The top bar and the answer wiring must exist first. Calls that may come
// before the controller is built check for it, others rely on it, and the text and card helpers go
// to free functions that mostly need no controller.
void MainWindow::_build_enrichment() {
  EnrichHost host;
  // The answers, state and ops are lent as plain pointers, so what they point to must outlive the
  // controller's use of them.
  host.answers = &answers->answers;
  host.live = &state;
  host.ops = &answers->ops;
  host.pill = top_bar->btn_enrich;
  host.badge = top_bar->lbl_enrich_badge;
  host.window = this;
  host.deep_dig = [this](qint64 cid) { return answers->research._action_deepdig(QString::number(cid)); };
  host.last_key_ts = [this] { return _last_key_press_time; };
  host.practising = [this] { return state._is_roleplay_mode; };
  // Only the welcome page with nothing typed or attached is free for the enrichment's
  // customer: a customer's page, the assistant's tab (its own id), practice and the
  // new-card page are the user's.
  host.page_in_use = [this] {
    if (state.current_customer_id || state._is_roleplay_mode || !state.pending_files.isEmpty()) return true;
    // Stripped first, so an input box that holds only blanks counts as untouched.
    if (centre->input_area && !py_strip(centre->input_area->toPlainText()).isEmpty()) return true;
    return _on_new_customer_page();
  };
  // The host is moved away here, so every field must be set above this line.
  enrichment = new EnrichController(std::move(host), this);
  if (!hooks._open_enrich_queue) hooks._open_enrich_queue = [this] { _open_enrich_queue(); };
}

// Without a readable database there is nothing to queue or show.
void MainWindow::_enrich_tick() {
  if (_db_readable) enrichment->_enrich_tick();
}
EnrichVerdict MainWindow::_enrich_can_run() { return enrichment->_enrich_can_run(); }
bool MainWindow::_network_ok(bool force) { return enrichment->_network_ok(force); }
bool MainWindow::_in_enrich_window() const { return enrichment->_in_enrich_window(); }
void MainWindow::_peer_daily_topup() { enrichment->_peer_daily_topup(); }
// The vm:: matters here and in the forwards below: without it the member would call itself without
// end.
std::pair<QString, QString> MainWindow::_enrich_peer_text() { return vm::_enrich_peer_text(); }
// Before the controller exists the quota is 0.
int MainWindow::_enrich_quota() const { return enrichment ? enrichment->_enrich_quota() : 0; }
void MainWindow::_enrich_mark(qint64 cid, bool ok, bool quality, const QString& reason, int score) {
  // A result reported before the controller exists is dropped.
  if (enrichment) enrichment->_enrich_mark(cid, ok, quality, reason, score);
}
void MainWindow::_enrich_mark_seen() { enrichment->_enrich_mark_seen(); }
void MainWindow::_update_enrich_pill() {
  // Needs both the controller and a readable database; otherwise the pill keeps its present look.
  if (enrichment && _db_readable) enrichment->_update_enrich_pill();
}
void MainWindow::_set_enrich_pill_style(const QString& mode) {
  // Before the controller exists the style goes straight onto the button, so the pill can be
  // coloured during the window's build.
  if (enrichment) enrichment->_set_enrich_pill_style(mode);
  else if (top_bar->btn_enrich) top_bar->btn_enrich->setStyleSheet(enrich_pill_sheet(mode));
}
void MainWindow::_start_enrich_breath() { enrichment->_start_enrich_breath(); }
void MainWindow::_stop_enrich_breath() { enrichment->_stop_enrich_breath(); }
void MainWindow::_open_enrich_queue() { enrichment->_open_enrich_queue(); }
std::tuple<QFrame*, QLabel*, QLabel*> MainWindow::_enrich_make_card(const QString& t, const QString& bg,
                                                                    const QString& bd) {
  return vm::_enrich_make_card(t, bg, bd);
}
// The day comes from the controller's clock, so the usage shown belongs to the day the controller
// itself goes by. This helper therefore needs the controller.
void MainWindow::_enrich_add_usage(QVBoxLayout* v) const { vm::_enrich_add_usage(v, enrichment->host().clock.today()); }
QString MainWindow::_enrich_display_name(const QString& nm, const QString& fn, const QString& co, qint64 cid) {
  return vm::_enrich_display_name(nm, fn, co, cid);
}
QString MainWindow::_enrich_row_html(const QString& st, int tries, qint64 cid, const QString& nm, const QString& co,
                                     const QString& fn, const QString& gr, const QString& qreason, int qscore) {
  return vm::_enrich_row_html(st, tries, cid, nm, co, fn, gr, qreason, qscore);
}
QString MainWindow::_enrich_footer_html(int total) { return vm::_enrich_footer_html(total); }
QString MainWindow::_enrich_rows_html(const std::vector<EnrichQueueRow>& rows, int total) {
  return vm::_enrich_rows_html(rows, total);
}

}  // namespace vm
