/*
 * Reads and rewrites a customer's comma-joined list of bound shows, with countries as the way to
 * choose them. The options come from the organizer's schedule for the customer's industry. The
 * picker replaces the part of the list it could offer, while the menu toggles a single show; both
 * store through _save_customer_ex_ids and then ask the window to redraw the profile and the tree.
 * Names go through the rename lookup before they are stored, because a dialog or menu can stay
 * open across a rename.
 */
#include "customers/country_binding.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/working_context.h"
#include "customers/bound_lists.h"
#include "customers/country_pick_dialog.h"
#include "customers/industry_tabs.h"
#include "db/write_transaction.h"
#include "exhibitions/early_open.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/market_names.h"
#include "exhibitions/org_schedules.h"
#include "records/customer_events.h"
#include "records/customer_record.h"
#include "widgets/plain_tooltip.h"

namespace vm {

namespace {
QString err(const std::exception& e) { return error_text(e); }

// The names of a picker or a menu opened before a rename, each as its show is named now;
// a renamed one whose show the list names already is left out.
QStringList shows_now(const QStringList& ex_list) {
  QStringList out;
  for (const QString& ex : ex_list) {
    // With A renamed to B, the list A, C becomes B, C, while A, B becomes just B. Checking out as
    // well covers two old names that lead to the same show. A name that was not renamed is kept
    // even if it repeats.
    const QString now = show_after_renames(ex);
    if (now == ex || !(ex_list.contains(now) || out.contains(now))) out << now;
  }
  return out;
}
}  // namespace

CountryBinding::CountryBinding(CustomerId& current_customer_id, QWidget* window, QObject* parent)
    : QObject(parent), current_customer_id_(current_customer_id), window_(window) {}

QString CountryBinding::_ex_ids_for_customer(qint64 cid) {
  return read_customer_text(cid, QStringLiteral("SELECT COALESCE(exhibition_ids,'') FROM customers WHERE id = ?"),
                            connect);
}

bool CountryBinding::_save_customer_ex_ids(qint64 cid, const QStringList& ex_list) {
  bool stored = false;
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    const PooledConnectionPtr& conn = tx.open(connect);
    const QString value = join_bound_list(shows_now(ex_list));  // under the lock, which a rename's end holds
    DbCursor cur = conn->cursor();
    // The history entry goes through the same cursor before the commit, so it belongs to the same
    // transaction as the new value. It is skipped when nothing was updated.
    if (update_customer(cur, cid, {{QStringLiteral("exhibition_ids"), value}}) > 0)
      log_hand_edit(cur, cid, hand_edit_text(QStringLiteral("绑定展会"), value));
    tx.commit();
    // Set after the commit, so an exception at any earlier step leaves the result false.
    stored = true;
    log_line(QStringLiteral("[当前国] cid=") + QString::number(cid) + QStringLiteral(" 已挂载：") +
             (value.isEmpty() ? QStringLiteral("（空）") : value));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[当前国] 保存失败 ") + err(e));
  }
  return stored;
}

QString CountryBinding::_country_of_exhibition(const QString& ex_name) { return country_of_exhibition(ex_name); }

QStringList CountryBinding::_countries_for_customer(qint64 cid) {
  return countries_of_binding(_ex_ids_for_customer(cid));
}

std::vector<CountryOption> CountryBinding::_country_options_for_customer(qint64 cid) {
  QString industry =
      read_customer_text(cid, QStringLiteral("SELECT COALESCE(industry,'') FROM customers WHERE id = ?"), connect);
  // A customer without an industry of its own is offered the countries of the industry the window
  // is on.
  if (industry.isEmpty()) industry = current_industry();
  const ScheduleMap schedule = _load_org_events(QStringLiteral("industry"));
  const QDate today = exh_local_today();
  const bool early = _radar_early_open(today).first;
  // A missing schedule is handed on as an empty object, not as an error.
  return country_options_from_schedule(industry, schedule ? *schedule : ojson::object(), today, early);
}

void CountryBinding::_on_country_capsule_release(QMouseEvent* event) {
  if (event && event->button() != Qt::LeftButton) return;
  if (event) event->accept();
  _open_country_picker();
}

