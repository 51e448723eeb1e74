#pragma once
// Sending composed into the main window: the routing and chat turns, the pending strip,
// the busy rule with the stop, the stall watchdog and the quote capture, with the
// window's operations they call.
#include <QStringList>

#include "chat/busy_state.h"
#include "chat/pending_strip.h"
#include "chat/quote_capture.h"
#include "chat/send_controller.h"
#include "chat/send_ops.h"
#include "chat/stall_watchdog.h"

namespace vm {

class MainWindow;
class PageSink;
struct WindowAnswers;

class WindowComposerOps : public SendOps {
 public:
  explicit WindowComposerOps(MainWindow& win) : win_(win) {}
  void _start_new_customer_pipeline(const QString& text, bool use_search) override;
  void _start_existing_customer_pipeline(const QString& text, bool use_search) override;
  void _run_general_search(const QString& text) override;
  void _handle_roleplay_chat(const QString& text) override;
  bool roleplay_mode() const override;
  int mode_id() const override;
  QString composer_text() const override;
  qint64 current_intel_id(qint64 cid) const override;
  void _set_send_btn_style() override;
  void recalc_temperature_then(qint64 cid, std::function<void()> done) override;
  void _detect_and_trigger_pain_point(const QString& text) override;
  quint64 _build_ai_messages(qint64 cid, const QString& search_text, const QString& prompt_mode,
                             const QString& mode) override;

 private:
  MainWindow& win_;
};

struct WindowSending {
  WindowSending(MainWindow& win, WindowAnswers& answers, PageSink& page);
  WindowComposerOps ops;
  StallWatchdog watchdog;
  BusyStop busy;
  PendingStrip pending;
  QuoteCapture quotes;
  SendController send;
  // At close: waits for the quote checks, the piece clean-ups and the image saves.
  bool shut_down(int wait_ms);
};

// What the watchdog sees of the window's running work.
RunningWork running_work_of(MainWindow& win, const WindowAnswers& answers);

}  // namespace vm
