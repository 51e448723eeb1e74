#pragma once
// The 56 px bar above the three columns: fold and settings buttons, logo and product
// name, the exhibition selector, the open customer's title and the row of tools. It
// builds and lays out its widgets; the window wires them.
#include <QFrame>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vm {

class TopBar : public QFrame {
  Q_OBJECT
 public:
  // `logo_file`: the theme's full logo; `left_visible` chooses the first fold icon.
  TopBar(const QString& logo_file, bool left_visible, QWidget* parent = nullptr);

  // Repaints the fold icon for the left column's state.
  void update_fold_icon(bool left_visible);
  // The two fixed items of the editions without a market list.
  static QStringList fixed_view_items();

  QHBoxLayout* top_bar_layout = nullptr;
  QPushButton* btn_fold = nullptr;
  QPushButton* btn_settings = nullptr;
  QLabel* logo_label = nullptr;
  QLabel* top_title_label = nullptr;
  QLabel* top_customer_label = nullptr;
  QComboBox* cmb_view_mode = nullptr;
  QPushButton* btn_enrich = nullptr;
  QLabel* lbl_enrich_badge = nullptr;
  QPushButton* btn_radar_sync = nullptr;
  QPushButton* btn_tungee = nullptr;
  QPushButton* btn_public_hub = nullptr;
  QPushButton* btn_ammo = nullptr;
  QPushButton* btn_toggle_right = nullptr;
};

}  // namespace vm
