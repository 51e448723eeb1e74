// The radar controller's hub and pasted-article route.
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QThreadPool>
#include <exception>
#include <iostream>

#include "ai/ai_gateway.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "radar/manual_intel.h"
#include "radar/manual_intel_preview.h"
#include "radar/manual_intel_save.h"
#include "radar/radar_controller.h"
#include "radar/radar_hub.h"

namespace vm {

void RadarController::toast(const QString& text) {
  if (hooks_.show_toast) hooks_.show_toast(text);
}

// ---------------------------------------------------------------- the hub

void RadarController::_open_radar_hub() {
  QList<RadarHubRun> runs;
  try {
    // Counted on the Beijing date: on 10 May the cutoff passed on is 8 May.
    const QString since = get_beijing_time().date().addDays(-2).toString(QStringLiteral("yyyy-MM-dd"));
    const PooledConnectionPtr conn = get_connection();
    runs = radar_hub_recent_runs(conn->raw(), since);
    conn->close();
  } catch (const std::exception& e) {
    // Drops whatever was read before the failure, so the hub gets an empty list and not a partial
    // one.
    runs.clear();
    log_line(QStringLiteral("[雷达中枢] 记录读取失败：") + error_text(e));
  }
  RadarHubDialog::Command command = RadarHubDialog::Command::None;
  {
    RadarHubDialog hub(runs, window_);
    hub.exec();
    // Read while the dialog still exists; the inner scope destroys it before the switch runs.
    command = hub.command();
  }
  // The hub has closed: whatever the command opens never sits on top of it.
  switch (command) {
    case RadarHubDialog::Command::Scan:
      _force_refresh_radar();
      break;
    case RadarHubDialog::Command::Parse:
      if (hooks_.open_manual_intel_dialog) hooks_.open_manual_intel_dialog();
      break;
    case RadarHubDialog::Command::Recommend:
      if (hooks_.show_recommended_sources) hooks_.show_recommended_sources();
      break;
    case RadarHubDialog::Command::None:
      break;
  }
}

// ---------------------------------------------------------------- the parse

void RadarController::_parse_manual_intel(const QString& text) {
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  if (_is_parsing_manual()) {
    // The reset time is kept in milliseconds, the marks in seconds. Were it 90000, a second call
    // after 80 s would be refused and one after 90 s would take over.
    if (now - _manual_lock_time < static_cast<double>(timings().manual_parse_reset.count()) / 1000.0) {
      toast(QStringLiteral("正在解析中，请稍候..."));
      return;
    }
    toast(QStringLiteral("⚠️ 上次解析超时卡死，已为您强制重置，请重试。"));
    // The stuck call ends soon; whatever it still delivers is dropped.
    if (parse_cancel_) parse_cancel_->store(true);
  }
  // Numbers start at 1, since 0 in the shared mark means that no parse is running.
  const quint64 number = ++parse_number_;
  // Overwrites a stuck parse's number, which stops that job from clearing the mark of this one.
  parse_running_->store(number);
  _manual_lock_time = now;
  toast(QStringLiteral("🧠 AI正在深度解析外部情报，请稍候..."));

  const bool project = view_mode_setting() == PROJECT_MODE;
  // Show, industry and view mode are read here, before the job starts, so a context switch during
  // the call doesn't alter the prompt.
  const QString prompt =
      manual_intel_prompt(text, get_beijing_time().date().toString(QStringLiteral("yyyy-MM-dd")),
                          current_show(), current_industry(), project);
  auto cancel = std::make_shared<CancelToken>(false);
  parse_cancel_ = cancel;
  // The job may outlive the controller, so it never touches members: it works on captured copies
  // and only passes `self` on to the GUI thread.
  QPointer<RadarController> self(this);
  const std::shared_ptr<std::atomic<quint64>> running = parse_running_;
  paste_pool_->start([self, running, number, cancel, prompt] {
    QString toast_text;
    QString json;
    try {
      ojson message = ojson::object();
      message["role"] = "user";
      message["content"] = to_utf8(prompt);
      ojson messages = ojson::array();
      messages.push_back(std::move(message));
      DsCallOptions o;
      o.max_tokens = 1500;
      o.temperature = 0.2;
      o.timeout = 60;
      // The options hold a bare pointer. The job's own captured share keeps the token alive after
      // a newer parse has replaced `parse_cancel_`.
      o.cancel = cancel.get();
      const DsReply reply = _ds_call(messages, o);
      const QString& answer = reply.answer;
      if (reply.failed() || answer.isEmpty()) {
        toast_text = QStringLiteral("❌ 解析失败，请检查网络或 API 余额");
      } else {
        const QList<ManualIntelItem> items = parse_manual_intel_answer(answer);
        if (items.isEmpty())
          toast_text = QStringLiteral("❌ 没有提取到有效情报，请检查文章内容。");
        else
          json = manual_items_to_json(items);
      }
    } catch (const std::exception& e) {
      std::cerr << "[外部情报解析异常] " << e.what() << std::endl;
      toast_text = QStringLiteral("❌ 解析异常: ") + error_text(e);
    }
    _db_pool_close_thread();
    // Posted to the application object, which outlives the controller; `self` is tested in that
    // object's thread when the call is delivered.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, number, toast_text, json] {
          if (self) self->on_parse_result(number, toast_text, json);
        },
        Qt::QueuedConnection);
    // Last step: the mark is cleared unless a newer parse has taken it over.
    quint64 mine = number;
    // If parse 1 hangs and parse 2 takes over, the mark holds 2; job 1 then compares its 1, fails,
    // and leaves the mark alone. Without a takeover the number matches and becomes 0.
    running->compare_exchange_strong(mine, 0);
  });
}

