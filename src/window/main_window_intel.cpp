// Intel mode, forwarded to its controller.
#include "window/intel_wiring.h"
#include "window/main_window.h"

namespace vm {

// After the answers and the banner exist. Hooks handed in stay.
void MainWindow::_build_intel_mode() {
  // Hands the window's intel calls to the mode object held inside a WindowIntel that the window
  // owns. The builder fills hook entries only while they are empty, so handlers set earlier keep
  // precedence. The list's context menu and the search text go through those hooks, while the
  // other methods call the mode directly and need the builder to have run. Return values come back
  // from the mode unchanged.
  intel = std::make_unique<WindowIntel>(*this);
  // The lambdas copy this raw pointer into the object that intel owns. They stay valid only as
  // long as that object lives, so whoever replaces intel must also refill the hooks; running the
  // builder again would keep the old entries.
  IntelMode* m = &intel->mode;
  if (!hooks._refresh_intel_list) hooks._refresh_intel_list = [m] { m->_refresh_intel_list(); };
  if (!hooks._on_intel_search_changed)
    hooks._on_intel_search_changed = [m](const QString& text) { m->_on_intel_search_changed(text); };
  if (!hooks._on_new_chat_clicked) hooks._on_new_chat_clicked = [m] { m->_on_new_chat_clicked(); };
  if (!hooks._on_intel_list_context_menu)
    hooks._on_intel_list_context_menu = [m](const QPoint& pos) { m->_on_intel_list_context_menu(pos); };
  // This hook returns the mode's result, so a replacement has to return a value as well. The
  // optional h is passed on even when it is empty.
  if (!hooks._open_intel_library)
    hooks._open_intel_library = [m](qint64 id, std::optional<qint64> h) { return m->_open_intel_library(id, h); };
  if (!hooks._on_intel_history_clicked_by_id)
    hooks._on_intel_history_clicked_by_id = [m](qint64 id) { m->_on_intel_history_clicked_by_id(id); };
}

void MainWindow::_on_intel_list_context_menu(const QPoint& pos) {
  // With no hook set the request is dropped; a handler set before the build gets the position in
  // place of the mode.
  if (hooks._on_intel_list_context_menu) hooks._on_intel_list_context_menu(pos);
}
void MainWindow::_show_intel_menu(qint64 h_id, const QPoint& global_pos) { intel->mode._show_intel_menu(h_id, global_pos); }
void MainWindow::_on_intel_search_changed(const QString& text) {
  if (hooks._on_intel_search_changed) hooks._on_intel_search_changed(text);
}
IntelQuestionWrite MainWindow::_save_general_search_record(const QString& text, const QString& now_str) {
  return intel->mode._save_general_search_record(text, now_str);
}
// The method can be const because unique_ptr does not pass constness on to the object it owns.
IntelIntent MainWindow::_detect_general_search_intent(const QString& text) const {
  return intel->mode._detect_general_search_intent(text);
}
// The two flags are neighbours of the same type, so swapping skip_search and from_composer in a
// call would still compile.
void MainWindow::_run_general_search(const QString& text, bool skip_search, bool from_composer) {
  intel->mode._run_general_search(text, skip_search, from_composer);
}
void MainWindow::_on_general_search_timeout() { intel->mode._on_general_search_timeout(); }
void MainWindow::_on_general_search_done(int cid, const QString& search_text, const QString& source) {
  intel->mode._on_general_search_done(cid, search_text, source);
}
qint64 MainWindow::_find_history_for_intel(qint64 intel_id) { return intel->mode._find_history_for_intel(intel_id); }
void MainWindow::_handle_chip_search(const QString& payload) { intel->mode._handle_chip_search(payload); }
void MainWindow::_handle_gen_intel() { intel->mode._handle_gen_intel(); }
void MainWindow::_action_save_intel(const QString& payload) { intel->mode._action_save_intel(payload); }
// Three strings in a row have to keep the order answer, reasoning, search text; the compiler
// cannot notice a swap.
qint64 MainWindow::_save_general_intel_to_db(const QString& answer, const QString& reasoning,
                                             const QString& search_text) {
  return intel->mode._save_general_intel_to_db(answer, reasoning, search_text);
}
QString MainWindow::_build_general_intel_html(qint64 history_id) { return intel->mode._build_general_intel_html(history_id); }
void MainWindow::_display_general_intel_if_active(const QString& body_html) {
  intel->mode._display_general_intel_if_active(body_html);
}
// writer is only passed along as a bare pointer: it is neither tested nor kept here.
void MainWindow::_handle_ai_finished_for_intel(const QString& answer, const QString& reasoning,
                                               const QString& search_text, const QObject* writer) {
  intel->mode._handle_ai_finished_for_intel(answer, reasoning, search_text, writer);
}

}  // namespace vm
