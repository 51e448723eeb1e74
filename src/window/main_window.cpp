/*
 * Builds the main window and joins its columns, controllers and worker threads. Most operations go
 * through an entry in `hooks`: the caller's own if it set one, otherwise a default that the
 * constructor or a build step installs, which calls a controller. Signals reach these entries
 * through wire(), and the shared page state lives in `state`. The database is prepared on a
 * DbSetupThread while the window is being built, and its queued schema_done signal starts
 * _first_fill. Construction order matters, because later objects take references to earlier ones.
 * Closing takes down the auxiliary windows first and then waits for the threads.
 */
#include "window/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_startup_load.h"
#include "cards/prompt_context.h"
#include "cards/prompt_jobs.h"
#include "cards/report_prompts.h"
#include "chat/ammo_list_view.h"
#include "chat/chat_document.h"
#include "chat/chat_view.h"
#include "chat/message_images.h"
#include "chat/page_drafts.h"
#include "chat/page_sink.h"
#include "chat/pain_point.h"
#include "chat/script_extract.h"
#include "core/app_env.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "customers/customer_refresh.h"
#include "customers/customer_tree_controller.h"
#include "customers/industry_tabs.h"
#include "customers/tree_actions.h"
#include "customers/config_save_timers.h"
#include "customers/exhibition_selector.h"
#include "customers/temperature_recalc.h"
#include "db/db_pool.h"
#include "deletion/customer_deleter.h"
#include "imports/excel_import_controller.h"
#include "reclass/mode_reclass_runner.h"
#include "roleplay/roleplay_controller.h"
#include "imports/paste_import.h"
#include "snapshots/snapshot_sync.h"
#include "exhibitions/classification.h"
#include "exhibitions/market_names.h"
#include "exhibitions/markets.h"
#include "exhibitions/short_names.h"
#include "roster/peer_queue.h"
#include "radar/radar_controller.h"
#include "welcome/welcome_pages.h"
#include "widgets/auto_fit_label.h"
#include "widgets/msg_box.h"
#include "widgets/multi_line_input.h"
#include "widgets/toast_widget.h"
#include "window/centre_column.h"
#include "window/left_column.h"
#include "window/right_column.h"
#include "window/action_wiring.h"
#include "welcome/welcome_controller.h"
#include "window/answer_wiring.h"
#include "window/intel_wiring.h"
#include "window/attachment_wiring.h"
#include "window/send_wiring.h"
#include "window/composer_wiring.h"
#include "window/send_action_wiring.h"
#include "window/banner_wiring.h"
#include "chat/draft_bubble.h"
#include "window/top_bar.h"
#include "window/window_style.h"

namespace vm {

namespace {
const QString kIntelTitle = QStringLiteral("展会情报专家");
const QString kCustomerPlaceholder = QStringLiteral("给澜帆发送消息...");
const QString kIntelPlaceholder = QStringLiteral("请输入您想查询的情报或市场问题（支持多语言检索）...");
// Sent to the chat page after a side column is shown or hidden, so that scripts listening for a
// resize lay the page out again.
const QString kRelayoutScript = QStringLiteral("window.dispatchEvent(new Event('resize'));");

// Runs one step of a slot; an error is logged and goes no further.
void guarded(const char* what, const std::function<void()>& step) {
  // Only exceptions derived from std::exception stop here. That includes std::bad_function_call,
  // so an empty `step` is logged like any other failure.
  try {
    step();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[主界面] ") + QString::fromUtf8(what) + QStringLiteral("失败：") + error_text(e));
  }
}

}  // namespace

// The services are moved in, so the caller must copy out beforehand whatever it still needs.
// Nothing runs until start() is called.
DbSetupThread::DbSetupThread(MainWindowServices services, QObject* parent)
    : QThread(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("DbSetupThread"));
}

// Runs on the worker thread in a fixed order: initialise the database, open the gate, report
// schema_done, back up, report setup_done. A failed initialisation skips the backup but still
// sends both signals, so listeners are not left waiting.
void DbSetupThread::run() {
  // Whatever ends the run, a reader waiting for the schema goes on.
  struct Open {
    DbSetupThread* t;
    // Covers an exit from run() before the gate was opened. On the normal path the gate already
    // holds its answer and this `false` is ignored.
    ~Open() { t->open_schema_gate(false); }
  } open{this};
  bool ok = true;
  QString reason;
  try {
    if (services_.init_db) services_.init_db();
  } catch (const std::exception& e) {
    ok = false;
    reason = error_text(e);
    log_line(QStringLiteral("[启动异常] 后台初始化失败：") + reason);
  }
  // The tables exist now (or never will): the window's first fill may read them.
  open_schema_gate(ok);
  // Sent before the backup starts, so the window can fill its lists without waiting for the copy
  // to finish.
  Q_EMIT schema_done(ok, reason);
  if (!ok) {
    // A half-migrated or unreadable file must not replace the day's snapshot.
    if (services_.auto_backup) log_line(QStringLiteral("[备份] 数据库未能打开，本次跳过自动备份。"));
  } else {
    try {
      if (services_.auto_backup) services_.auto_backup();
      log_line(QStringLiteral("[启动] 数据库及基础字典后台初始化完成！"));
    } catch (const std::exception& e) {
      // A failed backup changes only what setup_done reports. The gate and schema_done have
      // already said that the schema is usable, and they keep that answer.
      ok = false;
      log_line(QStringLiteral("[启动异常] 后台初始化失败：") + error_text(e));
    }
  }
  // Called on the worker itself, after its last database work and before setup_done tells the
  // window that the run is over.
  _db_pool_close_thread();
  Q_EMIT setup_done(ok);
}

void DbSetupThread::open_schema_gate(bool schema_ok) {
  // A promise accepts one value and throws on a second, so call_once lets the first caller decide.
  // After a good run the calls are true, then false from the guard in run(), and readers see true.
  std::call_once(schema_once_, [this, schema_ok] { schema_promise_.set_value(schema_ok); });
}

