/*
 * Maps the window's live state, a work key or a card run to one comparable page value, so that a
 * job's starting page can be checked against the screen when it ends.
 */
#include "chat/window_page.h"

#include "cards/pipeline_worker.h"
#include "chat/reply_controller.h"
#include "records/current_customer.h"

namespace vm {

WindowPage WindowPage::of_key(qint64 key) {
  // For example, 12 gives customer 12's page, -1 the intel page, and 0 or -5 the new-card page.
  if (key > 0) return of_customer(key);
  if (key == INTEL_MODE_CID) return intel();
  return new_card();
}

WindowPage page_on_screen(const ChatLiveState& s) {
  const CustomerId& cid = s.current_customer_id;
  if (has_customer(cid)) return WindowPage::of_customer(*cid);
  // Practice runs in the intel mode's column: its flag tells it from the intel pages.
  if (s._is_roleplay_mode) return WindowPage::practice();
  if (cid == INTEL_MODE_CID) return WindowPage::intel();
  return s.new_card_page ? WindowPage::new_card() : WindowPage::welcome();
}

bool on_screen(const ChatLiveState& s, const WindowPage& from, qint64 filed_to) {
  const WindowPage now = page_on_screen(s);
  // Without the test above 0, the default `filed_to` of 0 would become the welcome page and match
  // whenever that is shown.
  return now == from || (filed_to > 0 && now == WindowPage::of_customer(filed_to));
}

WindowPage page_of_run(const PipelineWorker& run) {
  const qint64 cid = run.current_customer_id.value_or(0);
  return cid > 0 ? WindowPage::of_customer(cid) : WindowPage::new_card();
}

WindowPage page_of_work(const QObject* work, qint64 cid) {
  if (const auto* run = qobject_cast<const PipelineWorker*>(work)) return page_of_run(*run);
  return WindowPage::of_key(cid);
}

}  // namespace vm
