/*
 * Extracts features from free text by means of word tables and one company-name pattern. Where
 * several words hit, the country and the ordinary actions go by the earliest position in the text,
 * whereas the region goes by table order. Buckets and product families report all their hits as a
 * bit mask, with bit n standing for table row n, which is then turned into a key set or sorted
 * text. Text without a hit gives an empty result, except for the action, which becomes "其他".
 */
#include "intel/intel_features.h"

#include <QHash>
#include <algorithm>
#include <vector>

#include "core/text.h"
#include "intel/intel_tables.h"

namespace vm {
namespace {

constexpr qsizetype POSITION_SENTINEL = 1000000000;

// QString's own < compares UTF-16 units and would place surrogate pairs before U+E000 to U+FFFF;
// comparing UCS-4 gives true code-point order.
bool code_point_less(const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); }

// The words of a table by their first UTF-16 unit, so a text is scanned once instead of
// once per word; the result is the same as a substring test of every word.
class WordIndex {
 public:
  // The table is held by reference and must outlive the index. Each row needs its own bit in a
  // quint64, hence the limit of 64.
  explicit WordIndex(const WordTable& table) : table_(table) {
    Q_ASSERT(table.size() <= 64);
    for (int row = 0; row < table.size(); ++row) {
      for (const auto& w : table[row].words) {
        if (!w.isEmpty()) by_first_[w.front().unicode()].push_back({w, row});
      }
    }
  }
  quint64 rows_hit(const QString& text) const {
    quint64 hit = 0;
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size(); ++i) {
      const auto it = by_first_.constFind(view[i].unicode());
      if (it == by_first_.constEnd()) continue;
      for (const auto& [word, row] : *it) {
        // A row already hit is skipped without comparing its other words. Hits in rows 0 and 2
        // give the mask 101 in binary, which is 5.
        if (!(hit & (quint64{1} << row)) && view.sliced(i).startsWith(word)) hit |= quint64{1} << row;
      }
    }
    return hit;
  }
  QSet<QString> keys(quint64 rows) const {
    QSet<QString> out;
    for (int row = 0; row < table_.size(); ++row) {
      if (rows & (quint64{1} << row)) out.insert(table_[row].key);
    }
    return out;
  }

 private:
  const WordTable& table_;
  QHash<char16_t, std::vector<std::pair<QString, int>>> by_first_;
};

const WordIndex& bucket_index() {
  static const WordIndex index(_P1_DOWNSTREAM_BUCKETS());
  return index;
}

const WordIndex& family_index() {
  static const WordIndex index(_P1_PRODUCT_FAMILIES());
  return index;
}

}  // namespace

QString _p1_country_of_text(const QString& text) {
  if (text.isEmpty()) return QString();
  QString best;
  qsizetype best_pos = POSITION_SENTINEL;
  for (const auto& row : _P1_COUNTRY_ALIASES()) {
    const qsizetype pos = text.indexOf(row.key);
    // With the strict comparison, two names starting at the same position leave the earlier table
    // row in place.
    if (pos >= 0 && pos < best_pos) {
      best = row.value;
      best_pos = pos;
    }
  }
  if (!best.isEmpty()) return best;
  // Domestic words count only when no foreign name was found, even if they stand earlier in the
  // text.
  for (const auto& w : _P1_DOMESTIC_WORDS()) {
    if (text.contains(w)) return QStringLiteral("中国");
  }
  return QString();
}

QString _p1_region_of_text(const QString& text) {
  if (text.isEmpty()) return QString();
  for (const auto& row : _P1_REGION_WORDS()) {
    if (text.contains(row.key)) return row.value;
  }
  return QString();
}

QString _p1_region_of_country(const QString& country) {
  if (country.isEmpty()) return QString();
  for (const auto& row : _P1_REGIONS()) {
    if (row.words.contains(country)) return row.key;
  }
  return QString();
}

