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
  QString composer_text() const override;
  void set_composer_text(const QString& text) override;
  void set_customer(qint64 cid) override;
  std::optional<QString> ask_full_name(const QString& initial) override;
  bool question(const QString& title, const QString& text) override;
  void _show_welcome() override;
  void show_toast(const QString& text) override;
  void warning(const QString& title, const QString& text) override;
  void set_profile_full_name_label(const QString& text) override;
  // The send and stop buttons follow the answers and card runs under way.
  void _refresh_busy_state() override;
  void _mark_activity(const QString& tag) override;
  void _discard_files(const QStringList& paths) override;
  bool search_checked() const override;
  bool think_checked() const override;
  QString organizer_name() const override;
  QString default_system_prompt() const override;
  // The card tasks' operations.
  QWidget* dialog_parent() const override;
  QStringList pending_files() const override;
  void set_pending_files(const QStringList& paths) override;
  QHash<QString, bool> _pending_saving() const override;
  void _refresh_pending_display() override;
  void _append_draft_user_bubble(const QStringList& img_paths, const QString& text) override;
  void _show_profile_skeleton() override;
  void _clear_profile() override;
  void _action_deepdig(const QString& payload) override;
  void _render_customer_chat_area(qint64 cid, const QString& product_line) override;
  void _highlight_current_customer_in_tree() override;
  void _setup_matrix_mode_ui() override;
  bool right_visible() const override;
  void toggle_right_panel() override;
  void hide_next_bar() override;
  void select_customer_by_id(qint64 cid) override;
  void _schedule_sync_local_json(qint64 cid) override;
  void _on_confirm_needed(qint64 cid, const QString& status, const QString& full_name, const QString& candidates_json,
                          const QString& search_log, QObject* worker) override;
  void _on_need_full_name(qint64 cid, const QString& hint, QObject* worker) override;
  void _consume_regen_pending(qint64 cid, const QObject* writer) override;
  void _handle_ai_finished_for_intel(const QString& answer, const QString& reasoning, const QString& search_text,
                                     const QObject* writer) override;
  // The ends of an answer and of a send record.
  void _recalc_temperatures(qint64 cid) override;
  void _refresh_tree_by_mode() override;
  std::optional<std::vector<std::pair<QString, QList<qint64>>>> _tree_groups_cache() const override;
  void _refresh_ammo_list(const QString& product_line, qint64 cid) override;
  void _refresh_next_bar(qint64 cid) override;
  qint64 _current_intel_id(qint64 cid) const override;
  // The automatic enrichment's marks, today's count and its pill.
  void _enrich_mark(qint64 cid, bool ok, bool quality, const QString& reason, int score) override;
  int _enrich_quota() override;
  void _update_enrich_pill() override;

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
