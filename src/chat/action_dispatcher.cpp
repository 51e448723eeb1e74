/*
 * Turns an action name and payload from the chat page into one call on ChatActionOps. The
 * constructor fills action_map_ and its lookup index_; _on_chat_action then completes the name,
 * applies the one-second guard kept in _last_action_detail and runs the stored function before it
 * returns. Handlers that take plain text are called straight from the map, while those that need
 * an integer id go through a forwarder that parses it with read_int_payload. The ops object is
 * held by reference and must outlive the dispatcher.
 */
#include "chat/action_dispatcher.h"

#include <QStringList>
#include <chrono>
#include <exception>
#include <limits>

#include "chat/action_ops.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {

// Only the difference between two readings means anything, since the steady clock counts from an
// unspecified point.
double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<qint64> read_int_payload(const QString& text) {
  const QString t = py_strip(text);
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
    negative = t[i] == QLatin1Char('-');
    ++i;
  }
  // Blank text and a lone sign both end here, with no digit left to read.
  if (i >= t.size()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the lowest value too.
  qint64 value = 0;
  for (; i < t.size(); ++i) {
    // isDigit also accepts the decimal digits of other scripts, such as full-width ones, and
    // digitValue gives their value.
    const int d = t[i].isDigit() ? t[i].digitValue() : -1;
    if (d < 0) return std::nullopt;
    // Tests before multiplying, because signed overflow is undefined. With value at
    // -922337203685477580, a digit 8 still fits and gives the lowest qint64, while a digit 9 is
    // refused.
    if (value < (std::numeric_limits<qint64>::min() + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (!negative) {
    // The lowest value has no positive counterpart, so 9223372036854775808 is refused here but
    // accepted with a minus sign.
    if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

ActionDispatcher::ActionDispatcher(ChatActionOps& ops, Clock clock)
    : ops_(ops), clock_(clock ? std::move(clock) : Clock(steady_seconds)) {
  ChatActionOps& o = ops_;
  // The vector keeps the order that action_names reports, and index_ maps each name to its
  // position there. Names must stay distinct: a second entry of the same name would take over the
  // lookup while the first stayed listed.
  const auto add = [this](const char* name, std::function<void(const QString&)> fn) {
    index_[QString::fromLatin1(name)] = action_map_.size();
    action_map_.emplace_back(QString::fromLatin1(name), std::move(fn));
  };
  // The stored functions capture either the ops object or this dispatcher, so a copied dispatcher
  // would still call into the one it was copied from.
  add("pick_opponent", [&o](const QString& p) { o._start_roleplay_match(p); });
  add("trigger_pill__long_image", [&o](const QString&) { o._handle_pill_long_image(); });
  add("trigger_pill__excel", [&o](const QString&) { o._handle_pill_excel(); });
  add("show_replay", [&o](const QString&) { o._show_replay_history_dialog(); });
  add("chip_search", [&o](const QString& p) { o._handle_chip_search(p); });
  // Sent by no page.
  add("ignore_intel", [&o](const QString& p) { o._handle_ignore_or_pending(QStringLiteral("ignore_intel"), p); });
  // Sent by no page.
  add("gen_intel", [&o](const QString&) { o._handle_gen_intel(); });
  // Sent by no page.
  add("complete_intel", [this](const QString& p) { _safe_complete_tactical_intel(p); });
  add("todo_click", [&o](const QString& p) { o._handle_todo_click(p); });
  add("copy", [&o](const QString& p) { o._action_copy(p); });
  // Sent by no page.
  add("copy_module", [&o](const QString& p) { o._action_copy_module(p); });
  add("save_intel", [&o](const QString& p) { o._action_save_intel(p); });
  // Sent by no page.
  add("view_image", [&o](const QString& p) { o._action_view_image(p); });
  add("view_img", [&o](const QString& p) { o._action_view_image_index(p); });
  add("regenerate", [this](const QString& p) { _action_regenerate(p); });
  add("translate", [&o](const QString& p) { o._action_translate(p); });
  add("edit_user", [this](const QString& p) { _action_edit_user(p); });
  add("delete_user", [this](const QString& p) { _action_delete_user(p); });
  add("confirm_pick", [this](const QString& p) { _action_confirm_pick(p); });
  add("confirm_manual", [this](const QString& p) { _action_confirm_manual(p); });
  add("confirm_skip", [this](const QString& p) { _action_confirm_skip(p); });
  // Sent by no page.
  add("respecify", [this](const QString& p) { _action_respecify(p); });
  add("deepdig", [&o](const QString& p) { o._action_deepdig(p); });
  add("respecify_name", [&o](const QString& p) { o._action_respecify_name(p); });
}

QStringList ActionDispatcher::action_names() const {
  QStringList out;
  for (const auto& [name, fn] : action_map_) out << name;
  return out;
}

void ActionDispatcher::_on_chat_action(const QString& action_in, const QString& payload) {
  // The payload becomes part of the name: "trigger_pill" with "excel" is looked up as
  // "trigger_pill__excel".
  const QString action =
      action_in == QLatin1String("trigger_pill") ? QStringLiteral("trigger_pill__") + payload : action_in;
  const double now = clock_();
  // Only the name is compared, so the same action with another payload is dropped too. A dropped
  // click does not renew the time: of clicks at 0, 0.6 and 1.1 seconds, the first and third run.
  if (_last_action_detail && _last_action_detail->first == action && now - _last_action_detail->second < 1.0) return;
  _last_action_detail = std::make_pair(action, now);
  const auto it = index_.find(action);
  if (it == index_.end()) return;
  try {
    // Runs inside the slot; the catches below keep exceptions from passing into Qt's event loop,
    // which does not support them.
    action_map_[it->second].second(payload);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[UI动作执行异常] action=") + action + QStringLiteral(", err=") + error_text(e));
  } catch (...) {
    log_line(QStringLiteral("[UI动作执行异常] action=") + action + QStringLiteral(", err=unknown error"));
  }
}

void ActionDispatcher::_action_regenerate(const QString& payload) {
  if (const auto id = read_int_payload(payload)) ops_._regenerate_from(*id);
}

void ActionDispatcher::_action_edit_user(const QString& payload) {
  if (const auto id = read_int_payload(payload)) ops_._on_edit_user_message(*id);
}

void ActionDispatcher::_action_delete_user(const QString& payload) {
  if (const auto id = read_int_payload(payload)) ops_._on_delete_user_message(*id);
}

void ActionDispatcher::_action_confirm_pick(const QString& payload) {
  const qsizetype bar = payload.indexOf(QLatin1Char('|'));
  // Only the first bar splits, so "12|A|B" gives id 12 and the name "A|B", and "12|" gives an
  // empty name.
  if (bar < 0) return;
  const auto id = read_int_payload(payload.left(bar));
  if (!id) return;
  ops_._on_confirm_choice(*id, payload.mid(bar + 1));
}

void ActionDispatcher::_action_confirm_manual(const QString& payload) {
  // The second argument takes the default declared in ChatActionOps, whatever default an override
  // declares.
  if (const auto id = read_int_payload(payload)) ops_._on_confirm_manual(*id);
}

void ActionDispatcher::_action_confirm_skip(const QString& payload) {
  if (const auto id = read_int_payload(payload)) ops_._on_confirm_skip(*id);
}

// Sent by no page.
void ActionDispatcher::_action_respecify(const QString& payload) {
  if (const auto id = read_int_payload(payload)) ops_._respecify_customer(*id);
}

// Sent by no page.
void ActionDispatcher::_safe_complete_tactical_intel(const QString& payload) {
  try {
    const auto id = read_int_payload(payload);
    // Thrown so that an unreadable payload reaches the log line below, where the other forwarders
    // return silently.
    if (!id) throw std::invalid_argument("invalid literal for int() with base 10: '" + payload.toStdString() + "'");
    ops_._complete_tactical_intel(*id);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[标记已完成失败] ") + error_text(e));
  } catch (...) {
    log_line(QStringLiteral("[标记已完成失败] unknown error"));
  }
}

}  // namespace vm
