#include "public_hub/hub_counts.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "db/db_scan.h"
#include "public_hub/hub_db.h"
#include "public_hub/hub_norm.h"

namespace vm::hub_db {

Counts _sorted(const QHash<QString, qint64>& counts) {
  std::vector<std::pair<QByteArray, std::pair<QString, qint64>>> keyed;
  keyed.reserve(counts.size());
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) keyed.push_back({it.key().toUtf8(), {it.key(), it.value()}});
  // UTF-8 byte order is code-point order.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.second != b.second.second) return a.second.second > b.second.second;
    return a.first < b.first;
  });
  Counts out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

namespace {

// Counts of raw stored values: the rows repeat few distinct texts, so each is decoded
// and normalised once after the pass instead of once per row.
class RawCounts {
 public:
  void add(QByteArrayView v, qint64 n = 1) {
    const QByteArray key = QByteArray::fromRawData(v.data(), v.size());
    auto it = counts_.find(key);
    if (it == counts_.end()) {
      order_.append(QByteArray(v.data(), v.size()));
      counts_.insert(order_.last(), n);
    } else {
      *it += n;
    }
  }
  // The counts of the values `norm` gives, empty values dropped.
  QHash<QString, qint64> normalised(QString (*norm)(const QString&)) const {
    QHash<QString, qint64> out;
    for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
      const QString v = norm(QString::fromUtf8(it.key()));
      if (!v.isEmpty()) out[v] += it.value();
    }
    return out;
  }
  // The distinct values in the order they were first seen.
  const QList<QByteArray>& order() const { return order_; }
  qint64 count(const QByteArray& v) const { return counts_.value(v); }
  qsizetype size() const { return counts_.size(); }
  void clear() {
    counts_.clear();
    order_.clear();
  }

 private:
  QHash<QByteArray, qint64> counts_;
  QList<QByteArray> order_;
};

// Texts joined into one key, each after its length, and taken apart again. The key is
// written in place: appending piece by piece costs more than the look-up it serves.
void set_key(QByteArray& key, std::initializer_list<QByteArrayView> parts) {
  qsizetype total = 0;
  for (const QByteArrayView& p : parts) total += qsizetype(sizeof(qint32)) + p.size();
  key.resize(total);
  char* at = key.data();
  for (const QByteArrayView& p : parts) {
    const qint32 n = qint32(p.size());
    std::memcpy(at, &n, sizeof n);
    at += sizeof n;
    if (n > 0) std::memcpy(at, p.data(), size_t(n));
    at += n;
  }
}
QByteArrayView take_part(QByteArrayView& rest) {
  qint32 n = 0;
  std::memcpy(&n, rest.data(), sizeof n);
  const QByteArrayView part = rest.sliced(sizeof n, n);
  rest = rest.sliced(qsizetype(sizeof n) + n);
  return part;
}

// The first `n` (at most 8) bytes at `p` as one number.
inline quint64 load_bytes(const char* p, size_t n) {
  quint64 v = 0;
  std::memcpy(&v, p, n);
  return v;
}

// Whether `n` bytes at `a` and `b` are equal, for the short texts a directory repeats:
// a few overlapping loads instead of a library call.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t at = 0; at + 8 < n; at += 8) {
      if (load_bytes(a + at, 8) != load_bytes(b + at, 8)) return false;
    }
    return load_bytes(a + n - 8, 8) == load_bytes(b + n - 8, 8);
  }
  if (n >= 4) return load_bytes(a, 4) == load_bytes(b, 4) && load_bytes(a + n - 4, 4) == load_bytes(b + n - 4, 4);
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// The count of each combination of a row's four counted texts, in the order first seen.
// This is the per-row look-up of a whole-table scan, where QHash's seeded hash, node
// allocations and a key built per row cost about as much as reading the row: the texts
// are hashed and compared where they lie, and copied, into one buffer, only for a
// combination not seen before. A slot keeps half the hash beside the entry's number, so
// a probe that does not match touches no entry.
class TupleTable {
 public:
  using Parts = std::array<QByteArrayView, 4>;
  struct Entry {
    quint64 hash;
    qint64 count;
    size_t at;  // the first text in the buffer; the others follow it
    std::array<qint32, 4> sizes;
  };

