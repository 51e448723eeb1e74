#pragma once
// The main window: a shell that composes the top bar and the three columns (customer
// or intel list, chat and composer, profile and ammo card). Each column is a class of
// its own; the window keeps the names other code reads (`btn_send`, `profile_labels`,
// `mode_group` ...) as pointers, owns the shared state and forwards the operations of
// other areas to replaceable hooks.
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "customers/profile_panel.h"
#include "window/window_hooks.h"
#include "window/window_state.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace vm {

class AutoFitLabel;
class CentreColumn;
class ChatView;
class PageSink;
class ReplyController;
struct ChatLiveState;
struct WindowAnswers;
class CustomerTree;
class CustomerTreeController;
class LeftColumn;
class MultiLineInput;
class PressLabel;
class RightColumn;
class ToastWidget;
class TopBar;

// The database set-up the window starts in the background: the schema run, then the
// daily backup. Empty members are skipped. A schema run that fails throws; its text is
// the reason shown to the user.
struct MainWindowServices {
  std::function<void()> init_db;
  std::function<void()> auto_backup;
  // Asks a running backup to stop (any thread); a closing window calls it.
  std::function<void()> stop_backup;
};

// Runs the schema set-up and then, when it succeeded, the backup. `schema_done` comes as
// soon as the schema run has ended, before the backup; `setup_done` at the very end.
class DbSetupThread : public QThread {
  Q_OBJECT
 public:
  DbSetupThread(MainWindowServices services, QObject* parent);

 Q_SIGNALS:
  // The schema run has ended (before the backup starts); `reason` tells why it failed.
  void schema_done(bool schema_ok, const QString& reason);
  void setup_done(bool schema_ok);

 protected:
  void run() override;