// Works in stages: theme and state, database thread, frame, customer tree, reply and sending
// objects, then the build steps. The database thread is already running during most of this, but
// its queued signals are handled only once the event loop runs in the GUI thread.
MainWindow::MainWindow(MainWindowServices services, WindowHooks window_hooks)
    : QMainWindow(nullptr), hooks(std::move(window_hooks)) {
  setWindowTitle(QStringLiteral("澜帆"));
  config_saves = new ConfigSaveTimers(this);
  const auto [logo, logo_small] = logo_files_for_theme(theme_setting());
  state._logo_file = get_resource_path(logo);
  state._logo_small_file = get_resource_path(logo_small);
  setWindowIcon(QIcon(state._logo_file));
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the size function gets an empty value and has to choose a size by
  // itself.
  resize(window_size(screen ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt));
  // A null QVariant stands for no customer selected, so the window opens without one.
  set_customer(state, QVariant());
  state.system_prompt = load_system_prompt();
  state._logo_b64 = _load_logo_b64(state._logo_small_file);
  const std::optional<QString> stored_mode = stored_view_mode();
  // Kept apart from the mode text because a mode that was never stored is treated differently from
  // an unknown one: wire() fills the exhibition box for the first and the fixed items for the
  // second.
  has_view_mode_ = stored_mode.has_value();
  view_mode_at_start_ = stored_mode.value_or(QString());
  const bool industry_at_start = view_mode_at_start_ == QLatin1String("industry");
  // The first fill goes to the tree unless a caller put its own in the way.
  const bool own_first_read = industry_at_start ? !hooks._setup_matrix_mode_ui : !hooks.refresh_customer_tree;

  // Emitted from workers: the default connection runs the slots in the GUI thread.
  connect(this, &MainWindow::save_intel_success, this, [this](const QString& pl, const QString& dim) {
    if (hooks._on_save_intel_success) hooks._on_save_intel_success(pl, dim);
  });
  connect(this, &MainWindow::manual_parse_success, this, &MainWindow::_on_manual_parse_done);
  connect(this, &MainWindow::manual_parse_ready, this, &MainWindow::_show_manual_intel_preview);
  setStyleSheet(_build_stylesheet());

  // These two are copied out before `services` is moved into the thread object. Read after the
  // move, they could be empty.
  stop_backup_ = services.stop_backup;
  restart_ = services.restart;
  db_thread_ = new DbSetupThread(std::move(services), this);
  // The signals are emitted on the worker, so they are queued to run in the GUI thread.
  // _first_fill is connected ahead of db_schema_finished, so those who listen to the latter find
  // the first fill already done.
  connect(db_thread_, &DbSetupThread::schema_done, this, &MainWindow::_first_fill, Qt::QueuedConnection);
  connect(db_thread_, &DbSetupThread::schema_done, this, &MainWindow::db_schema_finished, Qt::QueuedConnection);
  connect(db_thread_, &DbSetupThread::setup_done, this, &MainWindow::db_setup_finished, Qt::QueuedConnection);
  ammo_load_ = new AmmoStartupLoad(this);
  // A database that did not open is left alone: the first reader tries again.
  connect(db_thread_, &DbSetupThread::schema_done, ammo_load_, [this](bool ok) {
    if (ok) ammo_load_->start();
  }, Qt::QueuedConnection);
  connect(ammo_load_, &AmmoStartupLoad::loaded, this, [this] {
    guarded("弹药列表", [this] {
      // A customer opened before the library had loaded gets its list drawn again. With no
      // customer open there is no list to renew.
      if (has_customer(state)) _refresh_ammo_list(stored_product_line(*state.current_customer_id), state.current_customer_id);
    });
  });
  // Started only after the connections above are made, so that neither signal can be emitted
  // before someone listens.
  db_thread_->start();
  // The first read starts now, beside the window's construction: it waits for the schema
  // run on the tree's own thread, and the first fill takes its rows.
  std::optional<CustomerTreeController::FirstRead> first_read;
  // The flag was worked out before the default hooks are installed further down. Worked out after
  // them, it would find refresh_customer_tree filled in and take the window's own default for a
  // caller's replacement.
  if (own_first_read) {
    if (industry_at_start) {
      // Without matrix settings there is no early read, and `first_read` stays empty. An
      // exhibition missing from the settings is replaced by the current show.
      if (const auto m = IndustryTabs::matrix_settings())
        first_read = CustomerTreeController::begin_first_read(
            db_thread_->schema_ended(), state.current_filter_tab,
            CustomerTreeController::MatrixReadBasis{
                m->focus, m->current_exhibition.value_or(current_show()), m->current_industry});
    } else if (view_mode_at_start_ == QLatin1String("project")) {
      // The empty last argument marks a read without a matrix basis. A start mode other than
      // "industry" or "project" begins no early read at all.
      first_read = CustomerTreeController::begin_first_read(db_thread_->schema_ended(), state.current_filter_tab, std::nullopt);
    }
  }

  // Has to come before the controllers below, which take pointers to widgets inside the columns it
  // creates.
  build_frame();
  // The customer tree: the window's names forward to it, its clicks to the hooks.
  customer_tree = new CustomerTreeController(left_container->left_panel, &state.current_filter_tab, &state.current_customer_id, this);
  // The box is held through a QPointer because the tree controller can ask for the text after the
  // widget has been destroyed. It then gets an empty string, the same as no search.
  customer_tree->search_text = [box = QPointer<QLineEdit>(left_container->search_box)] {
    return box ? box->text() : QString();
  };
  {
    CustomerTreeActions& a = customer_tree->actions;
    // A click draws the page once: the refresh fills the profile, the selection draws.
    a._refresh_all_ui = [this](const QVariant& cid) {
      // The tree passes its ids as QVariant, while the window's methods take a CustomerId.
      // set_customer does the conversion into a local, so the window's current customer is not
      // touched here.
      CustomerId id;
      set_customer(id, cid);
      _refresh_all_ui(id, RefreshAllOptions{false, false, false});
    };
    a.select_customer_by_id = [this](const QVariant& cid) {
      CustomerId id;
      set_customer(id, cid);
      select_customer_by_id(id);
    };
    a._follow_customer_context = [this](const QVariant& cid) {
      if (hooks._follow_customer_context) hooks._follow_customer_context(cid);
    };
    a._add_project_product_line = [this] {
      if (hooks._add_project_product_line) hooks._add_project_product_line();
    };
    a._add_matrix_product_line = [this](const QString& name) {
      if (hooks._add_matrix_product_line) hooks._add_matrix_product_line(name);
    };
    a._open_mode_reclass = [this] {
      if (hooks._open_mode_reclass) hooks._open_mode_reclass();
    };
    // Defaults go only into empty entries, so a handler set by the caller before construction wins
    // over the window's own.
    if (!hooks.refresh_customer_tree)
      hooks.refresh_customer_tree = [this](const QString& f) { customer_tree->refresh_customer_tree(f); };
    if (!hooks._refresh_tree_by_mode)
      hooks._refresh_tree_by_mode = [this](const QString& f) {
        // The mode is read again on each call and not remembered from the start, so a refresh
        // follows a switch between industry and project view while the window is open.
        if (view_mode_setting() == INDUSTRY_MODE) return customer_tree->_refresh_matrix_tree(f);
        customer_tree->refresh_customer_tree(f);
      };
    if (!hooks.on_customer_clicked)
      hooks.on_customer_clicked = [this](QTreeWidgetItem* it, int col) { customer_tree->on_customer_clicked(it, col); };
    if (!hooks._on_tree_item_expanded)
      hooks._on_tree_item_expanded = [this](QTreeWidgetItem* it) { customer_tree->_on_tree_item_expanded(it); };
  }
  // Handed over once the controller has its search source and actions. The read is moved out of
  // the optional, so `first_read` must not be used after this.
  if (first_read) customer_tree->adopt_first_read(std::move(*first_read));
  // From here to `sending` each object takes references to those before it: the sink wraps the
  // chat view, the reply controller writes to the sink, and attach_answers creates `answers`,
  // which WindowSending dereferences. Changing the order would dereference a null pointer.
  chat_sink_ = std::make_unique<ChatViewSink>(centre->chat_area);
  reply_ = std::make_unique<ReplyController>(state, *chat_sink_);
  chat_live_parts = live_page_parts(state, *reply_);
  prompt_jobs_ = new PromptListJobs(this);
  attach_answers(state, *chat_sink_, *reply_);
  send_actions = std::make_unique<WindowSendActions>(*this, state);
  sending = std::make_unique<WindowSending>(*this, *answers, *chat_sink_);
  // Activity in a reply is passed on to the watchdog owned by `sending`, through the window's own
  // method.
  reply_->set_activity_mark([this](const QString& tag) { _mark_activity(tag); });
  if (!hooks.on_send_clicked) hooks.on_send_clicked = [this] { on_send_clicked(); };
  if (!hooks.on_stop_clicked) hooks.on_stop_clicked = [this] { on_stop_clicked(); };
  if (!hooks.on_image_pasted) hooks.on_image_pasted = [this](const QImage& img) { on_image_pasted(img); };
  attach_actions();
  attach_attachments();
  _build_tree_actions();
  _build_exhibition_context();
  _build_ammo_window();
  _build_public_hub();
  // The build steps after this call can still fill hooks, because the connections made here look
  // up the entry when the signal fires and not when it is connected.
  wire();
  _build_profile_panel();
  _build_banner();
  _build_intel_mode();
  _build_roleplay();
  _wire_chat_page();
  _build_profile_editing();
  _build_working_context();
  _build_snapshots();
  _build_deletion();
  _build_excel_import();
  _build_mode_reclass();
  _build_radar();
  _build_sources();
  _build_enrichment();
  _build_paste_import();
  _build_welcome();
  // Draws the first page at once, without waiting for the database. _first_fill draws it again
  // after a good schema run if it is still on screen.
  _show_welcome();
  connect(left_container->mode_group, &QButtonGroup::idClicked, this, &MainWindow::_on_mode_tab_clicked);
  _register_close_work();
}

