#pragma once
// Intel kinds and what follows from kind and signal type: the distribution route
// ("customer", "industry", "country"), pool or campaign row, intake window and lifetime.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace vm {

// One of customer_news, peer_layout, tender, compliance, market.
QString _normalize_intel_kind(const QString& kind);
// The kind to store: customer_news needs a customer name (over 3 characters) in the
// text, the other named kinds their guard words; anything else becomes market.
QString _intel_kind_guard(const QString& kind, const QString& content, const QString& detail = QString(),
                          const std::optional<QStringList>& customer_names = std::nullopt);
QString _intel_route(const QString& kind, const QString& signal_type = QString());
int _intel_kind_ttl_days(const QString& kind);
// Lifetime of a campaign row; `ex_ttl` that is no integer counts as 1.
int _intel_effective_ttl_days(const QVariant& ex_ttl, const QString& kind);
bool _intel_is_pool_row(const QString& kind, const QString& signal_type = QString());
int _intel_retention_days(const QVariant& ex_ttl, const QString& kind, const QString& signal_type = QString());
int _intel_time_window_days(const QString& kind, const QString& signal_type = QString());

}  // namespace vm
