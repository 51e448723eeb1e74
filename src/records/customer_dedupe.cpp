#include "records/customer_dedupe.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "db/db.h"
#include "db/db_pool.h"
#include "core/log.h"
#include "records/records_rules.h"
#include "core/text.h"

namespace vm {

namespace {

bool bare_key(const QString& key) {
  return key == QLatin1String("fn:") || key == QLatin1String("co:") || key == QLatin1String("ph:");
}

QString phone_tail(const QString& phone) {
  const QString d = phone_digits(phone);
  return d.isEmpty() ? QString() : d.right(11);
}

QString reason_of(const QString& key) {
  if (key.startsWith(QLatin1String("fn:"))) return QStringLiteral("全称相同");
  if (key.startsWith(QLatin1String("co:"))) return QStringLiteral("字号相同");
  return QStringLiteral("手机号相同");
}

struct RowKeys {
  QString key, tail;
};

RowKeys keys_of(const DbRow& row) {  // id, full_name, company, phone
  const QString full = row[1].toString(), company = row[2].toString(), phone = row[3].toString();
  return {effective_dedupe_key(company, full, phone), phone_tail(phone)};
}

// One connection's picture of every customer's dedupe key and phone tail.
struct Memo {
  std::weak_ptr<DbConnection> conn;
  qint64 schema_version = -1;
  bool has_log = false;
  bool built = false;
  QByteArray generation;  // of the log the memo follows
  qint64 last_seq = 0;
  QByteArray last_tok;
  QHash<QString, QList<qint64>> by_key, by_tail;  // ids ascending
  QHash<qint64, RowKeys> of_id;

