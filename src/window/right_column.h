#pragma once
// The 260 px right column: the profile card (ten field rows, the follow-up timing row,
// the exhibition row, the country list, "更多信息") and the ammo card. Every value
// starts as "—"; the profile panel fills them through `profile_labels`.
#include <QHash>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMouseEvent;
class QPushButton;
class QVBoxLayout;

namespace vm {

class AutoFitLabel;
class PressLabel;

class RightColumn : public QWidget {
  Q_OBJECT
 public:
  explicit RightColumn(QWidget* parent = nullptr);

  // The key text of a field label: two characters spread by two ideographic spaces,
  // three by one between each pair, any other length unchanged.
  static QString spaced_key_text(const QString& label);
  // The longest shown value of a field (0: no limit).
  static int max_chars_for(const QString& key);
  // The pencil's three looks: hidden, shown while the pointer is over the row, and
  // hidden again after the pointer left.
  static QString pencil_sheet_built();
  static QString pencil_sheet_hover();
  static QString pencil_sheet_left();
  // The placeholder of the ammo list.
  static QString ammo_placeholder() { return QStringLiteral("（弹药库还空着）"); }

  QPushButton* btn_timeline = nullptr;
  QHash<QString, AutoFitLabel*> profile_labels;
  QStringList profile_keys;  // in order of creation
  QHash<QString, QPushButton*> edit_buttons;
  QPushButton* btn_time_info = nullptr;
  QLabel* time_logic_card = nullptr;
  QLabel* lbl_ex_key = nullptr;
  PressLabel* lbl_current_exhibition = nullptr;
  QWidget* matrix_country_widget = nullptr;
  QVBoxLayout* matrix_country_layout = nullptr;
  QPushButton* btn_more = nullptr;
  QFrame* more_frame = nullptr;
  QLabel* lbl_ammo_card = nullptr;
  QListWidget* ammo_list = nullptr;

 Q_SIGNALS:
  void edit_field_requested(const QString& field_key);
  void time_logic_requested();
  void exhibition_pressed(QMouseEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHBoxLayout* _make_row(const QString& key, const QString& label);

  // The pencil of the row whose value label or pencil is the key.
  QHash<QObject*, QPushButton*> hover_pencils_;
  AutoFitLabel* time_value_ = nullptr;
};

}  // namespace vm
