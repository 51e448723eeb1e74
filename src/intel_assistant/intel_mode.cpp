/*
 * Takes a question for the exhibition intel assistant from the composer to a stored and displayed
 * answer. A question is recorded in a thread, gets a number, is searched for where needed and goes
 * to a writer, whose result is stored and then shown. Number, thread, text and customer travel
 * with the workers as one IntelQuestion, because a newer question can start while an older one
 * runs; a finishing question releases the running flag only while its number is the latest. The
 * same object fills the thread list, opens library items and files answers as sales material in a
 * pool of one thread.
 */
#include "intel_assistant/intel_mode.h"

#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <exception>
#include <iostream>

#include "ai/ai_gateway.h"
#include "ai/ai_worker.h"
#include "cards/general_search_worker.h"
#include "chat/answer_ops.h"
#include "chat/answer_stream.h"
#include "chat/chat_document.h"
#include "chat/chat_view.h"
#include "chat/reply_controller.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/timings.h"
#include "ammo/ammo_snapshot.h"
#include "core/edition.h"
#include "core/working_context.h"
#include "customers/tree_data.h"
#include "exhibitions/classification.h"
#include "exhibitions/dictionaries.h"
#include "intel/intel_detail.h"
#include "intel_assistant/intel_pages.h"
#include "records/current_customer.h"
#include "widgets/history_item_widget.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"