MainWindow::~MainWindow() {
  // A window that goes without its close leaves none of them up, pointing at it.
  _close_auxiliary_windows();
  // Has to finish while the members still exist, because the threads use them. Destroying a
  // QThread object that is still running also ends the whole program.
  stop_and_wait_for_threads();
  // Before its operations go with the window's members.
  delete excel_import;
  excel_import = nullptr;
}

// Stacks the top bar over a row of three columns. setCentralWidget gives the window ownership of
// `root`, and the widgets placed in its layouts become children of `root`, so none of them is
// deleted by hand.
void MainWindow::build_frame() {
  auto* root = new QWidget();
  root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->setSpacing(0);
  top_bar = new TopBar(state._logo_file, state.left_visible);
  root_layout->addWidget(top_bar);
  main_layout = new QHBoxLayout();
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setSpacing(0);
  left_container = new LeftColumn();
  main_layout->addWidget(left_container);
  // This stretch and its twin after the centre column have the same weight, so spare width is
  // split evenly and the centre column stays midway between the side columns.
  main_layout->addStretch(1);
  centre = new CentreColumn(_build_next_bar());
  main_layout->addWidget(centre);
  main_layout->addStretch(1);
  right_container = new RightColumn();
  main_layout->addWidget(right_container);
  right_container->hide();
  root_layout->addLayout(main_layout);
  setCentralWidget(root);
}

// Connects widget signals to hooks or window methods, most of them through guarded(), so that an
// exception in a handler is logged and does not escape into Qt's event loop. A signal whose hook
// is empty does nothing.
void MainWindow::wire() {
  // A hook call without arguments.
  auto call = [this](std::function<void()> WindowHooks::*hook) {
    // Captures the pointer to the member, not the function stored in it. The entry is read at each
    // signal, so a hook that is filled or replaced after wire() takes effect without a new
    // connection.
    return [this, hook] {
      if (hooks.*hook) guarded("操作", hooks.*hook);
    };
  };

  // Top bar
  connect(top_bar->btn_fold, &QPushButton::clicked, this, [this] { toggle_left_panel(); });
  connect(top_bar->btn_settings, &QPushButton::clicked, this, [this] { guarded("系统设置", [this] { open_settings(); }); });
  if (!has_view_mode_ || view_mode_at_start_ == QLatin1String("project")) {
    // Runs during construction, so by now either the _reload_exhibitions hook or
    // exhibition_selector has to exist: the method dereferences the selector when the hook is
    // empty.
    _reload_exhibitions();
  } else {
    top_bar->cmb_view_mode->addItems(TopBar::fixed_view_items());
    top_bar->cmb_view_mode->setCurrentIndex(0);
  }
  // Connected after the box has been filled, so the index changes caused by filling it are not
  // taken for a choice by the user.
  connect(top_bar->cmb_view_mode, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (hooks._on_view_changed) guarded("切换展会", [&] { hooks._on_view_changed(i); });
  });
  connect(top_bar->cmb_view_mode, &QComboBox::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (hooks._on_cmb_context_menu) guarded("展会菜单", [&] { hooks._on_cmb_context_menu(pos); });
  });
  connect(top_bar->btn_enrich, &QPushButton::clicked, this, call(&WindowHooks::_open_enrich_queue));
  connect(top_bar->btn_radar_sync, &QPushButton::clicked, this, call(&WindowHooks::_open_radar_hub));
  connect(top_bar->btn_tungee, &QPushButton::clicked, this, call(&WindowHooks::_open_tungee_window));
  connect(top_bar->btn_public_hub, &QPushButton::clicked, this, call(&WindowHooks::_open_public_hub));
  connect(top_bar->btn_ammo, &QPushButton::clicked, this, [this] { guarded("弹药库", [this] { open_ammo_window(); }); });
  connect(top_bar->btn_toggle_right, &QPushButton::clicked, this, [this] { toggle_right_panel(); });

  // Customer list
  connect(left_container->search_box, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (hooks._on_search_text_changed) guarded("搜索", [&] { hooks._on_search_text_changed(text); });
  });
  connect(left_container->search_box, &QLineEdit::returnPressed, this, call(&WindowHooks::_on_search_return_pressed));
  connect(left_container->btn_refresh, &QPushButton::clicked, this, [this] { guarded("刷新客户列表", [this] { _refresh_tree_by_mode(); }); });
  for (const auto& [key, btn] : left_container->filter_tabs()) {
    // The loop's `key` refers into a list that is gone after the loop. Each connection therefore
    // captures its own copy, and the button for "all", for example, keeps sending "all".
    const QString k = key;
    connect(btn, &QPushButton::clicked, this, [this, k] { guarded("切换标签", [&] { _on_tab_click(k); }); });
  }
  connect(left_container->btn_new_customer, &QPushButton::clicked, this, [this] { guarded("新建客户", [this] { new_customer_mode(); }); });
  // With no hook the result is false, which leaves the drop to the tree's own handling. The drag
  // handler below follows the same rule.
  left_container->left_panel->on_drop = [this](QDropEvent* e) { return hooks._tree_drop_event && hooks._tree_drop_event(e); };
  left_container->left_panel->on_drag_move = [this](QDragMoveEvent* e) {
    return hooks._tree_drag_move_event && hooks._tree_drag_move_event(e);
  };
  left_container->left_sticky_label->on_press = [this](QMouseEvent*) {
    if (hooks._collapse_current_group) guarded("收起分组", hooks._collapse_current_group);
  };
  connect(left_container->left_panel, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
    if (hooks.on_customer_clicked) guarded("打开客户", [&] { hooks.on_customer_clicked(item, column); });
  });
  connect(left_container->left_panel, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (hooks._on_tree_context_menu) guarded("客户菜单", [&] { hooks._on_tree_context_menu(pos); });
  });
  // The sticky bar depends on which rows are in view, so it is updated on scrolling and also,
  // below, when a group opens or closes, as that can move rows without moving the scroll bar.
  connect(left_container->left_panel->verticalScrollBar(), &QScrollBar::valueChanged, this, call(&WindowHooks::_update_left_sticky));
  connect(left_container->left_panel, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (hooks._on_tree_item_expanded) guarded("展开分组", [&] { hooks._on_tree_item_expanded(item); });
  });
  // A second connection to the same signal. Slots run in the order they were connected, so the bar
  // is updated after the expand hook above has handled the group.
  connect(left_container->left_panel, &QTreeWidget::itemExpanded, this, call(&WindowHooks::_update_left_sticky));
  connect(left_container->left_panel, &QTreeWidget::itemCollapsed, this, call(&WindowHooks::_update_left_sticky));

  // Intel list
  connect(left_container->intel_search_box, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (hooks._on_intel_search_changed) guarded("搜索情报", [&] { hooks._on_intel_search_changed(text); });
  });
  connect(left_container->btn_new_chat, &QPushButton::clicked, this, [this] { guarded("新对话", [this] { _on_new_chat_clicked(); }); });
  connect(left_container->intel_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (hooks._on_intel_list_context_menu) guarded("对话菜单", [&] { hooks._on_intel_list_context_menu(pos); });
  });

  // Centre
  connect(centre->chat_area, &ChatView::action, this, [this](const QString& name, const QString& payload) {
    if (hooks._on_chat_action) guarded("页面操作", [&] { hooks._on_chat_action(name, payload); });
  });
  // A page written in full has none of the live answer drawn into the one it replaced: the
  // answer under way is written into it whole.
  connect(centre->chat_area, &ChatView::page_loaded, this, [this] {
    if (answers) guarded("整页重绘", [this] { answers->stream.on_full_redraw(); });
  });
  connect(centre->input_area, &MultiLineInput::image_pasted, this, [this](const QImage& img) {
    if (hooks.on_image_pasted) guarded("粘贴图片", [&] { hooks.on_image_pasted(img); });
  });
  // The input box and the send button go to the same hook, so a message takes one path whichever
  // way it is sent.
  connect(centre->input_area, &MultiLineInput::send_requested, this, call(&WindowHooks::on_send_clicked));
  connect(centre->btn_upload, &QPushButton::clicked, this, call(&WindowHooks::on_upload_clicked));
  connect(centre->btn_stop, &QPushButton::clicked, this, call(&WindowHooks::on_stop_clicked));
  connect(centre->btn_send, &QPushButton::clicked, this, call(&WindowHooks::on_send_clicked));
  connect(centre->btn_roleplay, &QPushButton::clicked, this, [this] { guarded("模拟对抗", [this] { _toggle_roleplay_mode(); }); });
  connect(centre->btn_roleplay_tactic, &QPushButton::clicked, this, call(&WindowHooks::_on_roleplay_tactic_clicked));

  // Right column
  connect(right_container->btn_timeline, &QPushButton::clicked, this, call(&WindowHooks::_show_customer_timeline));
  connect(right_container, &RightColumn::edit_field_requested, this, [this](const QString& key) {
    if (hooks._edit_customer_field) guarded("修改字段", [&] { hooks._edit_customer_field(key); });
  });
  connect(right_container, &RightColumn::time_logic_requested, this, call(&WindowHooks::_show_time_logic_popup));
  connect(right_container, &RightColumn::exhibition_pressed, this, [this](QMouseEvent* e) {
    if (hooks._on_switch_customer_exhibition) guarded("切换展会", [&] { hooks._on_switch_customer_exhibition(e); });
  });
  connect(right_container->btn_more, &QPushButton::clicked, this, call(&WindowHooks::_toggle_more_info));
  connect(right_container->ammo_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (hooks._on_ammo_item_clicked) guarded("弹药详情", [&] { hooks._on_ammo_item_clicked(item); });
  });
}

