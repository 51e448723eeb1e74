#pragma once
// The long-article window: takes an article pasted from a chat group or a public account,
// tests it and hands it to the pasted-intel parser; the work and the busy flag belong to
// the main window. Closing it only hides it. Also the frame and the rows it shares with
// the company page's paste window.
#include <QDialog>
#include <QPointer>
#include <QTextEdit>

#include "intel_assistant/intel_dialog_ops.h"

class QPushButton;

namespace vm {

// Gives a dialog of the intel side its frame: a window with only a close button, the
// title, a fixed size, the style sheet, the main window's logo and one centring over it.
void frame_intel_dialog(QDialog& dialog, IntelDialogOps* main_win, const QString& title, int w, int h,
                        const QString& style_sheet);

// The four rows of a paste window: title, instructions, the box (with its placeholder)
// and the buttons; `btn_ok` receives the start button.
void build_paste_layout(QDialog& d, const QString& title, const QString& instructions, bool wrap, QTextEdit* box,
                        const QString& placeholder, QPushButton*& btn_ok);
// A toast on the main window, when it is still there.
void toast_on(const QPointer<IntelDialogOps>& main_win, const QString& text);

class ManualIntelDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ManualIntelDialog(IntelDialogOps* main_win);

  QPointer<IntelDialogOps> main_win;
  QTextEdit* text_edit = nullptr;
  QPushButton* btn_ok = nullptr;

  void _build_ui();
  void _on_ok();
};

}  // namespace vm
