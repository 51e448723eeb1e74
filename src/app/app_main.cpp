#include "app/app_main.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QTimer>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "app/chinese_look.h"
#include "app/crash_handler.h"
#include "app/guide_dialog.h"
#include "app/load_sequence.h"
#include "app/main_window_start.h"
#include "app/splash_screen.h"
#include "core/error_text.h"
#include "core/working_context.h"
#include "platform/system_box.h"
#include "core/clock.h"
#include "core/timings.h"
#include "core/edition.h"
#include "core/log.h"
#include "core/settings.h"
#include "settings/legal_dialogs.h"
#include "settings/restart.h"
#include "platform/fatal_message.h"
#include "platform/fonts.h"
#include "platform/single_instance.h"
#include "core/app_env.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "widgets/msg_box.h"
#include "window/window_exit.h"

namespace vm {
namespace {

// A stop before any window: standard error and the platform's error box.
void show_fatal(const StartupHooks& h, const QString& title, const QString& text) {
  if (h.message_box) {
    h.message_box(title, text, BoxIcon::Error);
    return;
  }
  show_fatal_message(title, text);
}

const QString SECOND_INSTANCE_TITLE = QStringLiteral("澜帆提示");
const QString SECOND_INSTANCE_TEXT = QStringLiteral("澜帆已经在运行，请勿重复打开。");

// The theme key a settings file names; empty when it cannot be read.
QString theme_named_in(const QString& settings_file) {
  QFile f(settings_file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const ojson cfg = ojson::parse(f.readAll().toStdString(), nullptr, false);
  const auto it = cfg.is_object() ? cfg.find("theme") : cfg.end();
  return it != cfg.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The folder the single-instance lock protects: the working folder of this kind of run.
QString guarded_folder() { return is_packaged() ? working_folder() : QDir::currentPath(); }

SingleInstance* g_instance = nullptr;

void run_clock_sync() {
  try {
    sync_network_time();
  } catch (...) {
    handle_current_exception();
  }
}

}  // namespace

void show_second_instance_box(const QString& settings_file) {
  const QString theme = theme_named_in(settings_file);
  pick_theme(is_theme_key(theme) ? theme : THEMES().first().key);
  install_font_substitutes();
  QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));
  MsgBox::info(nullptr, SECOND_INSTANCE_TITLE, SECOND_INSTANCE_TEXT);
}

void release_single_instance() {
  if (g_instance) g_instance->release();
}

void set_web_view_environment() {
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3");
  // An inherited switch must not take the sandbox away from a user who is not root.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  else qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

void ensure_consent() {
  if (CONFIG.get_truthy("legal_accepted_v1")) return;
  LegalConsentDialog consent;
  if (consent.exec() != QDialog::Accepted) throw AppStop{0, QStringLiteral("consent refused")};
  CONFIG.set("legal_accepted_v1", true);
  save_config(CONFIG);  // a failed save leaves the consent for this run only
}

void ensure_edition(const StartupHooks& hooks) {
  if (!view_mode().isEmpty()) return;
  // The guide's steps may save settings on the way (the schedule sync of a project
  // edition): a dismissed guide puts them back, so it comes back on the next start.
  const ojson before = CONFIG.snapshot();
  GuideDialog dlg(nullptr, hooks.sync_schedules_from_qingke);
  if (dlg.exec() != QDialog::Accepted) {
    if (CONFIG.snapshot() != before) {
      CONFIG.replace(before);
      save_config(CONFIG);
    }
    throw AppStop{0, QStringLiteral("guide dismissed")};
  }
  set_view_mode(dlg.mode);
  apply_mode_host_company();
  ojson focus = ojson::array();
  for (const QString& f : dlg.focus_industries) focus.push_back(f.toStdString());
  CONFIG.set("focus_industries", focus);
  if (!dlg.focus_industries.isEmpty()) set_current_industry(dlg.focus_industries.first());
  save_config(CONFIG);
  load_edition_after_guide(hooks);
}

int run_main_block(QApplication& app, const StartupHooks& hooks) {
  apply_chinese_look(app);
  ensure_consent();
  // The clock correction asks a web site: only after consent, in a worker, never on the
  // GUI thread. What dates rows by today at start-up waits for its result.
  schedule_clock_check(&app, std::chrono::milliseconds(2000), run_clock_sync);
  ensure_edition(hooks);

  SplashScreen splash;
  splash.show();
  QCoreApplication::processEvents();

  MainWindowStart start(MainWindowServices{hooks.init_db, hooks.auto_backup, hooks.stop_backup,
                                           [] { end_program(/*restart=*/true); }},
                        &splash, nullptr,
                        StartChores{hooks.customer_fill_stats, hooks.sync_organizer_meta});
  start.resume_renames = hooks.resume_exhibition_renames;
  QTimer::singleShot(100, &start, &MainWindowStart::_init_main_window);
  const int code = QApplication::exec();
  // One bound for the whole exit, the one the window's close began.
  return finish_program(code, start.take_window(), release_single_instance);
}

int run_app(int argc, char** argv, const StartupHooks& hooks) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the program

  std::unique_ptr<SingleInstance> instance;
  struct Forget {
    ~Forget() { g_instance = nullptr; }
  } forget;
  try {
    // Taken before anything is written, so a second instance changes no file.
    instance = std::make_unique<SingleInstance>(guarded_folder());
    const SingleInstance::State state = acquire_start_lock(*instance);
    if (state == SingleInstance::State::AlreadyRuns) {
      if (hooks.message_box) {
        hooks.message_box(SECOND_INSTANCE_TITLE, SECOND_INSTANCE_TEXT, BoxIcon::Information);
      } else {
        log_error_detail(SECOND_INSTANCE_TITLE + QStringLiteral(": ") + SECOND_INSTANCE_TEXT);
        if (display_available()) {
          QApplication passing(argc, argv);
          show_second_instance_box(guarded_folder() + QLatin1Char('/') + CONFIG_PATH);
        }
      }
      return 0;
    }
    if (state == SingleInstance::State::Unavailable) {
      show_fatal(hooks, QStringLiteral("澜帆错误"),
                 QStringLiteral("澜帆无法确认是否已有另一个窗口在运行。为防止两个窗口同时改写客户数据，本次启动已停止。\n") +
                     instance->reason());
      return 1;
    }
    g_instance = instance.get();

    run_load_sequence(hooks);
    if (hooks.ensure_db_encrypted) hooks.ensure_db_encrypted();
  } catch (const AppStop& stop) {
    return stop.exit_code;
  } catch (const WorkingFolderError& e) {
    show_fatal(hooks, QStringLiteral("澜帆错误"),
               QStringLiteral("无法创建或进入工作文件夹：") + e.folder + QStringLiteral("\n系统提示：") + e.reason +
                   QStringLiteral("\n请确认该位置可以写入后重新打开澜帆。"));
    return 1;
  } catch (const std::exception& e) {
    log_error_detail(
        mask_api_keys(crash_report(QStringLiteral("start-up error"), error_text(e), current_stack_text())));
    return 1;
  } catch (...) {
    // The crash handler is not installed yet: whatever was thrown ends the start with 1.
    log_error_detail(crash_report(QStringLiteral("start-up error"), QStringLiteral("unknown exception"), current_stack_text()));
    return 1;
  }
  set_web_view_environment();

  install_crash_handler();
  qInstallMessageHandler(_qt_msg_filter);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
  std::unique_ptr<VmApplication> app;
  std::unique_ptr<QSocketNotifier> quit_watch;
  try {
    app = std::make_unique<VmApplication>(argc, argv);
    quit_watch = watch_quit_signals();
    return run_main_block(*app, hooks);
  } catch (const AppStop& stop) {
    return stop.exit_code;
  } catch (...) {
    handle_current_exception();
    return 1;
  }
}

}  // namespace vm
