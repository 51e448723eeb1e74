#pragma once
// The first-start consent gate and the legal information it links to.
#include <QDialog>

class QPushButton;

namespace vm {

// Accepted only through "同意并继续", which is enabled while "我已阅读并同意" is on.
// It writes no settings; the start-up stores the consent.
class LegalConsentDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LegalConsentDialog(QWidget* parent = nullptr);

  QPushButton* btn_agree = nullptr;
  QPushButton* btn_exit = nullptr;
  QPushButton* btn_continue = nullptr;
  QPushButton* link_terms = nullptr;
  QPushButton* link_privacy = nullptr;

 public Q_SLOTS:
  void _on_agree_toggled(bool checked);
  void _open_legal();
};

// The points of the user agreement and the privacy policy, read-only and selectable.
class LegalDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LegalDialog(QWidget* parent = nullptr);
  static QString legal_html();
};

// Builds and runs a LegalDialog over `parent`; failures are only logged.
void open_legal_dialog(QWidget* parent);

}  // namespace vm
