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

// What the rules know of one customer whatever the item, taken from the dispatch maps.
// The maps stay as they are while these are used (a run writes its pushes into them only
// after every rule was asked).
struct PushGateFacts {
  bool closed = false;                   // dormant or closed, as the status map has it now
  bool quota_left = true;                // no push today in the show context yet
  bool silence_over = true;              // not waiting on an answer to our last message
  const DimensionDates* cool = nullptr;  // the customer's cooldown marks; none: no marks
};

// Silence and cooldown count from the maker's Beijing time; the chain map follows the
// edition mode (the setting `view_mode` trimmed and lower-cased).
class PushGates {
 public:
  explicit PushGates(QDateTime now);

  // The same rules in two steps, for a caller that asks them for many items: the
  // customer's facts once, then each item with its tags cleaned once (`_clean_push_tag`).
  PushGateFacts _push_gate_facts(qint64 cust_id, const QHash<qint64, int>& dict_today_counts,
                                 const QHash<qint64, LastMessage>& dict_silent,
                                 const QHash<qint64, DimensionDates>& dict_cool, const QString& cust_status,
                                 const QHash<qint64, QString>* dict_status = nullptr) const;
  std::optional<QString> _push_gate_decide(const PushGateFacts& facts, const QString& cust_pl, const QString& cust_sub,
                                           const QString& cust_status, const QString& clean_pl_tag,
                                           const QString& sub_tag, const QString& clean_dim_tag) const;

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
  // Dormant or closed, as the status map has it (else as `cust_status` has it).
  static bool status_closed(qint64 cust_id, const QString& cust_status, const QHash<qint64, QString>* dict_status);
  // The cooldown rule against one customer's marks.
  bool cooled_down(const DimensionDates& marks, const QString& dim_tag) const;

  QDateTime now_;
  QDate today_;
  qint64 now_seconds_;  // of the naive time, counted like read minutes
  bool project_mode_;
};

// The tag without brackets ([ ] 【 】) and white space.
QString _clean_push_tag(const QString& tag);

}  // namespace vm
