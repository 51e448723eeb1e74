// The main window's profile editing, panel looks and automatic temperatures: forwards to
// the customers area's editor, dialogs and recalculation.
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <exception>

#include "core/log.h"
#include "customers/more_info_dialog.h"
#include "customers/profile_field_editor.h"
#include "customers/profile_skeleton.h"
#include "customers/temperature_recalc.h"
#include "window/main_window.h"

namespace vm {

// Builds the field editor and the temperature job, gives the editor callbacks for refreshing,
// selecting and clearing, and fills the window's empty edit hooks. Clicks travel from a hook to
// the window's method and from there to the editor or to a free function in the customers area.
// Those functions get pointers to the right panel's widgets and act on them directly.
void MainWindow::_build_profile_editing() {
  field_editor = new ProfileFieldEditor(this, state.current_customer_id, state.current_filter_tab, top_bar->top_customer_label, _next_bar);
  FieldEditorHooks& h = field_editor->hooks;
  h._refresh_all_ui = [this](const CustomerId& cid) { _refresh_all_ui(cid, RefreshAllOptions{}); };
  h.select_customer_by_id = [this](qint64 cid) { select_customer_by_id(cid); };
  h._show_welcome = [this] { _show_welcome(); };
  h._clear_profile = [this] { _clear_profile(); };
  h._schedule_sync_local_json = [this](qint64 cid) { _schedule_sync_local_json(cid); };
  h.show_toast = [this](const QString& text) { show_toast(text); };
  temperature_recalc = new TemperatureRecalc(this);
  // The hook calls the window's method, which goes straight to the editor. Sending that method
  // through the hook would make the two call each other without end.
  if (!hooks._edit_customer_field) hooks._edit_customer_field = [this](const QString& key) { _edit_customer_field(key); };
  if (!hooks._toggle_more_info) hooks._toggle_more_info = [this] { _toggle_more_info(); };
  if (!hooks._on_ammo_item_clicked) hooks._on_ammo_item_clicked = [this](QListWidgetItem* item) { _on_ammo_item_clicked(item); };
}

void MainWindow::_edit_customer_field(const QString& field_key) { field_editor->_edit_customer_field(field_key); }

void MainWindow::_toggle_more_info() {
  // The vm:: prefix is needed because the member of the same name hides the free function. Edits
  // started there go through the hook, so a replaced editor serves them too.
  vm::_toggle_more_info(this, &right_container->profile_labels, [this](const QString& key) {
    if (hooks._edit_customer_field) hooks._edit_customer_field(key);
  });
}

void MainWindow::_show_profile_skeleton() { vm::_show_profile_skeleton(&right_container->profile_labels); }

void MainWindow::_clear_profile() {
  vm::_clear_profile(ProfileCardWidgets{&right_container->profile_labels, right_container->ammo_list, right_container->time_logic_card, right_container->matrix_country_widget, right_container->matrix_country_layout});
}

void MainWindow::_on_ammo_item_clicked(QListWidgetItem* item) {
  // Without a detail dialog hook the click's block and info are dropped.
  vm::_on_ammo_item_clicked(item, state.current_customer_id, [this](const ojson& block, const ojson& info) {
    if (hooks.ammo_detail_dialog) hooks.ammo_detail_dialog(block, info);
  });
}

void MainWindow::_recalc_temperatures(std::optional<qint64> cid, std::function<void(int changed)> done) {
  // With no job set the request is dropped and done is not called, so a caller must not depend on
  // it.
  if (temperature_recalc) temperature_recalc->request(cid, std::move(done));
}

// Wrapping the id picks the CustomerId overload, so this does not call itself.
void MainWindow::select_customer_by_id(qint64 cid) { select_customer_by_id(CustomerId(cid)); }

TemperatureRecalc* MainWindow::temperature_job() const { return temperature_recalc; }
// The former job is not deleted here. Later requests go to the new one, and null switches them
// off.
void MainWindow::use_temperature_job(TemperatureRecalc* job) { temperature_recalc = job; }

}  // namespace vm
