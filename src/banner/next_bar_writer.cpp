/*
 * Carries one press of the write button through asynchronous steps that end in a streaming answer.
 * _on_next_go() picks the intel route or the web-search route; both meet in request(), which
 * starts a job that builds the message list, and on_messages_ready() hands that list to the
 * AnswerStream. Between steps control returns to the event loop, so progress lives in searching_
 * (customers under search), lists_ (pending jobs by id) and the shared _streaming record, whose
 * start_job ties a job's reply to its stream.
 */
#include "banner/next_bar_writer.h"

#include <QDateTime>
#include <QPushButton>
#include <QRegularExpression>
#include <exception>

#include "ai/ai_worker.h"
#include "cards/next_search_worker.h"
#include "cards/prompt_context.h"
#include "cards/prompt_jobs.h"
#include "chat/answer_ops.h"
#include "chat/answer_stream.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "banner/next_bar.h"

namespace vm {

namespace {

const QString SEARCHING = QStringLiteral("正在搜客户最新动态...");
const QString SEARCH_FAILED = QStringLiteral("⚠️ 联网搜索失败（可能是断网），请恢复网络后重试。");
const QString OPENING_REQUEST = QStringLiteral("帮我主动起个头，出一句能发出去的话术。");
const QString INTEL_SOURCE = QStringLiteral("内置情报");
const QString BUSY_TOAST = QStringLiteral("⏳ 正在生成中，请稍候...");

double now_seconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// One row by key on the thread's connection, closed again whatever happens.
std::optional<DbRow> read_row(const QString& sql, qint64 key) {
  ReadLease lease;
  return lease->execute(sql, {key}).fetchone();
}

}  // namespace

QString intel_core_facts(const QString& full_text) {
  // The first lazy part skips the rest of the heading line; the captured part then grows to a line
  // opening with 📊, 🎯 or 🛡️, or to the end. A heading followed by lines A and B and then a 🎯 line
  // yields A and B. The dot must match newlines, or a section of several lines could not be
  // captured.
  static const QRegularExpression core(
      QStringLiteral("📰【原文核心事实.*?\\n(.*?)(?=\\n📊|\\n🎯|\\n🛡️|$)"),
      QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption);
  const QRegularExpressionMatch m = core.match(full_text);
  if (m.hasMatch()) return py_strip(m.captured(1));
  return cp_left(full_text, 1000);
}

QString intel_write_context(const QString& summary, const QString& core_facts) {
  return QStringLiteral("【今日动态雷达情报】\n摘要：") + summary + QStringLiteral("\n\n【原文事实提取】\n") + core_facts;
}

NextBarWriter::NextBarWriter(NextBar& bar, ChatLiveState& state, AnswerStream& stream, ChatWindowOps& ops,
                             PromptListJobs* jobs, QPushButton* btn_search, QPushButton* btn_think, QObject* parent)
    : QObject(parent),
      bar_(bar),
      s_(state),
      stream_(stream),
      ops_(ops),
      jobs_(jobs),
      btn_search_(btn_search),
      btn_think_(btn_think) {
  // Without jobs the object can still be built, but request() then returns before it marks
  // anything. Jobs and buttons are QPointers, which turn null if their object goes first; the four
  // references must outlive this object.
  if (jobs_) {
    connect(jobs_, &PromptListJobs::messages_ready, this, &NextBarWriter::on_messages_ready);
    connect(jobs_, &PromptListJobs::messages_failed, this, &NextBarWriter::on_messages_failed);
  }
}

void NextBarWriter::_on_next_go() {
  if (!has_customer(s_.current_customer_id)) return;
  const qint64 cid = *s_.current_customer_id;
  // Switched on before the busy test, so a refused press does it too. The search route reads the
  // thinking switch again when its search ends.
  if (btn_search_) btn_search_->setChecked(true);
  if (btn_think_) btn_think_->setChecked(true);
  // A second writer would share the customer's one stream state.
  if (s_._streaming.count(cid) || searching_.contains(cid)) {
    ops_.show_toast(BUSY_TOAST);
    return;
  }
  // The banner may stand for another customer (drawn before a hiding refresh, or the
  // timing popup's start): draw it for this one first.
  if (bar_.drawn_for() != cid) bar_._refresh_next_bar(cid);
  // Tested again after the refresh: without it, an item drawn for another customer could become
  // this one's context.
  if (bar_.drawn_for() == cid && bar_._current_next_has_intel) {
    if (bar_._current_next_intel_id) write_from_intel(cid, *bar_._current_next_intel_id);
    return;
  }
  search_first(cid);
}

void NextBarWriter::write_from_intel(qint64 cid, qint64 intel_id) {
  const auto row = read_row(QStringLiteral("SELECT content, detail_content FROM daily_intel WHERE id = ?"), intel_id);
  if (!row) return;
  const QString summary = text_of((*row)[0]);
  const QString detail = text_of((*row)[1]);
  const QString context = intel_write_context(summary, intel_core_facts(detail.isEmpty() ? summary : detail));
  request(cid, context, INTEL_SOURCE, true, false);
}

void NextBarWriter::search_first(qint64 cid) {
  // Read before anything is marked, so a customer without a row leaves no progress text or busy
  // mark behind.
  const auto row = read_row(QStringLiteral("SELECT name, company, full_name FROM customers WHERE id = ?"), cid);
  if (!row) return;
  s_._progress_map[cid] = SEARCHING;
  if (hooks._rerender_with_progress) hooks._rerender_with_progress();
  ops_._refresh_busy_state();
  auto* worker = new NextSearchWorker(static_cast<int>(cid), text_of((*row)[0]), text_of((*row)[1]), text_of((*row)[2]));
  connect(worker, &NextSearchWorker::progress, this, [this](int id, const QString& msg) {
    if (hooks._on_worker_progress) hooks._on_worker_progress(id, msg);
  });
  connect(worker, &NextSearchWorker::done, this, &NextBarWriter::_on_next_search_done);
  connect(worker, &NextSearchWorker::fail, this, &NextBarWriter::_on_next_search_fail);
  // The mark and the hand-over come before start(), so a search that ends at once is already
  // registered.
  searching_.insert(cid);
  if (hooks.hold_search_worker) hooks.hold_search_worker(worker);
  worker->start();
}

// Call this directly from the worker's slot: sender() gives the worker only while its signal is
// being handled. The progress entry goes before the redraw, which would otherwise still find it.
void NextBarWriter::search_ended(qint64 cid) {
  s_._progress_map.erase(cid);
  searching_.remove(cid);
  if (hooks.prune_search_workers) hooks.prune_search_workers(sender());
  if (s_.current_customer_id == cid && hooks._rerender_with_progress) hooks._rerender_with_progress();
}

void NextBarWriter::_on_next_search_done(int cid, const QString& search_text, const QString& source) {
  const auto* worker = qobject_cast<const NextSearchWorker*>(sender());
  // Read before search_ended() prunes the held workers. In a direct call without a signal the
  // worker is null and the search counts as not stopped.
  const bool stopped = worker && worker->stop_requested();
  search_ended(cid);
  if (py_strip(search_text).isEmpty()) {
    // Nothing was found out, or the user stopped the search (the stop tells itself).
    if (!stopped) tell_search_failed(cid, worker);
    ops_._refresh_busy_state();
    return;
  }
  request(cid, search_text, source, btn_think_ && btn_think_->isChecked(), true);
}

void NextBarWriter::_on_next_search_fail(int cid, const QString& /*err*/) {
  // The worker has logged the error.
  search_ended(cid);
  // Comes after search_ended(), whose redraw could otherwise replace the failure text.
  tell_search_failed(cid, sender());
  ops_._refresh_busy_state();
}

void NextBarWriter::tell_search_failed(qint64 cid, const QObject* worker) {
  // Nothing runs for the customer any more: the failure stands on its page in place of the
  // search's progress (never in the progress map, which a later redraw would show as a
  // search still running), and a toast tells it whichever page is open.
  if (s_.current_customer_id == cid && hooks.show_live_failure) hooks.show_live_failure(cid, SEARCH_FAILED, worker);
  ops_.show_toast(SEARCH_FAILED);
}

void NextBarWriter::request(qint64 cid, const QString& search_text, const QString& source, bool use_thinking,
                            bool ask_line) {
  if (!jobs_) return;
  PromptRequest req;
  req.customer_id = cid;
  req.search_text = search_text;
  req.mode = QStringLiteral("quick");
  req.system_prompt = ops_.default_system_prompt();
  // The open customer may differ from cid, since the user can change pages during a search.
  if (s_.current_customer_id) req.current_customer_id = *s_.current_customer_id;
  const quint64 job = jobs_->start(req);
  StreamRecord rec;
  rec.start_ts = now_seconds();
  rec.mode = QStringLiteral("quick");
  rec.start_job = job;
  // The record has no writer yet and keeps the customer busy while the list is built. The handlers
  // accept a reply only if this record and the lists_ entry carry its job id.
  s_._streaming[cid] = rec;
  lists_[job] = Pending{cid, search_text, source, use_thinking, ask_line};
  ops_._refresh_busy_state();
}

void NextBarWriter::on_messages_ready(quint64 id, const PromptMessages& messages) {
  const auto it = lists_.find(id);
  if (it == lists_.end()) return;
  const Pending p = it->second;
  lists_.erase(it);
  const auto rec = s_._streaming.find(p.cid);
  // If job 7 was stopped and job 8 started for the same customer, the reply of 7 meets start_job 8
  // and is dropped; its lists_ entry is gone by then either way.
  if (rec == s_._streaming.end() || rec->second.start_job != id || rec->second.writer) return;  // stopped or replaced
  try {
    ojson list = messages.list;
    if (p.ask_line) list.push_back({{"role", "user"}, {"content", OPENING_REQUEST.toStdString()}});
    AIWorker* worker = stream_.start_writer(p.cid, std::move(list), p.use_thinking, p.search_text, p.source);
    Q_EMIT writer_started(p.cid, worker);
  } catch (const std::exception& e) {
    stream_.fail_current(p.cid, QStringLiteral("消息组装失败：") + error_text(e));
    return;
  }
  ops_._refresh_busy_state();
}

void NextBarWriter::on_messages_failed(quint64 id, const QString& error) {
  const auto it = lists_.find(id);
  if (it == lists_.end()) return;
  const qint64 cid = it->second.cid;
  lists_.erase(it);
  const auto rec = s_._streaming.find(cid);
  // The same test as for a ready list, so a late failure of an old job cannot end a newer stream.
  if (rec == s_._streaming.end() || rec->second.start_job != id || rec->second.writer) return;
  stream_.fail_current(cid, QStringLiteral("消息组装失败：") + error);
}

}  // namespace vm
