/*
 * Turns a press on the capsule into one change of the open customer's bound shows. The press
 * handler keeps out re-entry and logs failures, the menu reports the choice, and the switch step
 * writes it in a transaction. Window hooks run only after that transaction's scope has closed, so
 * they never run under its lock.
 */
#include "customers/exhibition_binding.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/working_context.h"
#include "customers/bound_lists.h"
#include "customers/industry_tabs.h"
#include "db/write_transaction.h"
#include "exhibitions/markets.h"
#include "records/customer_events.h"
#include "records/customer_record.h"

namespace vm {

namespace {
QString err(const std::exception& e) { return error_text(e); }
}  // namespace

ExhibitionBinding::ExhibitionBinding(CustomerId& current_customer_id, QWidget* window, QLabel* capsule, QObject* parent)
    : QObject(parent), window_(window), capsule_(capsule), current_customer_id_(current_customer_id) {}

void ExhibitionBinding::_on_switch_customer_exhibition(QMouseEvent* event) {
  if (!has_customer(current_customer_id_)) return;
  if (_exh_menu_open) return;
  // The menu's exec spins a nested event loop, so another press can arrive before this call
  // returns. The flag must be reset on every way out, the rethrow included, or the capsule would
  // stay dead.
  _exh_menu_open = true;
  try {
    _do_switch_customer_exhibition(event);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[切换展会异常] ") + err(e));
  } catch (...) {
    _exh_menu_open = false;
    throw;
  }
  _exh_menu_open = false;
}

std::optional<QString> ExhibitionBinding::_show_selection_menu(const QString& cur_ex) {
  QMenu* menu = new QMenu(window_);
  // The window may be destroyed while the menu is open and take its child menu along; the guard
  // then reads null and deleteLater is skipped.
  QPointer<QMenu> guard(menu);
  for (const QString& name : get_my_markets()) {
    QAction* a = menu->addAction(button_text(hooks._ex_display ? hooks._ex_display(name) : name));
    a->setCheckable(true);
    a->setChecked(name == cur_ex);
    // The label may be a display form, so the full name travels as the action's data.
    a->setData(name);
  }
  menu->addSeparator();
  QAction* clear = menu->addAction(QStringLiteral("清空当前项"));
  const QPoint at = capsule_ ? capsule_->mapToGlobal(QPoint(0, capsule_->height())) : QPoint();
  QAction* chosen = menu->exec(at);
  std::optional<QString> out;
  // The clear entry carries no data and is known by its pointer. It yields empty text, which the
  // caller must keep apart from nullopt, a dismissed menu.
  if (chosen == clear && chosen) {
    out = QString();
  } else if (chosen && chosen->data().typeId() == QMetaType::QString) {
    out = chosen->data().toString();
  }
  if (guard) guard->deleteLater();
  return out;
}

void ExhibitionBinding::_do_switch_customer_exhibition(QMouseEvent*) {
  // Copied before the menu opens, so the write goes to the customer that was pressed.
  const qint64 cid = current_customer_id_ ? *current_customer_id_ : 0;
  log_line(QStringLiteral("[展会胶囊] 点击，客户=") + QString::number(cid));
  const std::optional<QString> choice = _show_selection_menu(current_show());
  if (!choice) return;

  if (choice->isEmpty()) {
    bool ok = false;
    {
      WriteTransaction tx(WriteTransaction::lock_only);
      try {
        const PooledConnectionPtr& conn = tx.open(connect);
        DbCursor cur = conn->cursor();
        // The edit and its log entry share the transaction; no entry is made when no row was
        // updated.
        if (update_customer(cur, cid, {{QStringLiteral("exhibition_ids"), QString()}}) > 0)
          log_hand_edit(cur, cid, hand_edit_text(QStringLiteral("跟进展会"), QString()));
        tx.commit();
        ok = true;
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[清空客户展会失败] ") + err(e));
      }
    }
    // Runs after a failed write too; an error while drawing is dropped.
    try {
      if (hooks._render_profile_exhibition) hooks._render_profile_exhibition(cid);
    } catch (const std::exception&) {
    }
    if (ok) log_line(QStringLiteral("[跟进展会] 已清空该客户的展会绑定"));
    return;
  }

  // The menu lists the shows as they were named when it opened: a show renamed since is
  // bound, and switched to, under the name it has now.
  QString name = show_after_renames(*choice);
  {
    WriteTransaction tx(WriteTransaction::lock_only);  // the read, the append and the write in one hold
    try {
      const PooledConnectionPtr& conn = tx.open(connect);
      name = show_after_renames(*choice);  // asked again under the lock, which a rename's end holds
      DbCursor cur = conn->cursor();
      cur.execute(QStringLiteral("SELECT COALESCE(exhibition_ids,'') FROM customers WHERE id = ?"), {cid});
      const std::optional<DbRow> row = cur.fetchone();
      QStringList list = split_bound_lenient(row ? (*row)[0].toString() : QString());
      // With A and B bound, choosing C stores "A,B,C"; choosing B writes and commits nothing.
      if (!list.contains(name)) {
        list << name;
        const QString value = list.join(QLatin1Char(','));
        if (update_customer(cur, cid, {{QStringLiteral("exhibition_ids"), value}}) > 0)
          log_hand_edit(cur, cid, hand_edit_text(QStringLiteral("跟进展会"), value));
        tx.commit();
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[跟进展会-写客户失败] ") + err(e));
    }
  }
  // Reached even when the show was bound already or the write failed: the view still switches.
  if (hooks.sync_exhibition_view) hooks.sync_exhibition_view(name);
  log_line(QStringLiteral("[跟进展会] 已切到「") + name + QStringLiteral("」"));
}

}  // namespace vm
