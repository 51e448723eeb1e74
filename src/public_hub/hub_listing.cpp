#include "public_hub/hub_listing.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>

#include "core/text.h"
#include "db/db.h"
#include "public_hub/hub_norm.h"

namespace vm::hub_db {

namespace {

// The filters of a query, in the order a row is tested, and the column each one reads.
enum Dim { INDUSTRY, FAMILY, PROVINCE, CITY, IDENT, EXPORT, SHOW, DM, DIMS };
constexpr const char* DIM_COLUMN[DIMS] = {"industry_category", "product_families", "province",         "city",
                                          "identity_type",     "export_ready",     "past_exhibitions", "decision_makers"};

QSet<QString> requested(const QStringList& values, QString (*norm)(const QString&)) {
  QSet<QString> out;
  for (const QString& v : values) {
    const QString t = py_strip(v);
    if (!t.isEmpty()) out.insert(norm ? norm(v) : t);
  }
  return out;
}

// Remembers a column test per stored text: a directory repeats few distinct texts in
// the filtered columns, so each is decoded and normalised once per call, not per row.
// The memory is bounded: past MEMO_CAP texts the memo starts afresh.
class Memo {
 public:
  template <class Test>
  bool operator()(QByteArrayView raw, const Test& test) {
    const QByteArray key = QByteArray::fromRawData(raw.data(), raw.size());
    const auto it = seen_.constFind(key);
    if (it != seen_.constEnd()) return *it;
    const bool ok = test(QString::fromUtf8(raw));
    if (seen_.size() >= MEMO_CAP) seen_.clear();
    seen_.insert(QByteArray(raw.data(), raw.size()), ok);
    return ok;
  }

 private:
  static constexpr qsizetype MEMO_CAP = 4096;
  QHash<QByteArray, bool> seen_;
};

// The filters of one call, applied to each row as it is stepped. Only the columns an
// active filter needs are read.
class RowFilter {
 public:
  RowFilter(const ListQuery& q, const QStringList& cols)
      : industry_(requested(q.industry, nullptr)),
        family_(py_strip(q.family)),
        provinces_(requested(q.provinces, &norm_province)),
        cities_(requested(q.cities, &norm_city)),
        idents_(requested(q.idents, nullptr)),
        exports_(requested(q.exports, nullptr)),
        shows_(requested(q.shows, nullptr)),
        active_{!industry_.isEmpty(), !family_.isEmpty(), !provinces_.isEmpty(), !cities_.isEmpty(),
                !idents_.isEmpty(),   !exports_.isEmpty(), !shows_.isEmpty(),    q.dm_only} {
    for (int d = 0; d < DIMS; ++d) at_[d] = int(cols.indexOf(QLatin1String(DIM_COLUMN[d])));
  }

  bool active(int d) const { return active_[d]; }
  // Whether a stored text passes the filter `d`; NULL and a column the table lacks read
  // as the empty text, a number as its text form.
  bool holds(int d, const QString& v) const {
    switch (d) {
      case INDUSTRY: return industry_.contains(norm_industry(v));
      case FAMILY: return family_holds(v);
      case PROVINCE: return provinces_.contains(norm_province(v));
      case CITY: return cities_.contains(norm_city(v));
      case IDENT: return idents_.contains(ident_kind(v));
      case EXPORT: {
        const QString m = _mkt(v);
        return !m.isEmpty() && exports_.contains(m);
      }
      case SHOW: return shows_hold(v);
      case DM: return !py_strip(v).isEmpty();
      default: return false;
    }
  }
  bool passes(const DbRowView& row) {
    for (int d = 0; d < DIMS; ++d) {
      if (active_[d] && !check(d, row)) return false;
    }
    return true;
  }