  void add(const Parts& parts) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const quint64 h = hash(parts);
    const quint64 tag = h >> 32;
    for (size_t i = size_t(h) & mask_;; i = (i + 1) & mask_) {
      const quint64 s = slots_[i];
      if (s == 0) {
        slots_[i] = (tag << 32) | quint64(entries_.size() + 1);
        Entry e{h, 1, buf_.size(), {}};
        for (size_t k = 0; k < 4; ++k) {
          e.sizes[k] = qint32(parts[k].size());
          buf_.insert(buf_.end(), parts[k].data(), parts[k].data() + parts[k].size());
        }
        entries_.push_back(e);
        return;
      }
      if ((s >> 32) == tag) {
        Entry& e = entries_[size_t(quint32(s)) - 1];
        if (holds(e, parts)) {
          ++e.count;
          return;
        }
      }
    }
  }
  const std::vector<Entry>& entries() const { return entries_; }
  // The k-th text of an entry.
  QByteArrayView part(const Entry& e, size_t k) const {
    size_t at = e.at;
    for (size_t j = 0; j < k; ++j) at += size_t(e.sizes[j]);
    return QByteArrayView(buf_.data() + at, e.sizes[k]);
  }
  size_t size() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    slots_.clear();
    buf_.clear();
    mask_ = 0;
  }

 private:
  static quint64 mix(quint64 h, quint64 chunk) {
    h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
  }
  // One text's hash from at most a few loads: the first and last eight bytes overlap for
  // the short texts a directory holds; longer ones add their middle.
  [[gnu::always_inline]] static inline quint64 part_hash(QByteArrayView part) {
    const char* p = part.data();
    const size_t n = size_t(part.size());
    quint64 h = mix(0x9E3779B97F4A7C15ull, n);
    if (n >= 8) {
      for (size_t at = 8; at + 8 < n; at += 8) h = mix(h, load_bytes(p + at, 8));
      return mix(mix(h, load_bytes(p, 8)), load_bytes(p + n - 8, 8));
    }
    if (n >= 4) return mix(h, (load_bytes(p, 4) << 32) | load_bytes(p + n - 4, 4));
    if (n > 0) return mix(h, (quint64(quint8(p[0])) << 16) | (quint64(quint8(p[n / 2])) << 8) | quint8(p[n - 1]));
    return h;
  }
  // The four texts are hashed apart, so the processor can work on them side by side.
  static quint64 hash(const Parts& parts) {
    const quint64 a = part_hash(parts[0]), b = part_hash(parts[1]), c = part_hash(parts[2]), d = part_hash(parts[3]);
    return mix(mix(mix(a, b * 0xC4CEB9FE1A85EC53ull), c * 0x9E3779B97F4A7C15ull), d * 0xD6E8FEB86659FD93ull);
  }
  bool holds(const Entry& e, const Parts& parts) const {
    for (size_t k = 0; k < 4; ++k) {
      if (e.sizes[k] != parts[k].size()) return false;
    }
    const char* at = buf_.data() + e.at;
    for (size_t k = 0; k < 4; ++k) {
      if (!same_bytes(at, parts[k].data(), size_t(e.sizes[k]))) return false;
      at += e.sizes[k];
    }
    return true;
  }
  void grow() {
    const size_t n = slots_.empty() ? 1024 : slots_.size() * 2;
    slots_.assign(n, 0);
    mask_ = n - 1;
    for (size_t k = 0; k < entries_.size(); ++k) {
      size_t i = size_t(entries_[k].hash) & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = ((entries_[k].hash >> 32) << 32) | quint64(k + 1);
    }
  }

  std::vector<Entry> entries_;
  std::vector<quint64> slots_;  // the hash's upper half, then the entry's number + 1; 0 is free
  std::vector<char> buf_;
  size_t mask_ = 0;
};

