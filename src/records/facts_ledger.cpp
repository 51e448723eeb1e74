/*
 * Keeps a ledger of facts per customer in customer_facts, with a text file beside the database as
 * a waiting room for writes that failed. record_fact writes directly; on failure the fact goes to
 * the file, and the next direct success replays what waits there. One mutex guards the file and an
 * atomic flag admits one replay at a time. The mutex is released while facts are written to the
 * database, so other threads can queue meanwhile. Readers get the facts with the strongest
 * confidence first.
 */
#include "records/facts_ledger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "core/clock.h"
#include "core/error_text.h"
#include "db/db.h"
#include "db/db_driver.h"
#include "db/db_pool.h"
#include "core/log.h"
#include "records/customer_record.h"
#include "records/records_rules.h"
#include "core/text.h"
#include "core/timings.h"
#include "db/write_transaction.h"
#include "platform/backtrace.h"

namespace vm {

// Serves twice: its keys are the confidence words accepted on writing, its numbers the sort order
// on reading.
const std::map<QString, int> _FACT_CONF_RANK = {
    {QStringLiteral("high"), 3}, {QStringLiteral("mid"), 2}, {QStringLiteral("low"), 1}};

namespace {

// Guards reading and rewriting of the pending file among the threads of this process. It is not
// recursive, so code holding it must not call _queue_pending_fact or drain_pending_facts.
std::mutex PENDING_FACTS_LOCK;
std::atomic<bool> DRAINING_FACTS{false};

QString json_text(const ojson& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return from_utf8(v.get<std::string>());
  return from_utf8(v.dump());
}

// The customer id as an integer: a JSON number, or a text that reads as one.
std::optional<qint64> id_of(const ojson& v) {
  if (v.is_number_integer()) return v.get<qint64>();
  // The fraction is cut off, so 7.9 becomes 7.
  if (v.is_number_float()) return static_cast<qint64>(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  // Null and blank text give 0, which the callers refuse as an id. Text that is no whole number
  // throws instead.
  if (v.is_null()) return 0;
  if (v.is_string()) {
    const QString s = py_strip(QString::fromStdString(v.get<std::string>()));
    if (s.isEmpty()) return 0;
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    if (ok) return n;
  }
  throw std::invalid_argument("invalid literal for int(): " + v.dump());
}

// One pending line: the members in their order, ", " and ": " between them, characters
// other than ASCII left as they are.
QByteArray pending_line(const ojson& rec) {
  // Members outside the list are dropped and absent ones skipped. dump escapes line breaks inside
  // values, so one record stays on one line, and broken UTF-8 is replaced instead of throwing.
  std::string out = "{";
  bool first = true;
  for (const char* k : {"customer_id", "key", "value", "owner", "source", "confidence"}) {
    auto it = rec.find(k);
    if (it == rec.end()) continue;
    if (!first) out += ", ";
    first = false;
    out += ojson(k).dump() + ": " + it->dump(-1, ' ', false, ojson::error_handler_t::replace);
  }
  out += "}";
  return QByteArray::fromStdString(out);
}

QList<QByteArray> non_blank_lines(const QByteArray& bytes) {
  QList<QByteArray> out;
  QByteArray normal = bytes;
  // The pair is replaced before the single return, otherwise one Windows line end would become two
  // breaks.
  normal.replace("\r\n", "\n");
  normal.replace('\r', '\n');
  for (const QByteArray& line : normal.split('\n'))
    if (!line.trimmed().isEmpty()) out << line;
  return out;
}

// Missing and Failed are kept apart because a missing file may be created afresh, while one that
// cannot be read must not be overwritten.
enum class ReadResult { Missing, Ok, Failed };

ReadResult read_lines(const QString& path, QList<QByteArray>& lines, QString* error = nullptr) {
  QFile f(path);
  if (!f.exists()) return ReadResult::Missing;
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return ReadResult::Failed;
  }
  lines = non_blank_lines(f.readAll());
  return ReadResult::Ok;
}

// Replaces the file as a whole (a temporary file renamed over it), owner-only.
void write_lines(const QString& path, const QList<QByteArray>& lines) {
  const QString folder = QFileInfo(path).absolutePath();
  // Permissions are narrowed just for a folder created here; an existing folder keeps its own.
  if (!QDir(folder).exists() && QDir().mkpath(folder))
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(f.errorString().toStdString());
  // Set before the first byte is written, so the temporary file is already restricted when the
  // facts reach it.
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  for (const QByteArray& line : lines) {
    f.write(line);
    f.write("\n");
  }
  // QSaveFile remembers an earlier write error and then fails the commit, so the old file stays
  // whole and the caller gets an exception.
  if (!f.commit()) throw std::runtime_error(f.errorString().toStdString());
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString thread_label() { return current_thread_name(); }

QString normal_owner(const QString& owner) {
  // " Sales" becomes "sales"; anything but the two known owners becomes "unknown".
  const QString o = py_strip(owner).toLower();
  if (o == QLatin1String("customer") || o == QLatin1String("sales")) return o;
  return QStringLiteral("unknown");
}

QString normal_confidence(const QString& confidence) {
  const QString c = py_strip(confidence).toLower();
  return _FACT_CONF_RANK.count(c) ? c : QStringLiteral("mid");
}

}  // namespace

QString _pending_facts_path() {
  // The file sits in the database's folder. A bare database file name yields ".", and then the
  // plain relative name is used.
  const QString folder = QFileInfo(DB_PATH).path();
  return (folder.isEmpty() || folder == QLatin1String(".")) ? QStringLiteral("facts_pending.jsonl")
                                                             : folder + QStringLiteral("/facts_pending.jsonl");
}

namespace {

enum class FactWrite { Stored, CustomerGone, NotStored };

// One fact written, or why not: a customer deleted before its fact came is no failure,
// and nothing of it is queued.
FactWrite write_fact(const ojson& customer_id, const QString& key, const QString& value, const QString& owner,
                     const QString& source, const QString& confidence, bool _from_queue) {
  // Computed outside the try block because the last handler needs it as well.
  const QString src = cp_left(source, 120);
  try {
    const qint64 cid = id_of(customer_id).value_or(0);
    if (cid <= 0) return FactWrite::NotStored;
    const QString k = py_strip(key).toLower();
    QString v = py_strip(value);
    // An id of 0 or less, a blank key or a blank value is refused without queuing, since a later
    // attempt would meet the same refusal.
    if (k.isEmpty() || v.isEmpty()) return FactWrite::NotStored;
    // Shortened before the lookup below, so a long value is compared in the form in which it is
    // stored.
    v = cp_left(v, 200);
    const QString own = normal_owner(owner);
    const QString conf = normal_confidence(confidence);

    // Up to three attempts. Just an error whose text contains "locked" is retried, after a pause;
    // any other error, or the third lock, ends the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
      try {
        {
          // The inner block ends the transaction before the replay starts, because the replay
          // opens write transactions of its own.
          WriteTransaction tx;
          const PooledConnectionPtr& conn = tx.connection();
          try {
            conn->raw().set_busy_timeout(static_cast<int>(timings().db_busy_timeout.count()));
          } catch (...) {
          }
          DbCursor cur = conn->cursor();
          // Asked inside the transaction that also inserts, so the answer still holds when the row
          // is written.
          if (!customer_row_exists(cur, cid)) {
            log_line(QStringLiteral("[事实台账跳过] 客户 id=%1 已不存在：%2=%3").arg(cid).arg(k, v));
            return FactWrite::CustomerGone;
          }
          cur.execute(QStringLiteral("SELECT 1 FROM customer_facts WHERE customer_id = ? AND key = ? AND value = ? "
                                     "LIMIT 1"),
                      {cid, k, v});
          // A fact is the same when customer, key and value agree. A repeat keeps the first row's
          // owner, source and confidence and still counts as stored, which makes it harmless to
          // replay a line twice.
          if (!cur.fetchone())
            cur.execute(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value, owner, source, "
                                       "confidence, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                        {cid, k, v, own, src, conf,
                         get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
          tx.commit();
        }
        // A direct success shows that the database accepts writes again, so the waiting facts get
        // their turn. Errors of the replay are swallowed because this fact is already committed.
        if (!_from_queue) {
          try {
            drain_pending_facts();
          } catch (...) {
          }
        }
        return FactWrite::Stored;
      } catch (const std::exception& e) {
        const QString msg = error_text(e);
        if (msg.toLower().contains(QLatin1String("locked")) && attempt < 2) {
          QThread::msleep(static_cast<unsigned long>(timings().facts_locked_retry_pause.count()));
          continue;
        }
        log_line(QStringLiteral("[事实台账写入失败] %1（线程=%2）").arg(msg, thread_label()));
        // A replayed fact still has its line in the file; queuing it again would double it.
        if (!_from_queue)
          _queue_pending_fact({{"customer_id", customer_id}, {"key", k.toStdString()}, {"value", v.toStdString()},
                               {"owner", own.toStdString()}, {"source", src.toStdString()},
                               {"confidence", conf.toStdString()}});
        return FactWrite::NotStored;
      }
    }
    return FactWrite::NotStored;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[事实台账写入失败] %1（线程=%2）").arg(error_text(e), thread_label()));
    if (!_from_queue) {
      try {
        // The normalised texts belong to the try block and are out of reach here, so the raw key
        // and value are queued; the replay trims and shortens them again.
        _queue_pending_fact({{"customer_id", customer_id}, {"key", key.toStdString()}, {"value", value.toStdString()},
                             {"owner", "unknown"}, {"source", src.toStdString()}, {"confidence", "mid"}});
      } catch (...) {
      }
    }
    return FactWrite::NotStored;
  }
}

}  // namespace

bool record_fact(const ojson& customer_id, const QString& key, const QString& value, const QString& owner,
                 const QString& source, const QString& confidence, bool _from_queue) {
  // True also covers a fact that was already there. False covers refused input, a deleted customer
  // and a failed write, even if the fact now waits in the file.
  return write_fact(customer_id, key, value, owner, source, confidence, _from_queue) == FactWrite::Stored;
}

bool _queue_pending_fact(const ojson& rec) {
  try {
    const QByteArray line = pending_line(rec);
    const QString path = _pending_facts_path();
    qsizetype total = 0;
    {
      std::lock_guard<std::mutex> g(PENDING_FACTS_LOCK);
      QList<QByteArray> lines;
      if (read_lines(path, lines) == ReadResult::Failed) {
        // Keep what we cannot read: append the new line instead of rewriting.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) throw std::runtime_error(f.errorString().toStdString());
        f.write(line + "\n");
        f.close();
        // The number of lines is unknown after a blind append; the log shows "?" for it.
        total = -1;
      } else {
        // Makes room for the new line by dropping the oldest. If the limit were 3 and the file
        // held a, b, c, then b, c and the new line would remain.
        if (lines.size() > _PENDING_FACTS_MAX - 1) lines = lines.mid(lines.size() - (_PENDING_FACTS_MAX - 1));
        lines << line;
        write_lines(path, lines);
        total = lines.size();
      }
    }
    log_line(QStringLiteral("[事实台账待补] 已入队：cid=%1 %2=%3（共 %4 条待补）")
                 .arg(json_text(rec.value("customer_id", ojson())), json_text(rec.value("key", ojson())),
                      json_text(rec.value("value", ojson())),
                      total < 0 ? QStringLiteral("?") : QString::number(total)));
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[事实台账待补失败] ") + error_text(e));
    return false;
  }
}

int drain_pending_facts() {
  bool expected = false;
  // A second caller leaves at once with 0 instead of waiting for the running replay.
  if (!DRAINING_FACTS.compare_exchange_strong(expected, true)) return 0;
  // Resets the flag on each way out, early returns and exceptions included; a flag left set would
  // block all later replays.
  struct Clear {
    ~Clear() { DRAINING_FACTS.store(false); }
  } clear;
  int replayed = 0;
  try {
    const QString path = _pending_facts_path();
    if (!QFile::exists(path)) return 0;
    QList<QByteArray> lines;
    {
      // Held for the reading alone, so that the slow database writes below do not stop other
      // threads from queuing.
      std::lock_guard<std::mutex> g(PENDING_FACTS_LOCK);
      QString error;
      const ReadResult r = read_lines(path, lines, &error);
      if (r == ReadResult::Missing) return 0;
      if (r == ReadResult::Failed) throw std::runtime_error(error.toStdString());
      if (lines.isEmpty()) {
        QFile::remove(path);
        return 0;
      }
    }
    QList<QByteArray> consumed;  // replayed or unreadable lines, to leave the file
    for (const QByteArray& line : lines) {
      ojson obj;
      try {
        obj = ojson::parse(line.toStdString());
      } catch (const std::exception&) {
        // Text that does not parse would fail again each time, so it leaves the file.
        consumed << line;
        continue;
      }
      if (!obj.is_object()) {  // no fact can come of it
        consumed << line;
        continue;
      }
      const ojson owner = obj.value("owner", ojson());
      const ojson source = obj.value("source", ojson());
      const ojson confidence = obj.value("confidence", ojson());
      // The last argument marks the fact as coming from the file, which prevents both a second
      // queuing and a nested replay.
      const FactWrite w = write_fact(obj.value("customer_id", ojson()), json_text(obj.value("key", ojson())),
                                     json_text(obj.value("value", ojson())),
                                     json_truthy(owner) ? json_text(owner) : QStringLiteral("unknown"),
                                     json_truthy(source) ? json_text(source) : QString(),
                                     json_truthy(confidence) ? json_text(confidence) : QStringLiteral("mid"), true);
      // NotStored adds nothing to the list, so that line stays in the file for a later replay.
      if (w == FactWrite::Stored) {
        ++replayed;
        consumed << line;
      } else if (w == FactWrite::CustomerGone) {
        consumed << line;  // the customer was deleted: no fact will ever be written for it
      }
    }
    qsizetype left = 0;
    // A failure to tidy the file is logged without losing the count. The replayed lines then stay
    // and come round again, where the duplicate check absorbs them.
    try {
      std::lock_guard<std::mutex> g(PENDING_FACTS_LOCK);
      // The file as it is now: lines queued during the replay stay.
      QList<QByteArray> now;
      QString error;
      const ReadResult r = read_lines(path, now, &error);
      if (r == ReadResult::Failed) throw std::runtime_error(error.toStdString());
      // Removes one copy per consumed line. If a line was read twice and the same text was queued
      // again meanwhile, two copies go and the third stays.
      for (const QByteArray& line : consumed) now.removeOne(line);
      left = now.size();
      if (now.isEmpty())
        QFile::remove(path);
      else
        write_lines(path, now);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[事实台账待补清理失败] ") + error_text(e));
    }
    if (replayed > 0) log_line(QStringLiteral("[事实台账待补] 已补回 %1 条，剩 %2 条").arg(replayed).arg(left));
    return replayed;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[事实台账补写异常] ") + error_text(e));
    return 0;
  }
}

std::vector<FactRow> get_facts(const ojson& customer_id, const QString& key, const QString& owner) {
  std::vector<FactRow> out;
  try {
    const qint64 cid = id_of(customer_id).value_or(0);
    if (cid <= 0) return out;
    PooledConnectionPtr conn = get_connection();
    QString sql = QStringLiteral("SELECT key,value,owner,source,confidence FROM customer_facts WHERE customer_id=?");
    DbParams params{cid};
    if (!key.isEmpty()) {
      sql += QStringLiteral(" AND key=?");
      // Keys and owners are stored in lower case, so the filter is lowered to match them.
      params << key.toLower();
    }
    if (!owner.isEmpty()) {
      sql += QStringLiteral(" AND owner=?");
      params << owner.toLower();
    }
    DbCursor cur = conn->cursor();
    cur.execute(sql, params);
    for (const DbRow& r : cur.fetchall())
      out.push_back({r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString()});
    auto rank = [](const QString& conf) {
      const QString c = (conf.isEmpty() ? QStringLiteral("mid") : conf).toLower();
      auto it = _FACT_CONF_RANK.find(c);
      // An unknown or empty confidence ranks as "mid", so an odd row sorts between "high" and
      // "low".
      return it == _FACT_CONF_RANK.end() ? 2 : it->second;
    };
    // The sort is stable: facts of equal confidence keep the order in which the query returned
    // them.
    std::stable_sort(out.begin(), out.end(),
                     [&](const FactRow& a, const FactRow& b) { return rank(a.confidence) > rank(b.confidence); });
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[事实台账读取失败] ") + error_text(e));
    // An error part way through gives an empty list instead of a partial one.
    out.clear();
  }
  return out;
}

QStringList customer_products(const ojson& customer_id, int limit) {
  QStringList out;
  // A limit of 0 means 2, and a negative one is raised to 1.
  const int n = std::max(1, limit == 0 ? 2 : limit);
  // The rows arrive strongest first, so the limit cuts off the least certain products.
  for (const FactRow& row : get_facts(customer_id, QStringLiteral("product"), QStringLiteral("customer"))) {
    const QString v = py_strip(row.value);
    if (!v.isEmpty() && !out.contains(v)) out << v;
    if (out.size() >= n) break;
  }
  return out;
}

int record_report_facts(const ojson& customer_id, const QString& answer) {
  try {
    // Finds the label with optional asterisks and an optional colon, then takes up to 200
    // characters without a line break. Just the first match in the answer is used.
    static const QRegularExpression line_re =
        uregex(QStringLiteral("产品线") + WS + QStringLiteral("*\\**") + WS + QStringLiteral("*[：:]?") + WS +
               QStringLiteral("*([^\\n]{2,200})"));
    static const QRegularExpression split_re(QStringLiteral("[、，,]"));
    const QRegularExpressionMatch m = line_re.match(answer);
    if (!m.hasMatch()) return 0;
    int count = 0;
    // "产品线：LED灯、开关。,A" splits into three items: "LED灯" is kept, "开关。" loses its full stop, and "A"
    // is dropped as shorter than 2.
    for (QString item : m.captured(1).split(split_re)) {
      item = py_strip(item);
      static const QString marks = QStringLiteral("；;。.");
      while (!item.isEmpty() && marks.contains(item.front())) item.remove(0, 1);
      while (!item.isEmpty() && marks.contains(item.back())) item.chop(1);
      const qsizetype len = cp_len(item);
      if (len < 2 || len > 24) continue;
      if (is_noise_value(item)) {
        log_line(QStringLiteral("[报告事实过滤] 丢弃噪声值：") + item);
        continue;
      }
      // Products already on record count too, because record_fact returns true for them; failed
      // writes do not.
      if (record_fact(customer_id, QStringLiteral("product"), item, QStringLiteral("customer"), QStringLiteral("报告"),
                      QStringLiteral("high")))
        ++count;
      // The cap is on recorded products, so items filtered out above do not use it up.
      if (count >= 8) break;
    }
    return count;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[报告事实入账失败] ") + error_text(e));
    return 0;
  }
}

}  // namespace vm
