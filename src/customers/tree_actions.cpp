/*
 * Carries out what a user does to the customer tree: pinning, moving by menu or drop, adding and
 * removing product lines and industries, and the bar that stands in for a group header scrolled
 * out of sight. A row's UserRole data steers it: null marks a group header, an integer a customer,
 * and text a special row. Pins and moves write in the calling thread and then refresh the views
 * through `hooks`. Removals save the settings first, then update the customers on a pool with one
 * thread, and refresh once that job has ended. Hooks are optional and are tested before each call.
 */
#include "customers/tree_actions.h"

#include <QDeadlineTimer>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QtConcurrent>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/ui_safe.h"
#include "core/working_context.h"
#include "customers/customer_tree_controller.h"
#include "customers/group_name.h"
#include "customers/tree_data.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/classification.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/industry_match.h"
#include "records/customer_events.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"

namespace vm {

namespace {

// UserRole text with this prefix marks a row that is neither a customer nor a group. The context
// menu and the sticky bar skip such rows.
const QString kAddPrefix = QStringLiteral("ADD_PL_");
const QString kReclass = QStringLiteral("RECLASS_MODE");
const QString kAddLine = QStringLiteral("➕ 添加自定义产品线");

QString err(const std::exception& e) { return error_text(e); }

// The type is tested rather than the value converted, because a QVariant holding the text "12"
// would also convert to 12 and a special row could pass for a customer.
std::optional<qint64> customer_id_of(const QVariant& data) {
  switch (data.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
      return data.toLongLong();
    default:
      return std::nullopt;
  }
}

bool is_text(const QVariant& data) { return data.typeId() == QMetaType::QString; }

// Milliseconds since the first call, which starts the clock. Only differences between two readings
// mean anything, and setting the system time does not disturb them.
qint64 steady_ms() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// A list of text from the settings, or an empty list when the value is none.
ojson array_or_empty(ojson v) { return v.is_array() ? v : ojson::array(); }

bool contains(const ojson& list, const QString& name) {
  for (const auto& v : list)
    if (v.is_string() && QString::fromStdString(v.get<std::string>()) == name) return true;
  return false;
}

// Takes out one copy and returns at once, since erasing makes the iterator invalid. The methods
// that add names check for them first, so they put in no second copy.
void remove_first(ojson& list, const QString& name) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->is_string() && QString::fromStdString(it->get<std::string>()) == name) {
      list.erase(it);
      return;
    }
}

// The settings' map of per-industry changes and the industry's record in it, both
// made when missing or of another shape.
ojson& industry_record(ojson& map, const QString& industry_name) {
  // The reference returned points into `map`, so the map must stay alive and unreplaced while the
  // record is edited. The settings see nothing of the edit until the caller sets the map again.
  if (!map.is_object()) map = ojson::object();
  ojson& rec = map[industry_name.toStdString()];
  if (!rec.is_object()) rec = ojson::object();
  for (const char* k : {"added", "hidden"})
    if (!rec.contains(k) || !rec[k].is_array()) rec[k] = ojson::array();
  return rec;
}

