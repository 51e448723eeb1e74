#pragma once
// A frameless card with one customer's tactical prompt: why now, the tactic, and a
// ready script that the copy button puts on the clipboard before the card closes.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

namespace vm {

class TacticalCardDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TacticalCardDialog(QWidget* parent = nullptr, const QString& customer_name = QStringLiteral("未知客户"),
                              const QString& reason = {}, const QString& tactic = {}, const QString& saying = {});

  QFrame* card = nullptr;
  QLabel* title = nullptr;
  QPushButton* btn_close = nullptr;
  QLabel* lbl_reason = nullptr;  // our own bold heading, the value escaped
  QLabel* lbl_tactic = nullptr;
  QLabel* lbl_saying_title = nullptr;
  QTextEdit* txt_saying = nullptr;
  QPushButton* btn_delay = nullptr;
  QPushButton* btn_copy = nullptr;

 public Q_SLOTS:
  void do_copy();

 private:
  QString _saying;
  bool _accept_armed = false;
};

}  // namespace vm
