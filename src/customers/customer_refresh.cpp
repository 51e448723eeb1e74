/*
 * Makes a customer current and brings the window in line with it, or puts the window into its
 * empty state. A refresh sets the shared current id, redraws the tree, reads a brief row to prove
 * that the customer exists, fills title and profile card, and last opens the chat through
 * select_customer_by_id. The current id belongs to the window and is changed in place, before the
 * hooks run, so code called from a hook already finds the new value.
 */
#include "customers/customer_refresh.h"

#include <QButtonGroup>
#include <QLabel>
#include <QWidget>
#include <exception>
#include <typeinfo>

#include "core/error_text.h"
#include "core/log.h"
#include "customers/group_name.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "widgets/auto_fit_label.h"

namespace vm {

namespace {

// The row is handed to _update_profile_panel_ui as a plain list of values, so the column order is
// part of the contract: a column moved or inserted here shifts what the hook finds at each
// position.
const QString kProfileSql = QStringLiteral(
    "SELECT id, name, company, full_name, product_line, product_subline, status, last_interaction, image_path, "
    "created_at, phone, role, focus, registration, note, temperature, industry, exhibition_ids, customer_grade, "
    "time_window, time_logic FROM customers WHERE id = ?");

QString text_or_empty(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
QString text_or_dash(const QVariant& v) {
  const QString s = text_or_empty(v);
  return s.isEmpty() ? QStringLiteral("—") : s;
}

}  // namespace

// The two references stay bound to the window's own objects, while the widgets are held in
// QPointers, which turn null when a widget is destroyed; hence the null tests before each use.
CustomerRefreshController::CustomerRefreshController(CustomerId& current_customer_id,
                                                     QHash<QString, AutoFitLabel*>& profile_labels,
                                                     CustomerRefreshWidgets widgets, QObject* parent)
    : QObject(parent),
      current_customer_id_(current_customer_id),
      profile_labels_(profile_labels),
      top_customer_label_(widgets.top_customer_label),
      mode_group_(widgets.mode_group),
      next_bar_(widgets._next_bar) {}

// Gives null for a key without a label, so callers test the result.
AutoFitLabel* CustomerRefreshController::label(const QString& key) const { return profile_labels_.value(key); }

// An absent, zero or negative id counts as no customer: for -3 the current id is emptied, the tree
// is still redrawn if asked for, and the empty state follows. With force_clear a real id is
// current only until the reset empties it again.
void CustomerRefreshController::_refresh_all_ui(const CustomerId& cid, RefreshAllOptions options) {
  const bool real = cid && *cid > 0;
  set_customer(current_customer_id_, real ? QVariant(*cid) : QVariant());
  if (options.refresh_tree && hooks._refresh_tree_by_mode) hooks._refresh_tree_by_mode(QString());
  if (options.force_clear || !real) return _reset_to_empty_state();
  const std::optional<BriefRow> row = _fetch_and_validate(*cid);
  // The customer may have been deleted; the reset then also takes back the id set above.
  if (!row) return _reset_to_empty_state();
  _update_basic_ui(*cid, *row);
  // The chat opens only while the button with id 0 is checked in the mode group; without a group
  // it stays as it is.
  if (options.refresh_chat && mode_group_ && mode_group_->checkedId() == 0) select_customer_by_id(cid);
}

void CustomerRefreshController::_reset_to_empty_state() {
  set_customer(current_customer_id_, QVariant());
  if (top_customer_label_) top_customer_label_->setText(QString());
  if (hooks._show_welcome) hooks._show_welcome();
  if (hooks._clear_profile) hooks._clear_profile();
  if (next_bar_) next_bar_->hide();
}

std::optional<CustomerRefreshController::BriefRow> CustomerRefreshController::_fetch_and_validate(qint64 cid) {
  ReadLease conn;
  std::optional<DbRow> r =
      conn->execute(QStringLiteral("SELECT name, full_name, product_line, exhibition_ids FROM customers WHERE id = ?"),
                    {cid})
          .fetchone();
  if (!r) return std::nullopt;
  return BriefRow{(*r)[0], (*r)[1], (*r)[2]};
}

void CustomerRefreshController::_update_basic_ui(qint64 cid, const BriefRow& row) {
  if (top_customer_label_)
    top_customer_label_->setText(customer_header_text(text_or_empty(row.name), text_or_empty(row.full_name)));
  if (AutoFitLabel* l = label(QStringLiteral("name"))) l->setText(text_or_dash(row.name));
  if (AutoFitLabel* l = label(QStringLiteral("full_name"))) l->setText(text_or_dash(row.full_name));
  if (AutoFitLabel* l = label(QStringLiteral("product_line"))) l->setText(text_or_dash(row.product_line));
  // Errors in this second, full read or in the hook are only logged: the title and the three
  // labels are already filled, and the refresh can go on to the chat.
  try {
    std::optional<DbRow> full;
    {
      // The inner scope ends the lease before the hook runs, so no read connection is held while
      // the panel is being filled.
      ReadLease conn;
      full = conn->execute(kProfileSql, {cid}).fetchone();
    }
    if (full && hooks._update_profile_panel_ui) hooks._update_profile_panel_ui(full->values());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[完整档案填充失败] ") + error_text(e));
  }
}

// An absent or zero id returns at once and leaves the current customer unchanged.
void CustomerRefreshController::select_customer_by_id(const CustomerId& cid) {
  if (!cid || *cid == 0) return;
  set_customer(current_customer_id_, QVariant(*cid));
  // Stays in force when the row is gone, its product line is NULL or empty, or the read fails, so
  // the chat is drawn in each of these cases.
  QString product_line = UNCLASSIFIED_GROUP;
  try {
    PooledConnectionPtr conn = get_connection();
    const std::optional<DbRow> r =
        conn->execute(QStringLiteral("SELECT product_line FROM customers WHERE id = ?"), {*cid}).fetchone();
    if (r && !text_or_empty((*r)[0]).isEmpty()) product_line = (*r)[0].toString();
    conn->close();
  } catch (const std::exception&) {
  }
  if (hooks._render_customer_chat_area) {
    // A failure while drawing the chat is logged and goes no further, so the tree row below is
    // still marked.
    try {
      hooks._render_customer_chat_area(*cid, product_line);
    } catch (const std::exception& e) {
      log_error_detail(QStringLiteral("select_customer_by_id → _render_customer_chat_area: ") +
                       QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ") + error_text(e));
      log_line(QStringLiteral("🚨 _render_customer_chat_area 崩溃: ") + error_text(e));
    }
  }
  if (hooks._highlight_current_customer_in_tree) hooks._highlight_current_customer_in_tree();
}

}  // namespace vm