void RadarController::on_parse_result(quint64 number, const QString& toast_text, const QString& json) {
  // Compared with the last number started, not with the running mark, which the job may already
  // have cleared by the time this runs.
  if (number != parse_number_) {
    log_line(QStringLiteral("[外部情报] 已被重置的解析迟到结果，已丢弃"));
    return;
  }
  if (!toast_text.isEmpty()) toast(toast_text);
  if (!json.isEmpty()) Q_EMIT manual_parse_ready(json);
}

// ---------------------------------------------------------------- preview and save

void RadarController::_show_manual_intel_preview(const QString& json_str) {
  ojson items;
  try {
    // The text is checked in full before the dialog is built: anything but an array of objects is
    // logged and goes no further. An empty array passes.
    items = ojson::parse(to_utf8(json_str));
    if (!items.is_array()) throw std::runtime_error("not a list");
    for (const ojson& item : items)
      if (!item.is_object()) throw std::runtime_error("an item is not an object");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[情报预览] 解析结果无法读取：") + error_text(e));
    return;
  }
  ojson selection;
  {
    ManualIntelPreview preview(items, window_);
    // Leaving the preview without accepting it stores nothing.
    if (preview.exec() != QDialog::Accepted) return;
    selection = preview.selection();
  }
  _execute_manual_intel_save(selection);
}

void RadarController::_execute_manual_intel_save(const ojson& selected_items) {
  // Fixed when the save is ordered, so the items are filed under the show and industry of that
  // moment even if the user switches while the job waits.
  const ManualSaveContext ctx{current_show(), current_industry(),
                              get_beijing_time()};
  toast(QStringLiteral("正在入库并分发情报，请稍候..."));
  QPointer<RadarController> self(this);
  paste_pool_->start([self, selected_items, ctx] {
    const int match_count = _save_manual_intel(selected_items, ctx);
    _db_pool_close_thread();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, match_count] {
          if (self) Q_EMIT self->manual_parse_success(match_count);
        },
        Qt::QueuedConnection);
  });
}

void RadarController::_on_manual_parse_done(int match_count) {
  // Only -1 means failure; 0 is a successful save that matched no customer, and still refreshes
  // the window.
  if (match_count == -1) {
    toast(QStringLiteral("❌ 入库失败，请检查网络或数据库状态"));
    return;
  }
  toast(QStringLiteral("✅ 解析入库成功！已精准分发给 ") + QString::number(match_count) + QStringLiteral(" 个客户"));
  if (hooks_.reload_ammo_tab) {
    // A failing reload is only logged, so the window's refresh below still takes place.
    try {
      hooks_.reload_ammo_tab();
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[刷新弹药库失败] ") + error_text(e));
    }
  }
  if (hooks_.refresh_all_ui) hooks_.refresh_all_ui();
}

bool RadarController::shut_down_paste_jobs(int wait_ms) {
  // Only the latest parse has a token here. A save can't be cancelled, so the wait gives it time
  // to finish writing.
  if (parse_cancel_) parse_cancel_->store(true);
  return paste_pool_->waitForDone(wait_ms);
}

}  // namespace vm