// Asks for one name; none when the dialog was not accepted or the name is blank.
std::optional<QString> ask_name(QWidget* parent, const QString& label) {
  SimpleInputDialog dlg(QStringLiteral("添加产品线"), label, QString(), parent);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  const QString name = py_strip(dlg.get_value());
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace

TreeActions::TreeActions(CustomerId& current_customer_id, TreeActionWidgets widgets, QObject* parent)
    : QObject(parent),
      current_customer_id_(current_customer_id),
      window_(widgets.window),
      tree_(widgets.left_panel),
      search_box_(widgets.search_box),
      sticky_bar_(widgets.left_sticky_bar),
      sticky_label_(widgets.left_sticky_label),
      pool_(new QThreadPool()) {
  pool_->setMaxThreadCount(1);  // removals run one after another, in the order asked
  // The menu and the drop guard go through these two members instead of calling Qt directly, so
  // another menu runner or clock can be put in their place.
  exec_menu = [](QMenu* menu, const QPoint& at) { return menu->exec(at); };
  monotonic_ms = steady_ms;
}

TreeActions::~TreeActions() {
  // QThreadPool's own destructor waits for its threads without a limit. The pool is therefore
  // deleted only after the timed wait has found it idle, which keeps closing the window within the
  // limit.
  if (wait_for_jobs(timings().window_close_wait)) {
    delete pool_;
    return;
  }
  // A job still inside the write lock is never cut off; its pool outlives us.
  log_line(QStringLiteral("[退出] 客户分组更新未在时限内结束"));
}

// True when all jobs ended within the time. Qt reads a wait of -1 as no limit.
bool TreeActions::wait_for_jobs(std::chrono::milliseconds wait) {
  return pool_->waitForDone(static_cast<int>(wait.count()));
}

// ---------------------------------------------------------------- pinning and moving

void TreeActions::_toggle_pin_customer(qint64 cid) {
  {
    // Opening the connection is left to open() inside the try block, so a failure there is logged
    // like a failed statement. The flag is read and flipped in the same transaction.
    WriteTransaction tx(WriteTransaction::lock_only);
    try {
      const PooledConnectionPtr& conn = tx.open();
      const std::optional<DbRow> r =
          conn->execute(QStringLiteral("SELECT is_pinned FROM customers WHERE id = ?"), {cid}).fetchone();
      if (r) {
        // A stored 0 becomes 1 and any other number becomes 0. A customer that no longer exists
        // gives no row, so nothing is written or committed.
        const int value = (*r)[0].toLongLong() != 0 ? 0 : 1;
        DbCursor cur = conn->execute(QStringLiteral("UPDATE customers SET is_pinned = ? WHERE id = ?"), {value, cid});
        log_hand_edit(cur, cid, value ? QStringLiteral("置顶客户") : QStringLiteral("取消置顶"));
        tx.commit();
      }
    } catch (const std::exception& e) {
      tx.end();
      log_line(QStringLiteral("[置顶失败] ") + err(e));
    }
  }
  // Runs after the block above has closed the transaction, and after a failure too, so the views
  // are refreshed whatever the outcome.
  if (hooks._refresh_all_ui) hooks._refresh_all_ui(cid, RefreshAllOptions{});
  if (current_customer_id_ == cid && hooks.select_customer_by_id) hooks.select_customer_by_id(cid);
}

// Shared ending of both moves, called once their transaction is over. It sorts out three outcomes:
// a failed write warns the user, a write that met no row only refreshes, and a real move clears
// the search. Only the last returns true and lets the caller go on to its own refresh and toast.
bool TreeActions::_after_move_write(bool success, qint64 changed) {
  if (!success) {
    MsgBox::warning(window_, QStringLiteral("移动失败"),
                    QStringLiteral("数据库正忙或更新失败，客户未能移动到目标分组，请稍后重试。"));
    return false;
  }
  if (changed == 0) {
    // The customer was deleted meanwhile: nothing moved, but its row must leave the tree.
    if (hooks._refresh_all_ui) hooks._refresh_all_ui(current_customer_id_, RefreshAllOptions{});
    return false;
  }
  if (search_box_ && !search_box_->text().isEmpty()) {
    // Signals are blocked so that clearing the box does not set off a search of its own. The
    // caller refreshes the tree right afterwards.
    search_box_->blockSignals(true);
    search_box_->clear();
    search_box_->blockSignals(false);
  }
  return true;
}

// An empty `industry` leaves the customer's industry untouched, as for a move in the project tree.
// Otherwise line and industry change in one statement, so the customer is never stored under the
// new line with the old industry.
void TreeActions::_move_customer_to_line(qint64 cid, const QString& product_line, const QString& industry) {
  bool success = false;
  qint64 changed = 0;
  {
    WriteTransaction tx(WriteTransaction::lock_only);
    try {
      const PooledConnectionPtr& conn = tx.open();
      DbCursor cur = industry.isEmpty()
                         ? conn->execute(QStringLiteral("UPDATE customers SET product_line = ? WHERE id = ?"), {product_line, cid})
                         : conn->execute(QStringLiteral("UPDATE customers SET product_line = ?, industry = ? WHERE id = ?"),
                                         {product_line, industry, cid});
      // The count is taken before the cursor is handed to log_hand_edit, which may use it for a
      // statement of its own. The history entry is written in the same transaction as the move,
      // and only if a row was changed.
      changed = cur.rowcount();
      if (changed > 0) log_hand_edit(cur, cid, hand_edit_text(HAND_EDIT_GROUP, product_line));
      tx.commit();
      // Set only after the commit, so an error in the update, the history entry or the commit
      // itself counts as a failed move.
      success = true;
    } catch (const std::exception& e) {
      tx.end();
      log_line(QStringLiteral("[移动分组失败] ") + err(e));
    }
  }
  // The move is already stored here, so an error in the views is logged and not reported as a
  // failed move. A widget destroyed in the meantime ends the refresh quietly.
  try {
    if (!_after_move_write(success, changed)) return;
    // The refresh writes the profile panel, whose 主营 row shows the main product, not the group.
    if (hooks._refresh_all_ui) hooks._refresh_all_ui(cid, RefreshAllOptions{false, true, true});
    if (current_customer_id_ == cid && hooks._refresh_ammo_list) hooks._refresh_ammo_list(product_line);
    if (hooks.show_toast) hooks.show_toast(QStringLiteral("✅ 已成功移动客户至【") + product_line + QStringLiteral("】"));
  } catch (const WidgetDestroyed&) {
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[移动分组UI刷新拦截] ") + err(e));
  }
}

void TreeActions::_move_customer_to_industry(qint64 cid, const QString& industry) {
  bool success = false;
  qint64 changed = 0;
  QString line;
  {
    WriteTransaction tx(WriteTransaction::lock_only);
    try {
      const PooledConnectionPtr& conn = tx.open();
      DbCursor cur = conn->cursor();
      // The product line is only read, never changed, by this move. It decides below whether the
      // customer will appear under that line in the new industry. A null line counts as empty.
      cur.execute(QStringLiteral("SELECT COALESCE(product_line,'') FROM customers WHERE id = ?"), {cid});
      if (const std::optional<DbRow> row = cur.fetchone()) line = (*row)[0].toString();
      cur.execute(QStringLiteral("UPDATE customers SET industry = ? WHERE id = ?"), {industry, cid});
      changed = cur.rowcount();
      if (changed > 0) log_hand_edit(cur, cid, hand_edit_text(QStringLiteral("行业"), industry));
      tx.commit();
      success = true;
    } catch (const std::exception& e) {
      tx.end();
      log_line(QStringLiteral("[移动分组失败] ") + err(e));
    }
  }
  try {
    if (!_after_move_write(success, changed)) return;
    // The root lists the customer under its line when the line is one of the root's;
    // otherwise the customer waits under 未分类 for a line.
    bool listed = false;
    // Has its own try block because the lines only choose the wording of the toast. Failing to
    // read them must not stop the refresh below.
    try {
      listed = !line.isEmpty() && industry_tree_lines(industry).lines.contains(line);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[移动分组] 读取产品线失败：") + err(e));
    }
    if (hooks._refresh_all_ui) hooks._refresh_all_ui(cid, RefreshAllOptions{false, true, true});
    if (hooks.show_toast)
      hooks.show_toast(listed ? QStringLiteral("✅ 已成功移动客户至【") + industry + QStringLiteral(" · ") + line +
                                    QStringLiteral("】")
                              : QStringLiteral("✅ 已将客户归入【") + industry +
                                    QStringLiteral("】，其产品线不在该行业下，暂列【未分类】，可右键「移动到分组」选择产品线"));
  } catch (const WidgetDestroyed&) {
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[移动分组UI刷新拦截] ") + err(e));
  }
}

// ---------------------------------------------------------------- drag and drop

bool TreeActions::_tree_drag_move_event(QDragMoveEvent* event) {
  // Over a row that carries data, a customer or a special row, the drag is refused and true tells
  // the caller the event is dealt with. Over headers and blank space false leaves the event to the
  // caller.
  const QTreeWidgetItem* item = tree_->itemAt(event->position().toPoint());
  if (item && !item->data(0, Qt::UserRole).isNull()) {
    event->ignore();
    return true;
  }
  return false;
}

bool TreeActions::_tree_drop_event(QDropEvent* event) {
  const qint64 now = monotonic_ms();
  // Drops that follow too closely are refused. With a guard of 500 ms and an accepted time of
  // 1000, a drop at 1200 is ignored but one at 1500 goes through, because a refused drop does not
  // renew the time.
  if (_last_drop_time && now - *_last_drop_time < timings().tree_drop_guard.count()) {
    event->ignore();
    return true;
  }
  // Noted before the target is checked, so a drop on blank space starts the guard as well.
  _last_drop_time = now;
  const QTreeWidgetItem* target = tree_->itemAt(event->position().toPoint());
  const QTreeWidgetItem* dragged = tree_->currentItem();
  // Only a row with an integer id can be moved. A dragged header gives no id, `group` then stays
  // empty and the drop is refused below.
  const std::optional<qint64> cid = dragged ? customer_id_of(dragged->data(0, Qt::UserRole)) : std::nullopt;
  QString group, root;
  bool on_root = false;  // the industry tree's root itself: the customer moves to its industry
  if (target && cid) {
    // A drop on a customer row counts as a drop on the header above it.
    const QTreeWidgetItem* header = target->data(0, Qt::UserRole).isNull() ? target : target->parent();
    if (header) {
      group = group_name_from_header(header->text(0));
      if (view_mode_setting() == INDUSTRY_MODE) {
        if (header->parent()) {
          // A line of the industry tree hangs under its industry's root, which it files under too.
          root = group_name_from_header(header->parent()->text(0));
        } else {
          // A top-level header is an industry only if it is in the focus list. Another one, such
          // as the unclassified group, is treated as a product line with an empty root, which
          // leaves the customer's industry alone.
          on_root = FocusIndustryMatch::current().focus().contains(group);
        }
      }
    }
  }
  // `group` is filled only when an id was found, so past this test `cid` holds a value.
  if (group.isEmpty() || group.startsWith(kAddPrefix)) {
    event->ignore();
    return true;
  }
  // Reporting no action keeps Qt from removing the dragged row itself, as it does after a move
  // action. The row changes place when the tree is refreshed after the write.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  const qint64 id = *cid;
  // The move waits until the drop event is over, since it can open a warning and rebuild the tree.
  // It carries copies of the id and names instead of row pointers, and is dropped if this object
  // is destroyed first.
  QTimer::singleShot(timings().tree_drop_move_delay, this, [this, id, group, root, on_root] {
    if (on_root)
      _move_customer_to_industry(id, group);
    else
      _move_customer_to_line(id, group, root);
  });
  return true;
}

// ---------------------------------------------------------------- product-line and industry groups

void TreeActions::_add_project_product_line() {
  const std::optional<QString> name = ask_name(window_, QStringLiteral("请输入要添加的新产品线名称："));
  if (!name) return;
  ojson lines = array_or_empty(CONFIG.get("project_custom_product_lines"));
  // A name already in the list is not entered twice, though the settings are still saved and the
  // tree refreshed.
  if (!contains(lines, *name)) lines.push_back(name->toStdString());
  CONFIG.set("project_custom_product_lines", lines);
  save_config(CONFIG);
  if (hooks.refresh_customer_tree) hooks.refresh_customer_tree(QString());
}

void TreeActions::_add_matrix_product_line(const QString& industry_name) {
  const std::optional<QString> name =
      ask_name(window_, QStringLiteral("为「") + industry_name + QStringLiteral("」添加自定义产品线："));
  if (!name) return;
  ojson map = CONFIG.get("custom_product_lines");
  ojson& rec = industry_record(map, industry_name);
  if (!contains(rec["added"], *name)) rec["added"].push_back(name->toStdString());
  // A name may have been hidden by an earlier removal. Taking it off that list makes adding it
  // bring the line back.
  remove_first(rec["hidden"], *name);
  CONFIG.set("custom_product_lines", map);
  save_config(CONFIG);
  if (hooks._refresh_matrix_tree) hooks._refresh_matrix_tree(QString());
}

void TreeActions::_remove_matrix_product_line(const QString& industry_name, const QString& product_line) {
  if (MsgBox::question(window_, QStringLiteral("移除产品线"),
                       QStringLiteral("确定移除「") + industry_name + QStringLiteral("」下的产品线「") + product_line +
                           QStringLiteral("」吗？\n该产品线下的客户将被放入【未分类】。")) != QMessageBox::Yes)
    return;
  ojson map = CONFIG.get("custom_product_lines");
  ojson& rec = industry_record(map, industry_name);
  // A line the user added is struck from `added`, and any other is noted in `hidden`. With added
  // [A] and hidden [], removing A leaves both lists empty, while removing B gives hidden [B].
  if (contains(rec["added"], product_line))
    remove_first(rec["added"], product_line);
  else if (!contains(rec["hidden"], product_line))
    rec["hidden"].push_back(product_line.toStdString());
  CONFIG.set("custom_product_lines", map);
  save_config(CONFIG);
  // One industry can be stored under several values, and customers under each of them must be met.
  // The parameters follow the order of the marks: the line first, then the industries, so two
  // stored values make three parameters.
  const QStringList industries = FocusIndustryMatch::current().stored_as(industry_name);
  DbParams params{product_line};
  for (const QString& i : industries) params << i;
  run_removal(
      {},
      {QStringLiteral("UPDATE customers SET product_line = '未分类', product_subline = '' "
                      "WHERE product_line = ? AND industry IN (") +
           in_marks(industries.size()) + QLatin1Char(')'),
       params},
      [product_line](qint64 n) {
        return QStringLiteral("[移除产品线] ") + product_line + QStringLiteral(" 下 ") + QString::number(n) +
               QStringLiteral(" 个客户已移入未分类");
      },
      QStringLiteral("[移除产品线-客户兜底失败] "),
      [this] {
        if (hooks._refresh_matrix_tree) hooks._refresh_matrix_tree(QString());
      });
}

void TreeActions::_remove_matrix_industry(const QString& industry_name) {
  if (MsgBox::question(window_, QStringLiteral("移除行业"),
                       QStringLiteral("确定在顶部移除行业「") + industry_name +
                           QStringLiteral("」吗？\n该行业下的客户将被移入【未分类】。")) != QMessageBox::Yes)
    return;
  // The shorter list is built aside and the settings are changed only after the check below, so
  // refusing to remove the last industry leaves everything as it was.
  ojson focus = ojson::array();
  for (const auto& v : array_or_empty(CONFIG.get("focus_industries")))
    if (!(v.is_string() && QString::fromStdString(v.get<std::string>()) == industry_name)) focus.push_back(v);
  if (focus.empty()) {
    MsgBox::info(window_, QStringLiteral("提示"), QStringLiteral("至少要保留一个行业，否则左侧客户无处安放。"));
    return;
  }
  // The customers the industry's root lists, read before it leaves the focus. Those an
  // industry left on the bar takes stay: by their stored value as they are, by their
  // dictionary entry (the root's other spelling) filed under its name with their line.
  // Only the rest move to the unclassified group.
  const FocusIndustryMatch before = FocusIndustryMatch::current();
  const ojson industries = matrix_industries();
  QStringList left;
  for (const auto& v : focus)
    if (v.is_string()) left << from_utf8(v.get<std::string>());
  const FocusIndustryMatch after(left, industries);
  QList<Statement> refile;
  DbParams moving;
  for (const QString& value : before.stored_as(industry_name)) {
    if (after.focus_of(value) >= 0) continue;
    // Without a dictionary entry `k` becomes -1, the same as an entry that no remaining industry
    // takes, and the value goes to `moving`. For three stored values, one still matched, one
    // matched through its entry and one unmatched, the job gets one refile statement and one value
    // to move.
    const std::optional<QString> key = matrix_entry_key(value, industries);
    if (const int k = key ? after.focus_of(*key) : -1; k >= 0)
      refile << Statement{QStringLiteral("UPDATE customers SET industry = ? WHERE industry = ?"), {after.focus()[k], value}};
    else
      moving << value;
  }
  CONFIG.set("focus_industries", focus);
  // If the working industry is the one removed, the first remaining entry takes over. `focus` was
  // found not empty above, so front() exists.
  if (current_industry() == industry_name)
    set_current_industry(focus.front().is_string() ? from_utf8(focus.front().get<std::string>()) : QString());
  save_config(CONFIG);
  Statement move;
  // With nobody to move, the statement keeps its empty SQL. The job then skips it, counts 0 and
  // writes no log line about moved customers.
  if (!moving.isEmpty())
    move = {QStringLiteral("UPDATE customers SET industry = '未分类', product_line = '未分类', product_subline = '' "
                           "WHERE industry IN (") +
                in_marks(moving.size()) + QLatin1Char(')'),
            moving};
  run_removal(
      std::move(refile), std::move(move),
      [industry_name](qint64 n) {
        return QStringLiteral("[移除行业] ") + industry_name + QStringLiteral(" 下 ") + QString::number(n) +
               QStringLiteral(" 个客户已移入未分类");
      },
      QStringLiteral("[移除行业-客户兜底失败] "),
      [this] {
        if (hooks._setup_matrix_mode_ui) hooks._setup_matrix_mode_ui();
      });
}

void TreeActions::run_removal(QList<Statement> refile, Statement move, std::function<QString(qint64)> moved,
                              const QString& fail_tag, std::function<void()> then) {
  // The handler is connected before the future is set, so even a job that ends at once is noticed.
  // It runs in this object's thread, where `then` may touch widgets.
  auto* watcher = new QFutureWatcher<void>(this);
  connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, fail_tag, then = std::move(then)] {
    watcher->deleteLater();
    // The job catches its own standard exceptions, so `then` and the signal also follow a failed
    // update. An exception from `then` is logged here and does not hold back removal_done.
    try {
      then();
    } catch (const std::exception& e) {
      log_line(fail_tag + err(e));
    }
    Q_EMIT removal_done();
  });
  // The job owns copies of everything it uses and does not capture `this`, because it may still be
  // running after the destructor has stopped waiting.
  watcher->setFuture(QtConcurrent::run(pool_, [refile = std::move(refile), move = std::move(move),
                                               moved = std::move(moved), fail_tag] {
    try {
      qint64 count = 0;
      {
        // Refiling and moving share one transaction, so they are committed together. The inner
        // block closes it before the result is logged.
        WriteTransaction tx;
        const PooledConnectionPtr& conn = tx.connection();
        for (const Statement& s : refile) conn->execute(s.sql, s.params);
        if (!move.sql.isEmpty()) count = conn->execute(move.sql, move.params).rowcount();
        tx.commit();
      }
      if (count != 0) log_line(moved(count));
    } catch (const std::exception& e) {
      log_line(fail_tag + err(e));
    }
    // A pool thread keeps no connection between jobs.
    _db_pool_close_thread();
  }));
}