  void clear() {
    built = false;
    generation.clear();
    last_seq = 0;
    last_tok.clear();
    by_key.clear();
    by_tail.clear();
    of_id.clear();
  }
  static void add_to(QHash<QString, QList<qint64>>& map, const QString& k, qint64 id) {
    if (k.isEmpty()) return;
    QList<qint64>& ids = map[k];
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) ids.insert(it, id);
  }
  static void remove_from(QHash<QString, QList<qint64>>& map, const QString& k, qint64 id) {
    if (k.isEmpty()) return;
    auto it = map.find(k);
    if (it == map.end()) return;
    it->removeOne(id);
    if (it->isEmpty()) map.erase(it);
  }
  void put(qint64 id, const RowKeys& k) {
    forget(id);
    if (k.key.isEmpty() && k.tail.isEmpty()) return;
    add_to(by_key, k.key, id);
    add_to(by_tail, k.tail, id);
    of_id.insert(id, k);
  }
  void forget(qint64 id) {
    auto it = of_id.find(id);
    if (it == of_id.end()) return;
    remove_from(by_key, it->key, id);
    remove_from(by_tail, it->tail, id);
    of_id.erase(it);
  }
};

thread_local std::unordered_map<const DbConnection*, Memo> MEMOS;

const QString SELECT_KEY_ROW =
    QStringLiteral("SELECT id, COALESCE(full_name,''), COALESCE(company,''), COALESCE(phone,'') FROM customers");

Memo& memo_for(DbConnection& c) {
  Memo& m = MEMOS[&c];
  const std::shared_ptr<DbConnection> live = m.conn.lock();
  if (live.get() != &c) {  // a new connection at a reused address
    m = Memo();
    m.conn = c.weak_from_this();
  }
  return m;
}

// Row 0 of the log holds a random mark made with the log: a log made again (after a
// rolled-back creation, or dropped and made anew) is another log, whatever the schema
// version says, and changes made while none existed were never logged.
QByteArray log_generation(DbCursor& cur) {
  cur.execute(QStringLiteral("SELECT tok FROM customer_key_log WHERE seq = 0"));
  const std::optional<DbRow> row = cur.fetchone();
  return row ? (*row)[0].toByteArray() : QByteArray();
}

void rebuild(Memo& m, DbCursor& cur) {
  m.clear();
  m.generation = log_generation(cur);
  cur.execute(QStringLiteral("SELECT seq, tok FROM customer_key_log WHERE seq > 0 ORDER BY seq DESC LIMIT 1"));
  if (auto head = cur.fetchone()) {
    m.last_seq = (*head)[0].toLongLong();
    m.last_tok = (*head)[1].toByteArray();
  }
  cur.execute(SELECT_KEY_ROW);
  for (const DbRow& row : cur.fetchall()) m.put(row[0].toLongLong(), keys_of(row));
  m.built = true;
}

// Brings the memo up to the connection's present view. False when the table has no
// change log (the caller then reads the whole table).
bool refresh(Memo& m, DbConnection& c) {
  DbCursor cur = c.cursor();
  cur.execute(QStringLiteral("PRAGMA schema_version"));
  const qint64 version = cur.fetchone().value_or(DbRow())[0].toLongLong();
  if (version != m.schema_version) {
    // The log is trusted only with all three of its triggers; a log table left without
    // them (preparation cut short) misses changes. Changes made while the triggers were
    // missing are unlogged, so any schema change reads the table afresh.
    cur.execute(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'customer_key_log') "
                               "OR (type = 'trigger' AND tbl_name = 'customers' AND name IN ('customer_key_log_ins', "
                               "'customer_key_log_upd', 'customer_key_log_del'))"));
    m.has_log = cur.fetchone().value_or(DbRow())[0].toLongLong() == 4;
    m.schema_version = version;
    m.clear();
  }
  if (!m.has_log) return false;
  if (m.built) {
    const QByteArray generation = log_generation(cur);
    if (generation.isEmpty() || generation != m.generation) m.built = false;
  }
  if (m.built && m.last_seq > 0) {
    cur.execute(QStringLiteral("SELECT tok FROM customer_key_log WHERE seq = ?"), {m.last_seq});
    const std::optional<DbRow> row = cur.fetchone();
    if (!row || (*row)[0].toByteArray() != m.last_tok) m.built = false;  // rolled back or pruned
  }
  if (m.built) {
    // Changes logged after the memo's last read and pruned since (a memo read while the
    // log was empty has no row of its own to miss) leave a gap before the oldest row.
    // Pruning always keeps the newest rows, so an empty log has lost nothing.
    cur.execute(QStringLiteral("SELECT MIN(seq) FROM customer_key_log WHERE seq > 0"));
    const qint64 oldest = cur.fetchone().value_or(DbRow())[0].toLongLong();
    if (oldest > m.last_seq + 1) m.built = false;
  }
  if (!m.built) {
    rebuild(m, cur);
    return true;
  }
  cur.execute(QStringLiteral("SELECT seq, customer_id, tok FROM customer_key_log WHERE seq > ? ORDER BY seq"),
              {m.last_seq});
  const std::vector<DbRow> changes = cur.fetchall();
  if (changes.empty()) return true;
  if (changes.size() > 20000) {
    rebuild(m, cur);
    return true;
  }
  QList<qint64> ids;
  for (const DbRow& ch : changes) ids << ch[1].toLongLong();
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (qint64 id : ids) {
    cur.execute(SELECT_KEY_ROW + QStringLiteral(" WHERE id = ?"), {id});
    if (auto row = cur.fetchone())
      m.put(id, keys_of(*row));
    else
      m.forget(id);
  }
  m.last_seq = changes.back()[0].toLongLong();
  m.last_tok = changes.back()[2].toByteArray();
  return true;
}

// The trade-name key of a side's company (its full name when it has one), empty when
// it names no company. Two sides with different such keys are two companies.
QString company_side_key(const QString& company, const QString& full_name) {
  const QString key = company_dedupe_key(full_name.isEmpty() ? company : full_name, QString(), QString());
  return key.startsWith(QLatin1String("co:")) && key.size() > 3 ? key : QString();
}

bool other_company(const QString& card_side, const DbRow& row) {  // id, full_name, company, phone
  if (card_side.isEmpty()) return false;
  const QString stored = company_side_key(row[2].toString(), row[1].toString());
  return !stored.isEmpty() && stored != card_side;
}

