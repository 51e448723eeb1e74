#include "radar/radar_controller.h"

#include <QPushButton>
#include <QThreadPool>
#include <exception>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/ui_safe.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "exhibitions/ex_index.h"
#include "radar/radar_run_guard.h"
#include "widgets/msg_box.h"

namespace vm {

namespace {

QString beijing_today() { return get_beijing_time().date().toString(QStringLiteral("yyyy-MM-dd")); }

QString given_or(const std::optional<QString>& given, const QString& setting) {
  return given && !given->isEmpty() ? *given : setting;
}

// The end of a run as the user is told it: what this run stored, beside the day's total
// for its targets; a run that failed for want of an answer says why, and that the day's
// intel stays. Without the run's own account (the watchdog's call, while it still runs)
// the day's total.
QString done_toast(bool success, const std::optional<RadarRunOutcome>& run, int day_count) {
  const QString blank = QStringLiteral("⚠️ 扫描完毕。若频繁出现此提示，请检查网络或黑框日志中搜索引擎是否交白卷。");
  const int stored = run ? run->stored : day_count;
  if (stored > 0) {
    return day_count > stored ? QStringLiteral("✅ 雷达扫描完毕，本次入库 %1 条新鲜情报（今日共 %2 条）").arg(stored).arg(day_count)
                              : QStringLiteral("✅ 雷达扫描完毕，今日入库 %1 条新鲜情报").arg(stored);
  }
  if (!run) return blank;
  if (!success && !run->failure.isEmpty()) {
    QString text = QStringLiteral("⚠️ 雷达扫描失败：") + run->failure;
    if (day_count > 0) text += QStringLiteral("（今日已有 %1 条情报保持不变）").arg(day_count);
    return text;
  }
  if (run->searches == 0) return QStringLiteral("📡 本次没有发起搜索：今天已经跑过或暂不需要搜索");
  if (day_count > 0) return QStringLiteral("📡 雷达扫描完毕，本次没有新情报入库（今日已有 %1 条）").arg(day_count);
  return blank;
}

}  // namespace

RadarController::RadarController(QWidget* window, QPushButton* radar_button, RadarControllerHooks hooks)
    : QObject(window), window_(window), button_(radar_button), hooks_(std::move(hooks)), paste_pool_(new QThreadPool()) {}

RadarController::~RadarController() {
  // A save still inside the write lock is never cut off; its pool then outlives us.
  if (shut_down_paste_jobs(static_cast<int>(timings().window_close_wait.count())))
    delete paste_pool_;
  else
    log_line(QStringLiteral("[退出] 外部情报解析或入库未在时限内结束"));
  // The window's close has stopped the worker and waited for it within its bound; one
  // still running deletes itself when its thread ends.
  if (!worker_) return;
  if (worker_->isRunning()) {
    worker_->stop();
    connect(worker_.data(), &QThread::finished, worker_.data(), &QObject::deleteLater);
  } else {
    delete worker_.data();
  }
}

void RadarController::set_busy(bool busy) {
  if (!button_) return;
  button_->setEnabled(!busy);
  button_->setText(busy ? QStringLiteral("⏳") : QStringLiteral("📡"));
  button_->setToolTip(busy ? QStringLiteral("雷达正在全网扫描，请稍候...") : QStringLiteral("雷达中枢"));
}

void RadarController::start_daily_intel(std::optional<QString> force_ex, std::optional<QString> force_ind,
                                        bool force_run, bool all_inds) {
  if (CONFIG.get_string("deepseek_api_key").isEmpty() || CONFIG.get_string("zhipu_api_key").isEmpty()) {
    log_line(QStringLiteral("[雷达监控] 未配置 API Key，雷达拒绝启动。"));
    return;
  }
  // Today is Beijing's: a start before the start-up clock check has ended comes back
  // when it has, rather than run under the machine's own date.
  if (defer_until_clock_checked(this, [this, force_ex, force_ind, force_run, all_inds] {
        start_daily_intel(force_ex, force_ind, force_run, all_inds);
      })) {
    log_line(QStringLiteral("[雷达监控] 等待网络校时结果，校时结束后按北京时间启动雷达。"));
    return;
  }
  const QString today = beijing_today();
  const QString ex = given_or(force_ex, current_show());
  const QString ind = given_or(force_ind, current_industry());
  const QString run_key = radar_run_key(today, current_tenant_id(), ex, ind);
  RadarRanToday stored = _read_radar_ran_today(CONFIG.get("radar_ran_today"), today);

  if (!force_run && stored.keys.contains(run_key)) {
    // The rows the key's run stored, whatever road it took; the context's own without a
    // record of it.
    const RadarTargets targets = stored.targets.value(run_key, _context_radar_targets(ex, ind));
    const PooledConnectionPtr conn = get_connection();
    // A target whose search was paid for today keeps the lock, whatever it stored.
    const bool released = _count_radar_intel_today(conn->raw(), today, targets) == 0 &&
                          !_radar_targets_ran_today(conn->raw(), today, targets);
    conn->close();
    if (released) {
      stored.keys.removeAll(run_key);
      stored.targets.remove(run_key);
      CONFIG.set("radar_ran_today", stored.to_json());
      save_config();
      log_line(QStringLiteral("[雷达锁] 今日任务锁没有对应情报，已自动释放（可重跑）"));
    }
  }
  if (!force_run && (_radar_checked_today.contains(run_key) || stored.keys.contains(run_key))) {
    if (_radar_skip_logged_day != today) {
      _radar_skip_logged_day = today;
      log_line(QStringLiteral("[雷达监控] 这个展会/行业今天已经跑过雷达，不重复跑。"));
    }
    return;
  }

  Request r{std::move(force_ex), std::move(force_ind), force_run, all_inds, run_key, today};
  // A confirmed forced start waiting here is never replaced by a plain one; a start for
  // the same context keeps the wider of the two requests.
  if (pending_ && pending_->force_run && !r.force_run) return;
  if (pending_ && pending_->run_key == r.run_key) r.all_inds = r.all_inds || pending_->all_inds;
  pending_ = std::move(r);
  if (!_radar_debounce_timer) {
    _radar_debounce_timer = new QTimer(this);
    _radar_debounce_timer->setSingleShot(true);
    connect(_radar_debounce_timer, &QTimer::timeout, this, ui_safe([this] {
              if (!pending_) return;
              const Request step = *pending_;
              pending_.reset();
              _do_search(step);
            }, QStringLiteral("_do_search")));
  }
  _radar_debounce_timer->stop();
  _radar_debounce_timer->start(timings().radar_debounce);
}

void RadarController::_do_search(const Request& r) {
  // A step that comes while another one's question box is open ends here too.
  if (in_step_ || worker_running()) {
    log_line(QStringLiteral("[雷达监控] 雷达正在搜索中，防重复点击锁已生效..."));
    return;
  }
  in_step_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{in_step_};

  try {
    const QString market = given_or(r.force_ex, current_show());
    ojson temp = CONFIG.get("temp_markets", ojson::object());
    if (const auto count = _count_temp_market_start(temp, market, r.today)) {
      CONFIG.set("temp_markets", temp);
      save_config();
      if (*count >= 3) {
        const auto answer = MsgBox::question(
            window_, QStringLiteral("是否保留这个市场"),
            QStringLiteral("「%1」是你手动新增的市场，已经连续 %2 次跑雷达。\n\n保留为常态市场？（以后不再提醒）\n"
                           "选「否」则本次不搜索，避免继续产生 API 费用。")
                .arg(market)
                .arg(*count));
        if (answer != QMessageBox::Yes) {
          log_line(QStringLiteral("[临时市场] ") + market + QStringLiteral(" 本次不搜索（用户选择不保留）"));
          return;
        }
        ojson mine = CONFIG.get("my_markets", ojson::array());
        if (!mine.is_array()) mine = ojson::array();
        if (std::find(mine.begin(), mine.end(), ojson(to_utf8(market))) == mine.end()) mine.push_back(to_utf8(market));
        ojson temp_now = CONFIG.get("temp_markets", ojson::object());
        if (temp_now.is_object()) temp_now.erase(to_utf8(market));
        CONFIG.set("my_markets", mine);
        CONFIG.set("temp_markets", temp_now);
        save_config();
        log_line(QStringLiteral("[临时市场] ") + market + QStringLiteral(" 已转为常态"));
      } else {
        if (hooks_.show_toast) {
          hooks_.show_toast(QStringLiteral("「%1」是临时市场，本次雷达会产生费用（第 %2/3 次）").arg(market).arg(*count));
        }
        log_line(QStringLiteral("[临时市场] %1 第 %2/3 次跑雷达（会产生费用）").arg(market).arg(*count));
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[临时市场提醒失败] ") + error_text(e));
  }
  if (worker_running()) {
    log_line(QStringLiteral("[雷达监控] 雷达正在搜索中，防重复点击锁已生效..."));
    return;
  }

  _radar_checked_today.insert(r.run_key);
  try {
    RadarRanToday stored = _read_radar_ran_today(CONFIG.get("radar_ran_today"), r.today);
    if (!stored.keys.contains(r.run_key)) stored.keys << r.run_key;
    stored.targets.remove(r.run_key);  // the targets of this run, once it has chosen them
    CONFIG.set("radar_ran_today", stored.to_json());
    save_config();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达锁] 持久化失败（不影响本次）：") + error_text(e));
  }
  set_busy(true);
  run_key_ = r.run_key;

  // The previous worker has ended (the guard above): it is replaced now.
  if (worker_) worker_->deleteLater();
  const RadarRunOptions opts{r.force_ex.value_or(QString()), r.force_ind.value_or(QString()), r.all_inds,
                             r.force_run};
  DailyIntelWorker* w = hooks_.make_worker ? hooks_.make_worker(opts) : new DailyIntelWorker(opts);
  worker_ = w;
  connect(w, &DailyIntelWorker::finished, this, [this](bool ok) { _on_daily_intel_done(ok); }, Qt::QueuedConnection);
  // A run the user asked for shows where it stands; the daily run only logs it.
  const bool on_screen = r.force_run;
  connect(
      w, &DailyIntelWorker::progress, this,
      [this, on_screen](int, const QString& msg) {
        log_line(QStringLiteral("[雷达进度] ") + msg);
        if (on_screen && hooks_.show_toast) hooks_.show_toast(QStringLiteral("📡 ") + msg);
      },
      Qt::QueuedConnection);
  if (hooks_.worker_started) hooks_.worker_started(w);
  w->start();

  if (_radar_watchdog) {
    _radar_watchdog->stop();
    _radar_watchdog->deleteLater();
  }
  _radar_watchdog = new QTimer(this);
  _radar_watchdog->setSingleShot(true);
  connect(_radar_watchdog.data(), &QTimer::timeout, this, [this] { _on_daily_intel_done(false); });
  _radar_watchdog->start(timings().radar_watchdog);
}

void RadarController::_on_daily_intel_done(bool success) {
  if (_radar_watchdog) _radar_watchdog->stop();
  // What the run did, once it has ended; the watchdog's call comes while it still runs.
  const std::optional<RadarRunOutcome> run = worker_ ? worker_->outcome() : std::nullopt;
  // Searches that answered keep their day's marks whatever the answers held: with none
  // left to search again, the day counts as run and its marks stay.
  const bool day_counts = !success && run && run->kept_days > 0 && run->unanswered == 0;
  if (day_counts) {
    log_line(QStringLiteral("[雷达锁] 搜索已有回答但没有可入库的情报，今天按已跑过计（无入库也算），不再重复搜索"));
  } else if (!success) {
    _radar_checked_today.clear();
    try {
      const QString today = beijing_today();
      if (const auto released = _release_today_keys(CONFIG.get("radar_ran_today"), today)) {
        CONFIG.set("radar_ran_today", *released);
        save_config();
        log_line(QStringLiteral("[雷达锁] 本次未成功，已释放今日任务锁（可重跑）"));
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[雷达锁] 释放失败（不影响界面）：") + error_text(e));
    }
  }
  set_busy(false);
  // The run's own rows, whatever road it took: the targets it chose, else the context.
  const QString today = beijing_today();
  RadarTargets targets = worker_ ? worker_->run_targets() : RadarTargets{};
  if ((success || day_counts) && !targets.isEmpty()) {
    try {
      RadarRanToday stored = _read_radar_ran_today(CONFIG.get("radar_ran_today"), today);
      if (stored.keys.contains(run_key_)) {
        stored.targets.insert(run_key_, targets);
        CONFIG.set("radar_ran_today", stored.to_json());
        save_config();
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[雷达锁] 持久化失败（不影响本次）：") + error_text(e));
    }
  }
  if (targets.isEmpty())
    targets = _context_radar_targets(current_show(), current_industry());
  int count = 0;
  try {
    const PooledConnectionPtr conn = get_connection();
    count = std::max(0, _count_radar_intel_today(conn->raw(), today, targets));
    conn->close();
  } catch (const std::exception&) {
    count = 0;
  }
  if (hooks_.show_toast) hooks_.show_toast(done_toast(success, run, count));
  if (hooks_.refresh_all_ui) hooks_.refresh_all_ui();
}

void RadarController::_force_refresh_radar() {
  if (worker_running()) {
    MsgBox::warning(window_, QStringLiteral("雷达运行中"),
                    QStringLiteral("当前雷达正在进行深度扫描，请等待扫描完毕后再强制刷新，以免造成数据冲突！"));
    return;
  }
  const QString ex = current_show();
  const QString ind = current_industry();
  const auto answer = MsgBox::question(window_, QStringLiteral("⚡️ 算力消耗提醒"),
                                       QStringLiteral("系统将立即消耗少量 API 算力，全网深挖【%1 - %2】的最新情报。\n\n"
                                                      "是否继续执行？")
                                           .arg(ind, ex));
  if (answer != QMessageBox::Yes) return;
  // The day's intel of the context stays until the forced run has stored what replaces it.
  log_line(QStringLiteral("====== [手动指令] 老板强行触发了 [") + ind + QStringLiteral(" - ") + ex +
           QStringLiteral("] 雷达刷新！ ======"));
  start_daily_intel(ex, ind, true, true);
}

}  // namespace vm