void CountryBinding::_open_country_picker() {
  if (!has_customer(current_customer_id_)) return;
  // Copied before the dialog opens: exec() runs an event loop in which the window's customer may
  // change, and the choice must be stored for the customer it was made for.
  const qint64 cid = *current_customer_id_;
  std::vector<CountryOption> options;
  try {
    options = _country_options_for_customer(cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[挂国家] 取排期失败：") + err(e));
    // A schedule that could not be loaded thus ends in the same message as one without options.
    options.clear();
  }
  if (options.empty()) {
    if (hooks.show_toast) hooks.show_toast(QStringLiteral("当前行业没有可用的排期展会"));
    return;
  }
  std::unique_ptr<CountryPickDialog> dlg;
  try {
    const QStringList bound = _countries_for_customer(cid);
    dlg = std::make_unique<CountryPickDialog>(options, QSet<QString>(bound.begin(), bound.end()), window_);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[挂国家] 对话框打开失败：") + err(e));
    if (hooks.show_toast) hooks.show_toast(QStringLiteral("打开国家选择失败，请重试"));
    return;
  }
  if (dlg->exec() != QDialog::Accepted) return;

  QStringList next;
  // An explicit clear leaves next empty and so also drops the shows whose countries the dialog did
  // not offer.
  if (!dlg->was_cleared()) {
    // Bound shows of countries that were not on offer are kept, since the user had no chance to
    // keep or drop them. With X in country P and Y in country Q bound and just P offered, choosing
    // Z of P gives Y, Z, and choosing nothing gives Y. The binding is read again here, so a change
    // made while the dialog was open is taken into account.
    QSet<QString> offered;
    for (const CountryOption& o : options) offered.insert(o.country);
    for (const QString& ex : split_bound_plain(_ex_ids_for_customer(cid)))
      if (!offered.contains(country_of_exhibition(ex))) next << ex;
    for (const QString& ex : dlg->selected_exhibitions())
      if (!next.contains(ex)) next << ex;
  }
  dlg.reset();
  const bool stored = _save_customer_ex_ids(cid, next);
  // Runs after a failed save too, so the profile and the tree are redrawn in either case.
  after_change(cid);
  if (!hooks.show_toast) return;
  if (!stored)
    hooks.show_toast(QStringLiteral("国家绑定保存失败，请重试"));
  else
    hooks.show_toast(next.isEmpty() ? QStringLiteral("已清空国家绑定") : QStringLiteral("已更新国家绑定"));
}

// Two separate try blocks, so a profile that fails to redraw does not keep the tree from being
// refreshed.
void CountryBinding::after_change(qint64 cid) {
  try {
    if (hooks._render_profile_exhibition) hooks._render_profile_exhibition(cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[挂国家] 刷新档案失败：") + err(e));
  }
  try {
    if (hooks._refresh_tree_by_mode) hooks._refresh_tree_by_mode(QString());
  } catch (const std::exception&) {
  }
}

void CountryBinding::_show_country_menu() {
  if (!has_customer(current_customer_id_)) return;
  const qint64 cid = *current_customer_id_;
  try {
    const std::vector<CountryOption> options = _country_options_for_customer(cid);
    if (options.empty()) {
      if (hooks.show_toast) hooks.show_toast(QStringLiteral("当前行业没有可用的排期展会"));
      return;
    }
    const QStringList bound_list = _countries_for_customer(cid);
    const QSet<QString> bound(bound_list.begin(), bound_list.end());
    auto* menu = new QMenu(window_);
    // The menu deletes itself when it closes; _country_menu is a QPointer and turns null with it,
    // so no one else may delete the menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    // A disabled action serves as the heading.
    menu->addAction(QStringLiteral("按排期选国家（同季度可多选）"))->setEnabled(false);
    menu->addSeparator();
    const QString gap = QStringLiteral("\u3000");
    for (const CountryOption& o : options) {
      // A country outside the selectable range shows its quarter label in place of a show and
      // date, and its action gets no handler.
      const QString text = o.selectable ? o.country + gap + cp_left(o.ex, 22) + gap + o.date
                                        : o.country + gap + o.q_label + gap + QStringLiteral("（暂不启用）");
      QAction* a = menu->addAction(button_text(text));
      a->setCheckable(true);
      a->setChecked(bound.contains(o.country));
      a->setEnabled(o.selectable);
      if (o.selectable) {
        // The handler holds copies of the show name and the customer id, so the toggle applies to
        // the customer the menu was opened for.
        const QString ex = o.ex;
        QObject::connect(a, &QAction::triggered, this, [this, cid, ex](bool) { toggle_from_menu(cid, ex); });
      } else {
        a->setToolTip(plain_tooltip(QStringLiteral("不在本季度：现在挂上会让雷达提前烧钱，临近再启用")));
      }
    }
    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("清空（不挂任何国家）"));
    QObject::connect(clear, &QAction::triggered, this, [this, cid](bool) { toggle_from_menu(cid, QString()); });
    _country_menu = menu;
    menu->exec(QCursor::pos());
  } catch (const std::exception&) {
    // No menu and no message of its own.
  }
}

void CountryBinding::_toggle_country_binding(qint64 cid, const QString& ex_name) {
  QStringList list = split_bound_plain(_ex_ids_for_customer(cid));
  // Looked up before the comparison: with A renamed to B and B bound, toggling A removes B. Under
  // the old name B would not be found, and the show would be added a second time.
  const QString show = show_after_renames(ex_name);
  if (show.isEmpty())
    list.clear();
  else if (list.contains(show))
    list.removeAll(show);
  else
    list << show;
  _save_customer_ex_ids(cid, list);
  if (hooks._render_profile_exhibition) hooks._render_profile_exhibition(cid);
  try {
    if (hooks._refresh_tree_by_mode) hooks._refresh_tree_by_mode(QString());
  } catch (const std::exception&) {
  }
}

}  // namespace vm

namespace vm {

// The slot behind the menu's actions. An exception must not escape into Qt's event delivery, so a
// profile redraw error that _toggle_country_binding lets through ends here in the log.
void CountryBinding::toggle_from_menu(qint64 cid, const QString& ex_name) {
  try {
    _toggle_country_binding(cid, ex_name);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[挂国家] 刷新档案失败：") + err(e));
  }
}

}  // namespace vm
