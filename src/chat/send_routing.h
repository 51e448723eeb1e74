#pragma once
// Which handler a send from the composer goes to, by a fixed order of tests.
#include <QString>
#include <optional>

namespace vm {

enum class SendRoute {
  StreamingToast,       // the open customer's answer is still being written
  Nothing,              // send button disabled, or nothing to send
  OfflineNote,          // "#跟进", "#电话", "#拜访"
  RolePlay,             // a role-play match is on
  IntelAssistant,       // intel mode, or no customer and no attachments
  NewCustomerRun,       // no customer, attachments pending
  ChatTurn,             // customer open, no attachments
  ExistingCustomerRun,  // customer open, attachments pending
};

struct SendInputs {
  bool open_customer_streaming = false;
  bool send_enabled = true;
  QString text;  // trimmed
  bool has_pending = false;
  bool roleplay = false;
  int mode_id = 0;  // 1: intel mode
  std::optional<qint64> current_customer_id;
};

SendRoute route_send(const SendInputs& in);

}  // namespace vm