// The counted columns of a row (province, city, industry, identity) as one key: a
// directory repeats few combinations, so each row costs one look-up, and the combinations
// are spread over the single columns' counts afterwards. Past TUPLE_CAP combinations
// they are spread and the table starts afresh, so memory stays bounded.
class TupleCounts {
 public:
  void add(QByteArrayView prov, QByteArrayView city, QByteArrayView ind, QByteArrayView ident) {
    tuples_.add({prov, city, ind, ident});
    if (tuples_.size() >= TUPLE_CAP) flush();
  }
  // Spreads the combinations over the single counts, in the order first seen.
  void flush() {
    for (const TupleTable::Entry& e : tuples_.entries()) {
      const qint64 n = e.count;
      const QByteArrayView prov = tuples_.part(e, 0), city = tuples_.part(e, 1), ind = tuples_.part(e, 2),
                           ident = tuples_.part(e, 3);
      provinces.add(prov, n);
      cities.add(city, n);
      inds.add(ind, n);
      idents.add(ident, n);
      set_key(pair_, {prov, city});
      pairs.add(pair_, n);
    }
    tuples_.clear();
  }

  RawCounts provinces, cities, inds, idents, pairs;

 private:
  static constexpr size_t TUPLE_CAP = 50000;
  TupleTable tuples_;
  QByteArray pair_;
};

QString trimmed(const QString& v) { return py_strip(v); }

