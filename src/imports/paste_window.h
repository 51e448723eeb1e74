#pragma once
// The company-page paste window: a company page copied from the company-data site,
// tested and handed to the company-page import; the work and the busy flag belong to the
// main window. Closing it only hides it.
#include <QDialog>
#include <QPointer>

#include "intel_assistant/article_dialog.h"
#include "widgets/guarded_text_edit.h"

class QPushButton;

namespace vm {

// The company page's paste box: keeps the clipboard HTML of its latest paste beside the
// plain text it shows. The HTML belongs to the text in the box only: an edit after the
// paste, emptying the box or a paste without HTML drops it; a paste of nothing changes nothing.
class TungeePasteBox : public GuardedTextEdit {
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

}  // namespace vm
