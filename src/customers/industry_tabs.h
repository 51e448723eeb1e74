#pragma once
// The industry edition's row of industry tabs in the top bar: one checkable tab per focus
// industry and a "＋" button that adds one more. A tab click switches the whole window to
// that industry; the painter keeps exactly the current industry's tab checked. The window
// owns one and forwards its method names here. GUI thread only; changes `CONFIG` in memory.
#include <QHash>
#include <QObject>
#include <optional>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "customers/customer_refresh.h"
#include "records/current_customer.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace vm {

// Operations of the window and other areas; an empty one is skipped.
struct IndustryTabHooks {
  std::function<void(int btn_id)> _on_mode_changed;
  std::function<void()> _clear_profile;
  std::function<void()> _show_welcome;
  std::function<void(const CustomerId& cid, const RefreshAllOptions& options)> _refresh_all_ui;
  std::function<void(const QString& filter_text)> _refresh_matrix_tree;
  std::function<void(const QString& force_ex, const QString& force_ind)> start_daily_intel;
  // The settings save of one switch, some seconds later.
  std::function<void()> schedule_tab_switch_save;
};

// The window's widgets; any may be missing except `top_bar_layout` for a build.
struct IndustryTabWidgets {
  QWidget* window = nullptr;  // parent of boxes and dialogs
  QHBoxLayout* top_bar_layout = nullptr;
  QLabel* top_title_label = nullptr;
  QComboBox* cmb_view_mode = nullptr;
  QWidget* customer_widget = nullptr;
  QWidget* intel_widget = nullptr;
  QAbstractButton* btn_mode_customer = nullptr;
  QAbstractButton* btn_mode_intel = nullptr;
  QButtonGroup* mode_group = nullptr;
  QLabel* top_customer_label = nullptr;
  QWidget* _next_bar = nullptr;
};

class IndustryTabs : public QObject {
  Q_OBJECT
 public:
  // `current_customer_id` and `last_cid_by_industry` belong to the window and outlive this.
  IndustryTabs(CustomerId& current_customer_id, QHash<QString, qint64>& last_cid_by_industry,
               IndustryTabWidgets widgets, QObject* parent = nullptr);

  IndustryTabHooks hooks;

  // The row (absent before the first build).
  QPointer<QWidget> matrix_tabs_container;
  QPointer<QHBoxLayout> matrix_tabs_layout;

  // Builds the row, or replaces the one built before.
  void _setup_matrix_mode_ui();
  // The settings the row's build settles first, worked out without changing them, so
  // that a read may start before the row is built; none when the dictionary has no
  // industries.
  struct MatrixSettings {
    QStringList focus;                          // the focus industries, the first two when none are set
    QString current_industry;                   // one of them
    std::optional<QString> current_exhibition;  // the dictionary's first named show
  };
  static std::optional<MatrixSettings> matrix_settings();
  // The first named show of the matrix dictionary's batches becomes `current_exhibition`.
  static void _reset_matrix_current_exhibition(const QString& industry_name);
  // The focus industry (as written in `focus_industries`) that a stored industry denotes.
  static QString _resolve_focus_industry(const QString& raw);
  // A tab's text: the name without its notes in ASCII brackets; the name when nothing is left.
  static QString tab_display_name(const QString& raw_name);

  void _on_matrix_industry_switched(const QString& industry_name);
  // Never raises; failures are logged.
  void _paint_industry_tab(const QString& industry_name);
  void _on_add_matrix_industry();

 private:
  CustomerId& current_customer_id_;
  QHash<QString, qint64>& last_cid_by_industry_;
  QPointer<QWidget> window_;
  QPointer<QHBoxLayout> top_bar_layout_;
  QPointer<QLabel> top_title_label_;
  QPointer<QComboBox> cmb_view_mode_;
  QPointer<QWidget> customer_widget_;
  QPointer<QWidget> intel_widget_;
  QPointer<QAbstractButton> btn_mode_customer_;
  QPointer<QAbstractButton> btn_mode_intel_;
  QPointer<QButtonGroup> mode_group_;
  QPointer<QLabel> top_customer_label_;
  QPointer<QWidget> next_bar_;
};

// A button text shows "&" as written, not as a shortcut mark.
QString button_text(const QString& plain);
// The text entries of a settings list (`focus_industries`, `exhibitions`); none when missing.
QStringList settings_text_list(const char* key);

}  // namespace vm
