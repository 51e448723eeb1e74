#pragma once
// The push rules: whether one intel item may go to one customer at all, and under which
// dimension tag. They only exclude; the fit score and the run's choice judge what passes.
// Every fact comes from the dispatch maps, so a check costs no database access.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

#include "radar/dispatch_prefetch.h"

namespace vm {

struct HotCold {
  bool passes = true;
  bool is_cold = false;
};

struct ChainMatch {
  bool matched = false;
  QString dim_tag;
};

// Silence and cooldown count from the maker's Beijing time; the chain map follows the
// edition mode (the setting `view_mode` trimmed and lower-cased).
class PushGates {
 public:
  explicit PushGates(QDateTime now);

  // None: refused. Otherwise the dimension tag for this customer's push. Without
  // `dict_status` the customer is judged by `cust_status`.
  std::optional<QString> _should_push_intel_to_customer(qint64 cust_id, const QString& cust_pl,
                                                        const QString& cust_sub, const QString& cust_status,
                                                        const QString& pl_tag, const QString& sub_tag,
                                                        const QString& dim_tag,
                                                        const QHash<qint64, int>& dict_today_counts,
                                                        const QHash<qint64, LastMessage>& dict_silent,
                                                        const QHash<qint64, DimensionDates>& dict_cool,
                                                        const QHash<qint64, QString>* dict_status = nullptr) const;

  static HotCold _check_hot_cold_split(const QString& cust_status, const QString& dim_tag);
  static bool _check_daily_quota(qint64 cust_id, bool is_cold, const QHash<qint64, int>& dict_today_counts);
  bool _check_silent_period(qint64 cust_id, const QHash<qint64, LastMessage>& dict_silent) const;
  bool _check_cooldown_period(qint64 cust_id, const QString& dim_tag,
                              const QHash<qint64, DimensionDates>& dict_cool) const;
  ChainMatch _check_product_match_and_chain(const QString& cust_pl, const QString& cust_sub, const QString& pl_tag,
                                            const QString& sub_tag, const QString& dim_tag) const;

 private:
  QDateTime now_;
  QDate today_;
  qint64 now_seconds_;  // of the naive time, counted like read minutes
  bool project_mode_;
};

// The tag without brackets ([ ] 【 】) and white space.
QString _clean_push_tag(const QString& tag);

}  // namespace vm
