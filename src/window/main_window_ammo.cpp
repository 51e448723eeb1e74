// The material library window, built on the first open, and the ammo block's dialog,
// both with the main window's operations they use; the close's wait for library saves.
#include "ammo/ammo_detail_dialog.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "cards/report_prompts.h"
#include "chat/script_extract.h"
#include "customers/exhibition_selector.h"
#include "widgets/auto_fit_label.h"
#include "window/main_window.h"

namespace vm {

AmmoWindowOps MainWindow::_ammo_window_ops() {
  AmmoWindowOps ops;
  QPointer<MainWindow> self = this;
  ops.show_toast = [self](const QString& text) {
    if (self) self->show_toast(text);
  };
  ops._refresh_ammo_list = [self](const QString& product_line, std::optional<qint64> cid) {
    if (self) self->_refresh_ammo_list(product_line, cid);
  };
  ops._refresh_next_bar = [self](qint64 cid) {
    if (self) self->_refresh_next_bar(cid);
  };
  ops._refresh_all_ui = [self](std::optional<qint64> cid) {
    if (!self) return;
    if (cid == self->state.current_customer_id)
      self->_refresh_page_on_screen();
    else
      self->_refresh_all_ui(cid);
  };
  ops.current_customer_id = [self]() -> std::optional<qint64> {
    return self ? self->state.current_customer_id : std::nullopt;
  };
  ops._reload_exhibitions = [self](const QString& name) {
    if (self) self->_reload_exhibitions(name);
  };
  ops.renames_asked = [self] {
    return self && self->exhibition_selector ? self->exhibition_selector->renames_asked() : QList<AskedRename>{};
  };
  ops._logo_file = state._logo_file;
  // Cuttings are the material window's own work: the close stops them, but they are no
  // answer writers, which the chat's stop and the stall check look at.
  ops.wait_at_close = [self](QPointer<QThread> thread, std::function<void()> stop) {
    if (self) self->state.hold_thread(nullptr, WorkerRef{thread, std::move(stop)});
  };
  ops.wait_jobs_at_close = [self](const QString& name, std::function<bool(int)> wait) {
    if (self) self->state.hold_jobs(name, wait);
  };
  ops._get_style_prefix = [self] { return self ? self->_get_style_prefix() : QString(); };
  ops.load_system_prompt = [] { return load_system_prompt(); };
  ops._extract_saying = [](const QString& answer) {
    const SendLine cut = _extract_send_line(answer);
    return SayingLine{cut.line, cut.alternatives};
  };
  ops._execute_send_action = [self](qint64 cid, std::optional<qint64> msg_id, const std::optional<QString>& bid,
                                    const QString& final_text, const QString& action, const QString& original) {
    if (self) self->_execute_send_action(cid, msg_id, bid, final_text, action, original);
  };
  ops.product_line_label = [self] {
    AutoFitLabel* l = self ? self->right_container->profile_labels.value(QStringLiteral("product_line")) : nullptr;
    if (!l) return QString();
    return l->full_text().isEmpty() ? l->text() : l->full_text();
  };
  ops._load_ammo_tab_data = [self] {
    if (self && self->_ammo_window) QMetaObject::invokeMethod(self->_ammo_window.data(), "_load_tab_data");
  };
  return ops;
}

void MainWindow::_build_ammo_window() {
  // The library's changes are stored on its own writer thread: the close waits for them.
  state.hold_jobs(QStringLiteral("AmmoLibraryWriter"), [](int ms) { return wait_for_ammo_saves(ms); });
  if (!hooks.make_ammo_window)
    hooks.make_ammo_window = [this](MainWindow*) -> QWidget* { return new AmmoWindow(this, _ammo_window_ops()); };
  if (!hooks.ammo_detail_dialog) {
    hooks.ammo_detail_dialog = [this](const ojson& block, const ojson& info) {
      AmmoDetailDialog dlg(block, info, this, _ammo_window_ops());
      dlg.exec();
    };
  }
}

}  // namespace vm
