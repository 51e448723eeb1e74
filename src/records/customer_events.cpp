/*
 * Keeps two histories per customer in the database: customer_events for business entries and
 * message_events for the running message stream. Every insert is conditional on the customer row,
 * so a deleted customer gains no new entries. Functions that take a cursor work inside the
 * caller's transaction and let database errors through. Those without one get their own connection
 * or WriteTransaction and turn an exception into a false, empty or silent result. A map in memory,
 * shared by all threads, holds back frequent progress events.
 */
#include "records/customer_events.h"

#include <QDateTime>
#include <map>
#include <mutex>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/working_context.h"
#include "db/db.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "core/text.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

QString minute_stamp() { return get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }
QString second_stamp() { return get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Text for inside a LIKE pattern with ESCAPE '\'.
QString like_escape(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (QChar ch : s) {
    // The backslash needs escaping too, or it would act on the character after it. For example,
    // 50%_a becomes 50\%\_a.
    if (ch == u'\\' || ch == u'%' || ch == u'_') out += u'\\';
    out += ch;
  }
  return out;
}

std::mutex EV_LAST_MUTEX;
// Time in seconds of the last admitted message event per customer, guarded by EV_LAST_MUTEX and
// lost when the process ends.
std::map<qint64, double> EV_LAST;
std::function<double()> EVENT_CLOCK;

double event_now() {
  if (EVENT_CLOCK) return EVENT_CLOCK();
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The entry, for a customer that is still there: a run that started before the customer
// was deleted writes nothing under its id afterwards. Whether a row went in.
bool insert_event(DbCursor& cur, qint64 customer_id, const QString& event_type, const QString& content) {
  // Check and insert are one statement, so no deletion can fall between them. The id is bound
  // twice: once as the stored value, once for the EXISTS test.
  cur.execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) "
                             "SELECT ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM customers WHERE id = ?)"),
              {customer_id, event_type.isEmpty() ? QStringLiteral("事件") : event_type, cp_left(content, 200),
               minute_stamp(), customer_id});
  return cur.rowcount() > 0;
}

}  // namespace

void log_hand_edit(DbCursor& cur, qint64 customer_id, const QString& content) {
  insert_event(cur, customer_id, HAND_EDIT_EVENT, content);
}

QString hand_edit_text(const QString& label, const QString& value) {
  // Both forms put a space right after the label; product_line_set_by_hand searches for the label
  // plus that space, so the separator must stay.
  return value.isEmpty() ? label + QStringLiteral(" 已清空") : label + QStringLiteral(" 改为 ") + value;
}

bool product_line_set_by_hand(DbCursor& cur, qint64 customer_id) {
  // Matches from the start of the content, so clearing a field by hand counts as much as changing
  // it.
  cur.execute(QStringLiteral("SELECT 1 FROM customer_events WHERE customer_id = ? AND event_type = ? "
                             "AND (content LIKE ? ESCAPE '\\' OR content LIKE ? ESCAPE '\\') LIMIT 1"),
              {customer_id, HAND_EDIT_EVENT, like_escape(HAND_EDIT_GROUP) + QStringLiteral(" %"),
               like_escape(HAND_EDIT_PRODUCT_LINE) + QStringLiteral(" %")});
  return cur.fetchone().has_value();
}

qint64 log_customer_event(DbCursor& cur, qint64 customer_id, const QString& event_type, const QString& content) {
  if (customer_id == 0) return 0;
  // A skipped insert creates no row id of its own, so lastrowid is asked only after a row went in.
  return insert_event(cur, customer_id, event_type, content) ? cur.lastrowid() : 0;
}

bool log_customer_event(qint64 customer_id, const QString& event_type, const QString& content) {
  if (customer_id == 0) return false;
  try {
    WriteTransaction tx;
    DbCursor cur = tx.cursor();
    const bool stored = insert_event(cur, customer_id, event_type, content);
    tx.commit();
    // Reached only after the commit, so true means the entry is in the database; a failing commit
    // ends in false.
    return stored;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[事件记录失败] ") + error_text(e));
  }
  return false;
}