namespace vm {

namespace {

constexpr int CID = static_cast<int>(INTEL_MODE_CID);
const QString TITLE = QStringLiteral("展会情报专家");
const QString BUSY_TOAST = QStringLiteral("⏳ AI 智囊正在深度检索中，请稍候...");
const QString NO_TEXT = QStringLiteral("未能获取到情报内容，请重新搜索。");
const QString SAVE_FAILED = QStringLiteral("❌ 存入弹药库失败：数据库写入异常！");
// On a search or a writer of the assistant: the question it works for.
const char* const QUESTION = "vm_intel_question";

// An id of 0 means "no thread" just as an unset one does. Comparisons go through id_or_none, so
// that 0 and none count as equal.
bool empty_id(const std::optional<qint64>& id) { return !id || *id == 0; }
std::optional<qint64> id_or_none(const std::optional<qint64>& id) { return empty_id(id) ? std::nullopt : id; }
QString err_text(const std::exception& e) { return error_text(e); }
double now_seconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Both worker classes have their own stop flag, so the thread is tried as one and then as the
// other. A thread of another class, or null, counts as not stopped.
bool stop_requested(const QThread* worker) {
  if (const auto* w = qobject_cast<const AIWorker*>(worker)) return w->stop_requested();
  if (const auto* w = qobject_cast<const GeneralSearchWorker*>(worker)) return w->stop_requested();
  return false;
}

// ASCII digits only, at least one: "42" passes, while "-42", "4a", full-width digits and the empty
// string do not. Overflow is left to the caller's number conversion.
bool all_digits(const QString& s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// What a material save ended in.
enum SaveOutcome { SAVED = 0, REFUSED_BY_AI = 1, STORE_FAILED = 2, FAILED = 3 };

}  // namespace

// The hooks given a default here are called later without a test, so a replacement must not be
// empty. The other hooks may stay empty and are tested before each call. The pool gets no parent,
// because the destructor may have to leave it behind.
IntelMode::IntelMode(const IntelModeWidgets& widgets, IntelModeState state, AnswerStream& stream, QObject* parent)
    : QObject(parent), w_(widgets), s_(state), stream_(stream), pool_(new QThreadPool()) {
  hooks.exec_menu = [](QMenu* menu, const QPoint& at) { return menu->exec(at); };
  hooks.ask_new_title = [this](const QString& initial) -> std::optional<QString> {
    SimpleInputDialog dlg(QStringLiteral("重命名对话"), QStringLiteral("请输入新名称："), initial, w_.window);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.get_value();
  };
  hooks.confirm_delete = [this] {
    return MsgBox::question(w_.window, QStringLiteral("确认删除"), QStringLiteral("确定删除这条对话记录及其内容吗？")) ==
           QMessageBox::Yes;
  };
  hooks.info = [this](const QString& title, const QString& text) { MsgBox::info(w_.window, title, text); };
  hooks.warning = [this](const QString& title, const QString& text) { MsgBox::warning(w_.window, title, text); };
  hooks.intel_detail_html = [](qint64 id) { return _intel_detail_html(QVariant::fromValue(id)); };
  // This runs in a pool thread, so it captures nothing of the object. The expected reply is just
  // two short labels, hence the small token limit.
  hooks.tag_call = [](const ojson& messages) {
    DsCallOptions o;
    o.max_tokens = 20;
    o.temperature = 0.1;
    o.timeout = 10;
    o.task_tier = QStringLiteral("simple");
    return _ds_call(messages, o);
  };
  hooks.now = [] { return get_beijing_time(); };
  pool_->setMaxThreadCount(1);  // the saves file their blocks one after another
}

IntelMode::~IntelMode() {
  // Deleting a QThreadPool waits for its jobs without a limit, so it is deleted only when they
  // ended within the time allowed.
  if (shut_down(static_cast<int>(timings().window_close_wait.count()))) {
    delete pool_;
    return;
  }
  // A save still inside the write lock is never cut off; its pool outlives us.
  log_line(QStringLiteral("[退出] 情报存库未在时限内结束"));
}

bool IntelMode::shut_down(int wait_ms) { return pool_->waitForDone(wait_ms); }

// Button id 1 is the intel column; the same 1 is handed to `_on_mode_changed` when the code
// switches there.
bool IntelMode::in_intel_mode() const { return w_.mode_group && w_.mode_group->checkedId() == 1; }

void IntelMode::toast(const QString& text) {
  if (hooks.show_toast) hooks.show_toast(text);
}

// Besides the HTML this records whose page it is. A positive `page_thread` is a stored thread, 0
// is a question without a stored thread, and none is a library item. The customer page is dropped,
// so the page has one owner.
void IntelMode::show_page(const QString& body, std::optional<qint64> page_thread, bool scroll_to_bottom) {
  s_._last_body_html = body;
  s_.live.page_customer_id.reset();
  s_.live.intel_page_thread = page_thread;
  if (w_.chat_area) w_.chat_area->set_html(build_chat_html(body), scroll_to_bottom);
}

// ---------------------------------------------------------------- the question

IntelIntent IntelMode::_detect_general_search_intent(const QString& text) const {
  return detect_general_search_intent(text, w_.btn_search && w_.btn_search->isChecked());
}

// A snapshot by value of what _run_general_search set last. Workers carry such a copy, so later
// changes to the members do not reach a question already under way.
IntelQuestion IntelMode::latest_question() const {
  return IntelQuestion{question_seq_, id_or_none(s_._active_search_history_id), _general_query, _intel_ctx_cid};
}

// Reads the mark that start_search or answer_question put on the worker. A null or unmarked worker
// is taken to work for the latest question.
IntelQuestion IntelMode::question_of(const QObject* worker) const {
  const QVariant q = worker ? worker->property(QUESTION) : QVariant();
  return q.isValid() ? q.value<IntelQuestion>() : latest_question();
}

// Tells whether the same text is already being answered in the same thread, by a search or a
// writer. Finished and stopped workers do not count, so a question can be asked again after a
// timeout. Without a thread the answer is no: the first question of a new chat is not a repeat.
bool IntelMode::latest_running(const std::optional<qint64>& thread, const QString& text) const {
  if (!thread) return false;
  for (const QPointer<QThread>& w : answering_) {
    if (!w || !w->isRunning() || stop_requested(w.data())) continue;
    const IntelQuestion q = question_of(w.data());
    if (q.thread == thread && q.text == text) return true;
  }
  return false;
}

bool IntelMode::question_open(const IntelQuestion& q) const {
  // One that has no stored thread has its page while it is the latest and none was opened.
  if (!q.thread) return q.seq == question_seq_ && empty_id(s_._current_intel_history_id);
  return id_or_none(s_._current_intel_history_id) == q.thread;
}

IntelQuestionWrite IntelMode::_save_general_search_record(const QString& text, const QString& now_str) {
  const std::optional<qint64> held = id_or_none(s_._current_intel_history_id);
  const IntelQuestionWrite r = store_intel_question(held, text, now_str, latest_running(held, text));
  // The shown thread changes only when none was open and the store made one; a follow-up question
  // stays in the thread it was asked in.
  if (!held && r.history_id) s_._current_intel_history_id = r.history_id;
  return r;
}

// The running flag lets one question through at a time and stays set until its answer ends, it
// fails, times out, or a new chat or a deletion releases it. The path then parts three ways: a
// prewritten reply, an answer without a search, or a search followed by an answer.
void IntelMode::_run_general_search(const QString& text, bool skip_search, bool from_composer) {
  if (s_.answers._general_search_running) {
    toast(BUSY_TOAST);
    return;
  }
  s_._current_viewing_intel_id.reset();
  // A question typed there leaves the composer before the intel column takes it over, so
  // the page it was typed on does not keep it.
  if (from_composer && hooks.clear_composer) hooks.clear_composer();
  if (w_.btn_mode_intel && hooks._on_mode_changed && !in_intel_mode()) {
    w_.btn_mode_intel->setChecked(true);
    hooks._on_mode_changed(1);
  }
  s_.answers._general_search_running = true;
  // Whatever fails from here on, the assistant is not left locked.
  try {
    // Read before `set_customer` turns the window to the assistant, so the question keeps the
    // customer it was asked from. Ids of 0 or below give no context.
    const std::optional<qint64> cur = s_.live.current_customer_id;
    const std::optional<qint64> ctx = cur && *cur > 0 ? cur : std::nullopt;
    if (hooks.set_customer) hooks.set_customer(INTEL_MODE_CID);
    if (w_.top_customer_label) w_.top_customer_label->setText(TITLE);
    const QString now_str = hooks.now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const IntelQuestionWrite rec = _save_general_search_record(text, now_str);
    if (rec.is_duplicate) {
      s_.answers._general_search_running = false;
      log_line(QStringLiteral("[防爆拦截] 拦截到重复的提问，已忽略。"));
      return;
    }
    // Only a question taken gets a number: a repeat leaves the one in flight its own.
    ++question_seq_;
    // These members, together with the number raised above, are what latest_question() returns.
    // They have to be set before a search starts or an answer is begun.
    _intel_ctx_cid = ctx;
    _general_query = text;
    s_._active_search_history_id = rec.history_id;
    // An earlier question's answer still written has its own thread: this one's stream
    // takes its place.
    s_.live._streaming.erase(INTEL_MODE_CID);
    _refresh_intel_list();
    if (skip_search) {
      prewritten_reply(rec.history_id.value_or(0), text, now_str);
      return;
    }
    // The waiting page comes before the intent test, so it is up whether the answer begins at once
    // or after a search.
    show_page(intel_waiting_body(text), rec.history_id.value_or(0));
    const IntelIntent intent = _detect_general_search_intent(text);
    if (!intent.need_search) {
      // Enters the path that a finished search takes, with a marker in place of results. The
      // answer is then written, stored and shown by the same code.
      _on_general_search_done(CID, NO_SEARCH_NEEDED, intent.is_chitchat ? SOURCE_CHITCHAT : SOURCE_OWN_KNOWLEDGE);
      return;
    }
    start_search(latest_question());
  } catch (const std::exception& e) {
    s_.answers._general_search_running = false;
    s_.live._progress_map.erase(INTEL_MODE_CID);
    log_line(QStringLiteral("[智囊提问失败] ") + err_text(e));
    if (hooks._refresh_busy_state) hooks._refresh_busy_state();
  }
}

// The reply is stored first and the page is then built by opening the thread, so what is shown is
// what was stored. The flag is released in between, since no worker will do it. With id 0 nothing
// is stored or opened.
void IntelMode::prewritten_reply(qint64 history_id, const QString& text, const QString& now_str) {
  if (history_id) store_intel_reply(history_id, intel_prewritten_reply_markdown(text).markdown, now_str);
  s_.answers._general_search_running = false;
  _refresh_intel_list();
  _on_intel_history_clicked_by_id(history_id);
}

// Marks, registers and connects the worker before it is started, so no signal is missed and
// question_of can tell its question from the start. The slots hold `q` by value, because the
// members may belong to a newer question by the time they run.
void IntelMode::start_search(const IntelQuestion& q) {
  auto* worker = new GeneralSearchWorker(q.text, q.thread);
  worker->setProperty(QUESTION, QVariant::fromValue(q));
  searches_ << QPointer<GeneralSearchWorker>(worker);
  answering_.removeIf([](const QPointer<QThread>& w) { return !w || w->isFinished(); });
  answering_ << QPointer<QThread>(worker);
  if (hooks.hold_search_worker) hooks.hold_search_worker(worker);
  // Only the latest question's search shows its progress: an earlier one's page is gone.
  connect(worker, &GeneralSearchWorker::progress, this, [this, q](int cid, const QString& msg) {
    if (q.seq == question_seq_ && hooks._on_worker_progress) hooks._on_worker_progress(cid, msg);
  });
  // A stopped search ends untold, also when its end was already on its way at the stop.
  const QPointer<GeneralSearchWorker> self(worker);
  connect(worker, &GeneralSearchWorker::finished_all, this,
          [this, self, q](int cid, const QString& summary, const QString& source) {
            // Comes before the stop test, so the watchdog is stopped for a cancelled search too.
            search_ended(self);
            if (self && self->stop_requested()) return;
            search_done(q, cid, summary, source);
          });
  connect(worker, &GeneralSearchWorker::failed, this, [this, self, q](int cid, const QString& error) {
    search_ended(self);
    if (self && self->stop_requested()) return;
    // The failure slot of the window's tasks ends the question in flight: only this one's.
    const bool latest = q.seq == question_seq_;
    if (latest && hooks._on_pipeline_failed) hooks._on_pipeline_failed(cid, error, self);
    // For the latest question `told` is true, which suppresses the toast, as the window's failure
    // slot has had its turn. An earlier question gets a toast if its page is not open.
    answer_failed(q, error, latest);
  });
  // Set before the worker starts, so this first text cannot overwrite a progress message of the
  // search itself.
  s_.live._progress_map[INTEL_MODE_CID] = QStringLiteral("正在搜索全网情报...");
  if (hooks._rerender_with_progress) hooks._rerender_with_progress();
  if (hooks._refresh_busy_state) hooks._refresh_busy_state();
  worker->start();
  // There is one watchdog, and it moves on to the newest search. A search left from an earlier
  // question goes on without a time limit of its own.
  if (watchdog_) watchdog_->stop();
  delete watchdog_.data();
  watchdog_ = new QTimer(this);
  watchdog_->setSingleShot(true);
  connect(watchdog_.data(), &QTimer::timeout, this, &IntelMode::_on_general_search_timeout);
  guarded_search_ = worker;
  guarded_question_ = q.seq;
  watchdog_->start(timings().intel_search_watchdog);
}

// The search the watchdog guards has ended: the watchdog is done with it.
void IntelMode::search_ended(QObject* worker) {
  // Compares the worker, not just the timer: when an older search ends, the watchdog of the newer
  // one keeps running. A worker already destroyed arrives as null and is not matched.
  if (watchdog_ && worker && guarded_search_.data() == worker) watchdog_->stop();
}

void IntelMode::_on_general_search_timeout() {
  // Only the question the watchdog was armed for, and only while it is still in flight.
  if (!s_.answers._general_search_running || guarded_question_ != question_seq_) return;
  s_.answers._general_search_running = false;
  s_.live._progress_map.erase(INTEL_MODE_CID);
  // Stops the running searches of earlier questions as well. The loop goes over a copy, so changes
  // to `searches_` during a stop cannot disturb it.
  for (const QPointer<GeneralSearchWorker>& w : QList<QPointer<GeneralSearchWorker>>(searches_)) {
    try {
      if (w && w->isRunning()) w->stop();
    } catch (...) {
    }
  }
  searches_.removeIf([](const QPointer<GeneralSearchWorker>& w) { return !w; });
  // After the stops: a stopped search no longer holds the composer.
  if (hooks._refresh_busy_state) hooks._refresh_busy_state();
  toast(QStringLiteral("⚠️ 搜索超时已自动解锁，请检查网络后重试。"));
  // The waiting page has to go: an open thread is loaded again from the store, otherwise a new
  // chat is shown. A user who has moved on to a customer keeps that page.
  if (s_.live.current_customer_id == INTEL_MODE_CID) {
    if (!empty_id(s_._current_intel_history_id))
      _on_intel_history_clicked_by_id(*s_._current_intel_history_id);
    else
      _on_new_chat_clicked();
  }
}

void IntelMode::_on_new_chat_clicked() {
  // Already on an empty chat: just the list and the welcome page are renewed, and the running flag
  // and the progress stay as they are. Otherwise the open thread is let go below. Opening a thread
  // without messages and deleting the open one end here as well.
  if (s_.live.current_customer_id == INTEL_MODE_CID && empty_id(s_._current_intel_history_id)) {
    s_._current_viewing_intel_id.reset();
    if (in_intel_mode()) {
      _refresh_intel_list();
      s_.live.intel_page_thread.reset();
      if (hooks._show_welcome) hooks._show_welcome();
    }
    return;
  }
  s_._current_intel_history_id.reset();
  s_._current_viewing_intel_id.reset();
  if (hooks.set_customer) hooks.set_customer(INTEL_MODE_CID);
  if (w_.top_customer_label) w_.top_customer_label->setText(TITLE);
  if (w_.intel_list) w_.intel_list->clearSelection();
  // The question in flight goes on: its thread still takes its answer.
  s_.answers._general_search_running = false;
  s_.live._progress_map.erase(INTEL_MODE_CID);
  s_.live._streaming.erase(INTEL_MODE_CID);
  if (hooks._refresh_busy_state) hooks._refresh_busy_state();
  _refresh_intel_list();
  s_.live.intel_page_thread.reset();
  if (hooks._show_welcome) hooks._show_welcome();
}

// ---------------------------------------------------------------- the answer

void IntelMode::_on_general_search_done(int cid, const QString& search_text, const QString& source) {
  search_done(latest_question(), cid, search_text, source);
}

void IntelMode::search_done(const IntelQuestion& q, int cid, const QString& search_text, const QString& source) {
  try {
    answer_question(q, cid, search_text, source);
  } catch (const std::exception& e) {
    // No writer started: the assistant takes questions again.
    log_line(QStringLiteral("[智囊回答启动失败] ") + err_text(e));
    // The failure of an older question must not release the flag that a newer one holds.
    if (q.seq == question_seq_) s_.answers._general_search_running = false;
    if (hooks._refresh_busy_state) hooks._refresh_busy_state();
  }
}

// Builds the request from `q` and not from the members, then starts the writer. The thread's turns
// give the model the conversation so far; a question without a thread goes out with none.
void IntelMode::answer_question(const IntelQuestion& q, int cid, const QString& search_text_in, const QString& source) {
  // An earlier question's answer is written in the background: the page, the progress and
  // the stream under way are the latest one's.
  const bool latest = q.seq == question_seq_;
  if (latest) s_.live._progress_map.erase(cid);
  if (hooks.prune_search_workers) hooks.prune_search_workers(sender());
  searches_.removeIf([](const QPointer<GeneralSearchWorker>& w) { return !w || w->isFinished(); });
  if (latest && hooks._rerender_with_progress) hooks._rerender_with_progress();
  IntelAnswerRequest req;
  req.query = q.text;
  req.search_text = intel_search_text_or_notice(search_text_in);
  req.source = source;
  req.time_text = hooks.now().toString(QStringLiteral("yyyy年MM月dd日 HH:mm"));
  if (q.thread) req.turns = read_intel_turns(*q.thread);
  if (q.ctx_cid && *q.ctx_cid > 0 && hooks._build_situation_card) {
    // The customer's card is an extra: if building it throws, the answer is written without it.
    try {
      req.situation_card = hooks._build_situation_card(*q.ctx_cid);
      if (!req.situation_card.isEmpty())
        log_line(QStringLiteral("[智囊] 已带上客户 ") + QString::number(*q.ctx_cid) + QStringLiteral(" 的局面卡"));
    } catch (const std::exception& e) {
      req.situation_card.clear();
      log_line(QStringLiteral("[智囊局面卡注入失败] ") + err_text(e));
    }
  }
  const ojson messages = intel_answer_messages(req);
  const bool think = intel_answer_thinks(w_.btn_think && w_.btn_think->isChecked(), q.text, req.search_text);
  WriterStart how;
  if (latest) {
    // The stream record is in place before the writer starts. A question without a stored thread
    // is entered as thread 0, as on its page.
    StreamRecord rec;
    rec.start_ts = now_seconds();
    rec.intel_thread = q.thread.value_or(0);
    s_.live._streaming[INTEL_MODE_CID] = rec;
  } else {
    how.background = true;
  }
  // Runs on the new writer before its thread does, so the mark is there when the writer's end asks
  // question_of for its question. Slots run in the order they were connected, which is why the
  // failure slot added here can ask whether the stream has already told the user.
  how.before_run = [this, q](AIWorker& worker) {
    worker.setProperty(QUESTION, QVariant::fromValue(q));
    // After the stream's own handling of the failure (its box, its records).
    connect(&worker, &AIWorker::failed, this, [this, q, w = QPointer<AIWorker>(&worker)](int, const QString& error) {
      // A writer that is gone, was stopped or had its failure told brings no toast.
      answer_failed(q, error, !w || w->stop_requested() || AnswerStream::failure_told(w));
    });
  };
  AIWorker* worker = stream_.start_writer(INTEL_MODE_CID, messages, think, req.search_text, source, how);
  answering_.removeIf([](const QPointer<QThread>& w) { return !w || w->isFinished(); });
  // The writer takes the search's place in this list, so a repeated question is still recognised
  // while the answer is being written.
  answering_ << QPointer<QThread>(worker);
  Q_EMIT writer_started(worker);
  if (hooks._refresh_busy_state) hooks._refresh_busy_state();
}

void IntelMode::answer_failed(const IntelQuestion& q, const QString& error, bool told) {
  // display_for stands first in the condition on purpose: the failure page is shown even when
  // `told` is true. The toast is for a failure that reached neither the page nor the user.
  if (display_for(q, intel_failed_body(q.text, error), q.thread.value_or(0)) || told) return;
  toast(QStringLiteral("⚠️ 「") + intel_thread_title(q.text) + QStringLiteral("」回答失败，请稍后在它的对话里重新提问"));
}

qint64 IntelMode::_save_general_intel_to_db(const QString& answer, const QString& reasoning, const QString& search_text) {
  const IntelAnswerStored r = store_answer(latest_question(), answer, reasoning, search_text);
  return r.ok ? r.history_id : -1;
}

// Writes the answer under the question's own thread, whichever thread is open now. Where the
// question has none, the store can open one and reports that in `opened`.
IntelAnswerStored IntelMode::store_answer(const IntelQuestion& q, const QString& answer, const QString& reasoning,
                                          const QString& search_text) {
  IntelAnswerWrite in;
  in.history_id = q.thread;
  in.query = q.text;
  in.answer = answer;
  in.reasoning = reasoning;
  in.search_text = search_text;
  in.now_str = hooks.now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  const IntelAnswerStored r = store_intel_answer(in);
  // A thread the latest question's answer opened becomes the shown one once it is stored;
  // a write that was rolled back leaves the ids as they were.
  if (r.ok && r.opened && q.seq == question_seq_)
    s_._current_intel_history_id = s_._active_search_history_id = r.history_id;
  return r;
}

QString IntelMode::_build_general_intel_html(qint64 history_id) {
  return intel_conversation_html(read_intel_page(history_id));
}

// Paints the page only if the question's thread is open, no newer question is running in it and
// the intel column is in front. Returns whether it painted, and answer_failed relies on that to
// choose between page and toast.
bool IntelMode::display_for(const IntelQuestion& q, const QString& body, std::optional<qint64> page_thread) {
  // A newer question under way in the same thread keeps its page; its answer's page will
  // show this one's rows too.
  const bool newer_here = q.seq != question_seq_ && s_.answers._general_search_running &&
                          id_or_none(s_._active_search_history_id) == q.thread;
  bool shown = false;
  // Example: question 4 and question 5 share thread 7, and 5 is still running. The answer to 4 is
  // stored, but the page of 5 stays.
  if (question_open(q) && !newer_here) {
    // The body is kept even when the customer column is in front; the page itself is left
    // untouched then.
    s_._last_body_html = body;
    if (in_intel_mode()) {
      show_page(body, page_thread, true);
      shown = true;
    }
  }
  if (!shown) log_line(QStringLiteral("[外脑隔离] 用户已切走或点开了别的对话，后台静默保存，不覆盖当前UI"));
  if (hooks._refresh_busy_state) hooks._refresh_busy_state();
  return shown;
}

void IntelMode::_display_general_intel_if_active(const QString& body_html) {
  const IntelQuestion q = latest_question();
  display_for(q, body_html, q.thread.value_or(0));
}

// The end of a writer: store first, then decide by the result what the user sees. A stored answer
// whose thread is open is shown from the store, one whose thread is not open brings a toast, and
// one that could not be stored is shown by itself so that it can be copied.
void IntelMode::_handle_ai_finished_for_intel(const QString& answer, const QString& reasoning,
                                              const QString& search_text, const QObject* writer) {
  // The answer's own question, not whatever was asked since.
  const IntelQuestion q = question_of(writer);
  // Set before the store is tried, so the answer can be filed as material even if the history
  // write fails.
  _last_intel_text = answer;
  try {
    // Must be read before store_answer, which can set the current thread. The list is rebuilt only
    // if no thread was open, as a thread may have been added.
    const bool none_shown = empty_id(s_._current_intel_history_id);
    const IntelAnswerStored r = store_answer(q, answer, reasoning, search_text);
    if (none_shown) _refresh_intel_list();
    if (r.gone) {
      // Its thread was deleted meanwhile: the answer goes with it.
    } else if (!r.ok) {
      toast(QStringLiteral("⚠️ 这条回答未能存入历史记录，请复制保留"));
      display_for(q, intel_answer_only_body(answer), q.thread.value_or(0));
    } else if (id_or_none(s_._current_intel_history_id) != std::optional<qint64>(r.history_id)) {
      toast(QStringLiteral("✅ 刚才的搜索结果已自动保存至左侧历史记录"));
    } else {
      display_for(q, _build_general_intel_html(r.history_id), r.history_id);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[AI智囊渲染异常] ") + err_text(e));
    try {
      // The second attempt shows the bare answer, without reading the thread again, as that
      // reading may be what failed.
      display_for(q, intel_answer_only_body(answer), q.thread.value_or(0));
    } catch (const std::exception&) {
    }
  }
  // Only the latest question's end ends the question in flight.
  if (q.seq == question_seq_) {
    s_.answers._general_search_running = false;
    s_.live._progress_map.erase(INTEL_MODE_CID);
  }
  if (hooks._refresh_busy_state) hooks._refresh_busy_state();
}

// ---------------------------------------------------------------- the thread list

void IntelMode::add_entry(qint64 id, const QString& title, bool pinned) {
  auto* item = new QListWidgetItem();
  item->setData(Qt::UserRole, QVariant::fromValue(id));
  item->setSizeHint(QSize(200, 42));
  auto* row = new HistoryItemWidget(static_cast<int>(id), title, pinned);
  connect(row, &HistoryItemWidget::clicked, this, [this](int h_id) {
    try {
      _on_intel_history_clicked_by_id(h_id);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[打开对话失败] ") + err_text(e));
    }
  });
  connect(row, &HistoryItemWidget::menu_requested, this,
          [this](int h_id, const QPoint& at) { _show_intel_menu(h_id, at); });
  w_.intel_list->addItem(item);
  w_.intel_list->setItemWidget(item, row);
}

void IntelMode::_refresh_intel_list() {
  QListWidget* list = w_.intel_list;
  if (!list) return;
  // The rows go after the event loop's turn: the rebuild may run inside one of their signals.
  for (int i = 0; i < list->count(); ++i)
    if (QWidget* row = list->itemWidget(list->item(i))) {
      row->disconnect(this);
      row->hide();
      row->deleteLater();
    }
  list->clear();
  // clear() deletes the items, the "no result" row included, so the pointer to it has to be
  // dropped with them.
  _no_result_item = nullptr;
  const auto header = [list](const QString& name) {
    auto* item = new QListWidgetItem(name);
    item->setFlags(Qt::NoItemFlags);
    item->setSizeHint(QSize(0, 30));
    item->setForeground(QColor(T()[QStringLiteral("text_gray")]));
    QFont f(QStringLiteral("Microsoft YaHei UI"), 10);
    f.setBold(true);
    item->setFont(f);
    list->addItem(item);
  };
  // A library item opened without a thread has no row in the history, so it gets one of its own at
  // the top. Item 12 is entered as -12, which the click handler turns back into the library item.
  const qint64 v = s_._current_viewing_intel_id.value_or(0);
  if (v != 0 && in_intel_mode() && empty_id(s_._current_intel_history_id)) {
    QString title = intel_headline(v);
    if (title.isEmpty()) title = QStringLiteral("情报 ") + QString::number(v);
    header(QStringLiteral("当前情报"));
    add_entry(-v, title, false);
    list->setCurrentItem(list->item(list->count() - 1), QItemSelectionModel::ClearAndSelect);
  }
  std::vector<IntelHistoryRow> rows;
  try {
    rows = read_intel_history();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[历史列表查询失败] ") + err_text(e));
    return;
  }
  if (rows.empty()) {
    auto* item = new QListWidgetItem(QStringLiteral("暂无历史记录"));
    item->setForeground(QColor(T()[QStringLiteral("text_light")]));
    list->addItem(item);
    return;
  }
  const QDateTime now = hooks.now();
  // Both days come from one reading of the clock, so a refresh around midnight cannot mix two
  // dates.
  const QString today = now.toString(QStringLiteral("yyyy-MM-dd"));
  const QString yesterday = now.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
  for (const IntelListGroup& g : group_intel_history(std::move(rows), today, yesterday)) {
    header(g.name);
    for (const IntelHistoryRow& r : g.rows) {
      add_entry(r.id, r.title, r.pinned);
      // With no thread open the comparison is false for each row, and none is selected here.
      if (s_._current_intel_history_id == r.id) {
        QListWidgetItem* item = list->item(list->count() - 1);
        list->setCurrentItem(item);
        list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
      }
    }
  }
}

void IntelMode::_on_intel_list_context_menu(const QPoint& pos) {
  QListWidgetItem* item = w_.intel_list ? w_.intel_list->itemAt(pos) : nullptr;
  if (!item) return;
  const QVariant id = item->data(Qt::UserRole);
  // Headings and the "no history" row carry no id and so get no menu.
  if (!id.isValid()) return;
  _show_intel_menu(id.toLongLong(), w_.intel_list->mapToGlobal(pos));
}

// Hides rows in place without reading the store again. The match ignores letter case and outer
// spaces, so " ai " finds "AI 展会"; an empty box brings the rows back.
void IntelMode::_on_intel_search_changed(const QString& text) {
  QListWidget* list = w_.intel_list;
  if (!list) return;
  const QString needle = py_strip(text).toLower();
  int visible = 0;
  const int n = list->count();
  for (int i = 0; i < n; ++i) {
    QListWidgetItem* item = list->item(i);
    auto* row = qobject_cast<HistoryItemWidget*>(list->itemWidget(item));
    // Headings have no row widget. They stay visible and are not counted, so a list with nothing
    // but headings left still counts as empty.
    if (!row) {
      item->setHidden(false);
      continue;
    }
    const bool match = needle.isEmpty() || row->title_text.toLower().contains(needle);
    item->setHidden(!match);
    if (match) ++visible;
  }
  if (!needle.isEmpty() && visible == 0) {
    // Made once and then shown or hidden; _refresh_intel_list deletes it and resets the pointer,
    // after which it is made again when needed.
    if (!_no_result_item) {
      _no_result_item = new QListWidgetItem(QStringLiteral("🔍 未找到匹配的对话"));
      _no_result_item->setForeground(QColor(T()[QStringLiteral("text_light")]));
      _no_result_item->setFlags(Qt::NoItemFlags);
      list->addItem(_no_result_item);
    }
    _no_result_item->setHidden(false);
  } else if (_no_result_item) {
    _no_result_item->setHidden(true);
  }
}

// The sign picks the kind: 7 opens thread 7, -12 opens library item 12, and 0 does nothing.
void IntelMode::_on_intel_history_clicked_by_id(qint64 history_id) {
  if (history_id == 0) return;
  if (history_id < 0) {
    _open_intel_library(-history_id);
    return;
  }
  s_._current_intel_history_id = history_id;
  if (hooks.set_customer) hooks.set_customer(INTEL_MODE_CID);
  if (w_.top_customer_label) w_.top_customer_label->setText(TITLE);
  const std::vector<IntelMessage> rows = read_intel_thread(history_id);
  const QString title = read_intel_title(history_id);
  // A thread without messages, for instance one deleted meanwhile, falls back to a new chat. The
  // id set above makes _on_new_chat_clicked take its full path and clear it again.
  if (rows.empty()) {
    _on_new_chat_clicked();
    return;
  }
  QList<QVariantList> pairs;
  for (const IntelMessage& m : rows) pairs.append(QVariantList{m.role, m.content, m.created_at, m.thinking});
  // A thread that belongs to a library item opens as that item's page, with the thread kept for
  // follow-up questions. If the item is gone, the call returns false and the messages are replayed
  // below.
  if (const qint64 intel_id = _intel_id_for_history(pairs, title); intel_id && _open_intel_library(intel_id, history_id))
    return;
  s_._current_viewing_intel_id.reset();
  show_page(intel_replay_html(rows), history_id, true);
}

// Library rows have negative ids and get no menu, since there is no thread to rename, pin or
// delete.
void IntelMode::_show_intel_menu(qint64 h_id, const QPoint& global_pos) {
  if (h_id <= 0) return;
  const auto [pinned, old_title] = read_intel_pin_and_title(h_id);
  QMenu menu(w_.window);
  QAction* rename = menu.addAction(QStringLiteral("✏️ 重命名"));
  QAction* pin = menu.addAction(pinned ? QStringLiteral("📌 取消置顶") : QStringLiteral("📌 置顶"));
  menu.addSeparator();
  QAction* del = menu.addAction(QStringLiteral("🗑 删除"));
  QAction* chosen = hooks.exec_menu(&menu, global_pos);
  if (!chosen) return;
  if (chosen == rename) {
    const std::optional<QString> title = hooks.ask_new_title(old_title);
    if (!title || py_strip(*title).isEmpty()) return;
    rename_intel_thread(h_id, py_strip(*title));
  } else if (chosen == pin) {
    set_intel_thread_pinned(h_id, !pinned);
  } else if (chosen == del) {
    if (!hooks.confirm_delete()) return;
    delete_intel_thread(h_id);
    // The open thread may have a question in flight, so the flag, progress and stream are released
    // with it. An answer that still arrives finds its thread gone and is dropped in
    // _handle_ai_finished_for_intel.
    if (s_._current_intel_history_id == h_id) {
      s_.answers._general_search_running = false;
      s_.live._progress_map.erase(INTEL_MODE_CID);
      s_.live._streaming.erase(INTEL_MODE_CID);
      if (hooks._refresh_busy_state) hooks._refresh_busy_state();
      _on_new_chat_clicked();
    }
  } else {
    return;
  }
  _refresh_intel_list();
}

// ---------------------------------------------------------------- the library view

bool IntelMode::_open_intel_library(qint64 intel_id, std::optional<qint64> history_id) {
  if (intel_id <= 0) return false;
  // The item is read before anything is changed: if it was deleted, the caller gets false and the
  // current page stays as it was.
  const QString detail = hooks.intel_detail_html(intel_id);
  if (detail.isEmpty()) return false;
  std::optional<qint64> thread = id_or_none(history_id);
  // Opened from a chip, the item comes without a thread, so an existing one is looked up. A
  // follow-up question then continues that conversation instead of opening a second one.
  if (!thread) thread = id_or_none(_find_history_for_intel(intel_id));
  const bool was_intel = in_intel_mode();
  // The old thread is let go before the mode switch, so the switch does not run with it as the
  // current one; the new ids are set after the switch.
  s_._current_intel_history_id.reset();
  if (!was_intel) {
    if (w_.btn_mode_intel) w_.btn_mode_intel->setChecked(true);
    if (hooks._on_mode_changed) hooks._on_mode_changed(1);
    if (w_.top_customer_label) w_.top_customer_label->setText(TITLE);
  }
  s_._current_viewing_intel_id = intel_id;
  s_._current_intel_history_id = thread;
  show_page(intel_library_body(detail), std::nullopt, false);
  // Put off to the event loop's next turn, because a click on a row of this very list can lead
  // here.
  QTimer::singleShot(0, this, [this] { _refresh_intel_list(); });
  return true;
}

// Takes two kinds of payload. "intel_42_x" names item 42 by id, and a malformed or overflowing id
// is ignored silently. Otherwise the part before "|||" is looked up as text, so "标题|||其他" searches
// for "标题".
void IntelMode::_handle_chip_search(const QString& payload) {
  if (py_strip(payload).isEmpty()) return;
  if (payload.startsWith(QStringLiteral("intel_"))) {
    bool ok = false;
    const QString field = payload.section(QLatin1Char('_'), 1, 1);
    const qint64 id = all_digits(field) ? field.toLongLong(&ok) : 0;
    if (!ok || id == 0) return;
    if (!_open_intel_library(id)) toast(QStringLiteral("⚠️ 这条情报已被删除，无法打开"));
    return;
  }
  const QString text = py_strip(payload.section(QStringLiteral("|||"), 0, 0));
  if (!text.isEmpty()) {
    const qint64 id = find_intel_by_text(text);
    if (id && _open_intel_library(id)) return;
  }
  toast(QStringLiteral("⚠️ 这条情报不在库中（可能已删除），请刷新后重试"));
}

// ---------------------------------------------------------------- material

void IntelMode::_action_save_intel(const QString& payload) {
  QString text;
  if (all_digits(payload)) {
    bool ok = false;
    const qint64 id = payload.toLongLong(&ok);
    if (ok) text = read_intel_message(id).value_or(QString());
  }
  if (text.isEmpty()) text = _last_intel_text;
  if (text.isEmpty()) {
    hooks.info(QStringLiteral("提示"), NO_TEXT);
    return;
  }
  toast(QStringLiteral("🧠 正在提取标签并存入弹药库..."));
  start_save(text, true);
}

void IntelMode::_handle_gen_intel() {
  if (_last_intel_text.isEmpty()) {
    hooks.info(QStringLiteral("提示"), NO_TEXT);
    return;
  }
  // The quick save asks no model: the labels come from the keyword rules.
  start_save(_last_intel_text, false);
}

// The library is changed in a pooled job: a copy, installed only once it is stored.
// The job reaches the window only through a queued call of `on_save_done`.
void IntelMode::start_save(const QString& text, bool ai_labels) {
  QPointer<IntelMode> self(this);
  // The hook and the time are copied here, so the job does not read them from an object that may
  // be gone. The block's stamp is thus the time of the request, not the end of the tagging.
  const std::function<DsReply(const ojson&)> tag_call = hooks.tag_call;
  const QDateTime now = hooks.now();
  pool_->start([self, text, ai_labels, tag_call, now] {
    // Calls the slot by name, so on_save_done has to stay known to Qt's meta-object system with
    // exactly these parameter types. The compiler does not check this.
    const auto report = [&self](int outcome, const IntelLabels& l, const QString& error) {
      if (self)
        QMetaObject::invokeMethod(self.data(), "on_save_done", Qt::QueuedConnection, Q_ARG(int, outcome),
                                  Q_ARG(QString, l.product_line), Q_ARG(QString, l.dimension), Q_ARG(QString, error));
    };
    IntelLabels labels;
    // The industry edition files its customers under the working industry's own lines.
    const bool industry_lines = view_mode_setting() == INDUSTRY_MODE;
    IndustryLines own;
    if (ai_labels) {
      QStringList lines;
      try {
        if (industry_lines) {
          own = industry_tree_lines(current_industry());
          lines = own.lines;
        } else {
          lines = get_all_product_lines();
          if (lines.isEmpty()) lines = PRODUCT_LINES();
        }
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[存库拦截] 读取产品线失败: ") + err_text(e));
        return;
      }
      QString answer;
      std::optional<IntelLabels> parsed;
      try {
        // The network call is made before update_ammo_library is entered, so the write lock is not
        // held while the model answers.
        const DsReply reply = tag_call(intel_tag_messages(text, lines));
        answer = py_strip(reply.answer);
        if (!reply.failed()) parsed = parse_intel_label_answer(answer);
        if (!parsed) {
          log_line(QStringLiteral("[存库拦截] 大模型返回异常，放弃本次存储: ") + answer);
          return report(REFUSED_BY_AI, {}, {});
        }
      } catch (const std::exception&) {
        // A call that throws still leads to a save, with default labels; a reply that came back
        // but is unusable ends the job above.
        parsed = IntelLabels{QStringLiteral("待判断"), QStringLiteral("市场")};
      }
      labels = *parsed;
    } else {
      labels = intel_keyword_labels(text);
    }
    try {
      std::optional<QString> industry;
      if (ai_labels) {
        industry = current_industry(DEFAULT_INDUSTRY);
      }
      const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      const QString mode = view_mode();
      // Checked against the same lines the prompt offered, with that industry's sub-words. The
      // other edition reads its lines again and takes the sub-words from the dictionary's
      // "categories"; if there are none, just the names are compared.
      if (ai_labels && industry_lines) {
        labels = validate_intel_tags(labels, own.lines, own.words);
      } else if (ai_labels) {
        const DictSnapshot dict = INDUSTRY_DICT();
        const ojson categories = dict && dict->is_object() ? dict->value("categories", ojson()) : ojson();
        labels = validate_intel_tags(labels, get_all_product_lines(), categories);
      }
      const AmmoSave saved = update_ammo_library([&](ojson& library) {
        // Read under the write lock the change holds: the name the show has now, also when
        // a rename has just ended.
        const QString ex = current_show(DEFAULT_SHOW);
        // The name read under the lock goes both into the block and into the place it is filed, so
        // the two agree.
        file_intel_block(library, ex, intel_block(new_intel_block_id(), text, labels, ex, industry, stamp), mode);
        return true;
      });
      report(saved == AmmoSave::Saved ? SAVED : STORE_FAILED, labels, {});
    } catch (const std::exception& e) {
      std::cerr << "[存入弹药库失败] " << e.what() << std::endl;
      if (!ai_labels) report(FAILED, labels, err_text(e));
    }
  });
}

// Runs in the GUI thread through the queued call, so it may touch widgets. The labels matter to a
// successful save and the error text to the last case; the other outcomes ignore them.
void IntelMode::on_save_done(int outcome, const QString& product_line, const QString& dimension,
                             const QString& error) {
  switch (outcome) {
    case SAVED:
      Q_EMIT save_intel_success(product_line, dimension);
      break;
    case REFUSED_BY_AI:
      toast(QStringLiteral("❌ 存库失败：网络或 AI 异常，请稍后重试"));
      break;
    case STORE_FAILED:
      toast(SAVE_FAILED);
      break;
    default:
      hooks.warning(QStringLiteral("失败"), QStringLiteral("存入失败：") + error);
  }
}

}  // namespace vm
