/*
 * Builds the main window behind the splash, schedules its timed work and reveals it.
 * _init_main_window can run twice: the first pass hands the cut renames to a worker and returns,
 * and the worker's end calls it again to build. After that two signals arrive in no fixed order:
 * the chat page's load reveals the window, and the end of the schema run starts the database
 * chores or stores a failure. Notices wait for the reveal, so whichever signal comes second brings
 * up the failure box.
 */
#include "app/main_window_start.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>

#include "app/crash_handler.h"
#include "app/splash_screen.h"
#include "chat/chat_view.h"
#include "core/error_text.h"
#include "customers/customer_tree_controller.h"
#include "widgets/msg_box.h"
#include "core/config_store.h"
#include "core/settings.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "core/log.h"
#include "db/backup.h"

namespace vm {

int purge_old_cache_files(const QString& folder, const QDateTime& cutoff) {
  const QDir dir(folder);
  if (!QFileInfo(folder).isDir()) return 0;
  int count = 0;
  // Hidden and system entries have to be asked for, or they would never be purged. Subfolders and
  // links are passed over below.
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    const QFileInfo fi(dir.filePath(name));
    if (!fi.isFile() || fi.isSymLink()) continue;
    // A file changed exactly at the cutoff stays, and one that cannot be removed is left out of
    // the count without an error.
    if (fi.lastModified() < cutoff && QFile::remove(fi.filePath())) ++count;
  }
  return count;
}

QString fill_stats_line(const std::vector<std::pair<QString, qint64>>& stats) {
  if (stats.empty()) return {};
  QStringList parts;
  // The pairs (A, 3) and (B, 5) come out as "A 3｜B 5" after the prefix, in the order given.
  for (const auto& [label, n] : stats) parts << label + QLatin1Char(' ') + QString::number(n);
  return QStringLiteral("[建档质量] ") + parts.join(QStringLiteral("｜"));
}

QString organizer_line(const QString& code, const QString& name) {
  return QStringLiteral("[主办方] 当前归属：") + code +
         (name.isEmpty() ? QStringLiteral("（名称未配置，不影响数据隔离）") : QStringLiteral("（") + name + QStringLiteral("）"));
}

MainWindowStart::MainWindowStart(MainWindowServices services, SplashScreen* splash, QObject* parent,
                                 StartChores chores)
    : QObject(parent), services_(std::move(services)), chores_(std::move(chores)), splash_(splash) {}

void MainWindowStart::run_db_chores() {
  QPointer<MainWindow> w = window_.get();
  QPointer<MainWindowStart> self = this;
  // The worker gets its own copy of the chores, so it reads no member of this object while it
  // runs.
  StartChores chores = chores_;
  (void)QtConcurrent::run([chores, w, self] {
    QString name;
    bool have_name = false;
    // An error no step catches reaches the crash handler; a future nobody reads would lose it.
    try {
      // Each chore has its own catch, so failed statistics do not keep the organizer sync from
      // running.
      try {
        if (chores.fill_stats) {
          const QString line = fill_stats_line(chores.fill_stats());
          if (!line.isEmpty()) log_line(line);
        }
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[建档质量统计失败] ") + error_text(e));
      }
      try {
        if (chores.organizer_meta) {
          const auto [code, org_name] = chores.organizer_meta();
          name = org_name;
          // Tells a sync that returned an empty name from one that failed or was skipped; only the
          // first may overwrite the window's name.
          have_name = true;
          log_line(organizer_line(code, org_name));
        }
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[主办方] 初始化失败 ") + error_text(e));
      }
      _db_pool_close_thread();
    } catch (...) {
      handle_current_exception();
    }
    // The window's field is written in the GUI thread, through a queued call. chores_done is
    // emitted there too, also when a chore failed or was left out, so it means "ended", not
    // "succeeded".
    if (self)
      QMetaObject::invokeMethod(
          self.data(),
          [w, self, name, have_name] {
            if (w && have_name) w->_organizer_name = name;
            if (self) Q_EMIT self->chores_done();
          },
          Qt::QueuedConnection);
  });
}

MainWindowStart::~MainWindowStart() = default;

// window_ is null from here on, so a page load that finishes later finds nothing to show in
// _do_reveal.
std::unique_ptr<MainWindow> MainWindowStart::take_window() { return std::move(window_); }