 private:
  bool check(int d, const DbRowView& row) {
    const auto test = [&](const QString& v) { return holds(d, v); };
    const int col = at_[d];
    if (col < 0) return memo_[d](QByteArrayView(""), test);
    if (row.is_text(col)) return memo_[d](row.utf8(col), test);
    const QString v = row.text(col);
    return v.isEmpty() ? memo_[d](QByteArrayView(""), test) : test(v);
  }
  bool family_holds(const QString& fams) const {
    if (family_ == QLatin1String("__none__")) return py_strip(fams).isEmpty();
    for (const QString& piece : fams.split(QLatin1Char('|')))
      if (py_strip(piece) == family_) return true;
    return false;
  }
  bool shows_hold(const QString& v) const {
    const QStringList scopes = show_scope(v);
    if (scopes.isEmpty()) return shows_.contains(QStringLiteral("无"));
    for (const QString& s : scopes)
      if (shows_.contains(s)) return true;
    return false;
  }

  QSet<QString> industry_;
  QString family_;
  QSet<QString> provinces_, cities_, idents_, exports_, shows_;
  bool active_[DIMS];
  int at_[DIMS];
  Memo memo_[DIMS];
};

// ---- reading through the file's indexes

constexpr qsizetype MAX_LIST = 900;  // texts one condition names; also the row ids of one look-up
constexpr qint64 MAX_SPAN = qint64(1) << 27;  // row ids a row set covers (16 MiB of bits)
constexpr qsizetype MAX_PARAMS = 999;          // values one statement may bind

std::mutex& sizes_mutex() {
  static std::mutex m;
  return m;
}
ListingSizes& sizes_slot() {
  static ListingSizes s;
  return s;
}

struct Stopped : std::exception {};     // the caller asked the read to stop
struct PageFull : std::exception {};    // the page has all its rows
struct OverBudget : std::exception {};  // the walk in name order found too few matches

QString quoted(const QString& name) {
  QString n = name;
  n.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + n + QLatin1Char('"');
}

// The usable index of each column: one over the whole table in binary order whose first
// key is that column.
QHash<QString, QString> column_indexes(DbConnection& conn) {
  QHash<QString, QString> out;
  for (const DbRow& idx : conn.execute(QStringLiteral("PRAGMA index_list(master_companies)")).fetchall()) {
    const QString name = idx[1].toString();
    if (idx.size() > 4 && idx[4].toLongLong() != 0) continue;  // partial
    const auto key = conn.execute(QStringLiteral("PRAGMA index_xinfo(%1)").arg(quoted(name))).fetchone();
    if (!key || key->size() < 5) continue;
    const QString col = (*key)[2].toString();
    if (col.isEmpty() || (*key)[4].toString().compare(QLatin1String("BINARY"), Qt::CaseInsensitive) != 0) continue;
    if (!out.contains(col)) out.insert(col, name);
  }
  return out;
}

// The rows of a set of row ids, one bit each.
class RowSet {
 public:
  RowSet(qint64 lo, qint64 hi) : lo_(lo), bits_(size_t((hi - lo) / 64 + 1), 0) {}
  void add(qint64 id) {
    const quint64 k = quint64(id - lo_);
    if ((k >> 6) < bits_.size()) bits_[k >> 6] |= quint64(1) << (k & 63);
  }
  bool has(qint64 id) const {
    const quint64 k = quint64(id - lo_);
    return id >= lo_ && (k >> 6) < bits_.size() && (bits_[k >> 6] >> (k & 63)) & 1;
  }
  qint64 size() const {
    qint64 n = 0;
    for (const quint64 w : bits_) n += std::popcount(w);
    return n;
  }
  std::vector<qint64> ids() const {
    std::vector<qint64> out;
    for (size_t i = 0; i < bits_.size(); ++i) {
      for (quint64 w = bits_[i]; w; w &= w - 1) out.push_back(lo_ + qint64(i * 64) + std::countr_zero(w));
    }
    return out;
  }

