#pragma once
// One card run: a thread that takes one card-building task (the screenshots of a chat,
// the text sent with them, what the window knows of the customer) and reports every step
// through its signals, queued to the window. The stages run in a fixed order; each is a
// method of this class and ends at its next look at the stop flag.
//
// `stop` and the two answer setters may come from any thread at any time, also before
// `start` or after the run; none of them waits. The run waits for the user at two places:
// for a typed full name at most `Timings::pipeline_user_wait` (`_wait_for_full_name`),
// and about screenshots of somebody not on file until the window answers
// (`_wait_for_conflict_choice`: the window always does, holding the question for the
// page the run was sent from at most that long); a stop ends either wait at once. Deleting a worker
// stops it and waits for the end of its run, never for its early research: that is
// stopped and ends on its own thread.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "cards/recognition_record.h"

namespace vm {

class AgentSearch;
class CardArchive;
class CardSearch;
class ResearchPrefetch;

class PipelineWorker : public QThread {
  Q_OBJECT

 public:
  // `current_customer_id` is the customer whose page the task came from (none, or 0, for
  // a new card). Builds nothing and starts nothing until `start`.
  PipelineWorker(const QStringList& pending_images, const QString& text, std::optional<qint64> current_customer_id,
                 bool use_search, const QString& name_hint, const QString& company_hint,
                 const QString& full_name_hint = QString(), const QString& current_ex = QString(),
                 const QString& current_ind = QString(), bool force_confirm = false);
  ~PipelineWorker() override;

  // Sets the stop flag, stops every research agent of the run, ends a wait for the user.
  void stop();
  bool stop_requested() const { return _stop_flag.load(); }

  // The window's answers: the typed full name (wakes the waiting run) and the choice of a
  // same-person conflict. Safe at any time, also after the run has ended.
  // The early research of the run, stopped with it, may still be ending its last request.
  bool research_running() const;
  bool wait_for_research(std::chrono::milliseconds limit) const;

  void set_user_input(const QString& text);
  void set_user_choice(const QString& choice);
  QString user_choice() const;

  // A research agent of this run, for `stop` to reach; one handed over after a stop is
  // stopped at once.
  void _attach_agent(std::shared_ptr<AgentSearch> agent);

  // The task. Written before `start`, then only by the run's own thread.
  QString current_ex;
  QString current_ind;
  bool force_confirm;
  QStringList pending_images;
  QString text;
  std::optional<qint64> current_customer_id;
  bool use_search;
  QString name_hint;
  QString company_hint;
  QString full_name_hint;
  QString task_key;  // set by the window right after construction

  // What a run learns on its way.
  std::atomic<qint64> task_cid{0};   // the customer the run reports under, 0 for none yet
  qint64 _append_cid = 0;            // the customer this run appended the chat to
  bool _append_has_cust = false;     // that chat holds lines of the customer
  qint64 _merged_events_from = 0;    // the first transcript event the same-person merge stored
  qint64 _jumped_cid = 0;            // the person on file the page's run jumped to
  qint64 _upload_msg_id = 0;         // the upload message (pictures and typed line) this run stored
  // The customer's stored 公司全称 when the run's research started; none before.
  std::optional<QString> _research_full_name;
  std::optional<ojson> window_draft_data;  // a card held back for the user's decision
  int pending_build_id = 0;                // the negative id of that card
  QString _unread_note;                    // what the recognition could not read
  // The window took back the line and pictures the run was sent with (its question went
  // unanswered while its page was away): the run ends having stored nothing, and told.
  bool _given_back = false;

  // A copy of the held card (the window reads it when `confirm_needed` arrives).
  std::optional<ojson> held_card() const;

