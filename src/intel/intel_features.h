#pragma once
// Features read out of an intel text with the word tables: country, region, company,
// action, downstream buckets, product families and demand scenarios. Pure functions;
// every word test is a plain, case-sensitive substring test.
#include <QSet>
#include <QString>
#include <QStringList>

namespace vm {

// The canonical foreign country mentioned first, else "中国" for a domestic text, else "".
QString _p1_country_of_text(const QString& text);
// The region of the first region word of the table found in the text, else "".
QString _p1_region_of_text(const QString& text);
// The region whose members hold `country` exactly (no alias look-up), else "".
QString _p1_region_of_country(const QString& country);
// The first company or association name, junk prefixes removed, at most 40 characters.
QString _p1_extract_entity(const QString& text);
// "暂缓" when a negative word occurs, else the action mentioned first, else "其他".
QString _p1_extract_action(const QString& text);
// Bucket keys of which a word occurs.
QSet<QString> _p1_buckets(const QString& text);
// Family keys of which a word occurs.
QSet<QString> _p1_families(const QString& text);
// Demand keys, first mentioned first (equal positions by key).
QStringList _p1_demands_of(const QString& text);

// The rows of the bucket / family table hit by a text, one bit per row index.
quint64 _bucket_rows_hit(const QString& text);
quint64 _family_rows_hit(const QString& text);
// The row keys of the bucket table whose bits are set, in code-point order, joined with "、".
QString _bucket_rows_text(quint64 rows);

// A set of keys sorted by code point and joined with "、".
QString join_sorted_keys(const QSet<QString>& keys);

}  // namespace vm
