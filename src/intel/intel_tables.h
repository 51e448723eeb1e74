#pragma once
// The fixed word tables and patterns of the intel rule layer. Built once on first use,
// never changed, read from any thread without a lock. Row order is part of every table:
// it decides ties, so the tables are ordered lists, not maps.
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vm {

// A table row: a key and its words (or its members).
struct WordRow {
  QString key;
  QStringList words;
};
using WordTable = QList<WordRow>;

// A row of a two-text table (alias -> value).
struct TextPair {
  QString key;
  QString value;
};
using PairTable = QList<TextPair>;

// The six legal dimensions of an intel item's tags.
const QStringList& INTEL_DIMS();

// Alias word -> canonical country; every canonical name maps to itself. 印度尼西亚 stands
// before its prefix 印度.
const PairTable& _P1_COUNTRY_ALIASES();
// The canonical countries (the values of the alias table); 中国 is not one.
const QSet<QString>& _P1_COUNTRY_SET();
// Region -> its canonical countries; 土耳其 belongs to none.
const WordTable& _P1_REGIONS();
// Region word -> region; 东南亚 before its part 南亚.
const PairTable& _P1_REGION_WORDS();
// Words that mark an item as domestic (Chinese).
const QStringList& _P1_DOMESTIC_WORDS();
// Downstream bucket -> words.
const WordTable& _P1_DOWNSTREAM_BUCKETS();
// Product family -> words.
const WordTable& _P1_PRODUCT_FAMILIES();
// Product family -> the downstream buckets that buy it.
const WordTable& _P1_PRODUCT_DOWNSTREAM();
// Demand scenario -> words.
const WordTable& _P1_DEMAND_WORDS();
// Action -> words; the first row, 暂缓, holds the negative words.
const WordTable& _P1_ACTION_WORDS();

// Signal patterns, case-sensitive; "." stops at a line feed.
const QRegularExpression& _P1_EXPO_AD_RE();
const QRegularExpression& _P1_YELLOW_RE();
const QRegularExpression& _P1_PR_RE();
const QRegularExpression& _P1_POLICY_RE();
const QRegularExpression& _P1_BUYER_RE();
const QRegularExpression& _P1_COMPETITOR_RE();
const QRegularExpression& _P1_ONSITE_RE();
const QRegularExpression& _P1_NEGATIVE_RE();
// A company or association name before its legal-form suffix (group 1).
const QRegularExpression& _P1_ENTITY_RE();

// Push ranks: customer grade, customer stage, and feedback action words.
const QList<QPair<QString, int>>& _P2_GRADE_RANK();
const QList<QPair<QString, int>>& _P2_STAGE_RANK();
const PairTable& _P2_ACTION_ALIASES();

// Intel kinds.
const QStringList& _INTEL_KIND_VALUES();
const PairTable& _INTEL_KIND_ALIASES();
const QList<QPair<QString, int>>& _INTEL_KIND_TTL_DAYS();
inline constexpr int _INTEL_KIND_TTL_DEFAULT = 365;
// Kind or signal type -> route ("customer", "industry", "country").
const PairTable& _INTEL_ROUTE_MAP();

// The longest life of a pool row and the longest intake window, in days.
inline constexpr int _INTEL_POOL_TTL_CAP_DAYS = 365;
// The most rows of the industry pool in one list.
inline constexpr int _INTEL_POOL_INDUSTRY_QUOTA = 3;

// Search language of a target country and the news sites to try first.
struct LangProfile {
  QString hint;
  QStringList sites;
  bool operator==(const LangProfile&) const = default;
};
struct LangRow {
  QString country;
  LangProfile profile;
};
const QList<LangRow>& _INTEL_LANG_BY_COUNTRY();

// Looks a key up in an ordered table; nullptr when absent.
const QString* table_value(const PairTable& table, const QString& key);

}  // namespace vm