bool record_cooperation_event(qint64 cid, const QString& exhibition) {
  if (cid == 0) return false;
  try {
    QString exh = exhibition;
    if (exh.isEmpty()) exh = current_show();
    exh = py_strip(exh);

    qint64 count = 0;
    {
      // The inner block hands the pooled connection back before log_customer_event opens its own
      // write transaction.
      PooledConnectionPtr conn = get_connection();
      DbCursor cur = conn->cursor();
      // Without a show name, one earlier cooperation entry of any kind is enough to stop a new
      // one.
      if (!exh.isEmpty())
        cur.execute(QStringLiteral("SELECT COUNT(*) FROM customer_events WHERE customer_id = ? "
                                   "AND event_type = '合作达成' AND content LIKE ? ESCAPE '\\'"),
                    {cid, QStringLiteral("%") + like_escape(exh) + QStringLiteral("%")});
      else
        cur.execute(QStringLiteral("SELECT COUNT(*) FROM customer_events WHERE customer_id = ? "
                                   "AND event_type = '合作达成'"),
                    {cid});
      if (auto row = cur.fetchone()) count = (*row)[0].toLongLong();
    }
    if (count > 0) return false;

    const QString content =
        exh.isEmpty() ? QStringLiteral("合作达成") : QStringLiteral("合作达成｜") + exh;
    // False covers both a failed write and a customer that is gone, so the success line below is
    // logged only for a stored entry.
    if (!log_customer_event(cid, QStringLiteral("合作达成"), content)) return false;
    log_line(QStringLiteral("[合作达成] 客户 %1｜%2").arg(cid).arg(exh.isEmpty() ? QStringLiteral("未指定展会") : exh));
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[合作事件记录失败] ") + error_text(e));
    return false;
  }
}

QStringList get_cooperation_exhibitions(qint64 cid) {
  QStringList out;
  if (cid == 0) return out;
  try {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->cursor();
    cur.execute(QStringLiteral("SELECT content FROM customer_events WHERE customer_id = ? "
                               "AND event_type = '合作达成' ORDER BY id DESC"),
                {cid});
    for (const DbRow& row : cur.fetchall()) {
      const QString content = row[0].toString();
      const qsizetype bar = content.indexOf(QStringLiteral("｜"));
      // Entries written without a show have no bar and are skipped. In 合作达成｜春季展 the bar is at
      // index 4 and the name starts at 5.
      if (bar < 0) continue;
      const QString name = py_strip(content.mid(bar + 1));
      // Rows come newest first, so a repeated show keeps the place of its latest entry.
      if (!name.isEmpty() && !out.contains(name)) out << name;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[读取合作场次失败] ") + error_text(e));
  }
  return out;
}

void log_message_event(qint64 customer_id, const QString& kind, const QString& payload, qint64 msg_id,
                       double min_gap) {
  if (customer_id <= 0) return;
  try {
    const QString k = kind.isEmpty() ? QStringLiteral("event") : kind;
    const double now = event_now();
    {
      std::lock_guard<std::mutex> g(EV_LAST_MUTEX);
      // Only progress is held back, but every admitted kind restarts the gap. With min_gap 2, a
      // message at 10.0 drops progress at 11.5 and lets it through at 12.0; the dropped one does
      // not move the mark.
      if (k == QLatin1String("progress")) {
        auto it = EV_LAST.find(customer_id);
        const double last = it == EV_LAST.end() ? 0.0 : it->second;
        if (now - last < min_gap) return;
      }
      // Set under the same lock as the check, so two threads cannot both pass within one gap. The
      // lock ends before the transaction, so a slow write does not block other callers here.
      EV_LAST[customer_id] = now;
    }
    WriteTransaction tx;
    tx->execute(QStringLiteral("INSERT INTO message_events (customer_id, msg_id, kind, payload, created_at) "
                               "SELECT ?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM customers WHERE id = ?)"),
                {customer_id, msg_id, k, cp_left(payload, 500), second_stamp(), customer_id});
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[事件写入失败] ") + error_text(e));
  }
}

std::vector<MessageEvent> load_message_events(qint64 customer_id, int limit) {
  std::vector<MessageEvent> out;
  if (customer_id <= 0) return out;
  try {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->cursor();
    // Descending order makes LIMIT pick the newest rows, and the reverse below restores time
    // order: of ids 1 to 5 with limit 3, it reads 5, 4, 3 and returns 3, 4, 5.
    cur.execute(QStringLiteral("SELECT kind, payload FROM message_events WHERE customer_id = ? "
                               "ORDER BY id DESC LIMIT ?"),
                {customer_id, limit});
    for (const DbRow& row : cur.fetchall()) out.emplace_back(row[0].toString(), row[1].toString());
    std::reverse(out.begin(), out.end());
  } catch (const std::exception&) {
    // Drops rows already collected, so a failed read gives an empty list and not a partial one.
    out.clear();
  }
  return out;
}

// An empty function brings the system clock back; a replacement must also count in seconds, the
// unit of min_gap.
void _set_event_clock(std::function<double()> clock) { EVENT_CLOCK = std::move(clock); }

void _reset_event_throttle() {
  std::lock_guard<std::mutex> g(EV_LAST_MUTEX);
  EV_LAST.clear();
}

}  // namespace vm
