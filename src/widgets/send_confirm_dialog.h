#pragma once
// The question after a script was copied: sent as it stood, sent after changes (then
// the text really sent is taken), or not sent. The answer is in `choice` and
// `edited_text`; "❌ 先不发" also closes as Accepted, so callers decide on `choice`.
#include <QDialog>

class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace vm {

class SendConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SendConfirmDialog(QWidget* parent = nullptr, const QString& default_text = {});

  QString choice = QStringLiteral("cancel");  // "sent", "edited" or "cancel"
  QString edited_text;                         // with "edited": the stripped text really sent

  QVBoxLayout* main_layout = nullptr;
  QLabel* lbl_title = nullptr;
  QWidget* btn_widget = nullptr;   // the three answers
  QWidget* edit_widget = nullptr;  // the edit area, hidden at first
  QTextEdit* text_edit = nullptr;

 public Q_SLOTS:
  void _pick(const QString& val);
  void _show_edit_ui();
  void _show_buttons_ui();
  void _on_edit_confirm();
};

}  // namespace vm
