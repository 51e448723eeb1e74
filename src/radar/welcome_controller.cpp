/*
 * Chooses the page shown when no conversation fills the view and hands its finished body to
 * hooks.write_page. _show_welcome tries the morning report first, then the role-play opponent,
 * then the greeting with its chip row. Only the greeting path starts the rotation timer, whose
 * ticks come back into _show_welcome to draw fresh chips.
 */
#include "radar/welcome_controller.h"

#include <QTimer>
#include <exception>

#include "core/log.h"
#include "core/timings.h"
#include "radar/intel_chips.h"
#include "radar/morning_report.h"
#include "records/customer_rules.h"

namespace vm {

WelcomeController::WelcomeController(WelcomeState state, QObject* parent) : QObject(parent), s_(std::move(state)) {}

void WelcomeController::_show_welcome() {
  const int mode = s_.mode_id ? s_.mode_id() : 0;
  // An unset db_ready hook counts as ready, as an unset mode_id counts as mode 0.
  const bool db = !s_.db_ready || s_.db_ready();
  if (db && mode == 0 && s_.current_filter_tab == QLatin1String("todo")) {
    try {
      _render_ai_morning_report();
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[晨报渲染失败] ") + QString::fromUtf8(e.what()));
    }
    // A report that threw ends here too: it is logged, and no greeting is drawn in its place.
    return;
  }
  if (db && s_._is_roleplay_mode) {
    const OpponentTexts texts =
        opponent_texts(s_._roleplay_target_cid, s_._roleplay_target_name, hooks.build_customer_roleplay_copy);
    if (hooks.write_page) hooks.write_page(opponent_body(s_._logo_b64, texts));
    return;
  }
  const QString chips = db ? build_welcome_chip_row() : QString();
  start_rotation();
  const QString greeting = hooks.greeting ? hooks.greeting() : get_welcome_greeting();
  if (hooks.write_page) hooks.write_page(greeting_body(s_._logo_b64, greeting, chips));
}

void WelcomeController::start_rotation() {
  // Every greeting calls this, ticks included, so the guard keeps it to one timer.
  if (timer_) return;
  try {
    auto* t = new QTimer(this);
    t->setInterval(timings().welcome_rotate);
    connect(t, &QTimer::timeout, this, &WelcomeController::_rotate_welcome_chips);
    timer_ = t;
    t->start();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[胶囊轮换] 定时器启动失败：") + QString::fromUtf8(e.what()));
  }
}

void WelcomeController::_rotate_welcome_chips() {
  try {
    // A tick must not draw over a customer, an opponent page or the report, so those states skip
    // it; the timer keeps running.
    if (s_.current_customer_id != NO_CUSTOMER) return;
    if (s_._is_roleplay_mode) return;
    const int mode = s_.mode_id ? s_.mode_id() : 0;
    if (mode == 0 && s_.current_filter_tab == QLatin1String("todo")) return;
    _show_welcome();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[胶囊轮换] 跳过：") + QString::fromUtf8(e.what()));
  }
}

DashboardData WelcomeController::_fetch_data() {
  // The qualifier is needed because the member of the same name hides the free function.
  DashboardData data = vm::_fetch_data(hooks.dashboard);
  _radar_dashboard = data.radar_dashboard;
  return data;
}

void WelcomeController::_render_ai_morning_report() {
  // Must come before the body is built: _fetch_data also refreshes _radar_dashboard, which is read
  // there.
  const DashboardData data = _fetch_data();
  const CustomerCards cards = _build_customer_cards(data.radar_rows, data.silent_rows);
  if (hooks.write_page) hooks.write_page(morning_report_body(s_._logo_b64, cards, _radar_dashboard));
}

void WelcomeController::_show_new_customer_hint() {
  if (hooks.write_page) hooks.write_page(new_customer_hint_body(s_._logo_b64));
}

}  // namespace vm