 private:
  MainWindowServices services_;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowServices services = {}, WindowHooks hooks = {});
  ~MainWindow() override;

  // The shared state and the operations of other areas.
  WindowState state;
  WindowHooks hooks;

  // Set by the deferred start.
  QString _organizer_name;
  QPointer<QTimer> _enrich_timer;

  // Frame
  TopBar* top_bar = nullptr;
  LeftColumn* left_container = nullptr;
  CentreColumn* centre = nullptr;
  RightColumn* right_container = nullptr;
  QVBoxLayout* root_layout = nullptr;
  QHBoxLayout* main_layout = nullptr;

  // Top bar
  QHBoxLayout* top_bar_layout = nullptr;
  QPushButton* btn_fold = nullptr;
  QPushButton* btn_settings = nullptr;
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

  // Left column
  QButtonGroup* mode_group = nullptr;
  QPushButton* btn_mode_customer = nullptr;
  QPushButton* btn_mode_intel = nullptr;
  QWidget* customer_widget = nullptr;
  QLineEdit* search_box = nullptr;
  QPushButton* btn_refresh = nullptr;
  QLabel* search_hint = nullptr;
  QPushButton* btn_tab_all = nullptr;
  QPushButton* btn_tab_pin = nullptr;
  QPushButton* btn_tab_todo = nullptr;
  QPushButton* btn_tab_coop = nullptr;
  QPushButton* btn_new_customer = nullptr;
  CustomerTree* left_panel = nullptr;
  CustomerTreeController* customer_tree = nullptr;  // fills left_panel
  QFrame* left_sticky_bar = nullptr;
  PressLabel* left_sticky_label = nullptr;
  QWidget* intel_widget = nullptr;
  QLineEdit* intel_search_box = nullptr;
  QPushButton* btn_new_chat = nullptr;
  QListWidget* intel_list = nullptr;

  // Centre
  QFrame* _next_bar = nullptr;
  ChatView* chat_area = nullptr;
  QFrame* pending_frame = nullptr;
  QHBoxLayout* pending_layout = nullptr;
  MultiLineInput* input_area = nullptr;
  QPushButton* btn_think = nullptr;
  QPushButton* btn_search = nullptr;
  QPushButton* btn_roleplay = nullptr;
  QPushButton* btn_roleplay_tactic = nullptr;
  QPushButton* btn_upload = nullptr;
  QPushButton* btn_stop = nullptr;
  QPushButton* btn_send = nullptr;

  // Right column
  QPushButton* btn_timeline = nullptr;
  QHash<QString, AutoFitLabel*> profile_labels;
  QLabel* time_logic_card = nullptr;
  QLabel* lbl_ex_key = nullptr;
  PressLabel* lbl_current_exhibition = nullptr;
  QWidget* matrix_country_widget = nullptr;
  QVBoxLayout* matrix_country_layout = nullptr;
  QPushButton* btn_more = nullptr;
  QFrame* more_frame = nullptr;
  QLabel* lbl_ammo_card = nullptr;
  QListWidget* ammo_list = nullptr;

  // Notices and auxiliary windows
  QPointer<ToastWidget> _current_toast;
  QStringList _deferred_toasts;
  QPointer<QWidget> _ammo_window;
  QPointer<QWidget> _public_hub_window;

  // --- the window's own operations
  // The first size for the available area of the primary screen (none: no screen).
  static QSize window_size(std::optional<QSize> available);
  void _on_mode_tab_clicked(int btn_id);
  void _on_mode_changed(int btn_id);
  void changeEvent(QEvent* event) override;
  static QString _load_logo_b64(const QString& path);
  static QString _build_stylesheet();
  static void _set_tool_btn_style(QPushButton* btn, bool active = false);
  static void _set_pill_small_style(QPushButton* btn, bool active = false);
  static void _set_ghost_btn_style(QPushButton* btn, bool active = false);
  static void _set_icon_only_style(QPushButton* btn);
  void _set_send_btn_style();
  void _set_enrich_pill_style(const QString& mode = QStringLiteral("idle"));
  void toggle_left_panel();
  void toggle_right_panel();
  void _update_fold_icon();
  void _clear_profile();
  static QString _country_of_exhibition(const QString& ex_name);

  // --- operations of other areas, forwarded to `hooks`
  void _setup_matrix_mode_ui();
  void _check_monthly_schedule();
  void _reload_exhibitions(const QString& select_name = {});
  void refresh_customer_tree(const QString& filter_text = {});
  void _refresh_tree_by_mode(const QString& filter_text = {});
  void _refresh_intel_list();
  void _refresh_all_ui(const CustomerId& cid = NO_CUSTOMER, RefreshAllOptions options = {});
  void _show_welcome();
  void _toggle_roleplay_mode();
  bool _open_intel_library(qint64 intel_id, std::optional<qint64> history_id = std::nullopt);
  void _on_intel_history_clicked_by_id(qint64 history_id);
  void _on_new_chat_clicked();
  void new_customer_mode();
  QFrame* _build_next_bar();

  // --- the profile card, forwarded to its controller
  ProfilePanel* profile_panel = nullptr;
  void _update_profile_panel_ui(const QVariantList& row);
  std::optional<QVariantList> _fetch_customer(qint64 customer_id);
  void _show_time_logic_popup();
  void _show_customer_timeline();
  void _build_profile_panel();

  // Asks every thread the window started to stop and waits for them, bounded by the
  // timings; a thread still running then is logged and left alive. Run by the close.
  void stop_and_wait_for_threads();
  // Whether a thread the window started was still running when the close gave up
  // waiting for it; the database must then stay open.
  bool threads_left_running() const { return !_left_running.isEmpty(); }
  QStringList left_running_threads() const { return _left_running; }
  bool db_setup_running() const;
  double last_key_press_time() const { return _last_key_press_time; }

  // The report hand-off and the answer stream, composed once the chat state and its
  // reply controller exist.
  std::unique_ptr<WindowAnswers> answers;
  void attach_answers(ChatLiveState& chat_state, PageSink& page, ReplyController& reply);

  // The welcome page shown while no customer is open.
  static QString welcome_page_html();

 public Q_SLOTS:
  void show_toast(const QString& text);

 Q_SIGNALS:
  void save_intel_success(const QString& product_line, const QString& dimension);
  void manual_parse_success(int match_count);
  void manual_parse_ready(const QString& json_str);
  // The schema run has ended (before the backup): the database can be read (schema_ok)
  // or could not be opened, for `reason`; the first fill runs on it.
  void db_schema_finished(bool schema_ok, const QString& reason);
  // The whole set-up (schema run and backup) has ended.
  void db_setup_finished(bool schema_ok);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_frame();
  void adopt_widgets();
  void wire();
  void _on_tab_click(const QString& tab_key);
  void _first_fill(bool schema_ok);
  void _release_deferred_toasts();

  DbSetupThread* db_thread_ = nullptr;
  QString view_mode_at_start_;
  bool has_view_mode_ = false;
  QStringList _left_running;
  std::function<void()> stop_backup_;
  double _last_key_press_time = 0.0;
};

}  // namespace vm
