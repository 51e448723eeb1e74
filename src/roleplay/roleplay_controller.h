#pragma once
// Practice mode of the main window: the switch into and out of it, the practice match
// against an AI-played customer cast (start, opening, turns, re-roll, break-off) and its
// page. The controller owns the match state and is its only writer: it runs in the GUI
// thread; the opening and the turns run as pooled jobs over copies of what they read and
// hand their results back to `apply_opening` / `apply_turn` by queued calls. Every match
// has a number; a result of a match that was replaced, re-rolled or left is dropped, and
// its job is cancelled.
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QDateTime>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ai/ai_http.h"
#include "chat/window_page.h"
#include "roleplay/roleplay_jobs.h"
#include "roleplay/roleplay_prompts.h"
#include "roleplay/roleplay_review.h"
#include "records/current_customer.h"

class QDialog;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vm {

class ChatView;
class MultiLineInput;

struct RoleplayWidgets {
  ChatView* chat_area = nullptr;
  MultiLineInput* input_area = nullptr;
  QPushButton* btn_send = nullptr;
  QPushButton* btn_think = nullptr;
  QPushButton* btn_search = nullptr;
  QPushButton* btn_roleplay = nullptr;
  QPushButton* btn_roleplay_tactic = nullptr;
  QPushButton* btn_mode_intel = nullptr;
};

// What practice mode asks of the window; empty hooks do nothing unless a default is named.
struct RoleplayHooks {
  std::function<void(int btn_id)> _on_mode_changed;
  std::function<void()> _show_welcome;
  std::function<void()> hide_panels;  // side panels and top bar
  std::function<void()> show_panels;  // the left panel and the top bar again
  std::function<void(QPushButton* btn, bool active)> set_ghost_style;
  std::function<void(const QString& text)> show_toast;
  std::function<CustomerId()> current_customer;
  // The page on screen (default: read from `current_customer`).
  std::function<WindowPage()> page_on_screen;
  // The page of the chat area for a body (default: the themed page in `chat_area`).
  std::function<void(const QString& body_html)> show_page;
  // Beijing time (default get_beijing_time).
  std::function<QDateTime()> now;
  // Replaces the review of a played match (tests record it; empty: the review job).
  std::function<void(qint64 session_id, bool notify_ui)> _generate_final_replay;
  // The main window, parent of the review dialogs.
  QWidget* window = nullptr;
  // The entry chosen in a context menu of these entries (empty: none); default QMenu.
  std::function<QString(QWidget* parent, const QStringList& entries, const QPoint& global_pos)> menu_choice;
};

// A listed review: id, title, score, created time, starred flag.
struct ReplayRecord {
  qint64 id = 0;
  QString title;
  QVariant score;
  QString created_at;
  int is_starred = 0;
};

struct RoleplayMessage {
  QString role;
  QString content;
  bool operator==(const RoleplayMessage&) const = default;
};

class RoleplayController : public QObject {
  Q_OBJECT
 public:
  // `is_roleplay_mode` is the window's flag, read by the send routing.
  RoleplayController(RoleplayWidgets widgets, bool& is_roleplay_mode, QObject* parent = nullptr);
  ~RoleplayController() override;

  RoleplayHooks hooks;

  // --- the practice state (read by the window and tests; written here)
  std::optional<qint64> _roleplay_target_cid;
  std::optional<QString> _roleplay_target_name;
  bool _roleplay_keep_target = false;
  QString _roleplay_forced_desc;
  QString _roleplay_role_desc = QStringLiteral("普通采购负责人");
  std::optional<QString> _current_roleplay_mode;  // none in the lobby: no match runs
  std::optional<qint64> _current_session_id;
  std::vector<RoleplayMessage> _roleplay_messages;
  QStringList _roleplay_html_history;
  QString _rp_lead = QStringLiteral("老板");
  std::optional<QString> _rp_speaker;
  int _rp_away_turns = 0;
  QStringList _rp_cast_on;
  std::vector<std::pair<QString, int>> _rp_patience;  // in cast order
  bool _rp_switched = false;
  std::vector<RpLine> _rp_transcript;
  QString _rp_sys_base;
  QString _current_roleplay_pain;
  QString _current_roleplay_tactic_content;
  bool _is_generating_replay = false;
  // The customer broke the match off: nothing of it runs any more until the next opening.
  bool _rp_broken_off = false;
  std::map<qint64, ReplayRecord> _replay_records_map;

