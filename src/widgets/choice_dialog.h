#pragma once
// A small modal dialog that asks for one entry of a fixed list.
#include <QDialog>
#include <QStringList>

class QComboBox;

namespace vm {

class ChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  ChoiceDialog(const QString& title, const QString& label, const QStringList& options,
               const QString& current = {}, QWidget* parent = nullptr);
  // The chosen entry, unchanged; `current` until confirmed. Read after Accepted.
  QString get_value() const { return _value; }

  QComboBox* combo = nullptr;  // not editable: only listed entries can be chosen

 public Q_SLOTS:
  void _on_ok();

 private:
  QString _value;
};

}  // namespace vm