// Whether a stored text holds anything but white space, read in place: the white space
// characters are ASCII or one of a few exact two- and three-byte sequences, and anything
// else decides at once (a byte that is not valid UTF-8 reads as U+FFFD, not a space).
bool non_blank(QByteArrayView v) {
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  const qsizetype n = v.size();
  const auto is = [&](qsizetype i, std::initializer_list<unsigned char> seq) {
    if (i + qsizetype(seq.size()) > n) return false;
    for (const unsigned char b : seq) {
      if (p[i++] != b) return false;
    }
    return true;
  };
  for (qsizetype i = 0; i < n;) {
    const unsigned char u = p[i];
    if (u < 0x80) {
      if (!is_py_space(u)) return true;
      ++i;
    } else if (is(i, {0xC2, 0x85}) || is(i, {0xC2, 0xA0})) {  // U+0085, U+00A0
      i += 2;
    } else if (is(i, {0xE1, 0x9A, 0x80}) || is(i, {0xE3, 0x80, 0x80}) ||  // U+1680, U+3000
               (i + 2 < n && u == 0xE2 &&
                ((p[i + 1] == 0x80 && ((p[i + 2] >= 0x80 && p[i + 2] <= 0x8A) || p[i + 2] == 0xA8 || p[i + 2] == 0xA9 ||
                                       p[i + 2] == 0xAF)) ||
                 (p[i + 1] == 0x81 && p[i + 2] == 0x9F)))) {  // U+2000-U+200A, U+2028, U+2029, U+202F, U+205F
      i += 3;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

FilterOptions filter_options() {
  return _with_connection(
      [](DbConnection& conn) {
        const QSet<QString> have = _cols(conn);
        if (!have.contains(QStringLiteral("company_name"))) return FilterOptions{};
        // The market and show-region options are fixed, so export_ready and
        // past_exhibitions are not read.
        static const QStringList wanted = {QStringLiteral("industry_category"), QStringLiteral("identity_type"),
                                           QStringLiteral("province"), QStringLiteral("city"),
                                           QStringLiteral("decision_makers")};
        const QStringList cols = _present(wanted, have);
        // A table with none of the seven option columns gives nothing to read at all.
        if (cols.isEmpty() && !have.contains(QStringLiteral("export_ready")) &&
            !have.contains(QStringLiteral("past_exhibitions")))
          return FilterOptions{};
        FilterOptions out;
        out.exports = {{QStringLiteral("国内"), 0}, {QStringLiteral("海外"), 0}};
        out.shows = out.exports;
        if (cols.isEmpty()) return out;
        const auto at = [&](const char* c) { return int(cols.indexOf(QLatin1String(c))); };
        const int i_ind = at("industry_category"), i_id = at("identity_type"), i_prov = at("province"),
                  i_city = at("city"), i_dm = at("decision_makers");
        TupleCounts counts;
        scan_text_rows(conn, cols, QStringLiteral("FROM master_companies"), [&](const QByteArrayView* row) {
          const auto raw = [&](int i) { return i < 0 ? QByteArrayView() : row[i]; };
          counts.add(raw(i_prov), raw(i_city), raw(i_ind), raw(i_id));
          if (i_dm >= 0 && non_blank(row[i_dm])) ++out.dm;
        });
        counts.flush();
        const RawCounts& provinces = counts.provinces;
        const RawCounts& cities = counts.cities;
        const RawCounts& inds = counts.inds;
        const RawCounts& idents = counts.idents;
        const RawCounts& pairs = counts.pairs;
        out.provinces = _sorted(provinces.normalised(&norm_province));
        out.cities = _sorted(cities.normalised(&trimmed));
        out.industries = _sorted(inds.normalised(&norm_industry));
        out.idents = _sorted(idents.normalised(&ident_kind));
        // The pairs in the order first seen keep the provinces in the order of their
        // first row that has a city too.
        QHash<QString, QHash<QString, qint64>> by_prov;
        QStringList prov_order;
        for (const QByteArray& key : pairs.order()) {
          QByteArrayView rest(key);
          const QString p = norm_province(QString::fromUtf8(take_part(rest)));
          const QString c = py_strip(QString::fromUtf8(take_part(rest)));
          if (p.isEmpty() || c.isEmpty()) continue;
          if (!by_prov.contains(p)) prov_order.append(p);
          by_prov[p][c] += pairs.count(key);
        }
        for (const QString& p : prov_order) out.cities_by_prov.emplace_back(p, _sorted(by_prov.value(p)));
        return out;
      },
      FilterOptions{});
}

QStringList industries() {
  return _with_connection(
      [](DbConnection& conn) {
        QStringList out;
        if (!_cols(conn).contains(QStringLiteral("industry_category"))) return out;
        conn.cursor().execute_each(
            QStringLiteral("SELECT DISTINCT industry_category FROM master_companies "
                           "WHERE COALESCE(industry_category,'')<>'' ORDER BY 1"),
            {}, [&](const DbRowView& row) {
              const QString v = row.text(0);
              if (!v.isEmpty()) out.append(v);
            });
        return out;
      },
      QStringList{});
}

Counts industry_counts() {
  return _with_connection(
      [](DbConnection& conn) {
        QHash<QString, qint64> counts;
        conn.cursor().execute_each(QStringLiteral("SELECT industry_category FROM master_companies"), {},
                                   [&](const DbRowView& row) { ++counts[norm_industry(row.text(0))]; });
        return _sorted(counts);
      },
      Counts{});
}

FamilyCounts family_counts() {
  return _with_connection(
      [](DbConnection& conn) {
        FamilyCounts out;
        if (!_cols(conn).contains(QStringLiteral("product_families"))) return out;
        QHash<QString, qint64> counts;
        conn.cursor().execute_each(QStringLiteral("SELECT product_families FROM master_companies"), {},
                                   [&](const DbRowView& row) {
                                     const QStringList fams = _families(row.text(0));
                                     if (fams.isEmpty()) ++out.unclassified;
                                     for (const QString& f : QSet<QString>(fams.begin(), fams.end())) ++counts[f];
                                   });
        out.families = _sorted(counts);
        return out;
      },
      FamilyCounts{});
}

}  // namespace vm::hub_db
