#pragma once
// What sending asks of the window beyond the answer operations (ChatWindowOps): the
// handlers of the other routes, the card-pipeline starts, and a few window services.
// Every default does nothing, so tests record what they need and later areas fill in
// theirs.
#include <QString>
#include <functional>

namespace vm {

class SendOps {
 public:
  virtual ~SendOps() = default;

  // Routes of a send that other parts of the window handle.
  virtual void _handle_roleplay_chat(const QString& /*text*/) {}
  virtual void _run_general_search(const QString& /*text*/) {}
  // Card-building runs: each takes the pending attachments and empties the list.
  virtual void _start_new_customer_pipeline(const QString& /*text*/, bool /*use_search*/) {}
  virtual void _start_existing_customer_pipeline(const QString& /*text*/, bool /*use_search*/) {}

  // Window state the routing reads.
  virtual bool roleplay_mode() const { return false; }
  virtual int mode_id() const { return 0; }  // 0 customer mode, 1 intel mode
  virtual QString composer_text() const { return {}; }
  virtual qint64 current_intel_id(qint64 /*cid*/) const { return 0; }  // the banner's item for the customer, 0 for none

  // The pain point of the salesperson's words (may reorder the ammo list).
  virtual void _detect_and_trigger_pain_point(const QString& /*text*/) {}
  // Starts the message list of one request; it arrives by the prompt jobs' signals under
  // the returned id (0: nothing was started).
  virtual quint64 _build_ai_messages(qint64 /*cid*/, const QString& /*search_text*/, const QString& /*prompt_mode*/,
                                     const QString& /*mode*/) {
    return 0;
  }

  // The idle look of the send button.
  virtual void _set_send_btn_style() {}
  // The temperature of one customer worked out anew in the background; `done` runs in
  // the GUI thread once it has.
  virtual void recalc_temperature_then(qint64 /*cid*/, std::function<void()> done) {
    if (done) done();
  }
};

}  // namespace vm