  // --- operations
  void _toggle_roleplay_mode();
  void _start_customer_roleplay(qint64 cid);
  void _reroll_roleplay_target(const QString& explicit_line = {});
  void _refresh_roleplay_ui();
  void _start_roleplay_match(const QString& mode);
  void _generate_roleplay_opening(const QString& mode);
  void _handle_roleplay_chat(const QString& text, bool is_tactic = false, const QString& tactic_name = {});
  void _update_roleplay_opening_ui(const QString& res);
  void _update_roleplay_chat_ui(const QString& ai_text, const QString& judge_text, const QString& tag = {});
  void _generate_final_replay(qint64 session_id, bool notify_ui = false);
  // The end of a review request: send enabled again; while the practice's page is still on
  // screen, the review opened (unless `show_review` is off: none was stored) and the
  // welcome page. A page the user opened meanwhile stays as it is: the review's toast
  // has told where to read it.
  void _on_replay_ready(qint64 session_id, bool show_review = true);
  // The tactic capsule: lit by the pain detection of each reply, played by a click.
  void _activate_roleplay_tactic(const QString& tactic_name);
  void _on_roleplay_tactic_clicked();
  // The review history and a review's detail, modal.
  void _show_replay_history_dialog();
  // The history dialog filled and not yet shown.
  std::unique_ptr<QDialog> build_replay_history_dialog();
  void _on_replay_double_clicked(QListWidgetItem* item);
  void _show_replay_context_menu(const QPoint& pos, QListWidget* list_widget);
  void _show_replay_detail(qint64 r_id);

  // The results of the jobs, in the GUI thread.
  void apply_opening(const OpeningResult& result);
  void apply_turn(const TurnResult& result);
  void apply_pain(const PainResult& result);
  void apply_review(qint64 session_id, bool notify_ui, const ReviewOutcome& outcome);

  quint64 match_number() const { return match_; }
  // Cancels the jobs of the match and waits for them at most `wait_ms`.
  bool shut_down(int wait_ms);

 private:
  QString speaker() const { return _rp_speaker.value_or(QStringLiteral("老板")); }
  QString now_text() const;
  // Ends the current match's jobs; later results of it are dropped.
  void retire_match();
  // Forgets the match that ended: its page, history, persona and session.
  void clear_match();
  void set_placeholder(const QString& text);
  template <class Job, class Run, class Apply>
  void start_job(Job job, Run run, Apply apply);
  // A turn whose reply failed: told as a failure, the match as it was before the line.
  void _on_turn_failed(const TurnResult& r);
  CustomerId current_customer() const { return hooks.current_customer ? hooks.current_customer() : NO_CUSTOMER; }
  WindowPage page_on_screen() const;
  // Whether the page of the match whose review was asked for is still the one on screen:
  // the window shows what it showed then, and no new match has been drawn over it.
  bool review_page_on_screen() const;

  RoleplayWidgets w_;
  bool& is_roleplay_mode_;
  QThreadPool pool_;
  QThreadPool review_pool_;  // one review at a time
  quint64 match_ = 0;
  // The latest line's turn and what it changed before its reply, to be taken back when the
  // reply fails.
  struct TurnStart {
    quint64 turn = 0;
    size_t history = 0, messages = 0, transcript = 0;
    std::optional<QString> speaker;
    int away_turns = 0;
    QStringList cast_on;
    std::vector<std::pair<QString, int>> patience;
    bool switched = false;
    QString text;
    bool is_tactic = false;
    QString tactic_name;
  };
  quint64 turn_ = 0;
  std::optional<TurnStart> turn_start_;
  // The page the window showed when the played match was left for its review (the
  // practice page: intel mode, no customer of its own).
  WindowPage review_asked_on_ = WindowPage::intel();
  std::shared_ptr<CancelToken> cancel_;
  std::shared_ptr<CancelToken> review_cancel_ = std::make_shared<CancelToken>(false);
};

}  // namespace vm