// ---------------------------------------------------------------- customer refresh and tree actions

void MainWindow::_build_tree_actions() {
  // Creates the two controllers behind refreshing and tree actions, and gives them the window's
  // methods as callbacks. It runs before wire(), and its defaults fill only those hooks that the
  // caller left empty.
  customer_refresh = new CustomerRefreshController(state.current_customer_id, right_container->profile_labels,
                                                   {top_bar->top_customer_label, left_container->mode_group, _next_bar}, this);
  CustomerRefreshHooks& r = customer_refresh->hooks;
  // These callbacks call the window's forwarding methods and not the controllers directly, so a
  // hook that replaces one of the operations also applies when the refresh is what triggers it.
  r._refresh_tree_by_mode = [this](const QString& f) { _refresh_tree_by_mode(f); };
  r._show_welcome = [this] { _show_welcome(); };
  r._clear_profile = [this] { _clear_profile(); };
  r._update_profile_panel_ui = [this](const QVariantList& row) { _update_profile_panel_ui(row); };
  r._render_customer_chat_area = [this](qint64 cid, const QString& pl) { _render_customer_chat_area(cid, pl); };
  r._highlight_current_customer_in_tree = [this] { customer_tree->_highlight_current_customer_in_tree(); };

  tree_actions = new TreeActions(state.current_customer_id, {this, left_container->left_panel, left_container->search_box, left_container->left_sticky_bar, left_container->left_sticky_label}, this);
  TreeActionHooks& t = tree_actions->hooks;
  t._refresh_all_ui = [this](const CustomerId& cid, const RefreshAllOptions& o) { _refresh_all_ui(cid, o); };
  t.select_customer_by_id = [this](const CustomerId& cid) { select_customer_by_id(cid); };
  t._refresh_ammo_list = [this](const QString& pl) { _refresh_ammo_list(pl); };
  t.show_toast = [this](const QString& text) { show_toast(text); };
  t.refresh_customer_tree = [this](const QString& f) { refresh_customer_tree(f); };
  t._refresh_matrix_tree = [this](const QString& f) { customer_tree->_refresh_matrix_tree(f); };
  t._setup_matrix_mode_ui = [this] { _setup_matrix_mode_ui(); };
  t._respecify_customer = [this](qint64 cid) {
    // The caller's hook comes first, then the research part of `answers`. If neither exists, the
    // request is dropped.
    if (hooks._respecify_customer)
      hooks._respecify_customer(cid);
    else if (answers)
      answers->research._respecify_customer(cid);
  };
  // This callback and the two delete callbacks have no fallback: with an empty hook nothing
  // happens. The hook is tested at the time of the call, so one installed by a later build step is
  // found.
  t._start_customer_roleplay = [this](qint64 cid) {
    if (hooks._start_customer_roleplay) hooks._start_customer_roleplay(cid);
  };
  t._delete_customer = [this](qint64 cid) {
    if (hooks._delete_customer) hooks._delete_customer(cid);
  };
  t._delete_customers_bulk = [this](const QList<qint64>& cids) {
    if (hooks._delete_customers_bulk) hooks._delete_customers_bulk(cids);
  };

  if (!hooks._update_left_sticky) hooks._update_left_sticky = [this] { _update_left_sticky(); };
  if (!hooks._collapse_current_group) hooks._collapse_current_group = [this] { _collapse_current_group(); };
  if (!hooks._on_tree_context_menu) hooks._on_tree_context_menu = [this](const QPoint& p) { _on_tree_context_menu(p); };
  if (!hooks._tree_drop_event) hooks._tree_drop_event = [this](QDropEvent* e) { return _tree_drop_event(e); };
  if (!hooks._tree_drag_move_event)
    hooks._tree_drag_move_event = [this](QDragMoveEvent* e) { return _tree_drag_move_event(e); };
  if (!hooks._add_project_product_line) hooks._add_project_product_line = [this] { _add_project_product_line(); };
  if (!hooks._add_matrix_product_line)
    hooks._add_matrix_product_line = [this](const QString& n) { _add_matrix_product_line(n); };
}

