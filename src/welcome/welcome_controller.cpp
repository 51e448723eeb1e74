#include "welcome/welcome_controller.h"

#include <QThreadPool>
#include <QTimer>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"
#include "welcome/intel_chips.h"
#include "welcome/morning_report.h"
#include "records/customer_rules.h"

namespace vm {

WelcomeController::WelcomeController(WelcomeState state, QObject* parent)
    : QObject(parent), s_(std::move(state)), pool_(new QThreadPool()) {
  pool_->setMaxThreadCount(1);
  pool_->setExpiryTimeout(-1);  // its connection is closed when the pool ends
}

WelcomeController::~WelcomeController() {
  if (wait_for_jobs(timings().window_close_wait)) {
    delete pool_;
    return;
  }
  // A read still running keeps its pool; its result goes nowhere.
  log_line(QStringLiteral("[退出] 晨报读取未在时限内结束"));
}

bool WelcomeController::wait_for_jobs(std::chrono::milliseconds wait) {
  return pool_->waitForDone(static_cast<int>(wait.count()));
}

void WelcomeController::_show_welcome() {
  const int mode = s_.mode_id ? s_.mode_id() : 0;
  const bool db = !s_.db_ready || s_.db_ready();
  if (db && mode == 0 && s_.current_filter_tab == QLatin1String("todo")) {
    _render_ai_morning_report();
    return;
  }
  // Role play's lobby reads a record only for a real customer target, asked for by the user.
  if (s_._is_roleplay_mode) {
    const OpponentTexts texts =
        opponent_texts(s_._roleplay_target_cid, s_._roleplay_target_name.value_or(QStringLiteral("该客户")),
                       hooks.build_customer_roleplay_copy);
    if (hooks.write_page) hooks.write_page(opponent_body(s_._logo_b64, texts));
    return;
  }
  start_rotation();
  greeting_ = hooks.greeting ? hooks.greeting() : get_welcome_greeting();
  greeting_page_ = greeting_body(s_._logo_b64, greeting_, db ? chips_ : QString());
  // A rotation tick finds the same page on screen: only a new row redraws it.
  if (greeting_page_ != s_._last_body_html && hooks.write_page) hooks.write_page(greeting_page_);
  if (db) start_chip_read();
}

void WelcomeController::start_chip_read() {
  const quint64 read = ++chip_read_;
  ++chip_reads_;
  QPointer<WelcomeController> self(this);
  pool_->start([self, read, build = hooks.chip_row] {
    // A failing read is logged by the builder, which gives the chips it had by then.
    const QString row = build ? build() : build_welcome_chip_row();
    // The destructor waits for this job, so the controller is still there to queue to.
    if (QObject* ctx = self.data()) {
      QMetaObject::invokeMethod(
          ctx, [self, read, row] { if (self) self->on_chips_read(read, row); }, Qt::QueuedConnection);
    }
  });
}

void WelcomeController::on_chips_read(quint64 read, const QString& row) {
  --chip_reads_;
  if (read != chip_read_) return;  // a newer read is on its way
  chips_ = row;
  // Another page written since the greeting: the row waits for the next one.
  if (s_._last_body_html != greeting_page_) return;
  const QString page = greeting_body(s_._logo_b64, greeting_, chips_);
  if (page == greeting_page_) return;
  greeting_page_ = page;
  try {
    if (hooks.write_page) hooks.write_page(page);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[胶囊渲染异常] ") + error_text(e));
  }
}

void WelcomeController::start_rotation() {
  if (timer_) return;
  try {
    auto* t = new QTimer(this);
    t->setInterval(timings().welcome_rotate);
    connect(t, &QTimer::timeout, this, &WelcomeController::_rotate_welcome_chips);
    timer_ = t;
    t->start();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[胶囊轮换] 定时器启动失败：") + error_text(e));
  }
}

void WelcomeController::_rotate_welcome_chips() {
  try {
    if (s_.current_customer_id != NO_CUSTOMER) return;
    if (s_._is_roleplay_mode) return;
    // Only the page it drew: the new-card page (a card being made, its question) stays.
    if (s_.welcome_on_screen && !s_.welcome_on_screen()) return;
    const int mode = s_.mode_id ? s_.mode_id() : 0;
    if (mode == 0 && s_.current_filter_tab == QLatin1String("todo")) return;
    _show_welcome();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[胶囊轮换] 跳过：") + error_text(e));
  }
}

DashboardData WelcomeController::_fetch_data() {
  DashboardData data = vm::_fetch_data(hooks.dashboard);
  _radar_dashboard = data.radar_dashboard;
  return data;
}

void WelcomeController::_render_ai_morning_report() {
  body_at_request_ = s_._last_body_html;
  if (busy_) {
    again_ = true;
    return;
  }
  start_report_read();
}

void WelcomeController::start_report_read() {
  busy_ = true;
  again_ = false;
  QPointer<WelcomeController> self(this);
  pool_->start([self, sources = hooks.dashboard] {
    std::optional<DashboardData> data;
    QString error;
    try {
      data = vm::_fetch_data(sources);
    } catch (const std::exception& e) {
      error = error_text(e);
    }
    // The destructor waits for this job, so the controller is still there to queue to.
    if (QObject* ctx = self.data()) {
      QMetaObject::invokeMethod(
          ctx, [self, data = std::move(data), error] { if (self) self->on_report_read(data, error); },
          Qt::QueuedConnection);
    }
  });
}

bool WelcomeController::report_still_wanted() const {
  const int mode = s_.mode_id ? s_.mode_id() : 0;
  return mode == 0 && s_.current_filter_tab == QLatin1String("todo") && s_.current_customer_id == NO_CUSTOMER &&
         s_._last_body_html == body_at_request_;
}

void WelcomeController::on_report_read(std::optional<DashboardData> data, const QString& error) {
  busy_ = false;
  if (again_) {
    // A newer call came while this read ran: only its read is drawn.
    start_report_read();
    return;
  }
  try {
    if (!data) {
      log_line(QStringLiteral("[晨报渲染失败] ") + error);
    } else {
      _radar_dashboard = data->radar_dashboard;
      if (report_still_wanted()) {
        const CustomerCards cards = _build_customer_cards(data->radar_rows, data->silent_rows);
        if (hooks.write_page) hooks.write_page(morning_report_body(s_._logo_b64, cards, _radar_dashboard));
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[晨报渲染失败] ") + error_text(e));
  }
}

void WelcomeController::_show_new_customer_hint() {
  if (hooks.write_page) hooks.write_page(new_customer_hint_body(s_._logo_b64));
}

}  // namespace vm
