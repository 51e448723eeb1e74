// The window's exhibition forwards: the exhibition selector, the customer search,
// the monthly schedule check, the material window's opener and the radar requests.
#include <QMetaMethod>

#include "customers/customer_search.h"
#include "customers/exhibition_selector.h"
#include "window/main_window.h"
#include "window/schedule_check.h"

namespace vm {

// Builds three helper objects, for the exhibition selector, the customer search and the schedule
// check, and routes the window's methods to them. Some methods go through an entry in hooks, which
// the builder fills only while it is empty, so an entry set beforehand wins. Others call the
// helper directly and need the builder to have run first. The helpers reach back into the window
// through lambdas that capture it. The ammo window is shared through _ammo_window, which both the
// selector's tab reload and open_ammo_window test before use.
void MainWindow::_build_exhibition_context() {
  exhibition_selector = new ExhibitionSelector(top_bar->cmb_view_mode, this, this);
  ExhibitionSelectorHooks& e = exhibition_selector->hooks;
  e._debounce_save_config = [this] { _debounce_save_config(); };
  e._refresh_all_ui = [this] { _refresh_page_on_screen(); };
  e.start_daily_intel = [this](const QString& ex, const QString& ind) { start_daily_intel(ex, ind); };
  e._load_ammo_tab_data = [this] {
    // The method is called by name through the meta-object, so this code needs no knowledge of the
    // window's class. With no ammo window alive there is nothing to reload and the call is
    // skipped.
    if (_ammo_window) QMetaObject::invokeMethod(_ammo_window.data(), "_load_tab_data");
  };
  if (!hooks._on_view_changed) hooks._on_view_changed = [this](int i) { exhibition_selector->_on_view_changed(i); };
  if (!hooks._on_cmb_context_menu)
    hooks._on_cmb_context_menu = [this](const QPoint& p) { exhibition_selector->_on_cmb_context_menu(p); };

  customer_search = new CustomerSearch(left_container->search_box, left_container->search_hint, this);
  customer_search->_refresh_tree_by_mode = [this](const QString& f) { _refresh_tree_by_mode(f); };
  if (!hooks._on_search_text_changed)
    hooks._on_search_text_changed = [this](const QString& t) { customer_search->_on_search_text_changed(t); };
  if (!hooks._on_search_return_pressed)
    hooks._on_search_return_pressed = [this] { customer_search->_on_search_return_pressed(); };

  schedule_check = new ScheduleCheckController(state._check_worker, this);
  schedule_check->hooks._reload_exhibitions = [this] { _reload_exhibitions(); };
  schedule_check->hooks._refresh_all_ui = [this] { _refresh_page_on_screen(); };
  if (!hooks._check_monthly_schedule) hooks._check_monthly_schedule = [this] { schedule_check->_check_monthly_schedule(); };
}

QString MainWindow::_ex_display(const QString& full) const { return exhibition_selector->_ex_display(full); }
int MainWindow::_ex_combo_index(const QString& full) const { return exhibition_selector->_ex_combo_index(full); }
QString MainWindow::_ex_combo_current() const { return exhibition_selector->_ex_combo_current(); }

void MainWindow::_on_view_changed(int index) {
  // A view change that arrives before the hook is filled is dropped here instead of calling an
  // empty function.
  if (hooks._on_view_changed) hooks._on_view_changed(index);
}

void MainWindow::_on_cmb_context_menu(const QPoint& pos) {
  if (hooks._on_cmb_context_menu) hooks._on_cmb_context_menu(pos);
}

void MainWindow::sync_exhibition_view(const QString& ex_name) { exhibition_selector->sync_exhibition_view(ex_name); }

void MainWindow::_on_search_text_changed(const QString& text) {
  if (hooks._on_search_text_changed) hooks._on_search_text_changed(text);
}

void MainWindow::_on_search_return_pressed() {
  if (hooks._on_search_return_pressed) hooks._on_search_return_pressed();
}

void MainWindow::_do_actual_search(const QString& text) { customer_search->_do_actual_search(text); }

void MainWindow::_on_silent_schedule_update(bool has_update, const QString& msg) {
  schedule_check->_on_silent_schedule_update(has_update, msg);
}

bool MainWindow::_connect_exhibition_switch(QObject* window) {
  if (!window) return false;
  const QMetaObject* mo = window->metaObject();
  // The lookup goes by text signature, so any QObject can be passed. A class without this signal
  // gives -1 and the method returns false.
  const int sig = mo->indexOfSignal("switch_exhibition_signal(QString)");
  const int slot = staticMetaObject.indexOfSlot("sync_exhibition_view(QString)");
  if (sig < 0 || slot < 0) return false;
  // The connection object converts to false when connecting failed. Each successful call adds a
  // further connection, so a window should be passed once; open_ammo_window does so right after
  // making it.
  return static_cast<bool>(connect(window, mo->method(sig), this, staticMetaObject.method(slot)));
}

void MainWindow::open_ammo_window() {
  // A hook set here replaces the whole routine, including the reuse of an open window and the
  // exhibition connection.
  if (hooks.open_ammo_window) {
    hooks.open_ammo_window();
    return;
  }
  // A window whose object was destroyed has left the pointer empty: it is built again.
  if (QWidget* w = _ammo_window.data()) {
    // show() would leave a minimized window minimized, so that case needs showNormal().
    if (w->isMinimized()) {
      w->showNormal();
    } else {
      w->show();
    }
    w->raise();
    w->activateWindow();
    return;
  }
  if (!hooks.make_ammo_window) return;
  QWidget* w = hooks.make_ammo_window(this);
  // _ammo_window is still empty at this point, so after a null result the next call tries to make
  // the window again.
  if (!w) return;
  _ammo_window = w;
  // The result is ignored on purpose of use: a window without the signal is still shown, it just
  // does not switch the exhibition.
  _connect_exhibition_switch(w);
  w->show();
  w->raise();
  w->activateWindow();
}

}  // namespace vm