struct CardKeys {
  QString key, tail, side;
};

// Every id of `candidates` whose stored row still gives `want` under `pick`, appended
// to `out` once; a phone hit of another company is left out.
void add_verified(DbCursor& cur, const QList<qint64>& candidates, const QString& want, QString RowKeys::*pick,
                  const CardKeys& card, const QString& reason, std::vector<DedupeHit>& out) {
  for (qint64 id : candidates) {
    if (std::any_of(out.begin(), out.end(), [id](const DedupeHit& h) { return h.id == id; })) continue;
    cur.execute(SELECT_KEY_ROW + QStringLiteral(" WHERE id = ?"), {id});
    const std::optional<DbRow> row = cur.fetchone();
    if (!row || keys_of(*row).*pick != want) continue;
    if (pick == &RowKeys::tail && other_company(card.side, *row)) continue;
    out.push_back({id, reason});
  }
}

std::vector<DedupeHit> lookup_with_memo(Memo& m, DbConnection& c, const CardKeys& card) {
  DbCursor cur = c.cursor();
  std::vector<DedupeHit> out;
  add_verified(cur, m.by_key.value(card.key), card.key, &RowKeys::key, card, reason_of(card.key), out);
  if (!card.tail.isEmpty())
    add_verified(cur, m.by_tail.value(card.tail), card.tail, &RowKeys::tail, card, QStringLiteral("手机号相同"), out);
  return out;
}

std::vector<DedupeHit> lookup_by_scan(DbConnection& c, const CardKeys& card) {
  DbCursor cur = c.cursor();
  cur.execute(SELECT_KEY_ROW + QStringLiteral(" ORDER BY id"));
  const std::vector<DbRow> rows = cur.fetchall();
  std::vector<RowKeys> keys;
  keys.reserve(rows.size());
  std::vector<DedupeHit> out;
  for (const DbRow& row : rows) {
    keys.push_back(keys_of(row));
    if (keys.back().key == card.key) out.push_back({row[0].toLongLong(), reason_of(card.key)});
  }
  if (!card.tail.isEmpty())
    for (size_t i = 0; i < rows.size(); ++i) {
      const qint64 id = rows[i][0].toLongLong();
      if (keys[i].tail != card.tail || keys[i].key == card.key || other_company(card.side, rows[i])) continue;
      out.push_back({id, QStringLiteral("手机号相同")});
    }
  return out;
}

}  // namespace

std::vector<DedupeHit> find_customer_candidates(const QString& company, const QString& full_name,
                                                const QString& phone, DbConnection* conn) {
  CardKeys card;
  card.key = effective_dedupe_key(company, full_name, phone);
  if (card.key.isEmpty()) return {};
  PooledConnectionPtr pooled;
  if (!conn) {
    pooled = get_connection();
    conn = &pooled->raw();
  }
  const QString digits = phone_digits(phone);
  if (digits.size() >= 7) card.tail = digits.right(11);
  card.side = company_side_key(company, full_name);
  Memo& m = memo_for(*conn);
  if (refresh(m, *conn)) return lookup_with_memo(m, *conn, card);
  return lookup_by_scan(*conn, card);
}

DedupeHit find_customer_by_dedupe(const QString& company, const QString& full_name, const QString& phone,
                                  DbConnection* conn) {
  try {
    const std::vector<DedupeHit> hits = find_customer_candidates(company, full_name, phone, conn);
    return hits.empty() ? DedupeHit{} : hits.front();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[查重失败] ") + QString::fromUtf8(e.what()));
    return {};
  }
}

QString phone_digits(const QString& phone) {
  QString d;
  for (QChar ch : phone)
    if (ch.isDigit()) d += ch;
  return d;
}

QString effective_dedupe_key(const QString& company, const QString& full_name, const QString& phone) {
  QString key = company_dedupe_key(company, full_name, phone);
  if (bare_key(key)) key = company_dedupe_key(QString(), QString(), phone);
  return bare_key(key) ? QString() : key;
}

