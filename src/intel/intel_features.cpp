#include "intel/intel_features.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "intel/intel_tables.h"

namespace vm {
namespace {

constexpr qsizetype POSITION_SENTINEL = 1000000000;

QSet<QString> keys_hit(const WordTable& table, const QString& text) {
  QSet<QString> out;
  if (text.isEmpty()) return out;
  for (const auto& row : table) {
    for (const auto& w : row.words) {
      if (text.contains(w)) {
        out.insert(row.key);
        break;
      }
    }
  }
  return out;
}

}  // namespace

QString _p1_country_of_text(const QString& text) {
  if (text.isEmpty()) return QString();
  QString best;
  qsizetype best_pos = POSITION_SENTINEL;
  for (const auto& row : _P1_COUNTRY_ALIASES()) {
    const qsizetype pos = text.indexOf(row.key);
    if (pos >= 0 && pos < best_pos) {
      best = row.value;
      best_pos = pos;
    }
  }
  if (!best.isEmpty()) return best;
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
    if (name.startsWith(p)) name.remove(0, p.size());
  }
  return cp_left(name, 40);
}

QString _p1_extract_action(const QString& text) {
  const auto& rows = _P1_ACTION_WORDS();
  if (text.isEmpty()) return QStringLiteral("其他");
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

QSet<QString> _p1_buckets(const QString& text) { return keys_hit(_P1_DOWNSTREAM_BUCKETS(), text); }

QSet<QString> _p1_families(const QString& text) { return keys_hit(_P1_PRODUCT_FAMILIES(), text); }

QStringList _p1_demands_of(const QString& text) {
  std::vector<std::pair<qsizetype, QString>> hits;
  if (!text.isEmpty()) {
    for (const auto& row : _P1_DEMAND_WORDS()) {
      qsizetype first = -1;
      for (const auto& w : row.words) {
        const qsizetype pos = text.indexOf(w);
        if (pos >= 0 && (first < 0 || pos < first)) first = pos;
      }
      if (first >= 0) hits.emplace_back(first, row.key);
    }
  }
  // Positions in UTF-16 units order the same as in code points.
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.toUcs4() < b.second.toUcs4();
  });
  QStringList out;
  for (const auto& h : hits) out << h.second;
  return out;
}

QString join_sorted_keys(const QSet<QString>& keys) {
  QStringList list(keys.begin(), keys.end());
  std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
  return list.join(QStringLiteral("、"));
}

}  // namespace vm
