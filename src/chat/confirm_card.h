#pragma once
// The user's answer on the company confirmation card: a held-back card stored from its
// draft (a pooled job) or a stored customer given its full name, then the company
// research started; the manual entry of the full name; the skip button.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

#include "chat/answer_ops.h"
#include "chat/reply_render.h"
#include "chat/window_page.h"
#include "core/config_store.h"

namespace vm {

class HandoffController;
class ReplyController;
struct ChatLiveState;

// A held-back card stored from its draft, in one transaction: the customer, its
// screenshot message (every picture the run read, with the line typed with them) and its
// recognised chat. Throws on a failure (nothing remains).
struct DraftCreation {
  qint64 id = 0;
  QString action;
  qint64 upload_id = 0;  // the screenshot message
};
DraftCreation create_customer_from_draft(const ojson& draft, const QString& full_name, const QString& now);

// The held card's heading, as the customer's header shows it: its contact and company.
QString held_card_header(const ojson& draft);

class ConfirmCardController : public QObject {
  Q_OBJECT
 public:
  ConfirmCardController(ChatLiveState& state, AnswerState& answers, ReplyController& reply,
                        HandoffController& handoff, ChatWindowOps& ops, QObject* parent = nullptr);
  ~ConfirmCardController() override;

  // Pending build ids and their drafts (the window's `_draft_build_data`).
  std::map<qint64, ojson> _draft_build_data;

  // Both say whether a search of the customer was started (or a new card's build).
  bool _on_confirm_choice(qint64 cid, const QString& full_name);
  bool _on_confirm_manual(qint64 cid, const QString& initial = {});
  void _on_confirm_skip(qint64 cid) { _on_confirm_manual(cid); }
  // Page-bridge payloads: "<id>|<full name>" and "<id>", ids parsed strictly.
  void _action_confirm_pick(const QString& payload);
  void _action_confirm_manual(const QString& payload);
  void _action_confirm_skip(const QString& payload);

  // The stored customer's company and contact before the update, or none on a failure.
  std::optional<std::pair<QString, QString>> _update_existing(qint64 cid, const QString& full_name);
  // Starts the research run whose result goes to the hand-off; its report answers
  // `upload_id`, the message of a card just filed (0: none).
  void _start_search_worker(qint64 target_cid, const QString& company, const QString& name, const QString& full_name,
                            const QString& progress_text, qint64 upload_id = 0);

  bool shut_down(int wait_ms) { return jobs_.waitForDone(wait_ms); }
  // At close: the line and the pictures of every new card still waiting for its answer are
  // kept for the new-card page, which gives them back after the next start.
  void keep_unanswered_cards();

  // The new card whose run sent `images` holds its card for the user's answer: when it is
  // the card being made, that making ends (正在建档 and the draft's state go; the held
  // draft keeps the pictures and the line).
  void end_making(const QStringList& images);
  // A new card's confirmation card is on screen: 正在建档 holds while it is, as the card's
  // page is the user's (the automatic enrichment waits); a card that merely waits while
  // the user works elsewhere holds nothing. Left (another page drawn, the card answered or
  // dropped), the flag goes unless a new card is being made meanwhile.
  void card_on_screen();
  void card_left_screen();
  // Draws the next confirmation card that waits for the new-card page; false when none
  // (set by the questions' controller).
  std::function<bool()> draw_waiting_card;

 Q_SIGNALS:
  // A research worker was started (tests).
  void search_started(qint64 cid, QObject* worker);

 private:
  std::optional<ojson> take_draft(qint64 cid, QObject** from_worker);
  void put_draft_back(qint64 cid, const ojson& draft);
  // `page`: the page on screen when the card was filed.
  void _on_created(qint64 pending_id, const ojson& draft, const QString& full_name, const DraftCreation& made,
                   const QString& error, const WindowPage& page,
                   const std::optional<ConfirmState>& card = std::nullopt);
  // The copies of the held run's pictures that no stored row names (those it could not
  // read, or all of a dropped card's) go.
  void discard_unfiled(const ojson& draft);
  // A dropped new card: its making ends if it still runs; on the new-card page its typed
  // line comes back and the page goes to the next waiting card or the welcome page; the
  // user is told.
  void end_dropped_card(const ojson& draft);

  ChatLiveState& s_;
  AnswerState& a_;
  ReplyController& reply_;
  HandoffController& handoff_;
  ChatWindowOps& ops_;
  bool card_holds_flag_ = false;  // 正在建档 is set only for a card on screen
  std::map<qint64, QPointer<QObject>> building_workers_;  // the worker holding a draft being stored
  QThreadPool jobs_;
};

}  // namespace vm
