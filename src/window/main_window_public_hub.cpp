// The public company directory beside the main window: the one directory window, made at
// the first click and raised at every later one, and the card made from a directory record.
#include <QMessageBox>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "public_hub/hub_window.h"
#include "records/upsert_customer.h"
#include "window/main_window.h"

namespace vm {

// Opens the public company directory and turns a directory record into a customer. The builder
// supplies a default window maker unless one was handed in; _open_public_hub uses it when no
// usable window is held and otherwise refreshes and raises the one it has. _inject_public_company
// works apart from that window and reports by its return value whether a customer came out of it.
void MainWindow::_build_public_hub() {
  if (!hooks._open_public_hub) hooks._open_public_hub = [this] { _open_public_hub(); };
  if (!hooks.make_public_hub_window) {
    hooks.make_public_hub_window = [this](MainWindow*) {
      return new hub::PublicHubWindow(this, hub::theme_map(T().entries), state._logo_file);
    };
  }
}

void MainWindow::_open_public_hub() {
  // The cast gives null for an empty pointer and for a window of another class, and both lead to
  // making a new one.
  if (auto* w = qobject_cast<hub::PublicHubWindow*>(_public_hub_window.data())) {
    // A held window still has the theme it was last given, so the current one is applied before
    // the reload.
    w->apply_theme(hub::theme_map(T().entries));
    w->refresh();
    if (w->isMinimized()) {
      w->showNormal();
    } else if (!w->isVisible()) {
      w->show();
    }
    w->raise();
    w->activateWindow();
    return;
  }
  _public_hub_window = nullptr;
  hub::PublicHubWindow* w = nullptr;
  try {
    w = hooks.make_public_hub_window(this);
  } catch (const std::exception& e) {
    const QString msg = error_text(e);
    log_line(QStringLiteral("[公共库] 模块加载失败：") + msg);
    QMessageBox::warning(this, QStringLiteral("公共资源库"), QStringLiteral("模块加载失败：") + msg);
    return;
  }
  _public_hub_window = w;
  // Modality has to be set before show(), since changing it on a visible window has no effect. The
  // main window stays usable beside it.
  w->setModal(false);
  w->show();
  w->raise();
  w->activateWindow();
}

bool MainWindow::_inject_public_company(const ojson& payload) {
  try {
    if (!payload.is_object() || payload.empty()) return false;
    const auto it = payload.find("full_name");
    const QString full_name =
        it != payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    // A missing key, a value that is not a string and a name of blanks all end here, before
    // anything is written.
    if (py_strip(full_name).isEmpty()) return false;
    const UpsertResult r = upsert_customer(ojson(payload), nullptr, QStringLiteral("公共资源库"));
    log_line(QStringLiteral("[公共库] 注入建档 cid=%1 action=%2 %3").arg(r.id).arg(r.action, full_name));
    // The upsert is already over, so a failing redraw is swallowed and does not change the
    // returned result.
    try {
      _refresh_tree_by_mode();
    } catch (const std::exception&) {
    }
    // upsert_customer reports its own failure as (0, "skipped").
    return r.id > 0;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[公共库] 注入失败：") + error_text(e));
    return false;
  }
}

}  // namespace vm
