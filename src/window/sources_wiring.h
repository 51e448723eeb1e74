#pragma once
// The intel source hub and the two paste-in dialogs composed into the main window: the
// window's operations they call. The object is a child of the window, so a dialog still
// open when the window has gone holds a null pointer and calls nothing.
#include "intel_assistant/intel_dialog_ops.h"

namespace vm {

class MainWindow;

class WindowSourceOps : public IntelDialogOps {
  Q_OBJECT
 public:
  explicit WindowSourceOps(MainWindow& win);
  QString _logo_file() const override;
  QRect frameGeometry() const override;
  int width() const override;
  int height() const override;
  void show_toast(const QString& text) override;
  void _run_general_search(const QString& text) override;
  bool _is_parsing_tungee() const override;
  void _parse_tungee_data(const QString& text) override;
  bool _is_parsing_manual() const override;
  void _parse_manual_intel(const QString& text) override;

 private:
  MainWindow& win_;
};

}  // namespace vm