// ---------------------------------------------------------------- sticky group bar

void TreeActions::_update_left_sticky() {
  if (!sticky_bar_ || !tree_) return;
  try {
    // Looks up the row at the top edge of the view. The bar is wanted only when that row's group
    // header has scrolled away above it.
    QTreeWidgetItem* row = tree_->itemAt(QPoint(6, 2));
    if (!row) return sticky_bar_->hide();
    QTreeWidgetItem* group = row->parent() ? row->parent() : row;
    // Only top-level groups get the bar. In the industry tree a customer at the top edge has a
    // line as its parent, which itself has a parent, so the bar hides; a line at the top edge
    // leads to its industry's root.
    if (group->parent()) return sticky_bar_->hide();
    const QVariant data = group->data(0, Qt::UserRole);
    if (is_text(data) && data.toString().startsWith(kAddPrefix)) return sticky_bar_->hide();
    const QRect rect = tree_->visualItemRect(group);
    // Any part of the header still in view hides the bar. A header 24 pixels high scrolled by 10
    // ends at 13 and hides it; scrolled by 24 it ends at -1 and the bar shows.
    if (rect.isValid() && rect.bottom() > 0) return sticky_bar_->hide();
    QString text = group->text(0);
    // The header text may carry its own arrow, which is cut off so that the bar does not show two.
    for (const QString& arrow : {QStringLiteral("▶  "), QStringLiteral("▼  ")})
      if (text.startsWith(arrow)) {
        text.remove(0, arrow.size());
        break;
      }
    // A persistent index follows the row and turns invalid when the row is removed, where a kept
    // item pointer would dangle. The parent test above ensures that the group is a top-level item,
    // as this lookup needs.
    _left_sticky_group = QPersistentModelIndex(tree_->model()->index(tree_->indexOfTopLevelItem(group), 0));
    if (sticky_label_) sticky_label_->setText(QStringLiteral("▼  ") + text);
    sticky_bar_->show();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[吸顶栏更新失败] ") + err(e));
  }
}

