// The main window's working context: the industry tabs, the follow of the opened
// customer, the country binding and capsules, the profile's context row and the
// exhibition binding. Forwards to the customers area's controllers.
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QMouseEvent>
#include <exception>

#include "core/log.h"
#include "core/text.h"
#include "customers/config_save_timers.h"
#include "customers/context_follow.h"
#include "customers/context_row.h"
#include "customers/country_binding.h"
#include "customers/country_capsules.h"
#include "customers/customer_tree_controller.h"
#include "customers/exhibition_binding.h"
#include "customers/industry_tabs.h"
#include "window/left_column.h"
#include "radar/radar_controller.h"
#include "window/main_window.h"
#include "window/right_column.h"

namespace vm {

// Builds the controllers that keep the chosen industry, the open customer, its countries and its
// exhibition in step, and ties them together through hooks that lead back into the window. A call
// runs from a controller's hook to a window method and from there to the controller that does the
// work, so they need no pointers to one another. Several are handed the same current customer id,
// and the tabs and the follow the same record of last customers by industry. The build must come
// after the top bar, the columns and the profile panel, whose widgets and hooks it uses.
void MainWindow::_build_working_context() {
  const auto daily = [this](const QString& ex, const QString& ind) { start_daily_intel(ex, ind); };
  const auto refresh_all = [this](const CustomerId& cid, const RefreshAllOptions& o) { _refresh_all_ui(cid, o); };
  const auto matrix_tree = [this](const QString& f) {
    // Without a readable database the tree is left as it stands.
    if (_db_readable) customer_tree->_refresh_matrix_tree(f);
  };
  // The selector's current show, as the profile capsule shows it.
  const auto combo_current = [this] { return _ex_combo_current(); };

  // The widget pointers are taken at this moment, the banner frame among them, so _build_next_bar
  // must have run before; a bar created later would not reach the tabs.
  industry_tabs = new IndustryTabs(state.current_customer_id, state._last_cid_by_industry,
                                   {this, top_bar->top_bar_layout, top_bar->top_title_label, top_bar->cmb_view_mode, left_container->customer_widget,
                                    left_container->intel_widget, left_container->btn_mode_customer, left_container->btn_mode_intel, left_container->mode_group, top_bar->top_customer_label,
                                    _next_bar},
                                   this);
  IndustryTabHooks& t = industry_tabs->hooks;
  t._on_mode_changed = [this](int id) { _on_mode_changed(id); };
  t._clear_profile = [this] { _clear_profile(); };
  t._show_welcome = [this] { _show_welcome(); };
  // The local lambdas are copied into the hooks and capture only the window, so they stay usable
  // after this function returns.
  t._refresh_all_ui = refresh_all;
  t._refresh_matrix_tree = matrix_tree;
  t.start_daily_intel = daily;
  // config_saves is looked up when a save is asked for, so it need not exist yet during this
  // build.
  t.schedule_tab_switch_save = [this] { config_saves->schedule_tab_switch_save(); };

  context_follow = new ContextFollow(state._last_cid_by_industry, this);
  context_follow->cmb_view_mode = top_bar->cmb_view_mode;
  ContextFollowHooks& f = context_follow->hooks;
  // Goes through the window to the industry tabs: when the follow changes the industry, the tab is
  // painted by the same code as for the window's own calls.
  f._paint_industry_tab = [this](const QString& name) { _paint_industry_tab(name); };
  f.show_toast = [this](const QString& text) { show_toast(text); };
  f._refresh_matrix_tree = matrix_tree;
  f.start_daily_intel = daily;
  f._debounce_save_config = [this] { _debounce_save_config(); };
  f._ex_combo_index = [this](const QString& name) { return _ex_combo_index(name); };

  country_binding = new CountryBinding(state.current_customer_id, this, this);
  CountryBindingHooks& b = country_binding->hooks;
  // The context row that does this drawing is created further down. That works because the lambda
  // looks it up through the window when it runs, so the hook must not be called before the build
  // is complete.
  b._render_profile_exhibition = [this](qint64 cid) { _render_profile_exhibition(cid); };
  b._refresh_tree_by_mode = [this](const QString& filter) { _refresh_tree_by_mode(filter); };
  b.show_toast = [this](const QString& text) { show_toast(text); };

  country_capsules = new CountryCapsules(this, right_container->matrix_country_layout, this);
  CountryCapsuleHooks& c = country_capsules->hooks;
  c._debounce_save_config = [this] { _debounce_save_config(); };
  c._refresh_all_ui = refresh_all;
  c.start_daily_intel = daily;

  exhibition_binding = new ExhibitionBinding(state.current_customer_id, this, right_container->lbl_current_exhibition, this);
  ExhibitionBindingHooks& e = exhibition_binding->hooks;
  e.sync_exhibition_view = [this](const QString& name) { sync_exhibition_view(name); };
  e._render_profile_exhibition = [this](qint64 cid) { _render_profile_exhibition(cid); };
  e._ex_display = [this](const QString& name) { return _ex_display(name); };

  context_row = new ContextRow(right_container->lbl_ex_key, right_container->lbl_current_exhibition, right_container->matrix_country_widget, this);
  ContextRowHooks& r = context_row->hooks;
  // One label serves as exhibition capsule and as country capsule. Press and release are replaced
  // as a pair, so no handler of the former role stays behind when the role changes.
  r.set_capsule_actions = [this](MouseAction press, MouseAction release) {
    right_container->lbl_current_exhibition->on_press = std::move(press);
    right_container->lbl_current_exhibition->on_release = std::move(release);
  };
  r._countries_for_customer = [this](qint64 cid) { return _countries_for_customer(cid); };
  r._render_matrix_countries = [this](qint64 cid) { _render_matrix_countries(cid); };
  // The country form acts on the release of the mouse, the exhibition form below on the press.
  r._on_country_capsule_release = [this](QMouseEvent* ev) { _on_country_capsule_release(ev); };
  // The exhibition form's press goes the way the column built it: its signal, then the hook.
  r._on_switch_customer_exhibition = [this](QMouseEvent* ev) { Q_EMIT right_container->exhibition_pressed(ev); };
  r._ex_combo_current = combo_current;
  // Copies the function set on the exhibition binding above, so that assignment has to come first:
  // copied earlier it would be empty, and calling an empty std::function throws.
  r._ex_display = e._ex_display;

  profile_panel->hooks._render_profile_exhibition = [this](const QVariant& cid) {
    // The panel hands the id over as a variant. One that holds no number becomes 0, while the text
    // "12" becomes 12.
    _render_profile_exhibition(cid.toLongLong());
  };
  // This hook and the two below are filled only while empty, so a replacement set before the build
  // is kept.
  if (!hooks._setup_matrix_mode_ui) hooks._setup_matrix_mode_ui = [this] { industry_tabs->_setup_matrix_mode_ui(); };
  if (!hooks._follow_customer_context)
    hooks._follow_customer_context = [this](const QVariant& cid) { _follow_customer_context(cid); };
  if (!hooks._on_switch_customer_exhibition)
    hooks._on_switch_customer_exhibition = [this](QMouseEvent* ev) { _on_switch_customer_exhibition(ev); };
}

void MainWindow::_reset_matrix_current_exhibition(const QString& name) { industry_tabs->_reset_matrix_current_exhibition(name); }
void MainWindow::_on_add_matrix_industry() { industry_tabs->_on_add_matrix_industry(); }
void MainWindow::_paint_industry_tab(const QString& name) { industry_tabs->_paint_industry_tab(name); }
// Static in the tabs class, so unlike its neighbours it needs no built tabs.
QString MainWindow::_resolve_focus_industry(const QString& raw) { return IndustryTabs::_resolve_focus_industry(raw); }
void MainWindow::_on_matrix_industry_switched(const QString& name) { industry_tabs->_on_matrix_industry_switched(name); }

void MainWindow::_remember_industry_customer(const QString& ind, const QVariant& cid) {
  context_follow->_remember_industry_customer(ind, cid);
}
void MainWindow::_schedule_ctx_refresh() { context_follow->_schedule_ctx_refresh(); }
QString MainWindow::_follow_customer_context(const QVariant& cid) { return context_follow->_follow_customer_context(cid); }
void MainWindow::_sync_context_and_ui(const QString& c_ind, const QString& c_ex_ids) {
  context_follow->_sync_context_and_ui(c_ind, c_ex_ids);
}

void MainWindow::_render_matrix_countries(qint64 cid) { country_capsules->_render_matrix_countries(cid); }
void MainWindow::_on_matrix_country_clicked(qint64 cid, const QString& ex) { country_capsules->_on_matrix_country_clicked(cid, ex); }
bool MainWindow::_update_customer_exhibitions(qint64 cid, const QString& ex) {
  return country_capsules->_update_customer_exhibitions(cid, ex);
}

// The common end of the redraw hooks set above: the profile panel, the country binding and the
// exhibition binding all arrive here, and the context row decides what to show.
void MainWindow::_render_profile_exhibition(qint64 cid) { context_row->_render_profile_exhibition(cid); }
void MainWindow::_swallow_mouse_press(QMouseEvent* event) { ContextRow::_swallow_mouse_press(event); }

QString MainWindow::_ex_ids_for_customer(qint64 cid) { return country_binding->_ex_ids_for_customer(cid); }
QStringList MainWindow::_countries_for_customer(qint64 cid) { return country_binding->_countries_for_customer(cid); }
std::vector<CountryOption> MainWindow::_country_options_for_customer(qint64 cid) {
  return country_binding->_country_options_for_customer(cid);
}
void MainWindow::_show_country_menu() { country_binding->_show_country_menu(); }
void MainWindow::_on_country_capsule_release(QMouseEvent* event) { country_binding->_on_country_capsule_release(event); }
void MainWindow::_open_country_picker() { country_binding->_open_country_picker(); }
void MainWindow::_toggle_country_binding(qint64 cid, const QString& ex) { country_binding->_toggle_country_binding(cid, ex); }
bool MainWindow::_save_customer_ex_ids(qint64 cid, const QStringList& list) {
  return country_binding->_save_customer_ex_ids(cid, list);
}

void MainWindow::_on_switch_customer_exhibition(QMouseEvent* event) {
  exhibition_binding->_on_switch_customer_exhibition(event);
}
void MainWindow::_do_switch_customer_exhibition(QMouseEvent* event) {
  exhibition_binding->_do_switch_customer_exhibition(event);
}

// Each request ends in one of three ways: the hook takes it, the radar controller runs it, or,
// while neither exists, it is only recorded. The hooks of the working context pass just exhibition
// and industry and leave the two flags at their defaults.
void MainWindow::start_daily_intel(std::optional<QString> force_ex, std::optional<QString> force_ind, bool force_run,
                                   bool all_inds) {
  // The two names are moved out of the parameters, so from here on only the request may be read.
  const DailyIntelRequest request{std::move(force_ex), std::move(force_ind), force_run, all_inds};
  // Recorded before it is handed on, so the list also holds requests that a hook took over or that
  // came before the radar existed.
  daily_intel_requests << request;
  // A set hook replaces the radar's run; the two never both get the same request.
  if (hooks.start_daily_intel) return hooks.start_daily_intel(request);
  if (radar) radar->start_daily_intel(request.force_ex, request.force_ind, request.force_run, request.all_inds);
}

}  // namespace vm
