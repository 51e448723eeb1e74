#pragma once
// The main window: a shell that composes the top bar and the three columns (customer
// or intel list, chat and composer, profile and ammo card). Each column is a class of
// its own and owns its widgets; the window owns the shared state and the controllers,
// keeps the names other code calls and forwards the operations of other areas to
// replaceable hooks.
#include <QDeadlineTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "ammo/ammo_window_ops.h"
#include "chat/ammo_pool.h"
#include "chat/customer_page.h"
#include "chat/message_rows.h"
#include "customers/country_options.h"
#include "customers/profile_panel.h"
#include "cards/peer_profiles.h"
#include "enrichment/enrich_gate.h"
#include "enrichment/enrich_queue.h"
#include "reclass/mode_reclass.h"
#include "snapshots/snapshot_document.h"
#include "snapshots/snapshot_sections.h"
#include "intel_assistant/intel_answer.h"
#include "intel_assistant/intel_threads.h"
#include "welcome/morning_report.h"
#include "banner/next_step_choice.h"
#include "window/centre_column.h"
#include "window/left_column.h"
#include "window/right_column.h"
#include "window/top_bar.h"
#include "window/window_hooks.h"
#include "window/window_state.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace vm {

class AmmoStartupLoad;
class AutoFitLabel;
class CentreColumn;
class ChatView;
class ChatViewSink;
class WelcomeController;
class PageSink;
class ReplyController;
struct ChatLiveState;
struct WindowAnswers;
struct WindowSendTasks;
class PipelineWorker;
struct WindowSendActions;
struct WindowSending;
struct WindowActions;
struct WindowAttachments;
class CustomerTree;
class CustomerRefreshController;
class CustomerTreeController;
class LeftColumn;
class MultiLineInput;
class NextBar;
struct WindowBanner;
struct WindowIntel;
class ProfileFieldEditor;
class PressLabel;
class PromptListJobs;
class RightColumn;
class ToastWidget;
class TemperatureRecalc;
class ConfigSaveTimers;
class ContextFollow;
class ContextRow;
class CountryBinding;
class CountryCapsules;
class ExhibitionBinding;
class IndustryTabs;
class CustomerSearch;
class ExhibitionSelector;
class ScheduleCheckController;
class RadarController;
class SnapshotSync;
class CustomerDeleter;
class EnrichController;
class ExcelImportController;
class ExcelImportOps;
class ModeReclassRunner;
class RoleplayController;
class PasteImport;
class TopBar;
class IntelDialogOps;
class TreeActions;
class WindowActionOps;
class WindowAnswerOps;
class WindowAttachmentOps;
class WindowComposerOps;
class WindowSourceOps;
class WindowExcelImportOps;
class MainWindowStart;
struct RunningWork;

// The database set-up the window starts in the background: the schema run, then the
// daily backup. Empty members are skipped. A schema run that fails throws; its text is
// the reason shown to the user.
struct MainWindowServices {
  std::function<void()> init_db;
  std::function<void()> auto_backup;
  // Asks a running backup to stop (any thread); a closing window calls it.
  std::function<void()> stop_backup;
  // The restart after a saved setting: asks the program to end by its one road and start
  // again (end_program with a restart). Empty: the program does not restart.
  std::function<void()> restart;
};

// Runs the schema set-up and then, when it succeeded, the backup. `schema_done` comes as
// soon as the schema run has ended, before the backup; `setup_done` at the very end.
class DbSetupThread : public QThread {
  Q_OBJECT
 public:
  DbSetupThread(MainWindowServices services, QObject* parent);
  // Ready once the schema run has ended (or the thread ended without one), true when it
  // succeeded: readers on other threads may wait for it instead of for `schema_done`.
  std::shared_future<bool> schema_ended() const { return schema_ended_; }

 Q_SIGNALS:
  // The schema run has ended (before the backup starts); `reason` tells why it failed.
  void schema_done(bool schema_ok, const QString& reason);
  void setup_done(bool schema_ok);

 protected:
  void run() override;

