#include "chat/answer_regen.h"

#include <QDateTime>
#include <QMetaObject>

#include "ai/ai_worker.h"
#include "cards/prompt_context.h"
#include "chat/answer_stream.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

double now_seconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

}  // namespace

AnswerRegen::AnswerRegen(ChatLiveState& state, AnswerState& answers, AnswerStream& stream, ChatWindowOps& ops,
                         QObject* parent)
    : QObject(parent), s_(state), a_(answers), stream_(stream), ops_(ops) {
  jobs_.setMaxThreadCount(2);
  jobs_.setExpiryTimeout(-1);  // keeps its threads' database connections
}

AnswerRegen::~AnswerRegen() { jobs_.waitForDone(); }

void AnswerRegen::_regenerate_from(qint64 msg_id) {
  // The customer is the page's: the answer shown there is the one replaced.
  if (!s_.page_customer_id) return;
  const qint64 cid = *s_.page_customer_id;
  // A second writer would leave the window idle while it runs, and the first answer's end
  // would take the replacement meant for the second.
  if (s_._streaming.count(cid)) {
    ops_.show_toast(QStringLiteral("⏳ 正在生成中，请稍候..."));
    return;
  }
  QString search_text, search_source;
  bool old_think = false;
  try {
    ReadLease lease;
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT customer_id, search_text, search_source, thinking FROM messages WHERE id = ?"),
              {msg_id});
    if (const auto row = c.fetchone()) {
      // Another customer's answer is none of this page's.
      if ((*row)[0].isNull() || (*row)[0].toLongLong() != cid) return;
      search_text = text_of((*row)[1]);
      search_source = text_of((*row)[2]);
      old_think = !py_strip(text_of((*row)[3])).isEmpty();
    }
    if (search_text.isEmpty()) {
      c.execute(QStringLiteral("SELECT search_text, search_source FROM messages WHERE customer_id = ? AND "
                               "search_text IS NOT NULL AND search_text != '' ORDER BY id DESC LIMIT 1"),
                {cid});
      if (const auto row = c.fetchone()) {
        search_text = text_of((*row)[0]);
        search_source = text_of((*row)[1]);
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[重生成] 读取原证据失败：") + error_text(e));
  }
  a_._regen_pending = RegenPending{cid, msg_id, nullptr};
  start_request(cid, search_text, search_source, old_think, msg_id);
}

void AnswerRegen::_start_new_ai_request(qint64 cid, const QString& search_text, const QString& search_source,
                                        bool old_think) {
  start_request(cid, search_text, search_source, old_think, std::nullopt);
}

void AnswerRegen::start_request(qint64 cid, const QString& search_text, const QString& search_source, bool old_think,
                                std::optional<qint64> regen_old_id) {
  ops_.select_customer_by_id(cid);
  const bool use_thinking = ops_.think_checked() || old_think;
  // The list is built by a pooled job; the record makes the window busy meanwhile, and a
  // stop (which empties the records) cancels the start.
  const quint64 job = ++next_job_;
  StreamRecord rec;
  rec.start_ts = now_seconds();
  rec.start_job = job;
  s_._streaming[cid] = rec;
  ops_._refresh_busy_state();

  PromptRequest request;
  request.customer_id = cid;
  request.search_text = search_text;
  request.system_prompt = ops_.default_system_prompt();
  if (s_.current_customer_id) request.current_customer_id = *s_.current_customer_id;
  jobs_.start([this, request, job, cid, use_thinking, search_text, search_source, regen_old_id] {
    ojson list;
    QString error;
    try {
      list = build_prompt_messages(request);
    } catch (const std::exception& e) {
      error = error_text(e);
      if (error.isEmpty()) error = QStringLiteral("unknown error");
    } catch (...) {
      error = QStringLiteral("unknown error");
    }
    // The controller waits for this pool before it goes; a call still queued then is
    // dropped with it.
    QMetaObject::invokeMethod(
        this,
        [=, this] { on_request_ready(cid, job, list, error, use_thinking, search_text, search_source, regen_old_id); },
        Qt::QueuedConnection);
  });
}

void AnswerRegen::on_request_ready(qint64 cid, quint64 job, const ojson& list, const QString& error,
                                   bool use_thinking, const QString& search_text, const QString& search_source,
                                   std::optional<qint64> regen_old_id) {
  const bool own_regen = regen_old_id && a_._regen_pending && a_._regen_pending->cid == cid &&
                         a_._regen_pending->old_id == *regen_old_id && !a_._regen_pending->writer;
  const auto it = s_._streaming.find(cid);
  if (closing_ || it == s_._streaming.end() || it->second.start_job != job || it->second.writer) {
    if (own_regen) a_._regen_pending.reset();  // stopped before it began: nothing replaces the old answer
    return;
  }
  if (!error.isEmpty()) {
    stream_.fail_current(cid, QStringLiteral("报告请求组装失败：") + error);
    return;
  }
  WriterStart how;
  if (own_regen) how.before_run = [this](AIWorker& worker) { a_._regen_pending->writer = &worker; };
  AIWorker* worker = stream_.start_writer(cid, list, use_thinking, search_text, search_source, how);
  ops_._refresh_busy_state();
  Q_EMIT writer_started(cid, worker);
}

void AnswerRegen::_consume_regen_pending(qint64 customer_id, const QObject* writer) {
  if (!a_._regen_pending || a_._regen_pending->cid != customer_id) return;
  // Another answer of the customer (a deep dig, a card run) leaves the record alone.
  if (a_._regen_pending->writer != writer) return;
  const qint64 old_id = a_._regen_pending->old_id;
  a_._regen_pending.reset();
  // A stopped regeneration is a cut answer: the complete old one stays beside it.
  if (const auto* w = qobject_cast<const AIWorker*>(writer); w && w->stop_requested()) return;
  try {
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    conn->cursor().execute(QStringLiteral("DELETE FROM messages WHERE id = ? AND customer_id = ?"),
                           {old_id, customer_id});
    tx.commit();
    log_line(QStringLiteral("[重新生成] 新稿已出，删除旧消息 id=") + QString::number(old_id));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[重新生成] 删除旧消息失败 id=") + QString::number(old_id) + QStringLiteral(": ") + error_text(e));
    return;
  }
  if (s_.current_customer_id == customer_id) ops_.select_customer_by_id(customer_id);
}

bool AnswerRegen::shut_down(int wait_ms) {
  closing_ = true;
  return jobs_.waitForDone(wait_ms);
}

}  // namespace vm
