#pragma once
// A small modal dialog that asks for one line of text.
#include <QDialog>

class QLineEdit;

namespace vm {

class SimpleInputDialog : public QDialog {
  Q_OBJECT
 public:
  SimpleInputDialog(const QString& title, const QString& label, const QString& initial = {},
                    QWidget* parent = nullptr);
  // The field's text, stripped; read after Accepted.
  QString get_value() const { return _value; }

  QLineEdit* input = nullptr;

 public Q_SLOTS:
  void _on_ok();

 private:
  QString _value;
};

}  // namespace vm