 private:
  void open_schema_gate(bool schema_ok);
  MainWindowServices services_;
  std::promise<bool> schema_promise_;
  std::shared_future<bool> schema_ended_ = schema_promise_.get_future().share();
  std::once_flag schema_once_;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowServices services = {}, WindowHooks hooks = {});
  ~MainWindow() override;

  // The frame: the top row and the three columns, each owning its widgets.
  TopBar& top_row() const { return *top_bar; }
  LeftColumn& left_column() const { return *left_container; }
  CentreColumn& centre_column() const { return *centre; }
  RightColumn& right_column() const { return *right_container; }
  // The state the window's controllers share.
  WindowState& window_state() { return state; }
  const WindowState& window_state() const { return state; }

  // The controllers behind the window's areas, for the code that drives them.
  WindowAnswers& window_answers() const { return *answers; }
  WindowActions& window_actions() const { return *actions; }
  WindowSending& window_sending() const { return *sending; }
  WindowSendTasks& window_send_tasks() const { return *send_tasks; }
  WindowAttachments& window_attachments() const { return *attachments; }
  WindowIntel& window_intel() const { return *intel; }
  CustomerTreeController& tree_controller() const { return *customer_tree; }
  TreeActions& tree_action_controller() const { return *tree_actions; }
  ProfilePanel& profile_controller() const { return *profile_panel; }
  NextBar& next_bar_controller() const { return *next_bar; }
  ExhibitionBinding& exhibition_binder() const { return *exhibition_binding; }
  IndustryTabs& industry_tab_controller() const { return *industry_tabs; }
  ContextRow& context_row_controller() const { return *context_row; }
  CustomerDeleter& customer_deleter() const { return *deleter; }
  ModeReclassRunner& reclass_runner() const { return *reclass; }
  PasteImport& paste_importer() const { return *paste_import; }
  ExcelImportController& excel_importer() const { return *excel_import; }
  EnrichController& enrich_controller() const { return *enrichment; }
  RoleplayController& roleplay_controller() const { return *roleplay; }
  WelcomeController& welcome_controller() const { return *welcome; }
  IntelDialogOps* dialog_ops() const { return intel_dialog_ops; }
  ReplyController* reply_controller() const { return reply_.get(); }
  PromptListJobs* prompt_jobs() const { return prompt_jobs_; }
  const WindowHooks& window_hooks() const { return hooks; }
  // The automatic temperature's job (a stand-in replaces it).
  TemperatureRecalc* temperature_job() const;
  void use_temperature_job(TemperatureRecalc* job);

  // What is shown: the notice on screen and those waiting for the window, the auxiliary
  // windows while they are open, and the radar requests made.
  ToastWidget* current_toast() const;
  const QStringList& deferred_toasts() const { return _deferred_toasts; }
  QWidget* ammo_window() const { return _ammo_window; }
  QWidget* public_hub_window() const { return _public_hub_window; }
  QWidget* intel_hub_dialog() const { return _intel_hub_dlg; }
  QWidget* manual_intel_dialog() const { return _manual_intel_dlg; }
  const QList<DailyIntelRequest>& radar_requests() const { return daily_intel_requests; }
  bool auto_migrating() const { return _auto_migrating; }
  QTimer* enrich_timer() const { return _enrich_timer; }

  // The window's own operations its controls, hooks and start-up lead to.
  void _append_draft_user_bubble(const QStringList& img_paths, const QString& text = {});
  // Starts the list of one request with the window's system prompt and current customer
  // as they are now; the list arrives by `prompt_jobs()->messages_ready` (or
  // `messages_failed`) with the returned id.
  quint64 _build_ai_messages(const QVariant& customer_id, const QString& search_text = {},
                             const QString& prompt_mode = QStringLiteral("default"),
                             const QString& mode = QStringLiteral("report"));
  // Returns at once; the run goes on in the background. No id: every customer. `done`
  // runs in the GUI thread after the run that covers the request.
  void _recalc_temperatures(std::optional<qint64> cid = std::nullopt, std::function<void(int changed)> done = {});
  void _auto_migrate_on_mode_change();
  void _clear_profile();
  void _delete_customer(qint64 cid);
  void _delete_customers_bulk(const QList<qint64>& cids);
  void _detect_and_trigger_pain_point(const QString& text);
  void _handle_todo_click(const QString& payload);
  bool _inject_public_company(const ojson& payload);
  bool _is_parsing_manual() const;
  void _on_ammo_item_clicked(QListWidgetItem* item);
  void _on_mode_changed(int btn_id);
  bool _open_intel_library(qint64 intel_id, std::optional<qint64> history_id = std::nullopt);
  void _open_manual_intel_dialog();
  void _open_mode_reclass();
  void _open_public_hub();
  void _reconcile_customer_leads();
  void _refresh_ammo_list(const QString& product_line, std::optional<qint64> customer_id = std::nullopt);
  void _refresh_intel_list();
  void _render_customer_chat_area(qint64 cid, const QString& product_line);
  QString _render_message(const ChatMessage& msg);
  void _schedule_sync_local_json(qint64 cid, std::optional<std::chrono::milliseconds> delay_ms = std::nullopt);
  void _setup_matrix_mode_ui();
  // Shows a customer's drawn chat body as the whole page: keeps it as `_last_body_html`
  // and tells the live pieces whether it holds the progress skeleton.
  void _show_chat_body(const QString& body_html, bool scroll_to_bottom = true);
  void _show_profile_skeleton();
  void _show_recommended_sources();
  void _show_welcome();
  void _start_customer_roleplay(qint64 cid);
  void _toggle_more_info();
  void open_ammo_window();
  void _enrich_tick();
  void _update_enrich_pill();

  // The names other code calls.
  void _refresh_all_ui(const CustomerId& cid = NO_CUSTOMER, RefreshAllOptions options = {});
  // After work that changed many customers: the tree and the customer on screen
  // refreshed, the page left as the user has it (the assistant's tab and the new-customer
  // page stay; the welcome page is drawn again).
  void _refresh_page_on_screen();
  bool _on_new_customer_page() const;
  void select_customer_by_id(const CustomerId& cid);
  void select_customer_by_id(qint64 cid);
  void refresh_customer_tree(const QString& filter_text = {});

  // The organizer's name, once the deferred start has read it.
  const QString& organizer_name() const { return _organizer_name; }
  // Asks all the work registered with the window's registry to stop, then waits for it
  // once, against `window_close_wait`; what still runs then is logged and left alive.
  // Run by the close. A later call (the window going, the program's exit) asks again and
  // waits against the same deadline, never a fresh one.
  void stop_and_wait_for_threads();
  // The one deadline of the close; none (forever) before the first close.
  QDeadlineTimer close_deadline() const { return _close_deadline; }
  // Whether a thread the window started was still running when the close gave up
  // waiting for it; the database must then stay open.
  bool threads_left_running() const { return !_left_running.isEmpty(); }
  QStringList left_running_threads() const { return _left_running; }
  bool db_setup_running() const;

 public Q_SLOTS:
  void show_toast(const QString& text);
  // The translation job's result, invoked by name with a queued connection.
  void _show_translation_result(const QString& target_lang, const QString& translated_text);
  // Its failure, the same way: a warning, with nothing to copy.
  void _show_translation_failed(const QString& target_lang, const QString& message);
  // A document's reading, invoked by name with a queued connection.
  void _on_file_parsed(const QString& new_path, const QString& filename, const QString& size_str,
                       const QString& file_type, const QString& text);
  // Every worker's `progress` signal (cid above 0 a customer, 0 a card without a row yet,
  // -1 the intel assistant's search).
  void _on_worker_progress(qint64 cid, const QString& msg) { reply_->_on_worker_progress(cid, msg); }
  // Rebuilds the tree of the current edition (also reached without a text).
  void _refresh_tree_by_mode(const QString& filter_text = {});
  // The automatic re-filing's summary, invoked by name with a queued connection.
  void _on_auto_migrate_done(const QVariantMap& payload);
  // The record of a pasted company page, invoked by name with a queued connection.
  void _apply_tungee_data(const QVariantMap& data);
  // Makes a show the current exhibition and brings the window in line with it.
  void sync_exhibition_view(const QString& ex_name);
  void _on_silent_schedule_update(bool has_update, const QString& msg);
  // The pasted-article route's two signals.
  void _show_manual_intel_preview(const QString& json_str);
  void _on_manual_parse_done(int match_count);
  // The practice match's opening line and each reply (with the coach line and a tag).
  void _update_roleplay_opening_ui(const QString& res);
  void _update_roleplay_chat_ui(const QString& ai_text, const QString& judge_text, const QString& tag = {});
  // The tactic card for the customer's latest reply, and the end of a review request.
  void _activate_roleplay_tactic(const QString& tactic_name);
  void _on_replay_ready(int session_id);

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
  // The window's wiring files reach its controllers and operations directly.
  friend class WindowActionOps;
  friend struct WindowActions;
  friend class WindowAnswerOps;
  friend struct WindowAnswers;
  friend class WindowAttachmentOps;
  friend struct WindowAttachments;
  friend struct WindowBanner;
  friend class WindowComposerOps;
  friend struct WindowSending;
  friend struct WindowIntel;
  friend struct WindowSendActions;
  friend struct WindowSendTasks;
  friend class WindowSourceOps;
  friend class WindowExcelImportOps;
  // The start-up step that builds the window starts its chores and timers.
  friend class MainWindowStart;
  friend RunningWork running_work_of(MainWindow& win, const WindowAnswers& answers);

  // The shared state and the operations of other areas.
  WindowState state;
  WindowHooks hooks;

  // Set by the deferred start.
  QString _organizer_name;
  QPointer<QTimer> _enrich_timer;

  // Frame: the top row and the three columns own their widgets.
  TopBar* top_bar = nullptr;
  LeftColumn* left_container = nullptr;
  CentreColumn* centre = nullptr;
  RightColumn* right_container = nullptr;
  QVBoxLayout* root_layout = nullptr;
  QHBoxLayout* main_layout = nullptr;
  CustomerTreeController* customer_tree = nullptr;  // fills the left column's tree
  CustomerRefreshController* customer_refresh = nullptr;  // _refresh_all_ui, select_customer_by_id
  TreeActions* tree_actions = nullptr;                    // pin, move, groups, sticky bar, menu
  QFrame* _next_bar = nullptr;


  // Notices and auxiliary windows
  QPointer<ToastWidget> _current_toast;
  QStringList _deferred_toasts;
  QPointer<QWidget> _ammo_window;
  QPointer<QWidget> _public_hub_window;
  QPointer<QWidget> _intel_hub_dlg;     // the intel source hub while it is not closed
  QPointer<QWidget> _manual_intel_dlg;  // the long-article dialog, built at its first opening
  // Closes the four windows above (they have no parent) and lets them go: the window's close
  // and, for a window that goes without one, its destructor.
  void _close_auxiliary_windows();

  // --- the window's own operations
  // The first size for the available area of the primary screen (none: no screen).
  static QSize window_size(std::optional<QSize> available);
  void _on_mode_tab_clicked(int btn_id);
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
  static QString _country_of_exhibition(const QString& ex_name);

  // --- operations of other areas, forwarded to `hooks`
  void _check_monthly_schedule();
  void _reload_exhibitions(const QString& select_name = {});
  void _toggle_roleplay_mode();
  void _on_intel_history_clicked_by_id(qint64 history_id);
  void _on_new_chat_clicked();
  void new_customer_mode();
  // The composer and the attachments show the draft of the page on screen (after a draw;
  // `anew`: the user asked for the page again).
  void _show_page_draft(bool anew = false);
  QFrame* _build_next_bar();

  // --- the customer tree's actions, forwarded to their controller
  void _update_left_sticky();
  void _collapse_current_group();
  void _on_tree_context_menu(const QPoint& pos);
  void _toggle_pin_customer(qint64 cid);
  void _move_customer_to_line(qint64 cid, const QString& product_line);
  bool _tree_drag_move_event(QDragMoveEvent* event);
  bool _tree_drop_event(QDropEvent* event);
  void _add_project_product_line();
  void _add_matrix_product_line(const QString& industry_name);
  void _remove_matrix_product_line(const QString& industry_name, const QString& product_line);
  void _remove_matrix_industry(const QString& industry_name);
  void _build_tree_actions();

  // --- the profile card, forwarded to its controller
  ProfilePanel* profile_panel = nullptr;
  void _update_profile_panel_ui(const QVariantList& row);
  std::optional<QVariantList> _fetch_customer(qint64 customer_id);
  void _show_time_logic_popup();
  void _show_customer_timeline();
  void _build_profile_panel();
  void _wire_chat_page();

  // --- the chat page, its message rows and the ammo list
  // The live pieces of a customer's page (`live_page_parts` of the reply controller);
  // unset members draw no live work.
  LivePageParts chat_live_parts;
  void _refresh_next_bar(qint64 cid);
  QString _render_system_msg(const QString& content);
  QString _render_user_msg(qint64 msg_id, const QString& content, const QString& created);
  QString _build_image_content_html(qint64 msg_id, const QString& content);
  // No customer id: the window's current customer.
  AmmoPool _get_classified_ammo_pool(const QString& product_line, std::optional<qint64> customer_id);
  AmmoTactics _calculate_ammo_tactics(AmmoPool pool) const;
  QListWidgetItem* _render_single_ammo_item(const AmmoItem& item) const;
  void _render_ammo_ui(const AmmoTactics& tactics);
  QString _classify_ammo(const ojson& block, const QString& customer_product_line) const;
  // The notice that an intel answer was filed as material.
  void _on_save_intel_success(const QString& pl, const QString& dim);

  // --- profile editing, the panel's looks and the automatic temperature
  ProfileFieldEditor* field_editor = nullptr;
  QPointer<TemperatureRecalc> temperature_recalc;

  // --- working context: the deferred settings saves (a waiting one runs at the close)
  ConfigSaveTimers* config_saves = nullptr;
  void _debounce_save_config();

  // --- working context: industry tabs, the follow, countries and the context row
  IndustryTabs* industry_tabs = nullptr;
  ContextFollow* context_follow = nullptr;
  CountryBinding* country_binding = nullptr;
  CountryCapsules* country_capsules = nullptr;
  ContextRow* context_row = nullptr;
  ExhibitionBinding* exhibition_binding = nullptr;
  void _build_working_context();
  void _reset_matrix_current_exhibition(const QString& industry_name);
  void _on_add_matrix_industry();
  void _paint_industry_tab(const QString& industry_name);
  QString _resolve_focus_industry(const QString& raw);
  void _remember_industry_customer(const QString& ind, const QVariant& cid);
  void _schedule_ctx_refresh();
  QString _follow_customer_context(const QVariant& cid);
  void _on_matrix_industry_switched(const QString& industry_name);
  void _render_matrix_countries(qint64 cid);
  void _on_matrix_country_clicked(qint64 cid, const QString& exhibition_name);
  bool _update_customer_exhibitions(qint64 cid, const QString& exhibition_name);
  void _sync_context_and_ui(const QString& c_ind, const QString& c_ex_ids);
  void _render_profile_exhibition(qint64 cid);
  QString _ex_ids_for_customer(qint64 cid);
  QStringList _countries_for_customer(qint64 cid);
  std::vector<CountryOption> _country_options_for_customer(qint64 cid);
  static void _swallow_mouse_press(QMouseEvent* event);
  void _show_country_menu();
  void _on_country_capsule_release(QMouseEvent* event);
  void _open_country_picker();
  void _toggle_country_binding(qint64 cid, const QString& ex_name);
  bool _save_customer_ex_ids(qint64 cid, const QStringList& ex_list);
  void _on_switch_customer_exhibition(QMouseEvent* event);
  void _do_switch_customer_exhibition(QMouseEvent* event);
  // Every request is recorded, then handed to the radar's hook when there is one.
  QList<DailyIntelRequest> daily_intel_requests;
  void start_daily_intel(std::optional<QString> force_ex = std::nullopt, std::optional<QString> force_ind = std::nullopt,
                         bool force_run = false, bool all_inds = false);
  void _on_daily_intel_done(bool success);
  void _force_refresh_radar();
  // The radar hub (modal; its cards open the source hub and the article dialog) and the
  // pasted-article route.
  void _open_radar_hub();
  void _parse_manual_intel(const QString& text);
  void _execute_manual_intel_save(const ojson& selected_items);

  void _edit_customer_field(const QString& field_key);
  void _build_profile_editing();

  // --- deleting customers: after a question, as one pooled job; the window ends with no
  // customer open
  CustomerDeleter* deleter = nullptr;
  void _build_deletion();
  void _build_radar();

  // --- the Excel import: the new-customer page's pills, the hub, the run, the records
  // and the undo, in their controller (the features area)
  ExcelImportController* excel_import = nullptr;
  std::unique_ptr<ExcelImportOps> excel_import_ops_;
  void _build_excel_import();
  void _pills_js(const QString& mode, const QString& text = {});
  void _handle_pill_long_image();
  void _handle_pill_excel();
  std::optional<QString> _open_excel_hub();
  void _excel_do_import();
  void _open_import_batches(const QString& mode = QStringLiteral("view"));

  // --- background profile enrichment: the tick, the pill and the archive centre, in
  // their controller (the features area)
  EnrichController* enrichment = nullptr;
  void _build_enrichment();
  EnrichVerdict _enrich_can_run();
  bool _network_ok(bool force = false);
  bool _in_enrich_window() const;
  void _peer_daily_topup();
  std::pair<QString, QString> _enrich_peer_text();
  int _enrich_quota() const;
  void _enrich_mark(qint64 cid, bool ok = true, bool quality = false, const QString& reason = {}, int score = 0);
  void _enrich_mark_seen();
  void _start_enrich_breath();
  void _stop_enrich_breath();
  void _open_enrich_queue();
  static std::tuple<QFrame*, QLabel*, QLabel*> _enrich_make_card(const QString& t, const QString& bg = {},
                                                                 const QString& bd = {});
  void _enrich_add_usage(QVBoxLayout* v) const;
  static QString _enrich_display_name(const QString& nm, const QString& fn, const QString& co, qint64 cid);
  static QString _enrich_row_html(const QString& st, int tries, qint64 cid, const QString& nm, const QString& co,
                                  const QString& fn, const QString& gr, const QString& qreason, int qscore);
  static QString _enrich_footer_html(int total);
  static QString _enrich_rows_html(const std::vector<EnrichQueueRow>& rows, int total);

  // --- re-filing customers after a mode change: the preview of the tree's row, the
  // apply, and the automatic run once per mode (its jobs in the features area)
  ModeReclassRunner* reclass = nullptr;
  bool _auto_migrating = false;
  void _build_mode_reclass();
  // Silent: runs here and now (any thread but the GUI thread) and returns the count, -1
  // for a failed copy. Otherwise starts the job and returns 0: the window asks, warns and
  // reports when it ends.
  int _apply_mode_reclass(const std::vector<ReclassItem>& items, bool silent = false);

  // --- practice mode: the match against an AI-played customer, in its controller (the
  // features area), which owns the match state
  RoleplayController* roleplay = nullptr;
  void _build_roleplay();
  void _start_roleplay_match(const QString& mode);
  void _reroll_roleplay_target(const QString& explicit_line = {});
  void _generate_roleplay_opening(const QString& mode);
  void _handle_roleplay_chat(const QString& text, bool is_tactic = false, const QString& tactic_name = {});
  void _refresh_roleplay_ui();
  void _generate_final_replay(qint64 session_id, bool notify_ui = false);
  void _on_roleplay_tactic_clicked();
  void _show_replay_history_dialog();
  void _on_replay_double_clicked(QListWidgetItem* item);
  void _show_replay_context_menu(const QPoint& pos, QListWidget* list_widget);
  void _show_replay_detail(qint64 r_id);

  // --- customer snapshot files: the request queue and its writer thread, the steps of
  // one build (headless, in the features area) and the start-up check
  SnapshotSync* snapshots = nullptr;
  void _build_snapshots();
  // No delay: the timings' snapshot delay.
  // Queues the check of the snapshot folder on the writer thread.
  // One customer's build on the calling thread (the writer's thread, never the GUI's).
  static bool _sync_local_json(qint64 cid) { return vm::_sync_local_json(cid); }
  static std::optional<SnapshotRow> _sync_customer_row(DbCursor& cur, qint64 cid) { return vm::_sync_customer_row(cur, cid); }
  static std::pair<QString, SnapshotRow> _sync_unpack_customer(const SnapshotRow& row) {
    return vm::_sync_unpack_customer(row);
  }
  static ojson _sync_read_report(DbCursor& cur, qint64 cid, const QString& last_interaction) {
    return vm::_sync_read_report(cur, cid, last_interaction);
  }
  static std::pair<int, QString> _sync_read_quality(DbCursor& cur, qint64 cid) { return vm::_sync_read_quality(cur, cid); }
  static ojson _sync_read_events(DbCursor& cur, qint64 cid) { return vm::_sync_read_events(cur, cid); }
  static ojson _sync_read_radar(DbCursor& cur, qint64 cid) { return vm::_sync_read_radar(cur, cid); }
  static QString _sync_read_sent(DbCursor& cur, qint64 cid) { return vm::_sync_read_sent(cur, cid); }
  static QString _sync_snapshot_path(const QString& target_name) { return vm::_sync_snapshot_path(target_name); }
  static ojson _sync_load_snapshot(const QString& file_path) { return vm::_sync_load_snapshot(file_path); }
  static void _sync_fill_snapshot(ojson& data, qint64 cid, const QString& target_name, const SnapshotRow& row,
                                  const ojson& rep, int q_score, const QString& q_reason, const ojson& events,
                                  const ojson& radar, const QString& sent) {
    vm::_sync_fill_snapshot(data, cid, target_name, row, rep, q_score, q_reason, events, radar, sent);
  }
  static ojson _sync_read_organizer() { return vm::_sync_read_organizer(); }
  static ojson _sync_keys(const SnapshotRow& row) { return vm::_sync_keys(row); }
  static void _sync_store_snapshot(const QString& file_path, const ojson& data, const QString& target_name) {
    vm::_sync_store_snapshot(file_path, data, target_name);
  }

  // --- the company-page paste import: the paste window, the parse of a pasted page and
  // the stored, opened card with its deep dig (its controller in the features area)
  PasteImport* paste_import = nullptr;
  void _build_paste_import();
  void _open_tungee_window();
  void _parse_tungee_data(const QString& raw_text);
  bool _is_parsing_tungee() const;
  std::pair<QString, bool> _resolve_tungee_industry(const QString& ai_industry, const QString& current_ind,
                                                    const QString& final_pl = {}) const;
  // The stored customer's id (0: the write path skipped the card), none when the write failed.
  std::optional<qint64> _save_tungee_db(const QString& new_full_name, const QString& new_phone,
                                        const QString& new_address, const QString& final_pl,
                                        const QString& final_subline, const QString& final_role,
                                        const QString& current_ex, const QString& save_industry,
                                        const QString& legal_person = {}, const QString& key_person = {},
                                        const QString& note_extra = {});

  void _register_close_work();
  // The settings window, a new modal one each time; a save restarts the program.
  void open_settings();
  // Ends the window's work safely (queued snapshot files, workers, the database) and
  // hands over to the program's restart.
  void restart_program();

  // --- working context: the exhibition selector, the customer search, the monthly
  // schedule check, the material window's opener and the radar requests
  ExhibitionSelector* exhibition_selector = nullptr;
  CustomerSearch* customer_search = nullptr;
  ScheduleCheckController* schedule_check = nullptr;
  RadarController* radar = nullptr;  // the daily radar's start, guard and completion
  QString _ex_display(const QString& full) const;
  int _ex_combo_index(const QString& full) const;
  QString _ex_combo_current() const;
  void _on_view_changed(int index);
  void _on_cmb_context_menu(const QPoint& pos);
  void _on_search_text_changed(const QString& text);
  void _on_search_return_pressed();
  void _do_actual_search(const QString& text);
  // The material window's hook (unless one was handed in) and the operations it is given.
  void _build_ammo_window();
  AmmoWindowOps _ammo_window_ops();
  // The public company directory: opens (or raises) the one directory window; and stores
  // a directory company's card through the customers' single write path (true when a
  // customer id came back). No control of the program calls the second yet.
  void _build_public_hub();
  // Connects a window's `switch_exhibition_signal(QString)` to `sync_exhibition_view`;
  // false when it has no such signal.
  bool _connect_exhibition_switch(QObject* window);
  void _build_exhibition_context();

  // The report hand-off and the answer stream, composed once the chat state and its
  // reply controller exist.
  std::unique_ptr<WindowAnswers> answers;
  void attach_answers(ChatLiveState& chat_state, PageSink& page, ReplyController& reply);
  // The card tasks sent from the composer (after `answers`: it goes first).
  std::unique_ptr<WindowSendTasks> send_tasks;
  void _start_new_customer_pipeline(const QString& text, bool use_search);
  void _start_existing_customer_pipeline(const QString& text, bool use_search);
  void _process_next_pipeline_task();
  void _on_pipeline_task_end();
  void _on_customer_created(qint64 cid, const QString& name, const QString& company);
  void _on_jump_to_customer(qint64 cid);
  void _on_product_line_updated(qint64 cid, const QString& pl);
  void _on_full_name_found(qint64 cid, const QString& full_name);
  void _on_industry_conflict(QPointer<PipelineWorker> worker, const QString& name, const QString& company,
                             const QString& conflict_ind);
  void _on_company_conflict(QPointer<PipelineWorker> worker, const QString& new_name, const QString& company_full,
                            const QString& same_person_json, const QString& same_company_list_json);
  void _on_confirm_needed(qint64 cid, const QString& status, const QString& full_name, const QString& candidates_json,
                          const QString& search_log);
  void _on_need_full_name(qint64 cid, const QString& hint);
  void _on_append_ready(qint64 cid, bool has_cust = true);
  void _on_ai_slow(int cid, const QString& msg);

  // The copy buttons, the send record, the ammo usage marks and style learning.
  std::unique_ptr<WindowSendActions> send_actions;
  static QString _extract_saying(const QString& text);
  void _action_copy(const QString& payload);
  void _action_copy_module(const QString& payload);
  void _execute_send_action(qint64 cid, std::optional<qint64> msg_id, const std::optional<QString>& bid,
                            const QString& final_text, const QString& action_type, const QString& original_text = {});
  void _record_ammo_usage(std::optional<qint64> msg_id, const QString& content,
                          const std::optional<QString>& direct_bid = std::nullopt);

  // --- sending: routing, chat turns, offline notes, pending attachments, busy state,
  // stop and the stall watchdog (built with the answers, so it goes before them)
  std::unique_ptr<WindowSending> sending;
  void on_send_clicked();
  void on_stop_clicked();
  void _refresh_busy_state();
  void _mark_activity(const QString& tag = {});
  void _start_watchdog();
  void _watchdog_tick();
  void _refresh_pending_display();
  void _remove_pending_file(const QString& path);
  void on_image_pasted(const QImage& img);
  void _on_paste_saved(const QString& path, bool ok);
  void _handle_offline_note(const QString& text);
  void _handle_customer_chat_text(const QString& text);
  void _save_user_message(qint64 cid, const QString& content);
  // Blocks for one short AI request: for workers, never the GUI thread.
  static QString _ai_detect_customer_quote(const QString& text);
  // Stored in the background; the temperature and the snapshot follow.
  void _record_customer_quote(qint64 cid, const QString& quote, const QString& source = QStringLiteral("截图"));

  // --- the follow-up banner above the chat (`_next_bar`) and its write action
  NextBar* next_bar = nullptr;
  std::unique_ptr<WindowBanner> banner;
  void _build_banner();
  // The radar item the banner shows for the customer; 0 when it stands for another one.
  qint64 _banner_intel_for(qint64 cid) const;
  void _render_intel_banner(const BannerIntel& intel_row);
  void _render_silent_banner(qint64 cid, DbCursor& c, const BannerCustomer& customer, const AmmoLibrary& library);
  std::optional<BannerIntel> _best_pool_intel_for_customer(DbCursor& c, qint64 cid);
  void _mute_pool_intel_if_needed(const QVariant& intel_id);
  void _on_intel_read_click();
  void _on_ignore_intel_click();
  void _on_complete_intel_click();
  void _complete_tactical_intel(qint64 intel_id);
  void _handle_ignore_or_pending(const QString& action, const QString& intel_id = {});
  void _on_next_go();
  void _on_next_search_done(int cid, const QString& search_text, const QString& source);
  void _on_next_search_fail(int cid, const QString& err);

  // --- intel mode: the intel assistant, its thread list and menu, the library view and
  // the material saves, forwarded to their controller
  std::unique_ptr<WindowIntel> intel;
  void _build_intel_mode();
  void _on_intel_list_context_menu(const QPoint& pos);
  void _show_intel_menu(qint64 h_id, const QPoint& global_pos);
  void _on_intel_search_changed(const QString& text);
  IntelQuestionWrite _save_general_search_record(const QString& text, const QString& now_str);
  IntelIntent _detect_general_search_intent(const QString& text) const;
  void _run_general_search(const QString& text, bool skip_search = false, bool from_composer = false);
  void _on_general_search_timeout();
  void _on_general_search_done(int cid, const QString& search_text, const QString& source);
  qint64 _find_history_for_intel(qint64 intel_id);
  void _handle_chip_search(const QString& payload);
  void _handle_gen_intel();
  void _action_save_intel(const QString& payload);
  qint64 _save_general_intel_to_db(const QString& answer, const QString& reasoning, const QString& search_text = {});
  QString _build_general_intel_html(qint64 history_id);
  void _display_general_intel_if_active(const QString& body_html);
  // `writer`: the answer's writer, which knows its question (none: the latest question).
  void _handle_ai_finished_for_intel(const QString& answer, const QString& reasoning, const QString& search_text,
                                     const QObject* writer = nullptr);

  // --- the intel source hub and the long-article dialog, with the operations they use
  IntelDialogOps* intel_dialog_ops = nullptr;
  void _build_sources();


  // --- the chat area's empty state: the welcome pages and the morning report, by their
  // controller
  std::unique_ptr<WelcomeController> welcome;
  void _build_welcome();
  void _render_ai_morning_report();
  DashboardData _fetch_data();
  static CustomerCards _build_customer_cards(const QList<DashboardRow>& radar_rows,
                                             const QList<DashboardRow>& silent_rows) {
    return vm::_build_customer_cards(radar_rows, silent_rows);
  }
  void _rotate_welcome_chips();
  void _show_new_customer_hint();

  // --- AI answers in the chat page: the live progress, streaming and redraw pieces of the
  // reply controller, which writes the page through the chat view
  static QString _render_ai_msg(const AiMessage& m) { return vm::_render_ai_msg(m); }
  static QString _build_search_panel(const QString& search_text, const QString& search_source) {
    return vm::_build_search_panel(search_text, search_source);
  }
  static QString _build_thinking_panel(const QString& thinking, const QVariant& thinking_time) {
    return vm::_build_thinking_panel(thinking, thinking_time);
  }
  QString _render_confirm_card(qint64 cid) const { return reply_->_render_confirm_card(cid); }
  QString _render_evidence_bar(qint64 cid) const { return reply_->_render_evidence_bar(cid); }
  QString _streaming_html(qint64 cid) const { return reply_->_streaming_html(cid); }
  void _show_live_skeleton(std::optional<qint64> cid = std::nullopt) { reply_->_show_live_skeleton(cid); }
  QString _live_skeleton_html(std::optional<qint64> cid = std::nullopt) const {
    return reply_->_live_skeleton_html(cid);
  }
  bool _live_running(std::optional<qint64> cid = std::nullopt) const { return reply_->_live_running(cid); }
  void _rerender_with_progress() { reply_->_rerender_with_progress(); }
  void _fill_live_progress(const QString& msg, bool only_before_think = false) {
    reply_->_fill_live_progress(msg, only_before_think);
  }
  void _clear_live_skeleton() { reply_->_clear_live_skeleton(); }
  void _start_think_block() { reply_->_start_think_block(); }
  void _tick_think_elapsed() { reply_->_tick_think_elapsed(); }
  void _stop_think_timer() { reply_->_stop_think_timer(); }
  void _set_live_status(const QString& text) { reply_->_set_live_status(text); }
  void _clear_live_status() { reply_->_clear_live_status(); }
  // The answer-stream flush: the thinking of the answer on screen is over.
  void set_think_generating(bool on) { reply_->set_think_generating(on); }
  void _append_stream_to_dom(qint64 cid, const QString& full_content) {
    reply_->_append_stream_to_dom(cid, full_content);
  }
  void _cleanup_chat_after_finish(qint64 cid, std::optional<qint64> msg_id = std::nullopt) {
    reply_->_cleanup_chat_after_finish(cid, msg_id);
  }
  void _dump_chat_html() { reply_->_dump_chat_html(); }
  bool _progress_belongs_to_view(qint64 cid) const { return reply_->_progress_belongs_to_view(cid); }
  void _ev(qint64 cid, const QString& kind, const QString& payload = {}, qint64 msg_id = 0) {
    reply_->_ev(cid, kind, payload, msg_id);
  }
  void _show_early_facts(const QString& search_text) { reply_->_show_early_facts(search_text); }
  void _clear_early_facts() { reply_->_clear_early_facts(); }

  // --- prompt context: the message lists are built off the GUI thread
  QString _build_situation_card(qint64 cid);
  QString _get_style_prefix();
  // One blocking model question: for workers, never the GUI thread.
  static PeerProfile _query_peer_profile(const QString& company_name, const QString& cust_line = {},
                                         const QString& cust_sub = {}, const QString& cust_main = {}) {
    return query_peer_profile(company_name, cust_line, cust_sub, cust_main);
  }

  // --- the chat page's button actions: the dispatcher and the message handlers
  std::unique_ptr<WindowActions> actions;
  void attach_actions();
  void _on_chat_action(const QString& action, const QString& payload);
  void _action_regenerate(const QString& payload);
  void _action_edit_user(const QString& payload);
  void _action_delete_user(const QString& payload);
  void _action_confirm_pick(const QString& payload);
  void _action_confirm_manual(const QString& payload);
  void _action_confirm_skip(const QString& payload);
  void _regenerate_from(qint64 msg_id);
  void _start_new_ai_request(qint64 cid, const QString& search_text = {}, const QString& search_source = {},
                             bool old_think = false);
  void _consume_regen_pending(qint64 customer_id, const QObject* writer);
  void _on_edit_user_message(qint64 msg_id);
  void _on_delete_user_message(qint64 msg_id);
  QStringList _delete_messages_and_collect_files(qint64 cid, qint64 msg_id);
  void _physical_delete_files(const QStringList& paths);  // reads every message: not on this thread
  void _action_translate(const QString& payload);
  void _action_view_image(const QString& payload);  // no page sends it
  void _action_view_image_index(const QString& payload);

  // --- attachments: the attach button, file messages and the upload clean-up
  std::unique_ptr<WindowAttachments> attachments;
  void attach_attachments();
  void on_upload_clicked();
  void _ingest_single_file(const QString& file_path);
  // Stores a file message for the customer on screen and redraws it.
  void _save_file_message(const QString& file_path, const QString& filename, const QString& size_str,
                          const QString& file_type, const QString& text_content);
  // Runs the clean-up here and now (the start-up one runs in a pooled job).
  int _cleanup_upload_orphans(int days = 7);


  void build_frame();
  void wire();
  void _on_tab_click(const QString& tab_key);
  void _first_fill(bool schema_ok);
  void _release_deferred_toasts();

  DbSetupThread* db_thread_ = nullptr;
  // The material library's load, started when the schema run has ended.
  AmmoStartupLoad* ammo_load_ = nullptr;
  QString view_mode_at_start_;
  bool has_view_mode_ = false;
  QStringList _left_running;
  QDeadlineTimer _close_deadline{QDeadlineTimer::Forever};
  std::function<void()> stop_backup_;
  std::function<void()> restart_;
  double _last_key_press_time = 0.0;
  // False once the schema run said the database cannot be opened: the industry tree is
  // then not read (every read would only fail again).
  bool _db_readable = true;
  bool _schema_ended = false;  // the first fill has run
  // Declared in this order: the controller goes before the sink it writes through.
  std::unique_ptr<ChatViewSink> chat_sink_;
  std::unique_ptr<ReplyController> reply_;
  PromptListJobs* prompt_jobs_ = nullptr;
  QVariant current_customer_variant() const;
};

}  // namespace vm