void MainWindow::select_customer_by_id(const CustomerId& cid) {
  // The hook takes a QVariant, so an empty id is passed as a null one. The tree's own action turns
  // its QVariant into a CustomerId before it arrives here.
  if (hooks.select_customer_by_id) return hooks.select_customer_by_id(cid ? QVariant(*cid) : QVariant());
  customer_refresh->select_customer_by_id(cid);
}
void MainWindow::_update_left_sticky() { tree_actions->_update_left_sticky(); }
void MainWindow::_collapse_current_group() { tree_actions->_collapse_current_group(); }
void MainWindow::_on_tree_context_menu(const QPoint& pos) { tree_actions->_on_tree_context_menu(pos); }
void MainWindow::_toggle_pin_customer(qint64 cid) { tree_actions->_toggle_pin_customer(cid); }
void MainWindow::_move_customer_to_line(qint64 cid, const QString& pl) { tree_actions->_move_customer_to_line(cid, pl); }
bool MainWindow::_tree_drag_move_event(QDragMoveEvent* event) { return tree_actions->_tree_drag_move_event(event); }
bool MainWindow::_tree_drop_event(QDropEvent* event) { return tree_actions->_tree_drop_event(event); }
void MainWindow::_add_project_product_line() { tree_actions->_add_project_product_line(); }
void MainWindow::_add_matrix_product_line(const QString& name) { tree_actions->_add_matrix_product_line(name); }
void MainWindow::_remove_matrix_product_line(const QString& industry_name, const QString& pl) {
  tree_actions->_remove_matrix_product_line(industry_name, pl);
}
void MainWindow::_remove_matrix_industry(const QString& name) { tree_actions->_remove_matrix_industry(name); }

// ---------------------------------------------------------------- profile card

void MainWindow::_build_profile_panel() {
  profile_panel = new ProfilePanel(this, state.current_customer_id, right_container->profile_labels, top_bar->top_customer_label, right_container->time_logic_card);
  if (!hooks._show_time_logic_popup) hooks._show_time_logic_popup = [this] { _show_time_logic_popup(); };
  if (!hooks._show_customer_timeline) hooks._show_customer_timeline = [this] { _show_customer_timeline(); };
}
void MainWindow::_update_profile_panel_ui(const QVariantList& row) { profile_panel->_update_profile_panel_ui(row); }
std::optional<QVariantList> MainWindow::_fetch_customer(qint64 customer_id) { return profile_panel->_fetch_customer(customer_id); }
void MainWindow::_show_time_logic_popup() { profile_panel->_show_time_logic_popup(); }
void MainWindow::_show_customer_timeline() { profile_panel->_show_customer_timeline(); }

// ---------------------------------------------------------------- chat page and ammo list

void MainWindow::_wire_chat_page() {
  if (!hooks._on_save_intel_success)
    hooks._on_save_intel_success = [this](const QString& pl, const QString& dim) { _on_save_intel_success(pl, dim); };
}

// Fills a set of callbacks and leaves the order of the work to the free function
// render_customer_chat_area. What stays with the window is the state that has to follow the page:
// the kept body, the page's customer and the new-card mark.
void MainWindow::_render_customer_chat_area(qint64 cid, const QString& product_line) {
  CustomerPageSteps steps;
  steps.refresh_next_bar = [this](qint64 id) { _refresh_next_bar(id); };
  steps.refresh_ammo_list = [this](const QString& pl) { _refresh_ammo_list(pl); };
  steps.render_rows = [this](const QList<ChatMessage>& msgs) {
    // Both caches belong to the window's state and outlive one drawing, so they are there again
    // for the next page.
    return render_message_rows(msgs, state._msg_html_cache, state._img_b64_cache);
  };
  steps.live = chat_live_parts;
  steps.keep_body = [this](const QString& body, bool) {
    // Kept so that the window knows the body last drawn. The live parts are told about it next,
    // before a waiting question is asked.
    state._last_body_html = body;
    if (chat_live_parts.page_drawn) chat_live_parts.page_drawn(body);
    // A run's question that waited for this page comes once the page is in place.
    if (send_tasks)
      QMetaObject::invokeMethod(&send_tasks->questions, &WorkerQuestions::ask_waiting_question, Qt::QueuedConnection);
  };
  steps.set_html = [this, cid](const QString& doc) {
    centre->chat_area->set_html(doc);
    // A temporary card's page holds no stored message to act on.
    state.page_customer_id = cid > 0 ? std::optional<qint64>(cid) : std::nullopt;
    // A card not stored yet (its confirmation card) is drawn on the new-card page.
    state.new_card_page = cid < 0;
  };
  // The composer and the attachments show the draft of the page on screen.
  steps.restore_draft = [this](qint64) { _show_page_draft(); };
  render_customer_chat_area(cid, product_line, steps);
}

QString MainWindow::_render_message(const ChatMessage& msg) {
  return vm::_render_message(msg, state._msg_html_cache, state._img_b64_cache);
}
QString MainWindow::_render_system_msg(const QString& content) { return vm::_render_system_msg(content); }
QString MainWindow::_render_user_msg(qint64 msg_id, const QString& content, const QString& created) {
  return vm::_render_user_msg(msg_id, content, created, state._img_b64_cache);
}
QString MainWindow::_build_image_content_html(qint64 msg_id, const QString& content) {
  return vm::_build_image_content_html(msg_id, content, state._img_b64_cache);
}

void MainWindow::_refresh_ammo_list(const QString& product_line, std::optional<qint64> customer_id) {
  // A call without an id uses the customer on screen, which can itself be empty. The current pain
  // point is always passed along, so it must be set before a refresh that should reflect it.
  vm::refresh_ammo_list(right_container->ammo_list, right_container->lbl_ammo_card, product_line, customer_id ? customer_id : state.current_customer_id,
                        state._current_pain_point);
}

AmmoPool MainWindow::_get_classified_ammo_pool(const QString& product_line, std::optional<qint64> customer_id) {
  return vm::_get_classified_ammo_pool(*load_ammo_library(), product_line, customer_id, current_ammo_context());
}

AmmoTactics MainWindow::_calculate_ammo_tactics(AmmoPool pool) const {
  // The pool is taken by value and moved on, so a caller that still needs its own pool passes a
  // copy.
  return vm::_calculate_ammo_tactics(std::move(pool), state._current_pain_point);
}

QListWidgetItem* MainWindow::_render_single_ammo_item(const AmmoItem& item) const {
  return vm::_render_single_ammo_item(item);
}

void MainWindow::_render_ammo_ui(const AmmoTactics& tactics) { vm::_render_ammo_ui(right_container->ammo_list, right_container->lbl_ammo_card, tactics); }

QString MainWindow::_classify_ammo(const ojson& block, const QString& customer_product_line) const {
  AmmoMatcher matcher(customer_product_line, [] { return _get_current_categories(); });
  return vm::_classify_ammo(block, matcher);
}

void MainWindow::_detect_and_trigger_pain_point(const QString& text) {
  const std::optional<QString> pain = detect_pain_point(text);
  // Text without a pain point leaves the last one in force, and a repeat of the same one does
  // nothing. For detections A, A, none, B, the list is refreshed and a toast shown only at the
  // first A and at B.
  if (!pain || pain == state._current_pain_point) return;
  // Stored before the refresh, because _refresh_ammo_list reads the pain point from the state and
  // not from an argument.
  state._current_pain_point = pain;
  // The customer's stored product line, as the page redraw gets it: the profile label
  // joins the main products with "、" and may carry the exhibitor mark, which no block's
  // product line matches.
  const QString pl = has_customer(state) ? stored_product_line(*state.current_customer_id) : QString();
  _refresh_ammo_list(pl, state.current_customer_id);
  show_toast(pain_point_toast(*pain));
}