 private:
  qint64 lo_;
  std::vector<quint64> bits_;
};

// An active filter as an SQL condition that holds for exactly the stored texts that pass
// it, with the index that finds those rows.
struct Condition {
  int dim = 0;
  QString index;  // quoted
  QString sql;    // empty: no stored text passes
  DbParams params;
  qint64 rows = 0;  // rows that hold it, counted up to ListingSizes::few
};

// The value of a company_name for ordering as SQLite orders a column in binary
// collation: NULL, then numbers, then texts, then blobs; texts and blobs by their bytes.
struct NameKey {
  int rank = 0;
  double number = 0;
  QByteArray bytes;
  static NameKey of(const DbRowView& row, int i) {
    NameKey k;
    if (row.is_text(i)) {
      k.rank = 2;
      const QByteArrayView t = row.utf8(i);
      k.bytes = QByteArray(t.data(), t.size());
      return k;
    }
    const QVariant v = row.value(i);
    if (v.isNull()) return k;
    if (v.typeId() == QMetaType::QByteArray) {
      k.rank = 3;
      k.bytes = v.toByteArray();
    } else {
      k.rank = 1;
      k.number = v.toDouble();
    }
    return k;
  }
  int compare(const NameKey& o) const {
    if (rank != o.rank) return rank < o.rank ? -1 : 1;
    if (rank == 1) return number < o.number ? -1 : number > o.number ? 1 : 0;
    const qsizetype n = std::min(bytes.size(), o.bytes.size());
    const int c = n > 0 ? std::memcmp(bytes.constData(), o.bytes.constData(), size_t(n)) : 0;
    if (c != 0) return c;
    return bytes.size() < o.bytes.size() ? -1 : bytes.size() > o.bytes.size() ? 1 : 0;
  }
};

// One listing read on one connection. The page comes from the first of these that fits:
// no row at all when a filter holds for no stored text; the few rows an indexed filter
// holds for, tested and put in name order here; a walk in name order that stops once the
// page is full (the usual way when the matches are many), looked at after its first rows
// and given up unless the matches so far promise a full page soon; then the rows every
// indexed filter holds for, one bit per row, put in name order here when they are few and
// else taken in the name index's order. Every row is tested by the filters in the end, so
// the indexes only ever narrow what is read.
class Listing {
 public:
  Listing(DbConnection& conn, const ListQuery& q, std::stop_token stop)
      : conn_(conn),
        q_(q),
        stop_(std::move(stop)),
        have_(_cols(conn)),
        cols_(_present(_LIST_COLS, have_)),
        filter_(q, cols_),
        first_(std::max(0, q.offset)),
        end_(first_ + std::max(0, q.limit)),
        sizes_(listing_sizes()) {
    const QString kw = py_strip(q.keyword);
    if (!kw.isEmpty()) {
      kw_sql_ = QStringLiteral("(company_name LIKE ? OR core_black_words LIKE ?)");
      const QString pattern = QLatin1Char('%') + kw + QLatin1Char('%');
      kw_params_ = {pattern, pattern};
    }
    if (usable()) plan();
  }

  bool usable() const { return have_.contains(QStringLiteral("company_name")); }

  PageRead page() {
    if (stop_.stop_requested()) throw Stopped{};
    if (none_) return {{}, 0};
    if (end_ <= first_) return {};
    if (conds_.empty()) return finish(walk(0));
    if (conds_.front().rows < sizes_.few) {
      const Condition& c = conds_.front();
      return ordered([&](const auto& fn) { each_row_of(c, fn); });
    }
    if (!name_index_.isEmpty()) {
      try {
        return finish(walk(sizes_.walk));
      } catch (const OverBudget&) {
        rows_.clear();
        seen_ = 0;
      }
    }
    const RowSet common = common_rows();
    const qint64 n = common.size();
    if (n < sizes_.few) return ordered([&](const auto& fn) { each_row(common.ids(), fn); });
    PageRead out = finish(name_index_.isEmpty() ? walk(0) : walk_index(common));
    if (!out.total && !residual_ && kw_sql_.isEmpty()) out.total = n;
    return out;
  }