void MainWindowStart::_init_main_window() {
  // renames_resumed_ is set before the job starts; the second call, made by the finished handler,
  // therefore passes this block and goes on to build the window.
  if (resume_renames && !renames_resumed_) {
    // A rename the last run's end cut is finished before anything reads the customers;
    // the splash stays up meanwhile. The watcher goes with this object.
    renames_resumed_ = true;
    auto* resumed = new QFutureWatcher<QStringList>(this);
    connect(resumed, &QFutureWatcher<QStringList>::finished, this, [this, resumed] {
      renames_told_ = resumed->result();
      resumed->deleteLater();
      _init_main_window();
    });
    // The splash is touched in the GUI thread only, and only while it is still up.
    const QPointer<SplashScreen> splash = splash_;
    const auto working = [splash](const QString& doing) {
      // The application object is the receiver because the splash may be gone by the time the
      // posted call runs; the pointer is tested inside that call, not here in the worker.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [splash, doing] {
            if (splash) splash->show_status(doing);
          },
          Qt::QueuedConnection);
    };
    resumed->setFuture(QtConcurrent::run([job = resume_renames, working] {
      QStringList told;
      // The assignment does not happen when the job throws, so `told` stays empty. Once the
      // handler returns, the future still finishes and the window gets built, just without a
      // rename notice.
      try {
        told = job(working);
      } catch (...) {
        handle_current_exception();
      }
      _db_pool_close_thread();
      return told;
    }));
    return;
  }
  try {
    log_line(QStringLiteral("====== [启动诊断] 开始构建主界面... ======"));
    QElapsedTimer clock;
    clock.start();
    window_ = std::make_unique<MainWindow>(services_);
    MainWindow* w = window_.get();
    try {
      // A filter on the application object sees the events of all widgets before they do, which
      // one on the window itself would not.
      if (auto* app = QCoreApplication::instance()) app->installEventFilter(w);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[操作监听] 安装失败 ") + error_text(e));
    }
    log_line(QStringLiteral("====== [启动诊断] 主界面构建完成，耗时: ") +
             QString::number(static_cast<double>(clock.elapsed()) / 1000.0, 'f', 2) + QStringLiteral("秒 ======"));
    // The customer list's first drawing, the end of the start as the user sees it.
    if (w->customer_tree) {
      // The handle is known only after connect returns, yet the slot needs it to disconnect
      // itself, hence the shared holder. Later fillings of the list log nothing.
      auto first = std::make_shared<QMetaObject::Connection>();
      *first = QObject::connect(w->customer_tree, &CustomerTreeController::tree_filled, w, [first] {
        QObject::disconnect(*first);
        log_line(QStringLiteral("====== [启动诊断] 客户列表已填充 ======"));
      });
    }
    try {
      QPointer<MainWindow> pw = w;
      // With `w` as its context the shot is dropped if the window is destroyed before the delay is
      // over.
      QTimer::singleShot(timings().auto_migrate_delay, w, [pw] {
        if (pw) pw->_auto_migrate_on_mode_change();
      });
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[模式迁移] 自动调度失败 ") + error_text(e));
    }
    // A large chat page's file left by a crash holds a conversation in clear text.
    QFile::remove(QStringLiteral("data/tmp/chat_page.html"));
    try {
      // 604800 s is 7 × 24 × 3600: a file last changed eight days ago goes, one changed six days
      // ago stays.
      const int n = purge_old_cache_files(QStringLiteral("config/cache_ocr"),
                                          QDateTime::currentDateTime().addSecs(-604800));
      if (n) log_line(QStringLiteral("[缓存清理] 已删除 ") + QString::number(n) + QStringLiteral(" 个过期识图缓存（保留最近 7 天）"));
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[缓存清理失败] ") + error_text(e));
    }
    try {
      // The timer is a child of the window and `w` is also the slot's context, so no tick can
      // reach a destroyed window and the lambda may hold a plain pointer.
      auto* timer = new QTimer(w);
      w->_enrich_timer = timer;
      connect(timer, &QTimer::timeout, w, [w] { w->_enrich_tick(); });
      timer->start(timings().enrich_tick_interval);
      // The pill reads the queue once its tables exist.
      connect(w, &MainWindow::db_schema_finished, w, [w](bool ok) {
        if (ok) w->_update_enrich_pill();
      }, Qt::SingleShotConnection);
      log_line(QStringLiteral("[自动补全] 调度已启动（启动后延迟 3 分钟，之后每 3 分钟检查一次，每天最多 10 家）"));
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[自动补全] 调度启动失败 ") + error_text(e));
    }
    try {
      QPointer<MainWindow> pw = w;
      QTimer::singleShot(timings().temperature_recalc_start_delay, w, [pw] {
        if (pw) pw->_recalc_temperatures();
      });
    } catch (const std::exception&) {
      // The first run comes with the next relayed statement or answer instead.
    }
    try {
      QPointer<MainWindow> pw = w;
      QTimer::singleShot(timings().snapshot_reconcile_delay, w, [pw] {
        if (pw) pw->_reconcile_customer_leads();
      });
    } catch (const std::exception&) {
    }
    // The chores read the database once its schema run has ended, not waiting for the backup.
    connect(w, &MainWindow::db_schema_finished, this, &MainWindowStart::on_schema_finished, Qt::SingleShotConnection);
    // loadFinished also comes for a page that failed to load, so a broken chat page does not keep
    // the window hidden. It comes again for later loads too, which _do_reveal has to bear. Without
    // a chat area there is no signal to wait for.
    if (w->centre_column().chat_area) {
      connect(w->centre_column().chat_area, &QWebEngineView::loadFinished, this, &MainWindowStart::_do_reveal);
    } else {
      _do_reveal();
    }
    // One missing key is enough for the reminder. on_schema_finished makes the same test before
    // the daily radar run, so the two conditions must be changed together.
    const bool keys = !CONFIG.get_string("deepseek_api_key").isEmpty() && !CONFIG.get_string("zhipu_api_key").isEmpty();
    if (!keys) {
      log_line(QStringLiteral("[雷达监控] 未检测到 API Key，暂不启动雷达。"));
      QTimer::singleShot(1500, w, [this] { warn_missing_api_keys(); });
    }
  } catch (...) {
    // Without a window there is nothing to use: report, close the card and end.
    handle_current_exception();
    if (splash_) splash_->close();
    // exit() takes effect only in a running event loop, which is why this method is started from a
    // timer and not before exec().
    QCoreApplication::exit(1);
  }
}

