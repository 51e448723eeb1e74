#pragma once
// A modal dialog for editing a longer text: a sent message of the user's, or a long
// profile note (`is_note`). Ctrl with Return or Enter confirms.
#include <QDialog>

class QTextEdit;

namespace vm {

class EditMessageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit EditMessageDialog(const QString& initial_text = {}, QWidget* parent = nullptr, bool is_note = false);
  // The box's plain text, stripped; read afresh at each call.
  QString get_value() const;

  QTextEdit* text_edit = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vm
