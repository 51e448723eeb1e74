#pragma once
// The page's button actions composed into the main window: the dispatcher, the message
// handlers, and the window's side of what they reach (the dialogs they run, the tree,
// the handlers of other areas by the window's names).
#include <memory>

#include "chat/action_dispatcher.h"
#include "chat/action_ops.h"
#include "chat/answer_regen.h"
#include "chat/image_view.h"
#include "chat/message_delete.h"
#include "chat/message_edit.h"
#include "chat/translation.h"

namespace vm {

class MainWindow;
struct ChatLiveState;
struct WindowAnswers;

class WindowActionOps : public ChatActionOps {
 public:
  explicit WindowActionOps(MainWindow& win) : win_(win) {}
  // Reached through the dispatcher.
  void _on_confirm_choice(qint64 cid, const QString& full_name) override;
  void _on_confirm_manual(qint64 cid, const QString& initial = {}) override;
  void _on_confirm_skip(qint64 cid) override;
  void _respecify_customer(qint64 cid) override;
  void _action_deepdig(const QString& payload) override;
  void _action_copy(const QString& payload) override;
  void _action_copy_module(const QString& payload) override;
  void _action_respecify_name(const QString& payload) override;
  void _handle_todo_click(const QString& payload) override;
  void _action_view_image(const QString& payload) override;
  void _action_view_image_index(const QString& payload) override;
  void _regenerate_from(qint64 msg_id) override;
  void _action_translate(const QString& payload) override;
  void _on_edit_user_message(qint64 msg_id) override;
  void _on_delete_user_message(qint64 msg_id) override;
  // The intel links' page actions, on the follow-up banner.
  void _handle_ignore_or_pending(const QString& action, const QString& intel_id) override;
  void _complete_tactical_intel(qint64 intel_id) override;
  // Role play's and the new-customer page's pills.
  void _start_roleplay_match(const QString& mode) override;
  void _show_replay_history_dialog() override;
  void _handle_pill_long_image() override;
  void _handle_pill_excel() override;
  // Intel mode's page actions.
  void _handle_chip_search(const QString& payload) override;
  void _action_save_intel(const QString& payload) override;
  void _handle_gen_intel() override;
  // What the handlers ask of the window.
  std::optional<QString> edit_message_text(const QString& initial) override;
  std::optional<QString> choose_entry(const QString& title, const QString& label, const QStringList& options,
                                      const QString& current) override;
  void preview_image(const QString& path) override;
  QString current_filter_tab() const override;
  void set_current_filter_tab(const QString& tab) override;
  QTreeWidget* customer_tree_widget() const override;

 private:
  MainWindow& win_;
};

struct WindowActions {
  WindowActions(MainWindow& win, ChatLiveState& state, WindowAnswers& answers);
  WindowActionOps ops;
  ActionDispatcher dispatcher;
  AnswerRegen regen;
  MessageEdit edit;
  MessageDelete del;
  ImageView images;
  Translation translation;
  // At close: no request starts any more; waits for the jobs at most `wait_ms`.
  bool shut_down(int wait_ms);
};

}  // namespace vm
