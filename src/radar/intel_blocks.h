#pragma once
// One intel block of a radar answer into an item, and the item's validation: the run's
// country scope, the publication date against the age limit of its kind, the source's
// trust bonus and the score gate. Lenient: no label is mandatory, labels may stand in
// any order, and a refused item is logged (except at the score gate).
#include <QDate>
#include <QSet>
#include <QString>
#include <optional>

namespace vm {

// One block's fields. `score` is bounded to 0..999 when read.
struct IntelItem {
  QString content;
  QString detail_content;
  QString pl = QStringLiteral("通用");
  QString sub;
  QString dim = QStringLiteral("市场");
  int score = 80;
  QString source_url;
  QString pub_date;
  QString country;
  QString kind = QStringLiteral("market");
};

// Items the run refused at a country or scope gate, and as too old.
struct RadarDropCounters {
  int gate_dropped = 0;
  int time_dropped = 0;
};

// What validation reads and raises of its run: the countries of the run's targets
// (empty: no country scope) and the drop counters.
struct IntelRunScope {
  QSet<QString> countries;
  RadarDropCounters drops;
};

inline const QString _PUB_DATE_OLD = QStringLiteral("__OLD__");
inline const QString _PUB_DATE_FUTURE = QStringLiteral("__FUTURE__");

// A date, one of the two markers, or neither (no date could be read).
struct PubDateRead {
  QDate date;
  QString marker;
  bool operator==(const PubDateRead&) const = default;
};

// Nothing for a block under 10 characters (after trimming) or a refused item.
std::optional<IntelItem> _parse_single_intel_block(const QString& block, const QDate& today_date,
                                                   IntelRunScope& scope);
IntelItem _extract_raw_fields_from_block(const QString& block);
// Writes pl, dim and sub of `item` from the text after the tag label.
void _parse_tags(const QString& raw_tag_str, IntelItem& item);
QString _extract_detail(const QString& txt);

std::optional<IntelItem> _validate_intel_item(IntelItem& item, const QDate& today_date, IntelRunScope& scope);
// The age limit of a kind in days; `dim` and `current_ex` change nothing.
int _calc_intel_max_days(const QString& dim, const QString& current_ex, const QString& kind = QString());
// A month and day without a year that would lie more than 3 days ahead is last year's.
PubDateRead _parse_intel_pub_date(const QString& pub_date_str, const QDate& today_date, int max_days = 30);
std::optional<IntelItem> _apply_intel_time_rules(IntelItem& item, const std::optional<QDate>& pub_date,
                                                 const QString& content_text);

}  // namespace vm
