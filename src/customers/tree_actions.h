#pragma once
// What the salesperson does with the customer tree: pinning and moving a customer (by
// the right-click menu or by dropping it on a group header), the product-line and
// industry groups kept in the settings, the sticky bar that names the group whose
// header has scrolled away, and the right-click menu. The window owns one, hands it its
// widgets and the operations of other areas, and forwards its method names here. GUI
// thread only; the removals' customer updates run as pooled jobs.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "customers/customer_refresh.h"
#include "db/db.h"
#include "records/current_customer.h"

class QAction;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QThreadPool;
class QTreeWidget;
class QWidget;

namespace vm {

// Operations of the window and other areas; an empty one does nothing.
struct TreeActionHooks {
  std::function<void(const CustomerId& cid, const RefreshAllOptions& options)> _refresh_all_ui;
  std::function<void(const CustomerId& cid)> select_customer_by_id;
  std::function<void(const QString& product_line)> _refresh_ammo_list;
  std::function<void(const QString& text)> show_toast;
  std::function<void(const QString& filter_text)> refresh_customer_tree;
  std::function<void(const QString& filter_text)> _refresh_matrix_tree;
  std::function<void()> _setup_matrix_mode_ui;
  std::function<void(qint64 cid)> _respecify_customer;
  std::function<void(qint64 cid)> _start_customer_roleplay;
  std::function<void(qint64 cid)> _delete_customer;
  std::function<void(const QList<qint64>& cids)> _delete_customers_bulk;
};

// The window's widgets; any but `left_panel` may be missing.
struct TreeActionWidgets {
  QWidget* window = nullptr;  // parent of dialogs and the menu
  QTreeWidget* left_panel = nullptr;
  QLineEdit* search_box = nullptr;
  QWidget* left_sticky_bar = nullptr;
  QLabel* left_sticky_label = nullptr;
};

class TreeActions : public QObject {
  Q_OBJECT
 public:
  // `current_customer_id` belongs to the window and outlives this.
  TreeActions(CustomerId& current_customer_id, TreeActionWidgets widgets, QObject* parent = nullptr);
  // Waits for running removals, bounded by the window's close wait.
  ~TreeActions() override;

  TreeActionHooks hooks;

  // ---- pinning and moving
  void _toggle_pin_customer(qint64 cid);
  // With an industry (the industry edition's root of the line) the customer is filed under it too.
  void _move_customer_to_line(qint64 cid, const QString& product_line, const QString& industry = {});
  // Files the customer under an industry edition's root (a drop on the root itself): its
  // industry becomes the root's, its product line stays; the notice says where it is listed.
  void _move_customer_to_industry(qint64 cid, const QString& industry);

  // ---- drag and drop; true: handled, false: the tree's own handling runs
  bool _tree_drag_move_event(QDragMoveEvent* event);
  bool _tree_drop_event(QDropEvent* event);  // always true: the tree's own drop never runs

  // ---- product-line and industry groups
  void _add_project_product_line();
  void _add_matrix_product_line(const QString& industry_name);
  void _remove_matrix_product_line(const QString& industry_name, const QString& product_line);
  void _remove_matrix_industry(const QString& industry_name);
  // Waits until the removals' customer updates have ended; false when `wait` ran out.
  bool wait_for_jobs(std::chrono::milliseconds wait);

  // ---- sticky group bar
  void _update_left_sticky();
  void _collapse_current_group();

  // ---- right-click menu
  void _on_tree_context_menu(const QPoint& pos);

  // Shows the built menu at a screen point and answers the picked entry (none: closed).
  std::function<QAction*(QMenu* menu, const QPoint& global_pos)> exec_menu;
  // Milliseconds of a clock that never goes back; the drop guard reads it.
  std::function<qint64()> monotonic_ms;

 Q_SIGNALS:
  // A removal's customer update has ended and its tree was rebuilt.
  void removal_done();

 private:
  struct Statement {
    QString sql;  // none: nothing to run
    DbParams params;
  };
  // Runs `refile`, then `move`, in one write transaction on a pooled thread; logs
  // `moved(count)` when `move` changed rows and `fail_tag` + the error on failure; `then`
  // runs on this object's thread.
  void run_removal(QList<Statement> refile, Statement move, std::function<QString(qint64)> moved,
                   const QString& fail_tag, std::function<void()> then);
  // After a move's write: tells a failed write, takes a customer deleted meanwhile off the
  // tree and clears the search so the moved row shows; true when the move's notice follows.
  bool _after_move_write(bool success, qint64 changed);

  CustomerId& current_customer_id_;
  QPointer<QWidget> window_;
  QPointer<QTreeWidget> tree_;
  QPointer<QLineEdit> search_box_;
  QPointer<QWidget> sticky_bar_;
  QPointer<QLabel> sticky_label_;
  QThreadPool* pool_ = nullptr;

 public:
  // The last drop that passed the guard (none before the first).
  std::optional<qint64> _last_drop_time;
  // The group the sticky bar named last; invalid once the tree was rebuilt.
  std::optional<QPersistentModelIndex> _left_sticky_group;
};

}  // namespace vm