void TreeActions::_collapse_current_group() {
  // No group has been under the bar yet, so there is nothing to close. A group that has since left
  // the tree is logged instead of collapsed.
  if (!_left_sticky_group) return;
  if (!_left_sticky_group->isValid() || !tree_) {
    log_line(QStringLiteral("[收起分组失败] 分组已不在客户列表中"));
    return;
  }
  tree_->collapse(*_left_sticky_group);
  // Collapsing shifts the rows, so another one may now be at the top edge and the bar has to be
  // worked out again.
  _update_left_sticky();
}

// ---------------------------------------------------------------- right-click menu

namespace {

// The industry root a move files a customer under: the focus industry its industry files
// it under, else the working one.
QString move_root(const QString& industry) {
  const FocusIndustryMatch match = FocusIndustryMatch::current();
  const int k = match.focus_of(industry);
  return k >= 0 ? match.focus()[k] : current_industry();
}

// The groups a customer can be moved to: those the tree files customers under. The
// industry tree shows its root's own lines; the project tree the show dictionary's.
QStringList move_targets(const QString& root) {
  if (view_mode_setting() != INDUSTRY_MODE) return get_all_product_lines();
  // A failure gives an empty list, so the context menu still opens with its other entries and the
  // move submenu has none.
  try {
    return industry_tree_lines(root).lines;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[移动分组] 读取产品线失败：") + err(e));
    return {};
  }
}

}  // namespace

