#include "records/customer_dedupe.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <unordered_map>

#include "core/error_text.h"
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

// The memo: for every customer the hash of its dedupe key and of its phone tail, so a
// lookup reads only the rows that may match; every candidate is checked against its
// row, so a stale or colliding entry costs one read and never a wrong hit.
//
// One immutable base serves every connection of the process. It is built from
// committed rows only (a connection outside a transaction) and stands for the log up
// to `last_seq`. Each connection keeps a small overlay of the changes it has read
// since (its own uncommitted ones included); the base is built afresh once an
// overlay grows large, which also drops the entries of renamed customers.
using Entry = std::pair<quint64, qint64>;  // hash, id

quint64 key_hash(const QString& k) { return static_cast<quint64>(qHash(k, 0)); }

struct Base {
  QByteArray generation;  // of the log it follows
  qint64 last_seq = 0;
  QByteArray last_tok;
  std::vector<Entry> by_key, by_tail;  // sorted
};

std::atomic<std::shared_ptr<const Base>> BASE;

constexpr qsizetype OVERLAY_REBUILD = 20000;

struct Overlay {
  std::weak_ptr<DbConnection> conn;
  qint64 schema_version = -1;
  bool has_log = false;
  std::shared_ptr<const Base> base;
  qint64 last_seq = 0;
  QByteArray last_tok;
  QHash<quint64, QList<qint64>> by_key, by_tail;
  qsizetype entries = 0;

  void reset(std::shared_ptr<const Base> b) {
    base = std::move(b);
    last_seq = base ? base->last_seq : 0;
    last_tok = base ? base->last_tok : QByteArray();
    by_key.clear();
    by_tail.clear();
    entries = 0;
  }
  void add(QHash<quint64, QList<qint64>>& map, const QString& k, qint64 id) {
    if (k.isEmpty()) return;
    QList<qint64>& ids = map[key_hash(k)];
    if (!ids.contains(id)) {
      ids.append(id);
      ++entries;
    }
  }
};

thread_local std::unordered_map<const DbConnection*, Overlay> OVERLAYS;

const QString SELECT_KEY_ROW =
    QStringLiteral("SELECT id, COALESCE(full_name,''), COALESCE(company,''), COALESCE(phone,'') FROM customers");

Overlay& overlay_for(DbConnection& c) {
  // Overlays of closed connections go first: their memory is freed with them.
  for (auto it = OVERLAYS.begin(); it != OVERLAYS.end();)
    it = it->second.conn.expired() && it->first != &c ? OVERLAYS.erase(it) : std::next(it);
  Overlay& o = OVERLAYS[&c];
  const std::shared_ptr<DbConnection> live = o.conn.lock();
  if (live.get() != &c) {  // a new connection at a reused address
    o = Overlay();
    o.conn = c.weak_from_this();
  }
  return o;
}

// Row 0 of the log holds a random mark made with the log: a log made again (after a
// rolled-back creation, or dropped and made anew) is another log, whatever the schema
// version says, and changes made while none existed were never logged.
QByteArray log_generation(DbCursor& cur) {
  cur.execute(QStringLiteral("SELECT tok FROM customer_key_log WHERE seq = 0"));
  const std::optional<DbRow> row = cur.fetchone();
  return row ? (*row)[0].toByteArray() : QByteArray();
}

std::shared_ptr<const Base> build_base(DbCursor& cur, const QByteArray& generation) {
  auto b = std::make_shared<Base>();
  b->generation = generation;
  // The head first: a change committed while the table is read is read again later.
  cur.execute(QStringLiteral("SELECT seq, tok FROM customer_key_log WHERE seq > 0 ORDER BY seq DESC LIMIT 1"));
  if (auto head = cur.fetchone()) {
    b->last_seq = (*head)[0].toLongLong();
    b->last_tok = (*head)[1].toByteArray();
  }
  cur.execute(SELECT_KEY_ROW);
  for (const DbRow& row : cur.fetchall()) {
    const RowKeys k = keys_of(row);
    const qint64 id = row[0].toLongLong();
    if (!k.key.isEmpty()) b->by_key.emplace_back(key_hash(k.key), id);
    if (!k.tail.isEmpty()) b->by_tail.emplace_back(key_hash(k.tail), id);
  }
  std::sort(b->by_key.begin(), b->by_key.end());
  std::sort(b->by_tail.begin(), b->by_tail.end());
  b->by_key.shrink_to_fit();
  b->by_tail.shrink_to_fit();
  return b;
}

