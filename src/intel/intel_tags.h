#pragma once
// The tags text of an intel item (product class|sub word|dimension) and the customer-side
// keys of the push rules: segment key, downstream text, target countries, stage, day count.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "db/db.h"

namespace vm {

struct IntelTags {
  QString product_class;  // never empty ("通用")
  QString sub_word;
  QString dimension;  // always one of INTEL_DIMS ("市场")
  bool operator==(const IntelTags&) const = default;
};

// Reads every stored order: class|sub|dim, class|dim, class|dim|sub.
IntelTags parse_intel_tags(const QString& tags);
// industry|product line|first downstream bucket|country, each part cleaned, "未知" when empty.
QString _customer_segment_key(const QString& industry, const QString& product_line, const QString& downstream,
                              const QString& country);
// The downstream buckets a customer sells into, sorted, joined with "、".
QString _customer_downstream_text(const QString& product_line, const QString& product_subline, const QString& focus);
// Canonical target countries in order of mention, then `ex_country` when new.
QStringList _p1_customer_countries(const QString& target_country, const QString& ex_country = QString());
// The same for a customer view, of which only "target_country" is read.
QStringList _p1_customer_countries(const QVariantMap& cust, const QString& ex_country = QString());
// "ice", "following", "activate", "partner" or "dormant".
QString _p1_stage_of_status(const QString& status);
// Days from the date at the start of `date_str` ("%Y-%m-%d") to `today`; none when unreadable.
std::optional<qint64> _p1_days_between(const QVariant& date_str, const QDate& today);

// Start-up pass: downstream text and segment key of every customer without a key.
// Works in the caller's transaction; takes no lock and does not commit.
void _p1_backfill_segments(DbConnection& conn);
// Registers the pass with the schema run.
void install_intel_startup();

}  // namespace vm
