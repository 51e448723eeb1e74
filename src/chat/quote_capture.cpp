/*
 * Turns what a salesperson types into a stored customer statement. On the calling thread a rule
 * looks for reported speech; a job on a one-thread pool then asks the AI if the rule found
 * nothing, and writes the result to the database in one transaction. The outcome goes back through
 * a queued call to the object's own thread, where the temperature is recalculated, the snapshot
 * sync is scheduled and the completion signal is emitted. A shared atomic flag, set at shutdown,
 * links the object to its jobs: they test it before the AI check and again before the store.
 */
#include "chat/quote_capture.h"

#include <exception>

#include "ai/ai_gateway.h"
#include "chat/answer_ops.h"
#include "chat/send_ops.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_events.h"
#include "records/customer_record.h"
#include "records/message_quotes.h"
#include "transcript/chat_sides.h"

namespace vm {

namespace {
// Strips each end on its own, so the marks need not balance: with straight quotes, ""太贵了" becomes
// 太贵了.
QString strip_pair(QString s, QChar open, QChar close) {
  while (!s.isEmpty() && s.front() == open) s.remove(0, 1);
  while (!s.isEmpty() && s.back() == close) s.chop(1);
  return s;
}
}  // namespace

QString quote_question(const QString& text) {
  return QStringLiteral(
             "下面一句话是展会销售写的。请判断里面有没有【客户本人的表态】（客户说了什么、态度如何）。\n"
             "如果有，只输出客户原话（简短，不加引号，不加解释）；\n"
             "如果没有（只是销售自己的想法、计划、疑问、或我方说的话），只输出 NO。\n"
             "\n"
             "文字：") +
         text;
}

QString clean_quote_answer(const QString& answer) {
  QString a = py_strip(answer);
  a = strip_pair(a, QLatin1Char('"'), QLatin1Char('"'));
  a = strip_pair(a, QChar(0x201C), QChar(0x201D));
  // Lengths are code points, taken after the quotes are gone, so a one-character reply such as 好
  // counts as no statement.
  if (a.isEmpty() || cp_len(a) < 2) return {};
  // "NO" on its own or followed by a non-letter ("NO.", "No，"); "Not now" is a statement.
  if (a.left(2).toUpper() == QLatin1String("NO") && (a.size() == 2 || !a.at(2).isLetter())) return {};
  return cp_left(a, 120);
}

QString _ai_detect_customer_quote(const QString& text, const std::atomic<bool>* cancel) {
  try {
    const QString t = py_strip(text);
    const qsizetype n = cp_len(t);
    // Too short or too long a text costs no request: 太贵了 has 3 code points and is skipped, while 4
    // to 400 pass.
    if (n < 4 || n > 400) return {};
    ojson messages = ojson::array({{{"role", "user"}, {"content", to_utf8(quote_question(t))}}});
    DsCallOptions opt;
    opt.max_tokens = 80;
    opt.temperature = 0.1;
    // The configured count is divided into fractional seconds, so a count of 8000 gives 8.0.
    opt.timeout = static_cast<double>(timings().quote_check_timeout.count()) / 1000.0;
    opt.task_tier = QStringLiteral("simple");
    opt.cancel = cancel;
    const DsReply reply = _ds_call(messages, opt);
    // A failed call heard no statement.
    return reply.failed() ? QString() : clean_quote_answer(reply.answer);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[表态判断失败] ") + error_text(e));
    return {};
  }
}

std::optional<QString> store_customer_quote(qint64 cid, const QString& quote, const QString& source, qint64 msg_id,
                                            const QString& line) {
  try {
    if (cid == 0) return std::nullopt;
    const QString statement = cp_left(py_strip(quote), 120);
    if (statement.isEmpty()) return std::nullopt;
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    auto c = conn->cursor();
    // This check shares the transaction with the writes below and comes before them, so the early
    // returns leave nothing half written.
    if (msg_id > 0) {
      // The line may have been deleted or edited while its check ran: what it said is gone
      // with it, and a new text is read for itself.
      c.execute(QStringLiteral("SELECT content FROM messages WHERE id = ? AND customer_id = ?"), {msg_id, cid});
      const auto held = c.fetchone();
      if (!held) {
        log_line(QStringLiteral("[客户表态] 原消息已删除，不再记录：id=") + QString::number(cid));
        return std::nullopt;
      }
      // A null line means the caller gave no text to compare; an empty but non-null one is still
      // compared. The match is exact, without trimming.
      if (!line.isNull() && (*held)[0].toString() != line) {
        log_line(QStringLiteral("[客户表态] 原消息已修改，不再记录：id=") + QString::number(cid));
        return std::nullopt;
      }
    }
    c.execute(QStringLiteral("SELECT COALESCE(chat_digest,'') FROM customers WHERE id = ?"), {cid});
    QString old;
    if (const auto row = c.fetchone()) old = (*row)[0].toString();
    QString digest = old;
    if (!old.isEmpty()) digest += QStringLiteral("；");
    const QString entry = QStringLiteral("客户原话（") + source + QStringLiteral("）：") + statement;
    digest += entry;
    // The cut keeps the right-hand end, so when the digest passes 800 characters its oldest text
    // drops out and the new entry stays.
    update_customer(c, cid,
                    {{QStringLiteral("chat_digest"), cp_right(digest, 800)},
                     {QStringLiteral("last_interaction"), get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"))}});
    // The timeline entry goes in with the digest, so the line's tie names both.
    qint64 event_id = 0;
    // A timeline failure is caught here so that it doesn't abandon the digest update; event_id
    // then stays 0 and is passed on as such.
    try {
      event_id = log_customer_event(c, cid, QStringLiteral("客户表态"), source + QStringLiteral("：") + cp_left(statement, 60));
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[事件记录失败] ") + error_text(e));
    }
    if (msg_id > 0) note_message_quote(c, cid, msg_id, entry, event_id);
    c.close();
    tx.commit();
    return statement;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户表态入库失败] ") + error_text(e));
    return std::nullopt;
  }
}

QuoteCapture::QuoteCapture(ChatWindowOps& ops, SendOps& send, QObject* parent)
    : QObject(parent), ops_(ops), send_(send), cancel_(std::make_shared<std::atomic<bool>>(false)) {
  jobs_.setMaxThreadCount(1);  // one customer's captures land in send order
  jobs_.setExpiryTimeout(-1);
}

QuoteCapture::~QuoteCapture() {
  // The flag must be set before the wait: queued jobs then skip both the AI check and the store,
  // whereas a store already begun runs to its end.
  cancel_->store(true);
  jobs_.waitForDone();
}

bool QuoteCapture::shut_down(int wait_ms) {
  cancel_->store(true);
  // False means a job was still running when the time ran out; the destructor later waits without
  // a limit.
  return jobs_.waitForDone(wait_ms);
}

void QuoteCapture::capture(qint64 cid, const QString& text, qint64 msg_id) {
  QString quote;
  try {
    quote = extract_reported_customer_quote(text);
  } catch (const std::exception&) {
    // A failing rule counts as finding nothing, which sends the text to the AI check in the job.
    quote.clear();
  }
  start_job(cid, text, quote, QStringLiteral("销售转述"), msg_id);
}

void QuoteCapture::_record_customer_quote(qint64 cid, const QString& quote, const QString& source) {
  if (cid == 0 || py_strip(quote).isEmpty()) return;
  // The null text and message id 0 switch off the line check and the tie; the non-empty quote
  // keeps the AI out.
  start_job(cid, QString(), quote, source, 0);
}

void QuoteCapture::start_job(qint64 cid, const QString& text, const QString& quote, const QString& source,
                             qint64 msg_id) {
  const auto cancel = cancel_;
  jobs_.start([this, cid, text, quote, source, msg_id, cancel] {
    QString stored;
    try {
      QString statement = quote;
      if (statement.isEmpty() && !cancel->load()) statement = _ai_detect_customer_quote(text, cancel.get());
      // The flag is read again because it may have been set during the AI request. The untrimmed
      // text is passed on, since it is compared with the stored message as it stands.
      if (!statement.isEmpty() && cid != 0 && !cancel->load())
        stored = store_customer_quote(cid, statement, source, msg_id, text).value_or(QString());
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[客户表态记录失败] ") + error_text(e));
    }
    // The destructor waits for this pool: `this` outlives the job.
    QMetaObject::invokeMethod(this, "_on_stored", Qt::QueuedConnection, Q_ARG(qint64, cid), Q_ARG(QString, stored),
                              Q_ARG(QString, source));
  });
}

void QuoteCapture::_on_stored(qint64 cid, const QString& statement, const QString& source) {
  if (!statement.isEmpty()) {
    try {
      // The snapshot sync sits in the callback so that it follows the recalculation instead of
      // racing it.
      send_.recalc_temperature_then(cid, [this, cid] {
        try {
          ops_._schedule_sync_local_json(cid);
        } catch (...) {
        }
      });
      log_line(QStringLiteral("[客户表态] id=") + QString::number(cid) + QStringLiteral("｜") + source +
               QStringLiteral("｜") + cp_left(statement, 40));
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[客户表态入库失败] ") + error_text(e));
    }
  }
  // Emitted for an empty result too, so a listener also learns of jobs that stored nothing.
  Q_EMIT capture_done(cid, statement);
}

}  // namespace vm