void MainWindowStart::on_schema_finished(bool ok, const QString& reason) {
  if (ok) {
    run_db_chores();
    // The day's radar run for the working context, once the database is ready.
    if (window_ && !CONFIG.get_string("deepseek_api_key").isEmpty() && !CONFIG.get_string("zhipu_api_key").isEmpty())
      window_->start_daily_intel();
    return;
  }
  // The chores need the database: one line, and the user is told once the window is up.
  log_line(QStringLiteral("[启动] 客户数据库未能打开，跳过建档统计与主办方同步。"));
  // tell_db_failure takes an empty text to mean "no failure", so a failure without a reason gets a
  // general one.
  db_failure_ = reason.isEmpty() ? QStringLiteral("数据库打开或升级时出错。") : reason;
  if (revealed_) tell_db_failure();
}

std::unique_ptr<MsgBox> startup_notice(QWidget* parent, const QString& title, const QString& text) {
  auto box = std::make_unique<MsgBox>(parent, title, text);
  // Room for a few paragraphs and a folder path: the box's usual size would cut them.
  box->resize(560, 320);
  return box;
}

QString db_failure_text(const QString& reason) {
  return QStringLiteral("客户数据库未能打开，列表中暂时看不到客户，但您的客户并没有丢失。\n\n原因：") + reason +
         QStringLiteral("\n\n数据库文件未做任何改动。每日自动备份保存在：\n") + QDir(BACKUP_DIR).absolutePath() +
         QStringLiteral("\n\n请关闭澜帆，处理上述问题后再重新打开。");
}

void MainWindowStart::tell_db_failure() {
  // Both on_schema_finished and _do_reveal come here. The flag limits the box to one showing, and
  // the empty text makes the call harmless after a good start.
  if (db_failure_.isEmpty() || db_failure_told_) return;
  db_failure_told_ = true;
  // exec() blocks until the box is closed. The zero timer lets the caller finish first, so
  // _do_reveal gets through its remaining steps before the box opens.
  QTimer::singleShot(0, window_.get(), [this] {
    startup_notice(window_.get(), QStringLiteral("数据库错误"), db_failure_text(db_failure_))->exec();
  });
}

void MainWindowStart::tell_resumed_renames() {
  if (renames_told_.isEmpty()) return;
  const QString text = renames_told_.join(QStringLiteral("\n\n"));
  // Emptied before the box is posted, so a second call finds nothing to tell; the lambda carries
  // its own copy of the text.
  renames_told_.clear();
  QTimer::singleShot(0, window_.get(), [this, text] { startup_notice(window_.get(), QStringLiteral("展会改名"), text)->exec(); });
}

void MainWindowStart::tell_settings_set_aside() {
  // No flag is kept here: the notice appears once because the only call sits in the part of
  // _do_reveal that runs once.
  const QString aside = set_aside_config_path();
  if (aside.isEmpty()) return;
  QTimer::singleShot(0, window_.get(), [this, aside] {
    startup_notice(window_.get(), QStringLiteral("设置文件已损坏"), settings_set_aside_text(aside))->exec();
  });
}

QString settings_set_aside_text(const QString& aside) {
  return QStringLiteral("设置文件 ") + CONFIG_PATH + QStringLiteral(" 已损坏，无法读取，澜帆已改用默认设置启动。\n\n原文件已另存为：\n") +
         QDir(aside).absolutePath() +
         QStringLiteral("\n\n您原来的 API Key 等设置仍保存在该文件中，可以从中找回后重新填写。");
}

void MainWindowStart::warn_missing_api_keys() {
  MsgBox::warning(window_.get(), QStringLiteral("配置提醒"),
                  QStringLiteral("欢迎使用澜帆！\n\n检测到您尚未配置 API Key。\n请在【设置】中填入您的 DeepSeek 和 智谱 API "
                                 "Key，即可解锁雷达与 AI 话术功能。"));
}

void MainWindowStart::_do_reveal() {
  if (!window_) return;
  window_->show();
  if (splash_) splash_->close();
  // Later page loads come through here again and only show the window and close any splash still
  // there; the log line, the signal and the notices belong to the first time.
  if (!revealed_) {
    // Set before the notices: from now on on_schema_finished shows a failure itself instead of
    // leaving it for this place.
    revealed_ = true;
    log_line(QStringLiteral("====== [启动诊断] 主界面已显示 ======"));
    Q_EMIT window_shown();
    tell_db_failure();
    tell_settings_set_aside();
    tell_resumed_renames();
  }
}

}  // namespace vm