void MainWindow::_on_save_intel_success(const QString& pl, const QString& dim) {
  MsgBox::info(this, QStringLiteral("智能入库成功"),
               QStringLiteral("系统已自动识别并存入弹药库！\n\n🧩 产品线：") + pl + QStringLiteral("\n🎯 维度：") + dim);
}

// ---------------------------------------------------------------- start-up

QSize MainWindow::window_size(std::optional<QSize> available) { return window_size_for(available); }

// Runs in the GUI thread once the schema run has ended, whether it went well or not. Each step has
// its own guard, so a list that fails to load does not keep the next step from running.
void MainWindow::_first_fill(bool schema_ok) {
  _db_readable = schema_ok;
  _schema_ended = true;
  if (!schema_ok) log_line(QStringLiteral("[启动] 数据库未能完整初始化，列表按现状加载"));
  // Only these two modes fill lists here. With another mode, or none stored, it goes straight on
  // to the schedule check.
  if (view_mode_at_start_ == QLatin1String("industry")) {
    // Without its tables the industry tree stays empty.
    if (!schema_ok && customer_tree) customer_tree->drop_first_read();
    guarded("行业界面", [this] { _setup_matrix_mode_ui(); });
  } else if (view_mode_at_start_ == QLatin1String("project")) {
    guarded("客户列表", [this] { refresh_customer_tree(); });
    guarded("情报列表", [this] { _refresh_intel_list(); });
  }
  guarded("排期检查", [this] { _check_monthly_schedule(); });
  // The welcome page shown before the schema run ended read nothing: draw it again, only
  // while it is still the page on screen (a new card may already be under way).
  if (schema_ok && page_on_screen(state) == WindowPage::welcome()) guarded("欢迎页", [this] { _show_welcome(); });
}

// Also false before the thread has been created. It stays true during the backup, after
// schema_done has been sent, because that is part of the same run.
bool MainWindow::db_setup_running() const { return db_thread_ && db_thread_->isRunning(); }

// ---------------------------------------------------------------- looks

QString MainWindow::_load_logo_b64(const QString& path) { return vm::_load_logo_b64(path); }
// The `vm::` prefix is needed in forwards like this one. Without it the name would find the member
// itself, and the call would recurse without end.
QString MainWindow::_build_stylesheet() { return vm::_build_stylesheet(); }
void MainWindow::_set_tool_btn_style(QPushButton* btn, bool active) { vm::_set_tool_btn_style(btn, active); }
void MainWindow::_set_pill_small_style(QPushButton* btn, bool active) { vm::_set_pill_small_style(btn, active); }
void MainWindow::_set_ghost_btn_style(QPushButton* btn, bool active) { vm::_set_ghost_btn_style(btn, active); }
void MainWindow::_set_icon_only_style(QPushButton* btn) { vm::_set_icon_only_style(btn); }
void MainWindow::_set_send_btn_style() { set_send_btn_style(centre->btn_send); }
QString MainWindow::_country_of_exhibition(const QString& ex_name) { return country_of_exhibition(ex_name); }

// ---------------------------------------------------------------- columns

void MainWindow::toggle_left_panel() {
  state.left_visible = !state.left_visible;
  left_container->setVisible(state.left_visible);
  if (top_bar->btn_settings) top_bar->btn_settings->setVisible(state.left_visible);
  _update_fold_icon();
  centre->chat_area->run_js(kRelayoutScript);
}

// Flips whatever is current, so code that wants the column closed has to test `right_visible`
// first, as _on_mode_changed does.
void MainWindow::toggle_right_panel() {
  state.right_visible = !state.right_visible;
  right_container->setVisible(state.right_visible);
  top_bar->btn_toggle_right->setChecked(state.right_visible);
  _set_pill_small_style(top_bar->btn_toggle_right, state.right_visible);
  centre->chat_area->run_js(kRelayoutScript);
}

void MainWindow::_update_fold_icon() {
  if (top_bar) top_bar->update_fold_icon(state.left_visible);
}

void MainWindow::_on_tab_click(const QString& tab_key) {
  // Set before the refresh below, because the tree controller holds a pointer to this field and
  // reads the filter from it.
  state.current_filter_tab = tab_key;
  for (const auto& [key, btn] : left_container->filter_tabs()) btn->setChecked(key == tab_key);
  // Changing the tab also leaves the open customer: title, profile and next bar are cleared, and
  // the welcome page replaces the chat.
  set_customer(state, QVariant());
  top_bar->top_customer_label->setText(QString());
  _clear_profile();
  if (_next_bar) _next_bar->hide();
  // The search text is passed along, so a search typed earlier still narrows the list under the
  // new tab.
  _refresh_tree_by_mode(left_container->search_box->text());
  _show_welcome();
}

// ---------------------------------------------------------------- modes

void MainWindow::_on_mode_tab_clicked(int btn_id) {
  // A click on the mode already shown is ignored, as it would otherwise redraw the page and, in
  // intel mode, overwrite the remembered customer with none.
  if (state._active_mode_id == btn_id) return;
  state._active_mode_id = btn_id;
  guarded("切换模式", [&] { _on_mode_changed(btn_id); });
}

// Button id 0 is the customer mode and any other id the intel mode. Widgets are shown or hidden
// first. Customer mode then reopens the customer remembered earlier, while intel mode remembers
// the current one and opens an intel page.
void MainWindow::_on_mode_changed(int btn_id) {
  state._active_mode_id = btn_id;
  const bool customer = btn_id == 0;
  left_container->customer_widget->setVisible(customer);
  left_container->intel_widget->setVisible(!customer);
  centre->btn_roleplay->setVisible(!customer);
  if (customer && state._is_roleplay_mode) {
    // setChecked does not emit clicked, so unchecking the button does not leave the roleplay by
    // itself. The explicit call below does that.
    centre->btn_roleplay->setChecked(false);
    _toggle_roleplay_mode();
  }
  const bool project = view_mode_setting({}) == PROJECT_MODE;
  // The exhibition box is of use only in the project view of the customer mode. With either
  // condition false it is hidden.
  top_bar->cmb_view_mode->setVisible(project && customer);
  // Looked up by object name on each switch, because the container need not exist. findChild
  // returns null in that case and the step is skipped.
  if (QWidget* tabs = findChild<QWidget*>(QStringLiteral("matrix_tabs_container"))) tabs->setVisible(customer);

  if (customer) {
    centre->input_area->setPlaceholderText(kCustomerPlaceholder);
    // Goes back to the customer stored on entering intel mode. If none was open then, the stored
    // value is NO_CUSTOMER.
    _refresh_all_ui(state._last_active_cid);
    return;
  }
  centre->btn_search->setChecked(true);
  centre->btn_think->setChecked(true);
  centre->input_area->setPlaceholderText(kIntelPlaceholder);
  state.current_filter_tab = QStringLiteral("all");
  // Has to be read before the next step replaces the current customer with the intel id. In the
  // other order the way back to the customer would be lost.
  state._last_active_cid = has_customer(state) ? state.current_customer_id : NO_CUSTOMER;
  set_customer(state, QVariant(INTEL_MODE_CID));
  top_bar->top_customer_label->setText(kIntelTitle);
  if (_next_bar) _next_bar->hide();
  // The method toggles, so without this test a column that was closed would open.
  if (state.right_visible) toggle_right_panel();
  _clear_profile();
  _refresh_intel_list();
  _show_page_draft();
  // An intel entry being viewed comes first, together with its conversation if there is one.
  // Otherwise the last conversation is reopened, and with neither a new chat starts. For entry 7
  // and conversation 3, entry 7 is opened with 3 passed along.
  if (state._current_viewing_intel_id) {
    _open_intel_library(*state._current_viewing_intel_id, state._current_intel_history_id);
  } else if (state._current_intel_history_id) {
    _on_intel_history_clicked_by_id(*state._current_intel_history_id);
  } else {
    _on_new_chat_clicked();
  }
}

