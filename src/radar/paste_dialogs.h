#pragma once
// The two stand-alone windows that take pasted text: a company page copied from the
// company-data site (handed to the company-page import) and a long article (handed to
// the pasted-intel parser). Each tests the text and hands it on; the work and the busy
// flags belong to the main window. Closing either only hides it.
#include <QDialog>
#include <QPointer>
#include <QTextEdit>

#include "radar/intel_dialog_ops.h"

class QPushButton;

namespace vm {

// Gives a dialog of the intel side its frame: a window with only a close button, the
// title, a fixed size, the style sheet, the main window's logo and one centring over it.
void frame_intel_dialog(QDialog& dialog, IntelDialogOps* main_win, const QString& title, int w, int h,
                        const QString& style_sheet);

// The company page's paste box: keeps the clipboard HTML of its latest paste beside the
// plain text it shows. The HTML belongs to the text in the box only: an edit after the
// paste, emptying the box or a paste without HTML drops it.
class TungeePasteBox : public QTextEdit {
  Q_OBJECT
 public:
  explicit TungeePasteBox(QWidget* parent = nullptr);
  QString html_payload;

 protected:
  void insertFromMimeData(const QMimeData* src) override;

 private:
  bool pasting_ = false;
};

class TungeeDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TungeeDialog(IntelDialogOps* main_win);

  QPointer<IntelDialogOps> main_win;
  TungeePasteBox* text_edit = nullptr;
  QPushButton* btn_ok = nullptr;

  void _build_ui();
  void _on_ok();
};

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
