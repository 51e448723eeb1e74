#pragma once
// First-start choice of what the salesperson works on: one of the organizer's four shows
// in the project edition, one or more of eleven industries otherwise.
#include <QDialog>
#include <QMap>
#include <QStringList>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;

namespace vm {

class ClickFrame;

class SelectIndustryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SelectIndustryDialog(const QString& mode, QWidget* parent = nullptr);

  static QStringList industry_entries();  // the industry edition's eleven
  static QStringList project_entries();   // the project edition's four shows

  // The selected entries in display order.
  QStringList get_selected() const;
  void _update_circle_style(const QString& ind_name);
  // Takes any arguments of the signal it is connected to and ignores them.
  template <typename... Args>
  void _check_selection(Args&&...) { check_selection(); }
  // The press on one entry's card (left button only).
  void press_entry(const QString& target_ind, Qt::MouseButton button = Qt::LeftButton);

  QString mode;
  bool is_single_choice = false;
  std::vector<std::pair<QString, bool>> selected_states;  // display order
  QMap<QString, QLabel*> circle_labels;
  QMap<QString, ClickFrame*> cards;
  QPushButton* btn_ok = nullptr;

 private:
  void check_selection();
  bool& state_of(const QString& name);
};

// The shared looks of the first-start pickers.
QString picker_circle_style(bool selected);
QString picker_ok_style(bool enabled);
QString picker_card_style();

}  // namespace vm