// ---------------------------------------------------------------- forwarded operations

void MainWindow::_setup_matrix_mode_ui() {
  if (hooks._setup_matrix_mode_ui) hooks._setup_matrix_mode_ui();
}

void MainWindow::_check_monthly_schedule() {
  if (hooks._check_monthly_schedule) hooks._check_monthly_schedule();
}

void MainWindow::_reload_exhibitions(const QString& select_name) {
  if (hooks._reload_exhibitions) {
    hooks._reload_exhibitions(select_name);
    return;
  }
  // Reached only with an empty hook, and then exhibition_selector must already have been created.
  exhibition_selector->_reload_exhibitions(select_name);
}

void MainWindow::refresh_customer_tree(const QString& filter_text) {
  if (hooks.refresh_customer_tree) hooks.refresh_customer_tree(filter_text);
}

void MainWindow::_refresh_tree_by_mode(const QString& filter_text) {
  // The constructor fills this hook when the caller did not, so the plain refresh below serves
  // only when the entry is empty.
  if (hooks._refresh_tree_by_mode) {
    hooks._refresh_tree_by_mode(filter_text);
    return;
  }
  refresh_customer_tree(filter_text);
}

void MainWindow::_refresh_intel_list() {
  if (hooks._refresh_intel_list) hooks._refresh_intel_list();
}

void MainWindow::_refresh_all_ui(const CustomerId& cid, RefreshAllOptions options) {
  if (hooks._refresh_all_ui) {
    hooks._refresh_all_ui(cid, options);
    return;
  }
  customer_refresh->_refresh_all_ui(cid, options);
}

// Redraws no more than the page allows. A stored customer is refreshed in full. The intel page and
// the new-card page only get a new tree, which leaves what is on the page in place. Otherwise the
// general refresh without a customer runs.
void MainWindow::_refresh_page_on_screen() {
  const CustomerId& cid = state.current_customer_id;
  if (has_customer(cid)) return _refresh_all_ui(cid);
  if (cid == INTEL_MODE_CID || _on_new_customer_page()) return _refresh_tree_by_mode();
  _refresh_all_ui();
}

bool MainWindow::_on_new_customer_page() const {
  return page_on_screen(state) == WindowPage::new_card();
}

void MainWindow::_show_welcome() {
  // Both page marks are cleared before the hook is tried, so they are right whether the hook or
  // the window's own page is shown.
  state.page_customer_id.reset();
  state.new_card_page = false;
  if (hooks._show_welcome) {
    hooks._show_welcome();
    return;
  }
  // Tested because `welcome` can still be null. The composer is then given the draft that belongs
  // to this page, a step that a hook has to do for itself.
  if (welcome) welcome->_show_welcome();
  _show_page_draft();
}

void MainWindow::_toggle_roleplay_mode() {
  if (hooks._toggle_roleplay_mode) hooks._toggle_roleplay_mode();
}

bool MainWindow::_open_intel_library(qint64 intel_id, std::optional<qint64> history_id) {
  // Without a hook the result is false, so a caller that checks it sees that no entry was opened.
  return hooks._open_intel_library && hooks._open_intel_library(intel_id, history_id);
}

void MainWindow::_on_intel_history_clicked_by_id(qint64 history_id) {
  if (hooks._on_intel_history_clicked_by_id) hooks._on_intel_history_clicked_by_id(history_id);
}

void MainWindow::_on_new_chat_clicked() {
  if (hooks._on_new_chat_clicked) {
    hooks._on_new_chat_clicked();
    return;
  }
  // With no hook for a new chat, the welcome page stands in for an empty conversation.
  _show_welcome();
}

// Leaves the current customer and prepares the page for a new card: roleplay off, customer, title
// and profile cleared, right column closed, then either the waiting card or the hint. The draft
// comes last, when the state already describes the new page.
void MainWindow::new_customer_mode() {
  if (hooks.new_customer_mode) {
    hooks.new_customer_mode();
    return;
  }
  if (centre->btn_roleplay) {
    centre->btn_roleplay->hide();
    if (centre->btn_roleplay->isChecked()) {
      centre->btn_roleplay->setChecked(false);
      // Here the flag is cleared directly, without going through _toggle_roleplay_mode.
      state._is_roleplay_mode = false;
    }
  }
  set_customer(state, QVariant());
  top_bar->top_customer_label->setText(QString());
  _clear_profile();
  if (_next_bar) _next_bar->hide();
  // Closes the column only if it is open, and sets the flag, the button and its style together, so
  // that the next toggle_right_panel starts from the true state.
  if (state.right_visible) {
    right_container->hide();
    state.right_visible = false;
    top_bar->btn_toggle_right->setChecked(false);
    _set_pill_small_style(top_bar->btn_toggle_right, false);
  }
  // A new card's confirmation card that came while the user was on another page waits here.
  if (!send_tasks || !send_tasks->questions.show_waiting_card()) _show_new_customer_hint();
  if (centre->input_area)
    centre->input_area->setPlaceholderText(QStringLiteral("粘贴单张截图极速建档，老客户请点上方胶囊导入..."));
  // The new-card page's own draft, with what a new card kept for it (its run failed or was
  // stopped elsewhere, its card was left unanswered at a close).
  _show_page_draft(true);
}

void MainWindow::_show_page_draft(bool anew) {
  // Does nothing until attach_answers has run, because the draft is shown through the operations
  // held by `answers`. That lets _show_welcome call it without a check of its own.
  if (answers && centre->input_area) show_page_draft(state, answers->ops, anew);
}

// ---------------------------------------------------------------- chat page and prompts

void MainWindow::_show_chat_body(const QString& body_html, bool scroll_to_bottom) {
  state._last_body_html = body_html;
  state.page_customer_id.reset();
  state.new_card_page = false;  // the new-card page's own writes mark it again
  // The reply controller is told about the new body before the page is replaced, so its view of
  // the page skeleton matches what is about to be shown.
  reply_->set_skeleton_ready_from_body(body_html);
  centre->chat_area->set_html(build_chat_html(body_html), scroll_to_bottom);
}

// No customer becomes a null QVariant and not an id of 0, so the prompt code can tell the two
// apart.
QVariant MainWindow::current_customer_variant() const {
  return state.current_customer_id ? QVariant::fromValue<qint64>(*state.current_customer_id) : QVariant();
}

// Collects the request from the arguments and the window's state and hands it to prompt_jobs_,
// whose number for the job is returned. `customer_id` is the customer asked for and
// `current_customer_id` the one on screen, and the two can differ.
quint64 MainWindow::_build_ai_messages(const QVariant& customer_id, const QString& search_text,
                                       const QString& prompt_mode, const QString& mode) {
  PromptRequest request;
  request.customer_id = customer_id;
  request.search_text = search_text;
  request.prompt_mode = prompt_mode;
  request.mode = mode;
  request.system_prompt = state.system_prompt;
  request.current_customer_id = current_customer_variant();
  return prompt_jobs_->start(request);
}