std::optional<SamePerson> find_same_person(const QString& name, const QString& company) {
  if (name.isEmpty() || cp_len(name) < 2) return std::nullopt;
  try {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->cursor();
    cur.execute(QStringLiteral("SELECT id, name, company, full_name, product_line FROM customers WHERE name = ? "
                               "ORDER BY id"),
                {name});
    const std::vector<DbRow> rows = cur.fetchall();
    auto person = [](const DbRow& r) {
      return SamePerson{r[0].toLongLong(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString()};
    };
    const QString company_key = normalize_company_for_key(company);
    if (!company.isEmpty() && !company_key.isEmpty()) {
      for (const DbRow& r : rows)
        if (normalize_company_for_key(r[2].toString()) == company_key) return person(r);
      return std::nullopt;
    }
    if (rows.size() == 1) return person(rows.front());
    if (rows.size() > 1)
      log_line(QStringLiteral("[同人检测] 同名 %1 人，无法唯一确定，按新客户处理：%2").arg(rows.size()).arg(name));
    return std::nullopt;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[同人检测失败] ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

void ensure_customer_key_log(DbConnection& conn) {
  static const char* DDL[] = {
      "CREATE TABLE IF NOT EXISTS customer_key_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, "
      "tok BLOB)",
      "CREATE TRIGGER IF NOT EXISTS customer_key_log_ins AFTER INSERT ON customers BEGIN "
      "INSERT INTO customer_key_log (customer_id, tok) VALUES (NEW.id, randomblob(8)); END",
      "CREATE TRIGGER IF NOT EXISTS customer_key_log_upd AFTER UPDATE OF id, company, full_name, phone ON customers "
      "WHEN OLD.id IS NOT NEW.id OR OLD.company IS NOT NEW.company OR OLD.full_name IS NOT NEW.full_name "
      "OR OLD.phone IS NOT NEW.phone BEGIN "
      "INSERT INTO customer_key_log (customer_id, tok) VALUES (OLD.id, randomblob(8)); "
      "INSERT INTO customer_key_log (customer_id, tok) VALUES (NEW.id, randomblob(8)); END",
      "CREATE TRIGGER IF NOT EXISTS customer_key_log_del AFTER DELETE ON customers BEGIN "
      "INSERT INTO customer_key_log (customer_id, tok) VALUES (OLD.id, randomblob(8)); END",
  };
  DbCursor cur = conn.cursor();
  cur.execute(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                             "'customer\\_key\\_log\\_%' ESCAPE '\\'"));
  if (cur.fetchone().value_or(DbRow())[0].toLongLong() == 3) {
    try {
      if (!log_generation(cur).isEmpty()) return;
    } catch (const DbError&) {
      // Triggers without their table: made again below.
    }
  }
  for (const char* sql : DDL) cur.execute(QString::fromUtf8(sql));
  // A log of an older file without its mark gets one: memos read before then rebuild.
  cur.execute(QStringLiteral("INSERT OR IGNORE INTO customer_key_log (seq, customer_id, tok) "
                             "VALUES (0, NULL, randomblob(16))"));
}

void prune_customer_key_log(DbConnection& conn, qint64 keep) {
  keep = std::max<qint64>(keep, 1);  // the newest row stays: lookups tell a pruned log by it
  DbCursor cur = conn.cursor();
  cur.execute(QStringLiteral("SELECT MIN(seq), MAX(seq) FROM customer_key_log WHERE seq > 0"));
  const std::optional<DbRow> row = cur.fetchone();
  if (!row) return;
  const qint64 lo = (*row)[0].toLongLong(), hi = (*row)[1].toLongLong();
  if (hi - lo < 2 * keep) return;
  cur.execute(QStringLiteral("DELETE FROM customer_key_log WHERE seq > 0 AND seq <= ?"), {hi - keep});
}

void _reset_dedupe_memo() { MEMOS.clear(); }

}  // namespace vm