 Q_SIGNALS:
  void progress(qint64 cid, const QString& msg);
  void customer_created(qint64 cid, const QString& name, const QString& company);
  void product_line_updated(qint64 cid, const QString& pl);  // never emitted; for the window's connections
  void full_name_found(qint64 cid, const QString& full_name);  // never emitted; likewise
  void confirm_needed(qint64 cid, const QString& status, const QString& full_name, const QString& candidates_json,
                      const QString& search_log);
  void need_full_name(qint64 cid, const QString& hint);
  void company_conflict(QPointer<vm::PipelineWorker> worker, const QString& new_name, const QString& company_full,
                        const QString& same_person_json, const QString& same_company_list_json);
  void finished_all(qint64 customer_id, const QString& search_text, const QString& search_source,
                    const QString& full_name);
  void failed(qint64 cid, const QString& error_msg);
  void jump_to_customer(qint64 cid);
  void append_ready(qint64 cid, bool has_cust);
  // Once the run is through: which parts of its pictures could not be read.
  void notice(qint64 cid, const QString& text);
  void industry_conflict(QPointer<vm::PipelineWorker> worker, const QString& name, const QString& company,
                         const QString& conflict_ind);  // never emitted; for the window's connections

 protected:
  void run() override;

  // The stage order: (is_success, is_waiting_confirm).
  std::pair<bool, bool> _run_pipeline();
  std::optional<Recognized> _run_recognize();
  std::pair<std::optional<qint64>, bool> _run_conflict(std::optional<qint64> customer_id, const Recognized& recognized);
  // (customer id, created in this run, waiting for the user's confirmation)
  std::tuple<std::optional<qint64>, bool, bool> _run_new_customer(std::optional<qint64> customer_id,
                                                                  const Recognized& recognized);
  bool _run_append_route(qint64 customer_id, const Recognized& recognized, bool _created_this_run);
  bool _run_append_early_exit(qint64 customer_id);
  void _run_search_or_finish(qint64 customer_id);
  void _finish(bool is_success, bool is_waiting_confirm);

  // Asks the window for the full company name and waits for the answer, a stop or the
  // time limit; the answer trimmed, empty when none came.
  QString _wait_for_full_name(const QString& hint);
  // Asks the window what to do with screenshots of somebody not on file and waits for its
  // answer or a stop; the choice, "cancel" after a stop.
  QString _wait_for_conflict_choice(const QString& new_name, const QString& company_full);

  // The stages. Those of the archiving and search stages give their plain outcomes here.
  virtual std::optional<Recognized> _recognize_all_images();
  virtual void _start_prefetch(const Recognized& recognized);
  virtual std::pair<std::optional<qint64>, bool> _check_image_customer_conflict(std::optional<qint64> customer_id,
                                                                                const Recognized& recognized);
  virtual std::optional<qint64> _handle_new_customer_pipeline(std::optional<qint64> customer_id,
                                                              const Recognized& recognized);
  virtual void _detect_real_chat(qint64 customer_id, const Recognized& recognized);
  // (appended, the chat holds customer lines)
  virtual std::pair<bool, bool> _append_uploads_to_customer(qint64 customer_id, const Recognized& recognized,
                                                            const QString& img_path = QString(),
                                                            const QString& chat = QString());
  virtual QString _ensure_full_name(const QString& company, const QString& name, const QString& img_path,
                                    const QString& chat, const Recognized& recognized, const QString& full_name,
                                    bool force_confirm = false);
  virtual void _execute_search_pipeline(qint64 customer_id, const QString& full_name);

  std::atomic<bool> _stop_flag{false};  // also the cancel token of every request of the run
  std::atomic<bool> _failure_told{false};

  // The confirmed search's agent, and the early research of this run.
  std::shared_ptr<AgentSearch> _agent;
  std::shared_ptr<ResearchPrefetch> _prefetch;
  void _hold_card(const ojson& card);

 private:
  friend class CardArchive;
  friend class CardSearch;

  mutable std::mutex draft_mutex_;

  // Empties `answer`, asks (`ask` emits the question), waits for an answer or a stop, at
  // most `limit` when one is given; `answer` read under the lock.
  QString ask_user(QString& answer, const std::function<void()>& ask,
                   std::optional<std::chrono::milliseconds> limit);

  mutable std::mutex user_mutex_;
  std::condition_variable user_cv_;
  bool user_answered_ = false;
  QString _user_input;
  QString _user_choice;

  std::mutex agents_mutex_;
  std::vector<std::shared_ptr<AgentSearch>> agents_;
};

}  // namespace vm
