#pragma once
// The privacy and learning dialog: whether learned style rules go into the prompts
// (`style_learning_enabled`, stored at each click) and the wiping of the edit samples.
#include <QDialog>

class QLabel;
class QPushButton;

namespace vm {

class PrivacyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PrivacyDialog(QWidget* parent = nullptr);

  void _refresh_switch_style();
  void _on_toggle_learn();
  void _on_clear_samples();

  QPushButton* btn_switch = nullptr;
  QLabel* lbl_count = nullptr;
  QPushButton* btn_clear = nullptr;
  QPushButton* btn_done = nullptr;
};

}  // namespace vm
