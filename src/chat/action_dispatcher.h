#pragma once
// The single entry of every click on the chat page: the two pill names restored, a
// repeat of the same action within one second dropped, the action looked up in a fixed
// map and its handler called at once, any error of it logged. Also the forwarders that
// read a payload as the integer (or the integer and a name) their handler takes. GUI
// thread only; nothing is queued or deferred here.
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace vm {

class ChatActionOps;

// A payload read as a decimal integer: the whole text, white space around it and one
// sign allowed; anything else (empty, letters, a point, text after the digits, a value
// past 64 bits) is none.
std::optional<qint64> read_int_payload(const QString& text);

class ActionDispatcher {
 public:
  // Seconds on a clock that never steps back (the repeat guard must not stall when the
  // wall clock is set back).
  using Clock = std::function<double()>;
  explicit ActionDispatcher(ChatActionOps& ops, Clock clock = {});

  // The slot of the chat view's `action` (action name, payload).
  void _on_chat_action(const QString& action, const QString& payload);

  // The names of the map, in its order.
  QStringList action_names() const;

  // Forwarders: each reads the payload and returns silently when it cannot.
  void _action_regenerate(const QString& payload);
  void _action_edit_user(const QString& payload);
  void _action_delete_user(const QString& payload);
  void _action_confirm_pick(const QString& payload);  // "<id>|<full name>", split at the first "|"
  void _action_confirm_manual(const QString& payload);
  void _action_confirm_skip(const QString& payload);
  void _action_respecify(const QString& payload);
  // "complete_intel": every failure is logged here and goes no further.
  void _safe_complete_tactical_intel(const QString& payload);

  // The last accepted action and when (the clock's seconds); none before the first.
  std::optional<std::pair<QString, double>> _last_action_detail;

 private:
  ChatActionOps& ops_;
  Clock clock_;
  std::vector<std::pair<QString, std::function<void(const QString&)>>> action_map_;
  std::map<QString, std::size_t> index_;
};

}  // namespace vm