  qint64 count() {
    if (stop_.stop_requested()) throw Stopped{};
    if (none_) return 0;
    if (!residual_ && kw_sql_.isEmpty()) {
      if (conds_.empty()) return count_sql(QString(), {});
      if (conds_.size() == 1) return count_sql(conds_.front().sql, conds_.front().params, conds_.front().index);
      return common_rows().size();
    }
    // Row by row, narrowed in SQL by the keyword and the conditions that fit in one statement.
    QStringList where;
    DbParams params;
    bool all_in_sql = !residual_;
    if (!kw_sql_.isEmpty()) {
      where << kw_sql_;
      params += kw_params_;
    }
    for (const Condition& c : conds_) {
      if (params.size() + c.params.size() > MAX_PARAMS) {
        all_in_sql = false;
        continue;
      }
      where << c.sql;
      params += c.params;
    }
    const QString cond = where.join(QLatin1String(" AND "));
    if (all_in_sql) return count_sql(cond, params);
    QStringList cols;
    for (int d = 0; d < DIMS; ++d) {
      const QString col = QLatin1String(DIM_COLUMN[d]);
      if (filter_.active(d) && have_.contains(col)) cols << col;
    }
    RowFilter f(q_, cols);
    qint64 n = 0, stepped = 0;
    conn_.cursor().execute_each(QStringLiteral("SELECT %1 FROM master_companies NOT INDEXED%2")
                                    .arg(cols.join(QStringLiteral(", ")), where_clause(cond)),
                                params, [&](const DbRowView& row) {
                                  tick(stepped);
                                  if (f.passes(row)) ++n;
                                });
    return n;
  }

 private:
  void tick(qint64& stepped) const {
    if ((++stepped & 1023) == 0 && stop_.stop_requested()) throw Stopped{};
  }
  static QString where_clause(const QString& cond) { return cond.isEmpty() ? QString() : QStringLiteral(" WHERE ") + cond; }

  void plan() {
    for (int d = 0; d < DIMS; ++d) {
      // Without its column every row reads as the empty text.
      if (filter_.active(d) && !have_.contains(QLatin1String(DIM_COLUMN[d])) && !filter_.holds(d, QString())) none_ = true;
    }
    if (none_) return;
    try {
      // The conditions compare and order texts by their bytes, as the columns do unless the
      // table declares a collation.
      const auto table = conn_.execute(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND "
                                                      "name = 'master_companies'"))
                             .fetchone();
      if (table && !(*table)[0].toString().contains(QLatin1String("COLLATE"), Qt::CaseInsensitive)) {
        // Apart: one statement with both would read every row.
        lo_ = (*conn_.execute(QStringLiteral("SELECT MIN(rowid) FROM master_companies")).fetchone())[0].toLongLong();
        hi_ = (*conn_.execute(QStringLiteral("SELECT MAX(rowid) FROM master_companies")).fetchone())[0].toLongLong();
        if (hi_ - lo_ < MAX_SPAN) add_conditions();
      }
    } catch (const DbError&) {
      none_ = false;
      conds_.clear();
      name_index_.clear();
    }
    for (int d = 0; d < DIMS; ++d) {
      if (!filter_.active(d) || !have_.contains(QLatin1String(DIM_COLUMN[d]))) continue;
      if (std::none_of(conds_.begin(), conds_.end(), [d](const Condition& c) { return c.dim == d; })) residual_ = true;
    }
  }
  void add_conditions() {
    const QHash<QString, QString> indexes = column_indexes(conn_);
    name_index_ = indexes.value(QStringLiteral("company_name"));
    for (int d = 0; d < DIMS; ++d) {
      const QString col = QLatin1String(DIM_COLUMN[d]);
      const auto it = indexes.constFind(col);
      if (!filter_.active(d) || it == indexes.constEnd()) continue;
      std::optional<Condition> c = condition(d, col, *it);
      if (!c) continue;
      if (c->sql.isEmpty()) none_ = true;
      conds_.push_back(std::move(*c));
    }
    std::stable_sort(conds_.begin(), conds_.end(), [](const Condition& a, const Condition& b) { return a.rows < b.rows; });
  }