// True when the log, as `cur` sees it, still holds the row `seq` with `tok` and nothing
// after it was pruned away.
bool log_continues_from(DbCursor& cur, qint64 seq, const QByteArray& tok) {
  if (seq > 0) {
    cur.execute(QStringLiteral("SELECT tok FROM customer_key_log WHERE seq = ?"), {seq});
    const std::optional<DbRow> row = cur.fetchone();
    if (!row || (*row)[0].toByteArray() != tok) return false;  // rolled back or pruned
  }
  // A reader of an empty log has no row of its own to miss: the oldest row tells.
  cur.execute(QStringLiteral("SELECT MIN(seq) FROM customer_key_log WHERE seq > 0"));
  const qint64 oldest = cur.fetchone().value_or(DbRow())[0].toLongLong();
  return oldest == 0 || oldest <= seq + 1;
}

// A base for `c`: the shared one when it still follows the log, else one built afresh,
// shared only when it was read outside a transaction.
std::shared_ptr<const Base> current_base(DbConnection& c, DbCursor& cur, const QByteArray& generation) {
  std::shared_ptr<const Base> b = BASE.load();
  if (b && b->generation == generation && log_continues_from(cur, b->last_seq, b->last_tok)) return b;
  b = build_base(cur, generation);
  if (!c.in_transaction()) BASE.store(b);
  return b;
}

// Brings the overlay up to the connection's present view. False when the table has
// no change log (the caller then reads the whole table).
bool refresh(Overlay& o, DbConnection& c) {
  DbCursor cur = c.cursor();
  cur.execute(QStringLiteral("PRAGMA schema_version"));
  const qint64 version = cur.fetchone().value_or(DbRow())[0].toLongLong();
  if (version != o.schema_version) {
    // The log is trusted only with all three of its triggers; a log table left without
    // them (preparation cut short) misses changes.
    cur.execute(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'customer_key_log') "
                               "OR (type = 'trigger' AND tbl_name = 'customers' AND name IN ('customer_key_log_ins', "
                               "'customer_key_log_upd', 'customer_key_log_del'))"));
    o.has_log = cur.fetchone().value_or(DbRow())[0].toLongLong() == 4;
    o.schema_version = version;
    o.reset(nullptr);
  }
  if (!o.has_log) return false;
  const QByteArray generation = log_generation(cur);
  if (generation.isEmpty()) return false;  // a log without its mark: not prepared yet
  const std::shared_ptr<const Base> shared = BASE.load();
  bool keep = o.base && o.base->generation == generation && log_continues_from(cur, o.last_seq, o.last_tok);
  // A newer shared base replaces this one (a base of this connection's own included).
  if (keep && shared && shared != o.base && shared->generation == generation && shared->last_seq >= o.base->last_seq)
    keep = false;
  if (!keep) o.reset(current_base(c, cur, generation));

  cur.execute(QStringLiteral("SELECT seq, customer_id, tok FROM customer_key_log WHERE seq > ? ORDER BY seq"),
              {o.last_seq});
  const std::vector<DbRow> changes = cur.fetchall();
  if (changes.empty()) return true;
  QList<qint64> ids;
  for (const DbRow& ch : changes) ids << ch[1].toLongLong();
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (qint64 id : ids) {
    cur.execute(SELECT_KEY_ROW + QStringLiteral(" WHERE id = ?"), {id});
    if (auto row = cur.fetchone()) {
      const RowKeys k = keys_of(*row);
      o.add(o.by_key, k.key, id);
      o.add(o.by_tail, k.tail, id);
    }
  }
  o.last_seq = changes.back()[0].toLongLong();
  o.last_tok = changes.back()[2].toByteArray();
  if (o.entries > OVERLAY_REBUILD && !c.in_transaction()) {
    std::shared_ptr<const Base> b = build_base(cur, generation);
    BASE.store(b);
    o.reset(std::move(b));
  }
  return true;
}

