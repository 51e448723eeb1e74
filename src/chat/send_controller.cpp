/*
 * Routes what the composer holds to its handler and carries a chat turn from the stored text to a
 * running answer. The turn has two halves: `_handle_customer_chat_text` stores and shows the text,
 * asks for the message list and leaves a streaming record and a `lists_` entry under one job id;
 * `on_messages_ready` or `on_messages_failed` picks both up later. The entry is used once, while
 * the record's `start_job` tells whether the turn is still the current one. Storing the text must
 * succeed before the rest happens; quote capture and intel marking may fail without ending the
 * turn.
 */
#include "chat/send_controller.h"

#include <QDateTime>
#include <exception>

#include "ai/ai_worker.h"
#include "cards/prompt_jobs.h"
#include "chat/answer_ops.h"
#include "chat/answer_stream.h"
#include "chat/follow_up_notes.h"
#include "chat/message_rows.h"
#include "chat/message_store.h"
#include "chat/page_script.h"
#include "chat/page_sink.h"
#include "chat/quote_capture.h"
#include "chat/reply_controller.h"
#include "chat/send_ops.h"
#include "chat/send_routing.h"
#include "chat/thumb_cache.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "intel/intel_records.h"
#include "intel/radar_feedback.h"
#include "records/customer_record.h"

namespace vm {

namespace {
}  // namespace

// Only nullopt means failure to the caller; the empty row for empty content lets the turn go on.
std::optional<StoredMessage> _save_user_message(qint64 cid, const QString& content) {
  if (content.isEmpty()) return StoredMessage{};
  try {
    return store_message_now(cid, QStringLiteral("user"), content);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[保存用户消息失败] cid=") + QString::number(cid) + QStringLiteral(": ") + error_text(e));
    return std::nullopt;
  }
}

void mark_intel_links_sent(DbCursor& c, qint64 cid, qint64 banner_intel_id, const QString& today,
                           const QString& current_ex, const QString& current_ind,
                           const std::function<void(DbCursor&, qint64, qint64, const QString&)>& feedback) {
  const QString industry = intel_industry_key(current_ex, current_ind);
  if (banner_intel_id != 0) {
    // The status test lets only an unread or read link become sent; a link in another state keeps
    // it.
    c.execute(QStringLiteral("UPDATE customer_intel SET status = 'sent' WHERE customer_id = ? AND intel_id = ? AND "
                             "status IN ('unread', 'read')"),
              {cid, banner_intel_id});
    if (feedback) feedback(c, cid, banner_intel_id, QStringLiteral("sent"));
  }
  // The day's links of the working industry by every name they are filed under.
  DbParams params{cid, today, radar_cluster_id(current_ex), current_ex};
  // `params` already holds the values of the four placeholders that stand before the industry
  // clause. That clause's values have to follow them, so the order of the list and of the SQL must
  // change together.
  const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), industry, params);
  c.execute(QStringLiteral("UPDATE customer_intel SET status = 'sent' WHERE customer_id = ? AND intel_date = ? AND "
                           "(COALESCE(cluster_id,'') = ? OR target_exhibition = ?) AND ") +
                by_industry + QStringLiteral(" AND status IN ('unread', 'read')"),
            params);
  _promote_next_pending_intel(c, cid, current_ex, industry);
}

void mark_intel_sent(qint64 cid, qint64 banner_intel_id, const QString& current_ex, const QString& current_ind) {
  const QString today = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd"));
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    auto c = tx.open()->cursor();
    // The feedback row is written on the same cursor, so it stands or falls with the links.
    mark_intel_links_sent(c, cid, banner_intel_id, today, current_ex, current_ind,
                          [](DbCursor& cur, qint64 id, qint64 intel_id, const QString& action) {
                            record_radar_feedback(cur, id, intel_id, action);
                          });
    c.close();
    tx.commit();
  } catch (const std::exception&) {
    // The error is dropped here, so the chat turn that called goes on unaware of it.
    tx.end();
  }
}