  // The filter `d` as a condition on `col`: its distinct stored texts are read through the
  // index one by one (each the least above the one before) and tested. None when the column
  // holds too many, or a value that is not text the program would read alike.
  std::optional<Condition> condition(int d, const QString& col, const QString& index) {
    const QString first = QStringLiteral("SELECT MIN(%1) FROM master_companies").arg(col);
    const QString next = QStringLiteral("SELECT MIN(%1) FROM master_companies WHERE %1 > ?").arg(col);
    QStringList pass;
    std::optional<QString> last;
    for (qsizetype n = 0;; ++n) {
      enum { END, TEXT, OTHER } got = END;
      QString v;
      conn_.cursor().execute_each(last ? next : first, last ? DbParams{*last} : DbParams{}, [&](const DbRowView& row) {
        if (row.is_text(0)) {
          const QByteArrayView raw = row.utf8(0);
          v = raw.isEmpty() ? QStringLiteral("") : QString::fromUtf8(raw);
          got = v.toUtf8() == raw ? TEXT : OTHER;
        } else if (!row.value(0).isNull()) {
          got = OTHER;
        }
      });
      if (got == OTHER || n >= sizes_.max_texts) return std::nullopt;
      if (got == END) break;
      if (filter_.holds(d, v)) pass << v;
      last = v;
    }
    if (pass.size() > MAX_LIST) return std::nullopt;
    Condition out;
    out.dim = d;
    out.index = quoted(index);
    QStringList terms;
    if (!pass.isEmpty()) {
      terms << QStringLiteral("%1 IN (%2)").arg(col, QStringList(pass.size(), QStringLiteral("?")).join(QLatin1Char(',')));
      for (const QString& p : pass) out.params.append(p);
    }
    if (filter_.holds(d, QString())) terms << col + QStringLiteral(" IS NULL");
    if (terms.isEmpty()) return out;
    out.sql = QLatin1Char('(') + terms.join(QLatin1String(" OR ")) + QLatin1Char(')');
    out.rows = (*conn_.execute(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM master_companies INDEXED BY %1 "
                                              "WHERE %2 LIMIT %3)")
                                   .arg(out.index, out.sql)
                                   .arg(sizes_.few),
                               out.params)
                     .fetchone())[0]
                   .toLongLong();
    return out;
  }

  // A matching row in name order: counted, and kept when it falls on the page.
  void take(const DbRowView& row) {
    if (!filter_.passes(row)) return;
    if (seen_ >= first_ && seen_ < end_) rows_.push_back(record(row));
    ++seen_;
  }
  Record record(const DbRowView& row) const {
    QVariantList values;
    values.reserve(cols_.size());
    for (int i = 0; i < int(cols_.size()); ++i) values.append(row.value(i));
    return _row_to_dict(cols_, values);
  }
  // Whether the read saw every match: then the number seen is the total.
  PageRead finish(bool saw_all) {
    PageRead out{std::move(rows_), std::nullopt};
    if (saw_all) out.total = seen_;
    return out;
  }

  // Every row in name order, tested one by one, until the page is full. With `look` (0:
  // none) it looks at the matches after that many rows and walks on to at most
  // ListingSizes::walk_on rows only while they promise a full page by then, else gives up.
  // True when it came to the end.
  bool walk(qint64 look) {
    const QString sql = QStringLiteral("SELECT %1 FROM master_companies%2 ORDER BY company_name")
                            .arg(cols_.join(QStringLiteral(", ")), where_clause(kw_sql_));
    qint64 stepped = 0;
    try {
      conn_.cursor().execute_each(sql, kw_params_, [&](const DbRowView& row) {
        tick(stepped);
        take(row);
        if (seen_ >= end_) throw PageFull{};
        if (look > 0 && stepped == look) {
          if (seen_ == 0 || stepped + (end_ - seen_) * stepped / seen_ > sizes_.walk_on) throw OverBudget{};
        } else if (look > 0 && stepped > look && stepped >= sizes_.walk_on) {
          throw OverBudget{};
        }
      });
    } catch (const PageFull&) {
      return false;
    }
    return true;
  }

