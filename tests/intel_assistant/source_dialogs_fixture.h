#pragma once
// The main window as the intel source hub and the paste-in dialogs see it: every call is
// recorded, the busy flags are set by the test.
#include <QRect>
#include <QStringList>

#include "intel_assistant/intel_dialog_ops.h"

namespace vm::test {

struct RecordingDialogOps : IntelDialogOps {
  QString _logo_file() const override { return logo; }
  QRect frameGeometry() const override { return frame; }
  int width() const override { return w; }
  int height() const override { return h; }
  void show_toast(const QString& text) override { toasts << text; }
  void _run_general_search(const QString& text) override { searches << text; }
  bool _is_parsing_tungee() const override { return tungee_busy; }
  void _parse_tungee_data(const QString& text) override { tungee << text; }
  bool _is_parsing_manual() const override { return manual_busy; }
  void _parse_manual_intel(const QString& text) override { manual << text; }

  QString logo;
  QRect frame{101, 51, 1210, 830};
  int w = 1201, h = 801;
  bool tungee_busy = false, manual_busy = false;
  QStringList toasts, searches, tungee, manual;
};

}  // namespace vm::test
