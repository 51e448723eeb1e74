/*
 * Sorts one send by guard clauses in which the first match wins: a streaming answer beats a
 * disabled button, and an offline note beats role play and intel mode.
 */
#include "chat/send_routing.h"

#include "chat/follow_up_notes.h"

namespace vm {

SendRoute route_send(const SendInputs& in) {
  if (in.open_customer_streaming) return SendRoute::StreamingToast;
  if (!in.send_enabled) return SendRoute::Nothing;
  if (in.text.isEmpty() && !in.has_pending) return SendRoute::Nothing;
  if (is_offline_note(in.text)) return SendRoute::OfflineNote;
  if (in.roleplay) return SendRoute::RolePlay;
  if (in.mode_id == 1) return SendRoute::IntelAssistant;
  // An id of 0 or below counts as no customer.
  if (!in.current_customer_id || *in.current_customer_id <= 0)
    return in.has_pending ? SendRoute::NewCustomerRun : SendRoute::IntelAssistant;
  return in.has_pending ? SendRoute::ExistingCustomerRun : SendRoute::ChatTurn;
}

}  // namespace vm
