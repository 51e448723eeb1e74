#pragma once
// The first-start choice of the edition: project mode or industry mode (a third,
// do-it-yourself mode is shown disabled). It walks through the industry picker and, in
// project mode, the organizer's schedule sync and the market picker.
#include <QDialog>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QFrame;
class QRadioButton;

namespace vm {

class GuideDialog : public QDialog {
  Q_OBJECT
 public:
  // `sync_qingke`: the project organizer's schedule sync (empty: not available).
  explicit GuideDialog(QWidget* parent = nullptr, std::function<void()> sync_qingke = {});

  QFrame* create_card(QRadioButton* radio_btn, const QString& title_text, const QString& desc_text);

  QString mode;
  QStringList focus_industries;
  QButtonGroup* btn_group = nullptr;
  QRadioButton* radio_proj = nullptr;
  QRadioButton* radio_ind = nullptr;
  QRadioButton* radio_diy = nullptr;
  QList<QFrame*> mode_cards;

 public Q_SLOTS:
  void _on_ok();

 private:
  std::function<void()> sync_qingke_;
};

}  // namespace vm
