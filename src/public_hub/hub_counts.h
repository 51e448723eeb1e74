#pragma once
// Whole-table counts of the directory: the filter panel's options and the industry and
// product-family summaries. Counts are companies (rows), listed by count, highest first,
// equal counts by text in code-point order.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace vm::hub_db {

using Counts = std::vector<std::pair<QString, qint64>>;

struct FilterOptions {
  Counts provinces;   // norm_province
  Counts cities;      // the city text, trimmed
  Counts industries;  // norm_industry
  Counts idents;      // ident_kind
  Counts exports;     // ("国内", 0), ("海外", 0) once the table is read
  Counts shows;       // the same two fixed pairs
  qint64 dm = 0;      // companies naming a decision maker
  // Province to its cities, provinces in the order of their first row with a city.
  std::vector<std::pair<QString, Counts>> cities_by_prov;

  bool operator==(const FilterOptions&) const = default;
};

// The options of the filter panel, over the whole table; the empty record on failure.
FilterOptions filter_options();

// The distinct stored industry texts, unchanged, in the database's order.
QStringList industries();
// Companies per normalised industry ("未分类" for a blank one).
Counts industry_counts();

struct FamilyCounts {
  Counts families;          // a company counts once per family it names
  qint64 unclassified = 0;  // companies that name no family
};
// Families are separated by "|" alone.
FamilyCounts family_counts();

// The (value, count) pairs of `counts`, sorted as described above.
Counts _sorted(const QHash<QString, qint64>& counts);

}  // namespace vm::hub_db