QString MainWindow::_build_situation_card(qint64 cid) {
  return PromptContext(state.system_prompt, current_customer_variant())._build_situation_card(cid);
}

QString MainWindow::_get_style_prefix() {
  return PromptContext(state.system_prompt, current_customer_variant())._get_style_prefix();
}

// ---------------------------------------------------------------- notices

ToastWidget* MainWindow::current_toast() const { return _current_toast; }

void MainWindow::show_toast(const QString& text) {
  if (isMinimized()) {
    // Texts shown while the window is minimised are held back, at most 20 of them: a 21st pushes
    // out the oldest.
    _deferred_toasts << text;
    while (_deferred_toasts.size() > 20) _deferred_toasts.removeFirst();
    return;
  }
  // Closes the previous toast first, so that two do not lie on top of each other.
  if (_current_toast) _current_toast->close_toast();
  auto* toast = new ToastWidget(text, this);
  _current_toast = toast;
  toast->show_toast();
}

void MainWindow::changeEvent(QEvent* event) {
  // Reacts only when the window leaves the minimised state with texts waiting. The base class gets
  // the event in either case.
  if (event->type() == QEvent::WindowStateChange && !isMinimized() && !_deferred_toasts.isEmpty())
    _release_deferred_toasts();
  QMainWindow::changeEvent(event);
}

void MainWindow::_release_deferred_toasts() {
  // The list is copied and emptied before the timer starts, so another state change during the
  // delay finds nothing to release and the texts are not shown twice.
  const QStringList held = _deferred_toasts;
  _deferred_toasts = QStringList();
  // One held text is shown as it is. With A, B and C held, the toast shows C followed by a note
  // that there were 3 in the background.
  const QString text = held.size() == 1 ? held.first()
                                        : held.last() + QStringLiteral("（后台共 ") + QString::number(held.size()) +
                                              QStringLiteral(" 条）");
  // The timer is bound to the window and is dropped if the window goes first. If the window is
  // minimised again during the delay, show_toast holds the joined text back as a single entry.
  QTimer::singleShot(timings().toast_release_delay, this, [this, text] { show_toast(text); });
}

// ---------------------------------------------------------------- closing

void MainWindow::_debounce_save_config() { config_saves->_debounce_save_config(); }

// Closes the four side windows and clears their pointers. Windows already gone read as null and
// are skipped, so a second call, such as the destructor's after closeEvent, does no harm.
void MainWindow::_close_auxiliary_windows() {
  for (QPointer<QWidget>* field : {&_ammo_window, &_public_hub_window, &_intel_hub_dlg, &_manual_intel_dlg}) {
    if (QWidget* w = field->data()) {
      try {
        // Set before close(), so that a close handler which looks at the property finds it in
        // place.
        w->setProperty("_force_close", true);
        w->close();
        // The deletion waits for the event loop, so a window that is still inside one of its own
        // handlers is not destroyed under it.
        w->deleteLater();
      } catch (const std::exception&) {
      }
    }
    *field = nullptr;
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  _close_auxiliary_windows();
  if (paste_import) paste_import->close_paste_window();
  // Blocks until the threads have ended, and only then is the close accepted. The destructor calls
  // it again, so it has to cope with threads that have already stopped.
  stop_and_wait_for_threads();
  event->accept();
}

// Notes the time of the latest typing in seconds with a fraction, so 1500 ms is stored as 1.5. The
// event is only observed and goes on to the base class.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Keys taken by an input method (pinyin and the like) reach the widget as its composing
  // and committing events only.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)
    _last_key_press_time = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace vm

namespace vm {

void MainWindow::attach_answers(ChatLiveState& chat_state, PageSink& page, ReplyController& reply) {
  // `answers` has to be created first, because WindowSendTasks takes a reference to it. For the
  // same reason `answers` must not be replaced on its own while `send_tasks` is alive.
  answers = std::make_unique<WindowAnswers>(*this, chat_state, page, reply);
  send_tasks = std::make_unique<WindowSendTasks>(*this, chat_state, *answers, page, reply);
}

}  // namespace vm

namespace vm {

QString MainWindow::_extract_saying(const QString& text) { return vm::_extract_saying(text); }
// This and the forwards below it need `send_actions`, which the constructor creates before wire()
// connects the page's actions.
void MainWindow::_action_copy(const QString& payload) { send_actions->copy._action_copy(payload); }
void MainWindow::_action_copy_module(const QString& payload) { send_actions->copy._action_copy_module(payload); }
void MainWindow::_execute_send_action(qint64 cid, std::optional<qint64> msg_id, const std::optional<QString>& bid,
                                      const QString& final_text, const QString& action_type,
                                      const QString& original_text) {
  send_actions->send._execute_send_action(cid, msg_id, bid, final_text, action_type, original_text);
}
void MainWindow::_record_ammo_usage(std::optional<qint64> msg_id, const QString& content,
                                    const std::optional<QString>& direct_bid) {
  send_actions->usage._record_ammo_usage(msg_id, content, direct_bid);
}

}  // namespace vm

namespace vm {

// ---------------------------------------------------------------- sending

void MainWindow::on_send_clicked() { sending->send.on_send_clicked(); }
void MainWindow::on_stop_clicked() { sending->busy.on_stop_clicked(); }
void MainWindow::_refresh_busy_state() {
  // Tested because other parts can ask for a refresh before `sending` exists. The request is then
  // dropped.
  if (sending) sending->busy._refresh_busy_state();
}
void MainWindow::_mark_activity(const QString& tag) {
  // The reply controller reports activity through this method. Without `sending` there is no
  // watchdog to inform, so the mark is ignored.
  if (sending) sending->watchdog._mark_activity(tag);
}
void MainWindow::_start_watchdog() { sending->watchdog._start_watchdog(); }
void MainWindow::_watchdog_tick() { sending->watchdog._watchdog_tick(); }
void MainWindow::_refresh_pending_display() { sending->pending._refresh_pending_display(); }
void MainWindow::_remove_pending_file(const QString& path) { sending->pending._remove_pending_file(path); }
void MainWindow::on_image_pasted(const QImage& img) { sending->pending.on_image_pasted(img); }
void MainWindow::_on_paste_saved(const QString& path, bool ok) { sending->pending._on_paste_saved(path, ok); }
void MainWindow::_append_draft_user_bubble(const QStringList& img_paths, const QString& text) {
  // Draws the user's message straight into the page on screen, before the page is marked below as
  // a new card's when no customer is selected.
  vm::_append_draft_user_bubble(*chat_sink_, img_paths, text);
  // The page a new card is sent from becomes the card's own.
  if (!state.current_customer_id) state.new_card_page = true;
}
void MainWindow::_handle_offline_note(const QString& text) { sending->send._handle_offline_note(text); }
void MainWindow::_handle_customer_chat_text(const QString& text) { sending->send._handle_customer_chat_text(text); }
void MainWindow::_save_user_message(qint64 cid, const QString& content) { vm::_save_user_message(cid, content); }
QString MainWindow::_ai_detect_customer_quote(const QString& text) { return vm::_ai_detect_customer_quote(text); }
void MainWindow::_record_customer_quote(qint64 cid, const QString& quote, const QString& source) {
  sending->quotes._record_customer_quote(cid, quote, source);
}

}  // namespace vm
