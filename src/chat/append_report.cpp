/*
 * Turns a finished append of screenshots into a follow-up report in two steps, joined by a job
 * number. The first step starts a prompt list job and puts a streaming record without a writer in
 * the shared chat state; the second, run when the list arrives, hands that record to a writer of
 * the answer stream. In between, the record is the only sign that the report is still wanted, so
 * removing or replacing it cancels the start. Errors in either step meet in one failure path.
 */
#include "chat/append_report.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>

#include "ai/ai_worker.h"
#include "chat/answer_stream.h"
#include "chat/page_script.h"
#include "chat/page_sink.h"
#include "chat/pipeline_slots.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"

namespace vm {

namespace {

// Keeps the fraction: 1500 ms gives 1.5.
double now_seconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

const QString SCOPE = QStringLiteral(
    "【本次任务口径】这是老客传图的跟进，不是建档：只输出跟进五模块（微信推送文案／电话实战脚本／老舵手密令／预判剧本／"
    "视觉战术指令），不要输出 main_product 那段 JSON，也不准写「您发的图/资料卡上/截图里」这类话。");

// An older placeholder is removed first, so the page holds one element with this id at most; a
// page without a container gets none.
QString placeholder_script() {
  return QStringLiteral(
             "(function(){var p=document.getElementById('ai-placeholder');if(p)p.remove();"
             "var c=document.querySelector('.container');if(!c)return;"
             "var r=document.createElement('div');r.className='row ai';r.id='ai-placeholder';"
             "var b=document.createElement('div');b.className='bubble ai';"
             "b.setAttribute('style','color:#9CA3AF; font-size:14px; font-style:italic;');"
             "b.appendChild(document.createTextNode(") +
         js_string(QStringLiteral("💭 正在结合这次新对话，出跟进五模块…")) +
         QStringLiteral("));var k=document.createElement('span');k.className='streaming-cursor';b.appendChild(k);"
                        "r.appendChild(b);c.appendChild(r);window.scrollTo(0,document.body.scrollHeight);})();");
}

}  // namespace

AppendReport::AppendReport(ChatLiveState& state, PageSink& page, AnswerStream& stream, ChatWindowOps& ops,
                           QObject* parent)
    : QObject(parent), s_(state), page_(page), stream_(stream), ops_(ops) {
  connect(&jobs_, &PromptListJobs::messages_ready, this,
          [this](quint64 job, const PromptMessages& m) { on_list_ready(job, m.list); });
  connect(&jobs_, &PromptListJobs::messages_failed, this, &AppendReport::on_list_failed);
}

ojson AppendReport::scope_instruction() {
  return ojson{{"role", "system"}, {"content", SCOPE.toStdString()}};
}

void AppendReport::_on_append_ready(qint64 cid, bool has_cust) {
  if (cid == 0) return;
  // A user who left the page the screenshots were sent from stays where they went: the
  // report is written into the customer's record.
  const bool shown = run_page_on_screen(s_, sender(), cid);
  // A failed open or redraw is dropped here, so the report is still started.
  try {
    if (shown) ops_.set_customer(cid);
    ops_._refresh_all_ui(cid, shown);
  } catch (...) {
  }
  // Erased before the check below, so the progress entry also goes when no report follows.
  s_._progress_map.erase(cid);
  if (!has_cust) {
    ops_.show_toast(QStringLiteral("对话已追加；本轮没有客户发言，不生成跟进方案"));
    return;
  }
  ops_.show_toast(QStringLiteral("对话已追加，正在生成跟进方案…"));
  try {
    PromptRequest request;
    request.customer_id = QVariant::fromValue<qint64>(cid);
    request.prompt_mode = QStringLiteral("default");
    request.mode = QStringLiteral("report");
    request.system_prompt = ops_.default_system_prompt();
    request.current_customer_id = QVariant::fromValue<qint64>(cid);
    const quint64 job = jobs_.start(request);
    job_cids_[job] = cid;
    // Busy from here: the record waits for its writer, the placeholder shows.
    StreamRecord rec;
    rec.mode = QStringLiteral("report");
    rec.start_ts = now_seconds();
    // Ties the record to this job; `take_waiting` compares the two when the list arrives.
    rec.start_job = job;
    s_._streaming[cid] = rec;
    if (shown) page_.run_js(placeholder_script());
    ops_._refresh_busy_state();
  } catch (const std::exception& e) {
    fail(cid, error_text(e));
  }
}

// The job's entry goes whatever the outcome, so a job is taken once. If customer 12 waits for job
// 7 and a second append puts job 8 in the record, the end of job 7 gives 0 and that of job 8 gives
// 12.
qint64 AppendReport::take_waiting(quint64 job) {
  const auto j = job_cids_.find(job);
  if (j == job_cids_.end()) return 0;
  const qint64 cid = j->second;
  job_cids_.erase(j);
  const auto it = s_._streaming.find(cid);
  if (it == s_._streaming.end() || it->second.start_job != job || it->second.writer) return 0;
  return cid;
}

void AppendReport::on_list_ready(quint64 job, const ojson& list) {
  const qint64 cid = take_waiting(job);
  if (cid == 0) return;  // stopped or replaced meanwhile
  try {
    // Anything but an array counts as an empty list, leaving the scope message alone in it.
    ojson messages = list.is_array() ? list : ojson::array();
    messages.push_back(scope_instruction());
    // The record must exist before `start_writer`, which makes the new writer its own.
    s_._streaming[cid].start_job = 0;
    WriterStart how;
    how.slow_notice = how.draft_guard = true;
    AIWorker* worker = stream_.start_writer(cid, std::move(messages), true, QString(), QString(), how);
    ops_._refresh_busy_state();
    Q_EMIT writer_started(cid, worker);
  } catch (const std::exception& e) {
    fail(cid, error_text(e));
  }
}

void AppendReport::on_list_failed(quint64 job, const QString& error) {
  const qint64 cid = take_waiting(job);
  if (cid != 0) fail(cid, error);
}

// The count is tested first because `[]` would insert a record for a customer who has none. A
// record that already has a writer is left to that writer's own signals.
void AppendReport::fail(qint64 cid, const QString& error) {
  log_line(QStringLiteral("[老客跟进] 生成失败：") + error);
  ops_.show_toast(QStringLiteral("跟进方案生成失败，可点右上角「写一句」重试"));
  // The waiting record and its placeholder end as a failed answer.
  if (s_._streaming.count(cid) && !s_._streaming[cid].writer)
    stream_.fail_current(cid, QStringLiteral("跟进方案生成失败：") + error);
}

}  // namespace vm
