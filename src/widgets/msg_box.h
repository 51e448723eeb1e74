#pragma once
// The program's own message box in the current colour theme. The static operations
// answer with QMessageBox's standard-button values.
#include <QDialog>
#include <QMessageBox>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vm {

class MsgBox : public QDialog {
  Q_OBJECT
 public:
  MsgBox(QWidget* parent, const QString& title, const QString& text, bool is_question = false);

  // Ok however the box was closed. `info` shows the information glyph, `warning` the
  // warning triangle.
  static QMessageBox::StandardButton info(QWidget* parent, const QString& title, const QString& text);
  static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text);
  // Yes only through "确定"; `buttons` is accepted for the callers' reading and not used.
  static QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons = {});
  // A question whose yes destroys something: `detail` below the text, the confirming
  // button `yes_caption` in the danger colour; "取消" is the default and Esc. True only
  // through the confirming button.
  static bool confirm_danger(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                             const QString& yes_caption);

  QVBoxLayout* layout_ = nullptr;
  QHBoxLayout* msg_layout = nullptr;
  QLabel* icon_lbl = nullptr;
  QLabel* text_lbl = nullptr;
  QHBoxLayout* btn_row = nullptr;
  QPushButton* btn_cancel = nullptr;  // questions only
  QPushButton* btn_ok = nullptr;

 private:
  // The initial size: 420 x 220, or what the wrapped text needs, within the screen.
  void grow_to_text();
};

}  // namespace vm
