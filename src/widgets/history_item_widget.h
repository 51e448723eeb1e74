#pragma once
// One row of the intel assistant's conversation list: the title with a pin mark, a
// hover look, and a menu button shown only while the mouse is over the row.
#include <QPoint>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vm {

class HistoryItemWidget : public QWidget {
  Q_OBJECT
 public:
  HistoryItemWidget(int h_id, const QString& title, bool is_pinned, QWidget* parent = nullptr);
  // The rows' looks, for the sheet of the list that holds them: rows carry no sheet of
  // their own (but the hovered one), as a list builds forty of them at a time.
  static QString list_rules();

  int h_id = 0;
  QString title_text;  // the whole title, never shortened
  QLabel* lbl = nullptr;
  // Made at the first hover: a list builds forty rows at a time, and few are ever hovered.
  QPushButton* btn_menu = nullptr;

 Q_SIGNALS:
  void clicked(int h_id);
  // The row's id and the global position of the menu button's bottom-left corner.
  void menu_requested(int h_id, const QPoint& global_pos);

 public Q_SLOTS:
  void _on_btn_clicked();

 protected:
  void ensure_menu_button();
  void place_children();
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace vm