QString _p1_extract_entity(const QString& text) {
  if (text.isEmpty()) return QString();
  const auto m = _P1_ENTITY_RE().match(text);
  if (!m.hasMatch()) return QString();
  QString name = m.captured(1);
  static const QStringList junk = {QStringLiteral("公告"), QStringLiteral("拟"),   QStringLiteral("在"),
                                   QStringLiteral("与"),   QStringLiteral("由"),   QStringLiteral("据"),
                                   QStringLiteral("其中"), QStringLiteral("以及"), QStringLiteral("同时")};
  for (const auto& p : junk) {
    // Each prefix is tried once, in list order, so "公告拟在甲公司" loses all three and becomes "甲公司".
    if (name.startsWith(p)) name.remove(0, p.size());
  }
  return cp_left(name, 40);
}

QString _p1_extract_action(const QString& text) {
  const auto& rows = _P1_ACTION_WORDS();
  if (text.isEmpty()) return QStringLiteral("其他");
  // The first row has priority wherever its words stand; the other rows compete by position. The
  // table must therefore have at least one row.
  for (const auto& w : rows.front().words) {
    if (text.contains(w)) return rows.front().key;
  }
  QString best = QStringLiteral("其他");
  qsizetype best_pos = POSITION_SENTINEL;
  for (qsizetype i = 1; i < rows.size(); ++i) {
    for (const auto& w : rows[i].words) {
      const qsizetype pos = text.indexOf(w);
      if (pos >= 0 && pos < best_pos) {
        best = rows[i].key;
        best_pos = pos;
      }
    }
  }
  return best;
}

quint64 _bucket_rows_hit(const QString& text) { return bucket_index().rows_hit(text); }

quint64 _family_rows_hit(const QString& text) { return family_index().rows_hit(text); }

QString _bucket_rows_text(quint64 rows) {
  // Row indexes of the bucket table in code-point order of their keys.
  static const std::vector<int> order = [] {
    // Sorted once on first use, so each call only walks the finished order.
    std::vector<int> o;
    for (int i = 0; i < _P1_DOWNSTREAM_BUCKETS().size(); ++i) o.push_back(i);
    std::sort(o.begin(), o.end(), [](int a, int b) {
      return code_point_less(_P1_DOWNSTREAM_BUCKETS()[a].key, _P1_DOWNSTREAM_BUCKETS()[b].key);
    });
    return o;
  }();
  QString out;
  for (const int row : order) {
    if (!(rows & (quint64{1} << row))) continue;
    if (!out.isEmpty()) out += QChar(0x3001);
    out += _P1_DOWNSTREAM_BUCKETS()[row].key;
  }
  return out;
}

QSet<QString> _p1_buckets(const QString& text) { return bucket_index().keys(_bucket_rows_hit(text)); }

QSet<QString> _p1_families(const QString& text) { return family_index().keys(_family_rows_hit(text)); }

QStringList _p1_demands_of(const QString& text) {
  std::vector<std::pair<qsizetype, QString>> hits;
  if (!text.isEmpty()) {
    for (const auto& row : _P1_DEMAND_WORDS()) {
      qsizetype first = -1;
      for (const auto& w : row.words) {
        const qsizetype pos = text.indexOf(w);
        // Keeps the earliest position among the words of a row, so a demand is listed once: hits
        // at 12 and 5 count as 5.
        if (pos >= 0 && (first < 0 || pos < first)) first = pos;
      }
      if (first >= 0) hits.emplace_back(first, row.key);
    }
  }
  // Positions in UTF-16 units order the same as in code points.
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    // Equal positions fall back to the key, because std::sort does not keep the order of equal
    // elements.
    if (a.first != b.first) return a.first < b.first;
    return a.second.toUcs4() < b.second.toUcs4();
  });
  QStringList out;
  for (const auto& h : hits) out << h.second;
  return out;
}

QString join_sorted_keys(const QSet<QString>& keys) {
  // A QSet has no dependable iteration order, so without the sort the same keys could give
  // different texts.
  QStringList list(keys.begin(), keys.end());
  std::sort(list.begin(), list.end(), code_point_less);
  return list.join(QStringLiteral("、"));
}

}  // namespace vm
