#include "public_hub/hub_counts.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstring>

#include "core/text.h"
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

// The counted columns of a row (province, city, industry, identity) as one key: a
// directory repeats few combinations, so each row costs one look-up, and the combinations
// are spread over the single columns' counts afterwards. Past TUPLE_CAP combinations
// they are spread and the table starts afresh, so memory stays bounded.
class TupleCounts {
 public:
  void add(QByteArrayView prov, QByteArrayView city, QByteArrayView ind, QByteArrayView ident) {
    set_key(key_, {prov, city, ind, ident});
    tuples_.add(key_);
    if (tuples_.size() >= TUPLE_CAP) flush();
  }
  // Spreads the combinations over the single counts, in the order first seen.
  void flush() {
    for (const QByteArray& key : tuples_.order()) {
      const qint64 n = tuples_.count(key);
      QByteArrayView rest(key);
      const QByteArrayView prov = take_part(rest), city = take_part(rest), ind = take_part(rest),
                           ident = take_part(rest);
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
  static constexpr qsizetype TUPLE_CAP = 50000;
  RawCounts tuples_;
  QByteArray key_, pair_;
};

QString trimmed(const QString& v) { return py_strip(v); }

// Whether a stored text holds anything but white space.
bool non_blank(QByteArrayView v) {
  bool ascii = true;
  for (const char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F) return true;
    if (u >= 0x80) ascii = false;
  }
  if (ascii) {
    for (const char c : v) {
      if (!is_py_space(char32_t(static_cast<unsigned char>(c)))) return true;
    }
    return false;
  }
  return !py_strip(QString::fromUtf8(v)).isEmpty();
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
        const QString sql = QStringLiteral("SELECT %1 FROM master_companies").arg(cols.join(QStringLiteral(", ")));
        conn.cursor().execute_each(sql, {}, [&](const DbRowView& row) {
          const auto raw = [&](int i) { return i < 0 ? QByteArrayView() : row.utf8(i); };
          counts.add(raw(i_prov), raw(i_city), raw(i_ind), raw(i_id));
          if (i_dm >= 0 && non_blank(row.utf8(i_dm))) ++out.dm;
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
