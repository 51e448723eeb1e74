#pragma once
// The left column: the two-button mode switch, the customer widget (search, filter
// tabs, new-customer button, sticky group bar, customer tree) and the intel widget
// (search, new conversation, conversation list). It builds and lays out its widgets;
// the window wires them.
#include <QLabel>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace vm {

// The customer tree: drops and drag moves go to the window's handlers first; a handler
// that returns false leaves the event to the tree's own handling.
class CustomerTree : public QTreeWidget {
  Q_OBJECT
 public:
  using QTreeWidget::QTreeWidget;
  std::function<bool(QDropEvent*)> on_drop;
  std::function<bool(QDragMoveEvent*)> on_drag_move;

 protected:
  void dropEvent(QDropEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
};

// A label whose every mouse press goes to `on_press` instead of the label.
class PressLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  std::function<void(QMouseEvent*)> on_press;
  std::function<void(QMouseEvent*)> on_release;  // empty: the label's own handling

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class LeftColumn : public QWidget {
  Q_OBJECT
 public:
  explicit LeftColumn(QWidget* parent = nullptr);

  // The four filter tabs with their keys, in row order.
  QList<std::pair<QString, QPushButton*>> filter_tabs() const;

  QVBoxLayout* ll = nullptr;
  QButtonGroup* mode_group = nullptr;
  QPushButton* btn_mode_customer = nullptr;
  QPushButton* btn_mode_intel = nullptr;

  QWidget* customer_widget = nullptr;
  QLineEdit* search_box = nullptr;
  QPushButton* btn_refresh = nullptr;
  QLabel* search_hint = nullptr;
  QPushButton* btn_tab_all = nullptr;
  QPushButton* btn_tab_pin = nullptr;
  QPushButton* btn_tab_todo = nullptr;
  QPushButton* btn_tab_coop = nullptr;
  QPushButton* btn_new_customer = nullptr;
  CustomerTree* left_panel = nullptr;
  QFrame* left_sticky_bar = nullptr;
  PressLabel* left_sticky_label = nullptr;

  QWidget* intel_widget = nullptr;
  QLineEdit* intel_search_box = nullptr;
  QPushButton* btn_new_chat = nullptr;
  QListWidget* intel_list = nullptr;

 private:
  void build_customer_widget();
  void build_intel_widget();
  QPushButton* _make_tab_btn(QPushButton* btn, const QString& tab_key);
};

}  // namespace vm
