#pragma once
// The project and custom editions' binding of the open customer to an exhibition: a press
// on the profile's capsule opens a menu of the user's exhibitions; a choice appends the
// show to the customer's bound shows and makes it the current exhibition, the clear entry
// empties the list. GUI thread only; the write is one row under the write lock.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "customers/profile_rules.h"

class QLabel;
class QMouseEvent;
class QWidget;

namespace vm {

// Operations of the window and other areas; an empty one is skipped.
struct ExhibitionBindingHooks {
  std::function<void(const QString& name)> sync_exhibition_view;
  std::function<void(qint64 cid)> _render_profile_exhibition;
  std::function<QString(const QString& name)> _ex_display;  // empty: the full name
};

class ExhibitionBinding : public QObject {
  Q_OBJECT
 public:
  // `current_customer_id` belongs to the window and outlives this; `window` parents the
  // menu, which opens under `capsule`.
  ExhibitionBinding(CustomerId& current_customer_id, QWidget* window, QLabel* capsule, QObject* parent = nullptr);

  ExhibitionBindingHooks hooks;
  ConnectionSource connect = get_connection;

  // True while a binding dialogue runs; a second press then does nothing.
  bool _exh_menu_open = false;

  // The capsule's press.
  void _on_switch_customer_exhibition(QMouseEvent* event);
  void _do_switch_customer_exhibition(QMouseEvent* event);
  // Nothing (dismissed), empty text (the clear entry) or a full show name.
  std::optional<QString> _show_selection_menu(const QString& cur_ex);

 private:
  QPointer<QWidget> window_;
  QPointer<QLabel> capsule_;
  CustomerId& current_customer_id_;
};

}  // namespace vm
