#pragma once
// The questions a card run puts to the salesperson, answered in the GUI thread: the
// missing registered company name (the run waits for it), a screenshot that shows
// somebody else, the confirmation card of a company not settled, and the notice that
// the customer was filed under another industry. A waiting run is answered through its
// setters, reached by QPointer: the window never waits for it. A question never comes
// over a page the user went to meanwhile: a new card's waits on its confirmation card for
// the new-card page, one about a page's screenshots for that page. A card stays drawable
// by ＋ 新建客户 until the user answers or drops it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "chat/answer_ops.h"

class QWidget;

namespace vm {

class ConfirmCardController;
class PipelineWorker;
struct ChatLiveState;

// The label of the full-name prompt for the recognised company text.
QString full_name_prompt_label(const QString& hint);
// The modal one-line prompt of the full name, its texts shown as plain text: the typed
// text, or none when it was cancelled or closed.
std::optional<QString> ask_full_name_text(QWidget* parent, const QString& hint);
// The modal industry notice: true when the user chose to switch to `conflict_ind`.
bool ask_industry_switch(QWidget* parent, const QString& conflict_ind);

class WorkerQuestions : public QObject {
  Q_OBJECT
 public:
  WorkerQuestions(ChatLiveState& state, ConfirmCardController& confirm, ChatWindowOps& ops, QObject* parent = nullptr);

  // The slots' bodies with the run given (none: nobody to answer).
  void need_full_name(QPointer<PipelineWorker> worker, qint64 cid, const QString& hint);
  void confirm_needed(QObject* from, qint64 cid, const QString& status, const QString& full_name,
                      const QString& candidates_json, const QString& search_log);
  // The notice's dialog, run by the notice's timer.
  void _show_dialog(const QString& conflict_ind);
  // Draws the oldest new card's confirmation card still unanswered (drawn at once or not,
  // however often the user left it), telling how many more wait; false when none.
  bool show_waiting_card();
  // Asks the question of a run that waits for the page it was sent from, once that page is
  // on screen again. A question held longer than `Timings::pipeline_user_wait` is not
  // asked: the run gives the line and pictures back into that customer's draft, told in a
  // toast with the line, and ends having stored nothing.
  void ask_waiting_question();

 public Q_SLOTS:
  void _on_need_full_name(qint64 cid, const QString& hint);
  void _on_company_conflict(QPointer<vm::PipelineWorker> worker, const QString& new_name, const QString& company_full,
                            const QString& same_person_json, const QString& same_company_list_json);
  void _on_confirm_needed(qint64 cid, const QString& status, const QString& full_name, const QString& candidates_json,
                          const QString& search_log);
  void _on_industry_conflict(QPointer<vm::PipelineWorker> worker, const QString& name, const QString& company,
                             const QString& conflict_ind);

 private:
  void ask_conflict(QPointer<PipelineWorker> worker, const QString& new_name, const QString& company_full,
                    const QString& same_company_list_json);

  ChatLiveState& s_;
  ConfirmCardController& confirm_;
  ChatWindowOps& ops_;
  std::vector<qint64> waiting_cards_;  // the temporary ids of unanswered cards, oldest first
  // The question about somebody else on a run's screenshots, kept while the run's page is
  // not on screen.
  struct WaitingConflict {
    QPointer<PipelineWorker> worker;
    QString new_name, company_full, same_company_list_json;
  };
  std::optional<WaitingConflict> waiting_conflict_;
  // Gives the line and pictures of the unanswered run back to its customer's draft, says
  // so, and lets the run end with nothing stored.
  void keep_what_was_sent(const WaitingConflict& q);
};

}  // namespace vm