  // The rows of `set` in the name index's order, each read and tested, until the page is
  // full. True when it came to the end.
  bool walk_index(const RowSet& set) {
    const QString ids = QStringLiteral("SELECT rowid FROM master_companies INDEXED BY %1 ORDER BY company_name")
                            .arg(quoted(name_index_));
    const QString one = QStringLiteral("SELECT %1 FROM master_companies WHERE rowid = ?%2")
                            .arg(cols_.join(QStringLiteral(", ")),
                                 kw_sql_.isEmpty() ? QString() : QStringLiteral(" AND ") + kw_sql_);
    qint64 stepped = 0;
    try {
      conn_.cursor().execute_each(ids, {}, [&](const DbRowView& row) {
        tick(stepped);
        const qint64 id = row.integer(0).value_or(lo_ - 1);
        if (!set.has(id)) return;
        conn_.cursor().execute_each(one, DbParams{id} + kw_params_, [&](const DbRowView& r) { take(r); });
        if (seen_ >= end_) throw PageFull{};
      });
    } catch (const PageFull&) {
      return false;
    }
    return true;
  }

  // The rows every condition holds for.
  RowSet common_rows() {
    std::optional<RowSet> common;
    for (const Condition& c : conds_) {
      RowSet next(lo_, hi_);
      qint64 stepped = 0;
      conn_.cursor().execute_each(
          QStringLiteral("SELECT rowid FROM master_companies INDEXED BY %1 WHERE %2").arg(c.index, c.sql), c.params,
          [&](const DbRowView& row) {
            tick(stepped);
            const auto id = row.integer(0);
            if (id && (!common || common->has(*id))) next.add(*id);
          });
      common = std::move(next);
    }
    return common ? std::move(*common) : RowSet(lo_, hi_);
  }

