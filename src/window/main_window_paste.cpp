// The company-page paste import in the main window: its controller, built with the
// window, and the window's names for its operations.
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "cards/manual_search_worker.h"
#include "chat/reply_controller.h"
#include "imports/paste_import.h"
#include "imports/paste_window.h"
#include "window/answer_wiring.h"
#include "window/left_column.h"
#include "window/main_window.h"

namespace vm {

// Builds the paste import by filling a host structure with what the import needs of the window:
// the live state, the answer operations, and callbacks that reset the list, check the toggles and
// connect a worker. A worker's progress and found name go to the window, while its end, good or
// failed, goes to the handoff controller inside answers, so answers must exist before this runs.
// The remaining methods forward to the import object.
void MainWindow::_build_paste_import() {
  PasteImportHost host;
  host.window = this;
  host.live = &state;
  host.ops = &answers->ops;
  host.apply_target = this;
  if (!hooks.make_paste_window)
    hooks.make_paste_window = [](MainWindow* main) { return new TungeeDialog(main->intel_dialog_ops); };
  // The hook is looked up when a window is wanted, not now, so a maker replaced after the build is
  // still used. The widget argument is ignored and the main window is passed instead.
  host.make_paste_window = [this](QWidget*) { return hooks.make_paste_window(this); };
  host.reset_customer_list = [this] {
    if (left_container->search_box) {
      // Clearing the box would emit its change signal; the blocker keeps listeners from reacting
      // to the reset and lets signals through again at the end of this block.
      const QSignalBlocker block(left_container->search_box);
      left_container->search_box->clear();
    }
    state.current_filter_tab = QStringLiteral("all");
    // The stored filter and the buttons change together, so the checked tab keeps matching the
    // filter in state.
    for (const auto& [key, btn] : left_container->filter_tabs()) btn->setChecked(key == QLatin1String("all"));
  };
  host.check_report_toggles = [this] {
    if (centre->btn_search) centre->btn_search->setChecked(true);
    if (centre->btn_think) centre->btn_think->setChecked(true);
  };
  host.show_live_skeleton = [this](qint64 cid) { _show_live_skeleton(cid); };
  host.connect_worker = [this](ManualSearchWorker* w) {
    // Naming a receiver ties each connection to its lifetime: Qt drops it when the worker or the
    // receiver is destroyed.
    connect(w, &ManualSearchWorker::progress, this, [this](int c, const QString& m) { _on_worker_progress(c, m); });
    connect(w, &ManualSearchWorker::full_name_found, this,
            [this](int c, const QString& name) { _on_full_name_found(c, name); });
    connect(w, &ManualSearchWorker::finished_all, &answers->handoff, &HandoffController::_on_pipeline_done);
    connect(w, &ManualSearchWorker::failed, &answers->handoff, &HandoffController::_on_pipeline_failed);
  };
  // The host is moved away here, so every field has to be filled above this line.
  paste_import = new PasteImport(std::move(host), this);
  if (!hooks._open_tungee_window) hooks._open_tungee_window = [this] { _open_tungee_window(); };
  if (!hooks._parse_tungee_data) hooks._parse_tungee_data = [this](const QString& text) { _parse_tungee_data(text); };
  if (!hooks._is_parsing_tungee) hooks._is_parsing_tungee = [this] { return _is_parsing_tungee(); };
  QPointer<PasteImport> p(paste_import);
  // The callback held by state may outlive the import, hence the guarded pointer. Once the import
  // is gone the answer is true, nothing left to wait for; otherwise shut_down gets the time limit
  // and its result is the answer.
  state.hold_jobs(QStringLiteral("PasteImport"), [p](int ms) { return !p || p->shut_down(ms); });
}

void MainWindow::_open_tungee_window() { paste_import->_open_tungee_window(); }
void MainWindow::_parse_tungee_data(const QString& raw_text) { paste_import->_parse_tungee_data(raw_text); }
// Answers false while no import has been built, so it can be asked early.
bool MainWindow::_is_parsing_tungee() const { return paste_import && paste_import->is_parsing(); }
std::pair<QString, bool> MainWindow::_resolve_tungee_industry(const QString& ai_industry, const QString& current_ind,
                                                              const QString& final_pl) const {
  return paste_import->_resolve_tungee_industry(ai_industry, current_ind, final_pl);
}
std::optional<qint64> MainWindow::_save_tungee_db(const QString& new_full_name, const QString& new_phone,
                                                  const QString& new_address, const QString& final_pl,
                                                  const QString& final_subline, const QString& final_role,
                                                  const QString& current_ex, const QString& save_industry,
                                                  const QString& legal_person, const QString& key_person,
                                                  const QString& note_extra) {
  // The eleven strings are matched by position, so their order must follow the argument type's
  // fields; a swapped phone and address would still compile.
  return paste_import->_save_tungee_db({new_full_name, new_phone, new_address, final_pl, final_subline, final_role,
                                        current_ex, save_industry, legal_person, key_person, note_extra});
}
void MainWindow::_apply_tungee_data(const QVariantMap& data) { paste_import->_apply_tungee_data(data); }

}  // namespace vm