// `start` opens a JavaScript function that each branch must close itself. The script ends early
// when the page has no container.
QString user_bubble_script(const QString& text, const StoredMessage& stored) {
  // The first message of a customer takes the place of the empty page's note.
  const QString start = QStringLiteral(
      "(function(){var c=document.querySelector('.container');if(!c)return;"
      "document.querySelectorAll('.placeholder').forEach(function(e){e.remove();});");
  if (stored.id > 0) {
    ThumbCache thumbs;
    return start + QStringLiteral("var d=document.createElement('div');d.innerHTML=") +
           js_string(_render_user_msg(stored.id, text, stored.created_at, thumbs)) +
           QStringLiteral(";var r=d.firstElementChild;if(!r)return;c.appendChild(r);"
                          "window.scrollTo(0,document.body.scrollHeight);})();");
  }
  // Two encodings in this order: `escape_plain` for the HTML that `innerHTML` parses, then
  // `js_string` for the literal around it. Without the first, typed angle brackets would be read
  // as markup.
  return start + QStringLiteral(
             "var r=document.createElement('div');"
             "r.className='row user';var b=document.createElement('div');b.className='bubble user';b.innerHTML=") +
         js_string(escape_plain(text)) +
         QStringLiteral(";r.appendChild(b);c.appendChild(r);window.scrollTo(0,document.body.scrollHeight);})();");
}

QString answer_placeholder_script() {
  // An older placeholder goes first, so the id `ai-placeholder` stays unique. The words enter as a
  // text node and need no HTML escaping.
  return QStringLiteral(
             "(function(){var o=document.getElementById('ai-placeholder');if(o)o.remove();"
             "var c=document.querySelector('.container');if(!c)return;var r=document.createElement('div');"
             "r.className='row ai';r.id='ai-placeholder';var b=document.createElement('div');b.className='bubble ai';"
             "b.setAttribute('style','color:#9CA3AF; font-size:14px; font-style:italic;');"
             "b.appendChild(document.createTextNode(") +
         js_string(QStringLiteral("💭 正在深度思考并组织语言...")) +
         QStringLiteral("));var s=document.createElement('span');s.className='streaming-cursor';"
                        "b.appendChild(s);r.appendChild(b);c.appendChild(r);"
                        "window.scrollTo(0,document.body.scrollHeight);})();");
}

// The references are kept, not copied, so their objects must outlive the controller. `prompt_jobs`
// and `btn_send` may be null; without the jobs no list signal is connected.
SendController::SendController(ChatLiveState& state, AnswerState& answers, PageSink& page, ChatWindowOps& ops,
                               SendOps& send, AnswerStream& stream, QuoteCapture& quotes, PromptListJobs* prompt_jobs,
                               QStringList& pending_files, QPushButton* btn_send, QObject* parent)
    : QObject(parent),
      s_(state),
      a_(answers),
      page_(page),
      ops_(ops),
      send_(send),
      stream_(stream),
      quotes_(quotes),
      prompt_jobs_(prompt_jobs),
      pending_files_(pending_files),
      btn_send_(btn_send) {
  if (prompt_jobs) {
    connect(prompt_jobs, &PromptListJobs::messages_ready, this, &SendController::on_messages_ready);
    connect(prompt_jobs, &PromptListJobs::messages_failed, this, &SendController::on_messages_failed);
  }
}

void SendController::on_send_clicked() {
  SendInputs in;
  in.current_customer_id = s_.current_customer_id;
  // An answer running for another customer does not count; only the open one's does.
  in.open_customer_streaming = s_.current_customer_id && s_._streaming.count(*s_.current_customer_id) > 0;
  // A missing button, also one destroyed since, counts as enabled.
  in.send_enabled = !btn_send_ || btn_send_->isEnabled();
  in.text = py_strip(send_.composer_text());
  in.has_pending = !pending_files_.isEmpty();
  in.roleplay = send_.roleplay_mode();
  in.mode_id = send_.mode_id();
  switch (route_send(in)) {
    case SendRoute::StreamingToast:
      ops_.show_toast(QStringLiteral("⏳ 正在生成中，请稍候..."));
      return;
    case SendRoute::Nothing:
      return;
    case SendRoute::OfflineNote:
      return _handle_offline_note(in.text);
    case SendRoute::RolePlay:
      return send_._handle_roleplay_chat(in.text);
    case SendRoute::IntelAssistant:
      return send_._run_general_search(in.text);
    case SendRoute::NewCustomerRun:
      return send_._start_new_customer_pipeline(in.text, ops_.search_checked());
    case SendRoute::ChatTurn:
      return _handle_customer_chat_text(in.text);
    case SendRoute::ExistingCustomerRun:
      return send_._start_existing_customer_pipeline(in.text, ops_.search_checked());
  }
}

