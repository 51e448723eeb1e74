#pragma once
// The settings window: the general tab (theme, paths, the edition reset, the exhibitor
// roster row, the legal information), the API keys tab (both keys, never shown whole,
// and the first vendor's balance) and the learned style rules tab. "保存设置" stores the
// keys, paths and theme and restarts the program; "取消" stores nothing; rule changes and
// the privacy dialog write at once.
#include <QDialog>
#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <nlohmann/json.hpp>

#include "settings/style_rule_store.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace vm {

class SettingsDialog;

// What the dialog leads to outside itself. Empty members do nothing.
struct SettingsDialogServices {
  // Ends the program's work and starts it again; it does not return in the program.
  std::function<void()> restart;
  // The exhibitor roster's browser and import, run over the dialog (the roster stands
  // above the settings: the window hands them in).
  std::function<void(SettingsDialog& dialog)> view_roster;
  std::function<void(SettingsDialog& dialog)> import_roster;
};

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SettingsDialog(QWidget* parent = nullptr, SettingsDialogServices services = {});
  ~SettingsDialog() override;

  void _build_ui();
  void _load_data();

  // General tab and saving
  void _on_ok();
  void _reset_business_mode();
  int _roster_count();
  void _view_exhibitor_roster();
  void _import_exhibitor_roster();

  // Keys tab
  void _paste_deepseek_key();
  void _on_check_balance();
  // The key a field stands for: its trimmed text, or the stored key while it is empty.
  QString _effective_key(QLineEdit* field, const char* config_key) const;

  // Rules tab
  void _toggle_rule_active(qint64 r_id, const QVariant& current_status);
  void _del_rule_by_id(qint64 r_id);
  void _del_rule(const QPoint& pos);
  void _show_hidden_rules();
  void _restore_rule(qint64 r_id, QDialog* dlg);
  // Rebuilds the rule list and its summary only (the other tabs keep their edits).
  void _load_rules();
  // The card of the rule list's row `row`, made now if it has not been shown yet; none
  // for a row out of range. Cards are made as their rows come into view.
  QWidget* rule_card_at(int row);

  // The retired schedule cards (no current caller builds their list).
  void _display_industry_schedule(const QString& industry_name);
  void _on_card_deleted(const QString& name);
  void _on_card_status_changed(const QString& name, bool is_active);
  void _on_card_data_edited(const QString& old_name, const QString& date, const QString& venue);
  QListWidget* schedule_list = nullptr;
  std::optional<nlohmann::ordered_json> _temp_industries;  // industry -> [{name, date, venue}]
  std::optional<QHash<QString, bool>> _temp_checked_states;

  QTabWidget* tabs = nullptr;
  QComboBox* theme_combo = nullptr;
  QLineEdit* ammo_input = nullptr;
  QLineEdit* prompt_input = nullptr;
  QLabel* lbl_exhibitor_count = nullptr;
  QPushButton* btn_reset_mode = nullptr;
  QPushButton* btn_view_roster = nullptr;
  QPushButton* btn_import_exhibitor = nullptr;
  QPushButton* btn_legal = nullptr;

  QLineEdit* zhipu_input = nullptr;
  QLineEdit* deepseek_input = nullptr;
  QPushButton* btn_eye_z = nullptr;
  QPushButton* btn_eye_ds = nullptr;
  QPushButton* btn_paste = nullptr;
  QLabel* z_link = nullptr;
  QLabel* ds_link = nullptr;
  QLabel* lbl_ds_balance = nullptr;
  QPushButton* btn_recharge = nullptr;
  QPushButton* btn_check_balance = nullptr;

  QPushButton* btn_show_hidden = nullptr;
  QLabel* lbl_rule_count = nullptr;
  QListWidget* rule_list = nullptr;
  QPushButton* btn_privacy = nullptr;
  QPushButton* btn_cancel = nullptr;
  QPushButton* btn_ok = nullptr;

 public Q_SLOTS:
  void _update_balance_ui(const QString& result_str);
  void _on_import_finished(const QString& status, const QString& msg);

 private:
  void build_general_tab();
  void build_keys_tab();
  void build_rules_tab();
  QWidget* rule_card(const StyleRule& rule);
  QSize rule_card_hint(const StyleRule& rule);
  void show_visible_rule_cards();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void restart_program();
  void open_page(const QString& url);

  SettingsDialogServices services_;
  // The rules the list shows, by row; their cards are made when their rows come into view.
  std::vector<StyleRule> shown_rules_;
  // Hidden sample cards by rule state, styled as the list's cards: they size a row before
  // its card exists.
  QHash<int, QWidget*> rule_card_probes_;
  // Shared with a running balance request, which may end after the dialog has gone.
  std::shared_ptr<std::atomic<bool>> _is_checking_bal = std::make_shared<std::atomic<bool>>(false);
};

// Runs a PrivacyDialog over `parent`, then rewrites the parent's rule summary when it is
// a settings dialog. Failures are only logged.
void open_privacy_dialog(QWidget* parent);

}  // namespace vm
