/*
 * Carries one upload from screenshots to a filed or updated customer on a worker thread. The
 * stages run in a fixed order: recognition, early research, conflict check, new card, chat append,
 * then search, and several of them can end the run early. Stages hand results on through return
 * values and worker fields, because the archive and search helpers are temporaries built on the
 * worker. The user's answers and stop() arrive from other threads, so the flag, mutexes and
 * condition variable guard what they touch.
 */
#include "cards/pipeline_worker.h"

#include <exception>
#include <typeinfo>

#include "ai/ai_http.h"
#include "cards/agent_search.h"
#include "cards/card_archive.h"
#include "cards/card_recognition.h"
#include "cards/card_search.h"
#include "cards/card_task.h"
#include "cards/chat_append.h"
#include "cards/radar_warm_up.h"
#include "cards/real_chat.h"
#include "cards/research_prefetch.h"
#include "core/error_text.h"
#include "records/company_names.h"
#include "records/full_name_lookup.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "transcript/chat_clean.h"

namespace vm {

PipelineWorker::PipelineWorker(const QStringList& pending_images, const QString& text,
                               std::optional<qint64> current_customer_id, bool use_search, const QString& name_hint,
                               const QString& company_hint, const QString& full_name_hint, const QString& current_ex,
                               const QString& current_ind, bool force_confirm)
    : QThread(),
      current_ex(current_ex),
      current_ind(current_ind),
      force_confirm(force_confirm),
      pending_images(pending_images),
      text(text),
      current_customer_id(current_customer_id && *current_customer_id != 0 ? current_customer_id : std::nullopt),
      use_search(use_search),
      name_hint(name_hint),
      company_hint(company_hint),
      full_name_hint(full_name_hint),
      _prefetch(std::make_shared<ResearchPrefetch>()) {
  // Read through this-> because the parameter of the same name is not normalised: an id of 0 has
  // become "no customer" in the member only.
  task_cid = this->current_customer_id.value_or(0);
  // A run reports one failure: the first one told ends the run's account of itself.
  connect(this, &PipelineWorker::failed, this, [this] { _failure_told = true; }, Qt::DirectConnection);
}

// The thread must have ended before the members it uses are destroyed. Destruction therefore
// blocks until the run notices the stop and returns.
PipelineWorker::~PipelineWorker() {
  stop();
  wait();
}

bool PipelineWorker::research_running() const { return _prefetch->running(); }

bool PipelineWorker::wait_for_research(std::chrono::milliseconds limit) const { return _prefetch->wait_for(limit); }

// Returns a copy made under the lock, so the caller can read it while the run goes on.
std::optional<ojson> PipelineWorker::held_card() const {
  std::lock_guard<std::mutex> g(draft_mutex_);
  return window_draft_data;
}

void PipelineWorker::_hold_card(const ojson& card) {
  std::lock_guard<std::mutex> g(draft_mutex_);
  window_draft_data = card;
}

void PipelineWorker::stop() {
  // Raised before any lock is taken, since _attach_agent and ask_user test it under their own
  // mutexes. An agent attached after the loop below finds the flag set and is stopped there.
  _stop_flag = true;
  _prefetch->stop();
  {
    std::lock_guard<std::mutex> g(agents_mutex_);
    for (const auto& agent : agents_) {
      // Caught for each agent, so one that fails to stop does not leave the others running.
      try {
        agent->stop();
      } catch (const std::exception& e) {
        log_error_detail(QStringLiteral("[PipelineWorker] 停止检索失败: ") + error_text(e));
      }
    }
  }
  {
    // Taking this mutex after raising the flag also prevents a lost wake-up: a waiter has either
    // yet to test the flag or is already waiting when the notify comes.
    std::lock_guard<std::mutex> g(user_mutex_);
    _user_choice = QStringLiteral("cancel");
  }
  user_cv_.notify_all();
  requestInterruption();
}

void PipelineWorker::set_user_input(const QString& text) {
  {
    std::lock_guard<std::mutex> g(user_mutex_);
    _user_input = text;
    // Shared with set_user_choice, so only one question can be open at a time; either setter ends
    // the wait.
    user_answered_ = true;
  }
  user_cv_.notify_all();
}

void PipelineWorker::set_user_choice(const QString& choice) {
  {
    std::lock_guard<std::mutex> g(user_mutex_);
    _user_choice = choice;
    user_answered_ = true;
  }
  user_cv_.notify_all();
}

QString PipelineWorker::user_choice() const {
  std::lock_guard<std::mutex> g(user_mutex_);
  return _user_choice;
}

void PipelineWorker::_attach_agent(std::shared_ptr<AgentSearch> agent) {
  if (!agent) return;
  std::lock_guard<std::mutex> g(agents_mutex_);
  agents_.push_back(agent);
  // Tested under the same mutex stop() uses for its loop, so an agent cannot slip in between the
  // flag and the loop.
  if (_stop_flag) agent->stop();
}

// Asks one question and blocks the run until an answer, a stop or the limit. The reference names
// the field the matching setter fills, so it is read only under the lock. A timeout returns the
// empty text set at the start.
QString PipelineWorker::ask_user(QString& answer, const std::function<void()>& ask,
                                 std::optional<std::chrono::milliseconds> limit) {
  {
    std::lock_guard<std::mutex> g(user_mutex_);
    answer.clear();
    // Reset before the question goes out. Done afterwards, it would wipe a quick answer and leave
    // the run waiting.
    user_answered_ = false;
  }
  // Called without the lock, because a directly connected receiver may answer at once through a
  // setter that takes the same mutex.
  ask();
  std::unique_lock<std::mutex> lock(user_mutex_);
  const auto answered = [this] { return user_answered_ || _stop_flag; };
  if (limit)
    user_cv_.wait_for(lock, *limit, answered);
  else
    user_cv_.wait(lock, answered);
  return answer;
}

// An empty result covers a timeout, a stop before any answer and a blank answer alike.
QString PipelineWorker::_wait_for_full_name(const QString& hint) {
  return py_strip(
      ask_user(_user_input, [&] { Q_EMIT need_full_name(task_cid, hint); }, timings().pipeline_user_wait));
}

QString PipelineWorker::_wait_for_conflict_choice(const QString& new_name, const QString& company_full) {
  // No limit of its own: the window answers, also for a question it held while the page
  // the run was sent from was away, and a stop ends the wait.
  const QString choice = ask_user(
      _user_choice,
      [&] {
        Q_EMIT company_conflict(QPointer<PipelineWorker>(this), new_name, company_full, QStringLiteral("{}"),
                                QStringLiteral("[]"));
      },
      std::nullopt);
  // A stop that came before the question was opened has its "cancel" cleared by ask_user, so an
  // empty choice is read as cancel.
  return choice.isEmpty() ? QStringLiteral("cancel") : choice;
}

void PipelineWorker::run() {
  // A stop ends every request of the run on this thread (and the pools it starts).
  const CancelScope cancel(&_stop_flag);
  bool is_success = false;
  bool is_waiting_confirm = false;
  // The log gets the detail, which includes the exception's type name where there is one; the
  // window gets only the message.
  auto fail = [this](const QString& what, const QString& detail) {
    log_error_detail(QStringLiteral("[PipelineWorker] ") + detail);
    Q_EMIT failed(task_cid, QStringLiteral("建档过程发生异常: ") + what);
  };
  try {
    std::tie(is_success, is_waiting_confirm) = _run_pipeline();
  } catch (const std::exception& e) {
    is_success = is_waiting_confirm = false;
    fail(error_text(e), QString::fromUtf8(typeid(e).name()) + QStringLiteral(": ") + error_text(e));
  } catch (...) {
    is_success = is_waiting_confirm = false;
    fail(QStringLiteral("unknown error"), QStringLiteral("unknown exception"));
  }
  // No one reads the early research once the run is over.
  _prefetch->stop();
  // What was filed, or is held for the user, lacks what could not be read: told last, so
  // the run's own notices do not cover it.
  if ((is_success || is_waiting_confirm) && !_unread_note.isEmpty()) {
    log_line(QStringLiteral("[识图不全] ") + _unread_note);
    Q_EMIT notice(task_cid, QStringLiteral("⚠️ ") + _unread_note);
  }
  _finish(is_success, is_waiting_confirm);
}

// Speaks up only when the run ended with no account of itself. A stop, a card waiting for the user
// or a failure already told keeps it silent. The constructor connects the failure note directly,
// so the flag is set before the emit returns and is current here.
void PipelineWorker::_finish(bool is_success, bool is_waiting_confirm) {
  if (!is_success && !_stop_flag && !is_waiting_confirm && !_failure_told && !_given_back)
    Q_EMIT failed(task_cid, QStringLiteral("建档流程异常中断，已强制退出，请重试"));
  log_line("=======> [PipelineWorker] 线程生命周期结束");
}

// Returns (success, waiting for the user's confirmation). The pair (false, false) is an end
// without a filed customer, which _finish reports unless something else explains it.
std::pair<bool, bool> PipelineWorker::_run_pipeline() {
  const std::optional<Recognized> recognized = _run_recognize();
  if (!recognized) return {false, false};
  _start_prefetch(*recognized);
  // From here on the checked id counts, not the page's: the check may hand back a different
  // customer or none.
  const auto [checked_id, is_aborted] = _run_conflict(current_customer_id, *recognized);
  if (is_aborted) return {false, false};
  const auto [customer_id, created_this_run, is_waiting_confirm] = _run_new_customer(checked_id, *recognized);
  if (is_waiting_confirm) return {false, true};
  if (!customer_id) return {false, false};
  // Comes before the append route, so the style samples and the radar upgrade also happen for
  // uploads that end there.
  _detect_real_chat(*customer_id, *recognized);
  if (_run_append_route(*customer_id, *recognized, created_this_run)) return {true, false};
  if (_run_append_early_exit(*customer_id)) return {true, false};
  _run_search_or_finish(*customer_id);
  return {true, false};
}

std::optional<Recognized> PipelineWorker::_run_recognize() {
  log_line("=======> [1] 开始识图...");
  std::optional<Recognized> recognized = _recognize_all_images();
  log_line("=======> [2] 识图完成");
  return recognized;
}

std::pair<std::optional<qint64>, bool> PipelineWorker::_run_conflict(std::optional<qint64> customer_id,
                                                                    const Recognized& recognized) {
  log_line("=======> [3] 开始检查同名客户冲突...");
  return _check_image_customer_conflict(customer_id, recognized);
}

std::tuple<std::optional<qint64>, bool, bool> PipelineWorker::_run_new_customer(std::optional<qint64> customer_id,
                                                                                const Recognized& recognized) {
  // A known customer needs no card, so the archive stage is skipped and the run does not count as
  // having created anyone.
  if (customer_id) return {customer_id, false, false};
  const std::optional<qint64> new_id = _handle_new_customer_pipeline(std::nullopt, recognized);
  const bool created_this_run = new_id.has_value();
  // A held card outranks any id that came back: the run stops as waiting and no later stage
  // touches a customer.
  if (held_card()) return {std::nullopt, created_this_run, true};
  return {new_id, created_this_run, false};
}

bool PipelineWorker::_run_append_route(qint64 customer_id, const Recognized& recognized, bool _created_this_run) {
  const auto [route, why] = should_route_to_append(customer_id, recognized, _append_cid, _created_this_run);
  // The rule sends a long capture the card's way, yet on the page of the customer it
  // shows, or of the person on file the run jumped to, no later stage stores it: it is
  // appended like any other upload.
  const bool long_on_page = !route && why == QStringLiteral("长图走建档") && !_created_this_run &&
                            (current_customer_id == customer_id || (_jumped_cid != 0 && _jumped_cid == customer_id));
  // Example: a long capture sent from customer 12's page, with 12 still the checked id, is
  // appended although the rule said no. The same capture that has just created its customer is
  // not, because the new card already took its chat.
  if (!route && !long_on_page) return false;
  QStringList chats;
  for (const auto& [path, rec] : recognized) {
    const ojson chat = rec.is_object() && rec.contains("chat") ? rec["chat"] : ojson("");
    // A record without a chat counts as an empty text, and chats that clean to nothing are left
    // out, so the joined text has no blank sections.
    const QString cleaned = clean_chat_history(safe_text(chat));
    if (!cleaned.isEmpty()) chats << cleaned;
  }
  const auto [ok, has_cust] = _append_uploads_to_customer(customer_id, recognized, QString(), chats.join(QStringLiteral("\n\n")));
  if (!ok) {
    // Nothing of this upload is on record: the run fails as a known person's failed append
    // does, and the window gives the typed line back and drops the unfiled pictures.
    Q_EMIT failed(customer_id, QStringLiteral("对话追加失败：截图已识别，但没能存进客户记录，请稍后重新发送。"));
    // True here means the route has dealt with the upload, not that it was stored; it keeps the
    // search stage from following the failure.
    return true;
  }
  _append_cid = customer_id;
  _append_has_cust = has_cust;
  log_line(QStringLiteral("[老客跟进] cid=%1 已在客户页面传图，对话已追加（%2），跳过全网搜索，转跟进五模块")
               .arg(customer_id)
               .arg(has_cust ? QStringLiteral("含客户发言") : QStringLiteral("客户未发言")));
  Q_EMIT progress(customer_id, QStringLiteral("✅ 对话已追加，正在生成跟进五模块…"));
  Q_EMIT append_ready(customer_id, has_cust);
  return true;
}

bool PipelineWorker::_run_append_early_exit(qint64 customer_id) {
  // _run_append_route returns true after setting this id and so ends the run. A value found here
  // therefore comes from an earlier stage that already appended the chat, and only the signal is
  // left to send.
  if (_append_cid == 0) return false;
  log_line(QStringLiteral("[老客跟进] cid=%1 对话已追加，跳过全网搜索，转跟进五模块").arg(customer_id));
  Q_EMIT append_ready(customer_id, _append_has_cust);
  return true;
}

void PipelineWorker::_run_search_or_finish(qint64 customer_id) {
  const QString full_name = full_name_hint;
  if (use_search && !_stop_flag) {
    // The report of this research is the customer's only while the 公司全称 stays as it is now.
    try {
      // Read just before the research starts, so that it records the name this search belongs to.
      // A failed read is only logged and the search goes ahead.
      _research_full_name = stored_full_name(customer_id);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[PipelineWorker] 读取当前全称失败：") + error_text(e));
    }
    _execute_search_pipeline(customer_id, full_name);
  } else {
    // With search switched off or a stop raised, the run still signals its end, with empty
    // research texts.
    Q_EMIT finished_all(customer_id, QString(), QString(), full_name);
  }
}

std::optional<Recognized> PipelineWorker::_recognize_all_images() {
  RecognitionHooks hooks;
  // The id is fetched at each call rather than copied once, so recognition sees the present value
  // of task_cid.
  hooks.cid = [this] { return task_cid.load(); };
  hooks.stopped = [this] { return _stop_flag.load(); };
  hooks.progress = [this](const QString& msg) { Q_EMIT progress(task_cid, msg); };
  hooks.failed = [this](const QString& msg) { Q_EMIT failed(task_cid, msg); };
  // Only kept here; run() tells it at the end, and only if a card was filed or is being held.
  hooks.partly_read = [this](const QString& msg) { _unread_note = msg; };
  return CardRecognition(pending_images, std::move(hooks))._recognize_all_images();
}

// The archiving and search stages live in their own files; these forward to them.

void PipelineWorker::_start_prefetch(const Recognized& recognized) {
  QString name;
  try {
    const ojson rec = recognized.empty() ? ojson::object() : recognized.front().second;
    // The first record alone decides. Its full name is preferred and its company is the fallback,
    // so "华星机械有限公司" read as the company can still start the early search.
    QString full = field_text(rec, "full_name");
    name = py_strip(!full.isEmpty() ? full : field_text(rec, "company"));
  } catch (const std::exception&) {
    name.clear();
  }
  // An incomplete name starts nothing, as research on a short name could settle on another
  // company.
  if (!use_search || _stop_flag || !is_complete_full_name(name)) return;
  log_line(QStringLiteral("[并行预取] 已确认完整全称 ") + name + QStringLiteral("，后台提前启动全网检索…"));
  // On a customer's page the hints name that customer, whom the screenshot may not show.
  const bool page_hints = current_customer_id.has_value();
  _prefetch->start(name, page_hints ? QString() : company_hint, page_hints ? QString() : name_hint,
                   [this](const QString& msg) { Q_EMIT progress(task_cid, msg); });
}

std::pair<std::optional<qint64>, bool> PipelineWorker::_check_image_customer_conflict(
    std::optional<qint64> customer_id, const Recognized& recognized) {
  return CardArchive(*this)._check_image_customer_conflict(customer_id, recognized);
}

std::optional<qint64> PipelineWorker::_handle_new_customer_pipeline(std::optional<qint64>,
                                                                    const Recognized& recognized) {
  // The id argument is ignored: this stage is reached only without a customer.
  return CardArchive(*this)._handle_new_customer_pipeline(recognized);
}

void PipelineWorker::_detect_real_chat(qint64 customer_id, const Recognized& recognized) {
  if (recognized.empty()) return;
  // Style samples are taken before the chat test, so an upload that fails the test still provides
  // them.
  _extract_style_samples(customer_id, recognized);
  if (!_is_valid_real_chat(recognized)) return;
  for (const QString& line : radar_warm_up_texts(upgrade_customer_and_radar(customer_id)))
    Q_EMIT progress(customer_id, line);
}

std::pair<bool, bool> PipelineWorker::_append_uploads_to_customer(qint64 customer_id, const Recognized& recognized,
                                                                  const QString& img_path, const QString& chat) {
  return append_uploads_to_customer(customer_id, recognized, img_path, chat, text, nullptr, _merged_events_from,
                                    &_upload_msg_id);
}

QString PipelineWorker::_ensure_full_name(const QString& company, const QString& name, const QString& img_path,
                                          const QString& chat, const Recognized& recognized,
                                          const QString& full_name, bool force_confirm) {
  // An absent result becomes an empty text, so callers of this wrapper cannot tell the two apart.
  return CardArchive(*this)
      ._ensure_full_name(company, name, img_path, chat, recognized, full_name, force_confirm)
      .value_or(QString());
}

void PipelineWorker::_execute_search_pipeline(qint64 customer_id, const QString& full_name) {
  CardSearch(*this)._execute_search_pipeline(customer_id, full_name);
}

}  // namespace vm