// The ids the memo holds for a key, ascending.
QList<qint64> candidates_of(const std::vector<Entry>& base, const QHash<quint64, QList<qint64>>& more, const QString& k) {
  const quint64 h = key_hash(k);
  QList<qint64> ids = more.value(h);
  for (auto it = std::lower_bound(base.begin(), base.end(), Entry{h, 0}); it != base.end() && it->first == h; ++it)
    ids.append(it->second);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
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

std::vector<DedupeHit> lookup_with_memo(const Overlay& o, DbConnection& c, const CardKeys& card) {
  DbCursor cur = c.cursor();
  std::vector<DedupeHit> out;
  add_verified(cur, candidates_of(o.base->by_key, o.by_key, card.key), card.key, &RowKeys::key, card,
               reason_of(card.key), out);
  if (!card.tail.isEmpty())
    add_verified(cur, candidates_of(o.base->by_tail, o.by_tail, card.tail), card.tail, &RowKeys::tail, card,
                 QStringLiteral("手机号相同"), out);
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
  Overlay& o = overlay_for(*conn);
  if (refresh(o, *conn)) return lookup_with_memo(o, *conn, card);
  return lookup_by_scan(*conn, card);
}

DedupeHit find_customer_by_dedupe(const QString& company, const QString& full_name, const QString& phone,
                                  DbConnection* conn) {
  try {
    const std::vector<DedupeHit> hits = find_customer_candidates(company, full_name, phone, conn);
    return hits.empty() ? DedupeHit{} : hits.front();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[查重失败] ") + error_text(e));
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

namespace {

// The registered name a card or a row stands for in the same-person lookup: its full
// name, else a company text that is one; in the spelling the dedupe key gives full names.
QString registered_name_key(const QString& full_name, const QString& company) {
  const QString reg = is_complete_full_name(full_name) ? full_name
                      : is_complete_full_name(company) ? company
                                                       : QString();
  return reg.isEmpty() ? QString() : company_dedupe_key(QString(), reg, QString());
}

}  // namespace

std::optional<SamePerson> find_same_person(const QString& name, const QString& company_in, const QString& full_name) {
  if (name.isEmpty() || cp_len(name) < 2) return std::nullopt;
  try {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->cursor();
    cur.execute(QStringLiteral("SELECT id, name, company, full_name, product_line FROM customers WHERE name = ? "
                               "ORDER BY id"),
                {name});
    std::vector<DbRow> rows = cur.fetchall();
    auto person = [](const DbRow& r) {
      return SamePerson{r[0].toLongLong(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString()};
    };
    const QString company = company_in.isEmpty() ? full_name : company_in;
    // A card whose registered name is not the row's names another company, however alike
    // their short names or their keys without the city are: that row is another person.
    const QString card_reg = registered_name_key(full_name, company);
    const auto reg_of = [](const DbRow& r) { return registered_name_key(r[3].toString(), r[2].toString()); };
    if (!card_reg.isEmpty()) {
      std::erase_if(rows, [&](const DbRow& r) {
        const QString reg = reg_of(r);
        return !reg.isEmpty() && reg != card_reg;
      });
    }
    const QString company_key = normalize_company_for_key(company);
    if (!company.isEmpty() && !company_key.isEmpty()) {
      // A card is often stored with its full name as company, while a chat title shows
      // the short name: the stored company and the stored full name both count, equal
      // first (or the same registered name), then as holding the short name when only one
      // person of that name does.
      const auto keys_of = [](const DbRow& r) {
        return std::array<QString, 2>{normalize_company_for_key(r[2].toString()),
                                      normalize_company_for_key(r[3].toString())};
      };
      for (const DbRow& r : rows) {
        if (!card_reg.isEmpty() && reg_of(r) == card_reg) return person(r);
        for (const QString& key : keys_of(r))
          if (key == company_key) return person(r);
      }
      const DbRow* holding = nullptr;
      int fits = 0;
      if (cp_len(company_key) >= 2) {
        for (const DbRow& r : rows) {
          const auto keys = keys_of(r);
          if (std::none_of(keys.begin(), keys.end(), [&](const QString& k) { return k.contains(company_key); }))
            continue;
          holding = &r;
          ++fits;
        }
      }
      if (fits == 1) return person(*holding);
      if (fits > 1)
        log_line(QStringLiteral("[同人检测] 同名 %1 人，无法唯一确定，按新客户处理：%2").arg(fits).arg(name));
      return std::nullopt;
    }
    if (rows.size() == 1) return person(rows.front());
    if (rows.size() > 1)
      log_line(QStringLiteral("[同人检测] 同名 %1 人，无法唯一确定，按新客户处理：%2").arg(rows.size()).arg(name));
    return std::nullopt;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[同人检测失败] ") + error_text(e));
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
  qint64 upto = hi - keep;
  // The rows from the shared base's last read on stay: every connection follows it.
  if (const std::shared_ptr<const Base> b = BASE.load(); b && b->last_seq > 0) upto = std::min(upto, b->last_seq - 1);
  if (upto < lo) return;
  cur.execute(QStringLiteral("DELETE FROM customer_key_log WHERE seq > 0 AND seq <= ?"), {upto});
}

void prepare_dedupe_memo() {
  try {
    PooledConnectionPtr conn = get_connection();
    if (conn->raw().in_transaction()) return;
    refresh(overlay_for(conn->raw()), conn->raw());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[查重失败] ") + error_text(e));
  }
}

void _reset_dedupe_memo() {
  OVERLAYS.clear();
  BASE.store(nullptr);
}

}  // namespace vm