void TreeActions::_on_tree_context_menu(const QPoint& pos) {
  const QTreeWidgetItem* item = tree_->itemAt(pos);
  if (!item) return;
  const QVariant data = item->data(0, Qt::UserRole);
  if (is_text(data) && (data.toString().startsWith(kAddPrefix) || data.toString() == kReclass)) return;

  QMenu menu(window_);
  // Each action is tied to a function that is looked up only after the menu returns, so building
  // the menu changes nothing.
  QHash<QAction*, std::function<void()>> bound;
  auto add = [&](QMenu* m, const QString& text, std::function<void()> fn) { bound.insert(m->addAction(text), std::move(fn)); };

  if (data.isNull()) {
    const QString group = group_name_from_header(item->text(0));
    if (group == UNCLASSIFIED_GROUP) return;
    // A header with a parent is a product line inside an industry and offers its removal. A
    // top-level one is an industry or a project group, depending on the view mode.
    if (const QTreeWidgetItem* parent = item->parent()) {
      const QString parent_name = group_name_from_header(parent->text(0));
      add(&menu, QStringLiteral("🗑 移除该产品线「") + group + QStringLiteral("」"),
          [this, parent_name, group] { _remove_matrix_product_line(parent_name, group); });
    } else if (view_mode_setting() == QLatin1String("industry")) {
      add(&menu, kAddLine, [this, group] { _add_matrix_product_line(group); });
      menu.addSeparator();
      add(&menu, QStringLiteral("🙈 隐藏该行业「") + group + QStringLiteral("」"),
          [this, group] { _remove_matrix_industry(group); });
    } else {
      add(&menu, kAddLine, [this] { _add_project_product_line(); });
    }
  } else {
    const std::optional<qint64> id = customer_id_of(data);
    if (!id) return;  // a placeholder row: no customer to act on
    const qint64 cid = *id;
    bool pinned = false;
    QString industry;
    {
      // The connection is closed before the menu opens, so it is not held while the user decides.
      // If the customer is gone, the defaults stand: not pinned, no industry.
      PooledConnectionPtr conn = get_connection();
      const std::optional<DbRow> r =
          conn->execute(QStringLiteral("SELECT is_pinned, COALESCE(industry, '') FROM customers WHERE id = ?"), {cid})
              .fetchone();
      conn->close();
      pinned = r && (*r)[0].toLongLong() != 0;
      if (r) industry = (*r)[1].toString();
    }
    add(&menu, pinned ? QStringLiteral("📍 取消置顶") : QStringLiteral("📌 置顶客户"),
        [this, cid] { _toggle_pin_customer(cid); });
    menu.addSeparator();
    QMenu* move = menu.addMenu(QStringLiteral("📁  移动到分组"));
    // In the industry edition the move files the customer under the root whose line it picks.
    const QString root = view_mode_setting() == INDUSTRY_MODE ? move_root(industry) : QString();
    // In the project tree `root` is empty, so the move changes the line and leaves the industry as
    // it is.
    for (const QString& line : move_targets(root))
      add(move, line, [this, cid, line, root] { _move_customer_to_line(cid, line, root); });
    add(&menu, QStringLiteral("🔄  重新搜索"), [this, cid] {
      if (hooks._respecify_customer) hooks._respecify_customer(cid);
    });
    menu.addSeparator();
    add(&menu, QStringLiteral("⚔️ 模拟该客户演练"), [this, cid] {
      if (hooks._start_customer_roleplay) hooks._start_customer_roleplay(cid);
    });
    menu.addSeparator();
    // The rows shown picked, each customer once: a row of a closed group stays selected
    // out of sight and is not asked about.
    QList<qint64> selected;
    try {
      for (const QTreeWidgetItem* it : tree_->selectedItems()) {
        bool shown = !it->isHidden();
        for (const QTreeWidgetItem* up = it->parent(); shown && up; up = up->parent())
          shown = up->isExpanded() && !up->isHidden();
        // Selected headers and special rows have no customer id and are passed over.
        const std::optional<qint64> s = customer_id_of(it->data(0, Qt::UserRole));
        if (shown && s && !selected.contains(*s)) selected << *s;
      }
    } catch (const std::exception&) {
      selected.clear();
    }
    // A right click outside the selection acts on the clicked customer alone. With 3 and 5
    // selected, a click on 9 gives just [9] and no bulk entry, while a click on 5 offers to delete
    // both.
    if (!selected.contains(cid)) selected = {cid};
    if (selected.size() > 1)
      add(&menu, QStringLiteral("🗑️  删除选中的 ") + QString::number(selected.size()) + QStringLiteral(" 个客户"),
          [this, selected] {
            if (hooks._delete_customers_bulk) hooks._delete_customers_bulk(selected);
          });
    add(&menu, QStringLiteral("🗑️  彻底删除此客户"), [this, cid] {
      if (hooks._delete_customer) hooks._delete_customer(cid);
    });
  }

  std::function<void()> chosen;
  // `pos` is relative to the viewport, so it is mapped to the screen from there. A menu closed
  // without a choice returns null and `chosen` stays empty.
  if (QAction* picked = exec_menu(&menu, tree_->viewport()->mapToGlobal(pos))) chosen = bound.value(picked);
  // The entry runs once the menu has closed; it holds values, no rows.
  if (chosen) chosen();
}

}  // namespace vm
