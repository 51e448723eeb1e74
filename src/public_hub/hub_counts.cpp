#include "public_hub/hub_counts.h"

#include <QHash>
#include <QSet>
#include <algorithm>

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

FilterOptions filter_options() {
  return _with_connection(
      [](DbConnection& conn) {
        const QSet<QString> have = _cols(conn);
        if (!have.contains(QStringLiteral("company_name"))) return FilterOptions{};
        static const QStringList wanted = {QStringLiteral("industry_category"), QStringLiteral("identity_type"),
                                           QStringLiteral("province"),          QStringLiteral("city"),
                                           QStringLiteral("export_ready"),      QStringLiteral("past_exhibitions"),
                                           QStringLiteral("decision_makers")};
        const QStringList cols = _present(wanted, have);
        const auto at = [&](const char* c) { return int(cols.indexOf(QLatin1String(c))); };
        const int i_ind = at("industry_category"), i_id = at("identity_type"), i_prov = at("province"),
                  i_city = at("city"), i_dm = at("decision_makers");
        QHash<QString, qint64> provinces, cities, inds, idents;
        QHash<QString, QHash<QString, qint64>> by_prov;
        QStringList prov_order;
        FilterOptions out;
        const QString sql = QStringLiteral("SELECT %1 FROM master_companies").arg(cols.join(QStringLiteral(", ")));
        conn.cursor().execute_each(sql, {}, [&](const DbRowView& row) {
          const auto text = [&](int i) { return i < 0 ? QString() : row.text(i); };
          const QString prov = norm_province(text(i_prov));
          const QString city = py_strip(text(i_city));
          if (!prov.isEmpty()) ++provinces[prov];
          if (!city.isEmpty()) ++cities[city];
          if (!prov.isEmpty() && !city.isEmpty()) {
            if (!by_prov.contains(prov)) prov_order.append(prov);
            ++by_prov[prov][city];
          }
          ++inds[norm_industry(text(i_ind))];
          ++idents[ident_kind(text(i_id))];
          if (!py_strip(text(i_dm)).isEmpty()) ++out.dm;
        });
        out.provinces = _sorted(provinces);
        out.cities = _sorted(cities);
        out.industries = _sorted(inds);
        out.idents = _sorted(idents);
        for (const QString& p : prov_order) out.cities_by_prov.emplace_back(p, _sorted(by_prov.value(p)));
        out.exports = {{QStringLiteral("国内"), 0}, {QStringLiteral("海外"), 0}};
        out.shows = out.exports;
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