  // The page and the total from a few rows, which `rows` hands out: each tested, the
  // matches put in name order (then row id, as the name index holds them), and the rows
  // of the page read again whole.
  template <class Rows>
  PageRead ordered(const Rows& rows) {
    struct Hit {
      NameKey name;
      qint64 id;
    };
    std::vector<Hit> hits;
    const int name_at = int(cols_.indexOf(QStringLiteral("company_name")));
    const int id_at = int(cols_.size());
    rows([&](const DbRowView& row) {
      if (filter_.passes(row)) hits.push_back({NameKey::of(row, name_at), row.integer(id_at).value_or(0)});
    });
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
      const int c = a.name.compare(b.name);
      return c != 0 ? c < 0 : a.id < b.id;
    });
    std::vector<qint64> page;
    for (qint64 i = first_; i < std::min(end_, qint64(hits.size())); ++i) page.push_back(hits[size_t(i)].id);
    QHash<qint64, Record> records;
    each_row(page, [&](const DbRowView& row) { records.insert(row.integer(id_at).value_or(0), record(row)); });
    PageRead out;
    out.total = qint64(hits.size());
    for (const qint64 id : page) out.rows.push_back(records.value(id));
    return out;
  }
  // Hands the listed columns and then the row id of each row that holds `c` and the
  // keyword to `fn`, in no particular order.
  template <class F>
  void each_row_of(const Condition& c, const F& fn) {
    qint64 stepped = 0;
    conn_.cursor().execute_each(QStringLiteral("SELECT %1, rowid FROM master_companies INDEXED BY %2 WHERE %3%4")
                                    .arg(cols_.join(QStringLiteral(", ")), c.index, c.sql,
                                         kw_sql_.isEmpty() ? QString() : QStringLiteral(" AND ") + kw_sql_),
                                c.params + kw_params_, [&](const DbRowView& row) {
                                  tick(stepped);
                                  fn(row);
                                });
  }
  // The same for the rows `ids` names.
  template <class F>
  void each_row(const std::vector<qint64>& ids, const F& fn) {
    const QString select =
        QStringLiteral("SELECT %1, rowid FROM master_companies WHERE rowid IN (").arg(cols_.join(QStringLiteral(", ")));
    const QString tail = kw_sql_.isEmpty() ? QStringLiteral(")") : QStringLiteral(") AND ") + kw_sql_;
    qint64 stepped = 0;
    for (size_t from = 0; from < ids.size(); from += size_t(MAX_LIST)) {
      const size_t n = std::min(ids.size() - from, size_t(MAX_LIST));
      DbParams params;
      for (size_t i = 0; i < n; ++i) params.append(ids[from + i]);
      params += kw_params_;
      const QString sql = select + QStringList(qsizetype(n), QStringLiteral("?")).join(QLatin1Char(',')) + tail;
      conn_.cursor().execute_each(sql, params, [&](const DbRowView& row) {
        tick(stepped);
        fn(row);
      });
    }
  }

  // The rows that hold `cond`, found through `index` (quoted) or else by reading them all.
  qint64 count_sql(const QString& cond, const DbParams& params, const QString& index = {}) {
    const QString from = index.isEmpty() ? QStringLiteral("NOT INDEXED") : QStringLiteral("INDEXED BY ") + index;
    return (*conn_.execute(QStringLiteral("SELECT COUNT(*) FROM master_companies %1%2").arg(from, where_clause(cond)), params)
                 .fetchone())[0]
        .toLongLong();
  }

  DbConnection& conn_;
  const ListQuery& q_;
  std::stop_token stop_;
  QSet<QString> have_;
  QStringList cols_;
  RowFilter filter_;
  qint64 first_, end_;
  ListingSizes sizes_;
  QString kw_sql_;
  DbParams kw_params_;

  // The plan
  bool none_ = false;      // a filter holds for no stored text
  bool residual_ = false;  // a filter that no condition stands for (or no condition at all)
  std::vector<Condition> conds_;  // fewest rows first
  QString name_index_;
  qint64 lo_ = 0, hi_ = 0;  // the row ids

  // The read so far
  std::vector<Record> rows_;
  qint64 seen_ = 0;  // matches in name order
};

}  // namespace

ListingSizes listing_sizes() {
  std::lock_guard<std::mutex> lock(sizes_mutex());
  return sizes_slot();
}

void set_listing_sizes(const ListingSizes& sizes) {
  std::lock_guard<std::mutex> lock(sizes_mutex());
  sizes_slot() = sizes;
}

QString _mkt(const QString& export_ready) {
  const QString t = py_strip(export_ready);
  if (t == QStringLiteral("是")) return QStringLiteral("海外");
  if (t == QStringLiteral("否")) return QStringLiteral("国内");
  return {};
}

ListResult list_companies(const ListQuery& q) {
  return _with_connection(
      [&](DbConnection& conn) {
        ListResult out;
        Listing read(conn, q, {});
        if (!read.usable()) return out;
        PageRead page = read.page();
        out.rows = std::move(page.rows);
        out.total = page.total ? *page.total : read.count();
        return out;
      },
      ListResult{});
}

PageRead list_page(const ListQuery& q, std::stop_token stop) {
  return _with_connection(
      [&](DbConnection& conn) -> PageRead {
        Listing read(conn, q, stop);
        if (!read.usable()) return {{}, 0};
        try {
          return read.page();
        } catch (const Stopped&) {
          return {};
        }
      },
      PageRead{{}, 0});
}

std::optional<qint64> count_companies(const ListQuery& q, std::stop_token stop) {
  return _with_connection(
      [&](DbConnection& conn) -> std::optional<qint64> {
        Listing read(conn, q, stop);
        if (!read.usable()) return 0;
        try {
          return read.count();
        } catch (const Stopped&) {
          return std::nullopt;
        }
      },
      std::optional<qint64>(0));
}

}  // namespace vm::hub_db
