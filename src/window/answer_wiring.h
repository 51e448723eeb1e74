#pragma once
// The hand-off and the answer stream composed into the main window: the window's
// operations they call, by the window's method names, and the controllers themselves.
#include <QObject>
#include <memory>

#include "chat/answer_ops.h"
#include "chat/answer_stream.h"
#include "chat/confirm_card.h"
#include "chat/customer_research.h"
#include "chat/handoff_controller.h"

namespace vm {

class MainWindow;
class PageSink;
class ReplyController;
struct ChatLiveState;

class WindowAnswerOps : public ChatWindowOps {
 public:
  WindowAnswerOps(MainWindow& win, ChatLiveState& state) : win_(win), s_(state) {}
  void _refresh_all_ui(qint64 cid, bool refresh_chat) override;
  void _update_profile_panel_ui(const QVariantList& row) override;
  void set_top_customer_label(const QString& text) override;
  QString top_customer_label_text() const override;
  void set_composer_text(const QString& text) override;
  void set_customer(qint64 cid) override;
  std::optional<QString> ask_full_name(const QString& initial) override;
  bool question(const QString& title, const QString& text) override;
  void _show_welcome() override;
  void show_toast(const QString& text) override;
  void warning(const QString& title, const QString& text) override;
  // The send and stop buttons follow the answers and card runs under way.
  void _refresh_busy_state() override;
  bool search_checked() const override;
  bool think_checked() const override;
  QString organizer_name() const override;
  void select_customer_by_id(qint64 cid) override;
  void _consume_regen_pending(qint64 cid, const QObject* writer) override;

 private:
  MainWindow& win_;
  ChatLiveState& s_;
};

struct WindowAnswers {
  WindowAnswers(MainWindow& win, ChatLiveState& state, PageSink& page, ReplyController& reply);
  AnswerState answers;
  WindowAnswerOps ops;
  AnswerStream stream;
  HandoffController handoff;
  ConfirmCardController confirm;
  CustomerResearch research;
  // At close: stop the writers and wait for them and the jobs, at most `wait_ms`.
  bool shut_down(int wait_ms);
};

}  // namespace vm
