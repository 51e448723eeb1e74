#pragma once
// The window's one refresh after a customer changed, and the opening of a customer by
// id. The refresh makes a customer current and shows it whole (tree, title, profile
// card and, in customer mode, its chat), or the empty state when there is no such
// customer. The window owns one and forwards `_refresh_all_ui` and
// `select_customer_by_id` here; the operations of other areas come in as hooks. GUI
// thread only.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>

#include "records/current_customer.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QWidget;

namespace vm {

class AutoFitLabel;

// How `_refresh_all_ui` runs besides its customer: the defaults show the customer whole.
struct RefreshAllOptions {
  bool force_clear = false;
  bool refresh_tree = true;
  bool refresh_chat = true;
};

// Operations of the window and other areas; an empty one is skipped without a message.
struct CustomerRefreshHooks {
  std::function<void(const QString& filter_text)> _refresh_tree_by_mode;
  std::function<void()> _show_welcome;
  std::function<void()> _clear_profile;
  std::function<void(const QVariantList& row)> _update_profile_panel_ui;
  std::function<void(qint64 cid, const QString& product_line)> _render_customer_chat_area;
  std::function<void()> _highlight_current_customer_in_tree;
};

// The window's widgets the refresh writes; every one may be missing.
struct CustomerRefreshWidgets {
  QLabel* top_customer_label = nullptr;
  QButtonGroup* mode_group = nullptr;
  QWidget* _next_bar = nullptr;
};

class CustomerRefreshController : public QObject {
  Q_OBJECT
 public:
  // `current_customer_id` and `profile_labels` belong to the window and outlive this.
  CustomerRefreshController(CustomerId& current_customer_id, QHash<QString, AutoFitLabel*>& profile_labels,
                            CustomerRefreshWidgets widgets, QObject* parent = nullptr);

  CustomerRefreshHooks hooks;

  // Errors reach the caller, except those of the full profile read and fill.
  void _refresh_all_ui(const CustomerId& cid = NO_CUSTOMER, RefreshAllOptions options = {});
  // Makes `cid` current, draws its chat under its product line and marks its tree row.
  void select_customer_by_id(const CustomerId& cid);

 private:
  struct BriefRow {
    QVariant name, full_name, product_line;
  };
  void _reset_to_empty_state();
  std::optional<BriefRow> _fetch_and_validate(qint64 cid);
  void _update_basic_ui(qint64 cid, const BriefRow& row);
  AutoFitLabel* label(const QString& key) const;

  CustomerId& current_customer_id_;
  QHash<QString, AutoFitLabel*>& profile_labels_;
  QPointer<QLabel> top_customer_label_;
  QPointer<QButtonGroup> mode_group_;
  QPointer<QWidget> next_bar_;
};

}  // namespace vm