void SendController::_handle_offline_note(const QString& text) {
  if (!s_.current_customer_id || *s_.current_customer_id <= 0) {
    ops_.show_toast(QStringLiteral("请先选择一个客户再进行记录"));
    return;
  }
  const qint64 cid = *s_.current_customer_id;
  // A note that could not be stored stays in the composer for another try.
  if (!store_offline_note(cid, offline_note_text(text))) {
    ops_.show_toast(QStringLiteral("⚠️ 线下跟进记录保存失败，内容已保留，请稍后重试"));
    return;
  }
  ops_.set_composer_text(QString());
  ops_.show_toast(QStringLiteral("已记录线下触点，AI明日跟进将优先参考！"));
  ops_.select_customer_by_id(cid);
}

void SendController::_handle_customer_chat_text(const QString& text) {
  if (!s_.current_customer_id || *s_.current_customer_id <= 0) return;
  const qint64 cid = *s_.current_customer_id;
  // A text that is not in the conversation would be answered without it: the turn ends
  // here and the text stays in the composer.
  const std::optional<StoredMessage> stored = _save_user_message(cid, text);
  if (!stored) {
    ops_.show_toast(QStringLiteral("⚠️ 消息保存失败，内容已保留在输入框，请稍后重试"));
    return;
  }
  ops_.set_composer_text(QString());
  // The quote hangs on the stored message's id, so it comes after the store; a failure is logged
  // and the answer still follows.
  try {
    quotes_.capture(cid, text, stored->id);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户表态记录失败] ") + error_text(e));
  }
  mark_intel_sent(cid, send_.current_intel_id(cid), current_show(),
                  current_industry());
  send_._detect_and_trigger_pain_point(text);
  // The bubble goes in before the placeholder because both scripts append at the end of the
  // container.
  page_.run_js(user_bubble_script(text, *stored));
  Q_EMIT customer_message_stored(cid);

  // The record makes the window busy while the message list is assembled; the writer
  // starts when it arrives, unless a stop or a newer answer came in between.
  const quint64 job = send_._build_ai_messages(cid, QString(), QStringLiteral("default"), QStringLiteral("chat"));
  StreamRecord rec;
  rec.start_ts = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  // Ties the record to this one list: a later turn of the same customer overwrites the record, and
  // the older list, arriving late, no longer matches.
  rec.start_job = job;
  s_._streaming[cid] = rec;
  page_.run_js(answer_placeholder_script());
  ops_._refresh_busy_state();
  // Checked only after the record and the placeholder exist, so the failure is reported on a turn
  // already under way.
  if (job == 0) {
    stream_.fail_current(cid, QStringLiteral("消息组装失败：未能开始"));
    return;
  }
  // The thinking choice is read now, so a later click does not change this turn. The list's signal
  // must come after this line, since an id not yet in `lists_` is ignored.
  lists_[job] = Pending{cid, ops_.think_checked()};
}

// Leaves the streaming records alone. After the clear, a signal still on its way finds no entry
// and does nothing.
void SendController::cancel_pending_lists() {
  for (const auto& [job, p] : lists_)
    if (prompt_jobs_) prompt_jobs_->cancel(job);
  lists_.clear();
}

void SendController::on_messages_ready(quint64 id, const PromptMessages& messages) {
  const auto it = lists_.find(id);
  // Ids this controller did not register, or has cancelled, end here.
  if (it == lists_.end()) return;
  // Copied first, because the erase invalidates `it`.
  const Pending p = it->second;
  lists_.erase(it);
  const auto rec = s_._streaming.find(p.cid);
  // The writer starts only if the customer still has a record, the record waits for this very job
  // and no writer is set yet. Job 7 arriving when the record holds 9 is dropped.
  if (rec == s_._streaming.end() || rec->second.start_job != id || rec->second.writer) return;  // stopped or replaced
  try {
    AIWorker* worker = stream_.start_writer(p.cid, messages.list, p.use_thinking, QString(), QString());
    Q_EMIT writer_started(p.cid, worker);
  } catch (const std::exception& e) {
    stream_.fail_current(p.cid, QStringLiteral("消息组装失败：") + error_text(e));
    return;
  }
  ops_._refresh_busy_state();
}

void SendController::on_messages_failed(quint64 id, const QString& error) {
  const auto it = lists_.find(id);
  if (it == lists_.end()) return;
  const qint64 cid = it->second.cid;
  lists_.erase(it);
  const auto rec = s_._streaming.find(cid);
  // The same test as for a list that arrived: the error of a stopped or replaced turn must not end
  // the newer answer.
  if (rec == s_._streaming.end() || rec->second.start_job != id || rec->second.writer) return;
  stream_.fail_current(cid, QStringLiteral("消息组装失败：") + error);
}

}  // namespace vm
