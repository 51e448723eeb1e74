#pragma once
// The daily radar's thread: one worker object per run. The constructor (GUI thread)
// fixes the run's Beijing date and the edition and tenant snapshots; `run` walks the
// day's targets and reports once through `finished`. The worker touches no widget; its
// signals reach the window queued. Delete it only after its thread has ended.
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "db/db.h"
#include "intel/radar_plan.h"
#include "radar/dispatch_prefetch.h"
#include "radar/feedback_mix.h"
#include "radar/intel_blocks.h"
#include "radar/product_rotation.h"
#include "radar/push_gates.h"
#include "radar/radar_context.h"
#include "radar/radar_distribution.h"
#include "radar/radar_skip_rules.h"
#include "radar/radar_targets.h"

namespace vm {

class DailyIntelWorker : public QThread {
  Q_OBJECT

 public:
  explicit DailyIntelWorker(RadarRunOptions options = {}, QObject* parent = nullptr);
  ~DailyIntelWorker() override;

  // Sets the stop flag (which also cancels the model call under way) and returns at once.
  void stop();
  // The targets the run chose (empty until it has chosen them). Any thread.
  RadarTargets run_targets() const;
  // What the run did; none until it has ended. Any thread.
  std::optional<RadarRunOutcome> outcome() const;

  // --- the run's methods, in the order the class binds them
  QString _get_sales_feedback_stats(DbConnection& conn, const QString& current_ind) const;
  std::vector<SalesRow> _fetch_sales_data(DbConnection& conn, const QString& current_ind) const;
  static QString _analyze_preferences(const std::vector<SalesRow>& rows);
  RadarTargets _resolve_radar_scope(DbConnection& conn);
  std::optional<RadarRunTargets> _prepare_radar_context(DbConnection& conn);
  RadarSkipVerdict _check_radar_skip_rules(DbConnection& conn, const QString& current_ex,
                                           const QString& current_industry);
  QStringList _build_radar_queries(const QString& current_ex, const QString& current_industry,
                                   const QString& sub_query_str, int days_left, const QString& phase,
                                   const QString& current_year, const QString& region_str,
                                   const QStringList& comp_queries, bool is_degraded = false,
                                   const QString& product_mix = QString(), const ProductQuota& product_quota = {});
  QString _fetch_radar_search_text(const QStringList& queries, const QString& current_ex = QString(),
                                   const QString& current_industry = QString(),
                                   const QList<SearchLane>& search_plan = {});
  DispatchData _prefetch_radar_dispatch_data(DbConnection& conn, const QString& current_ex,
                                             const QString& current_industry) const;
  QHash<qint64, QString> _get_customer_statuses(DbConnection& c) const;
  QHash<qint64, int> _get_today_counts(DbConnection& c, const QString& current_ex, const QString& current_industry,
                                       const QString& today_str) const;
  QHash<qint64, int> _get_unread_counts(DbConnection& c, const QString& current_ex, const QString& current_industry,
                                        const QString& today_str) const;
  QHash<qint64, LastMessage> _get_silent_status(DbConnection& c) const;
  QHash<qint64, DimensionDates> _get_cooldown_status(DbConnection& c, const QString& current_ex,
                                                     const QString& current_industry) const;
  std::optional<IntelItem> _parse_single_intel_block(const QString& block, const QDate& today_date);
  static IntelItem _extract_raw_fields_from_block(const QString& block);
  std::optional<IntelItem> _validate_intel_item(IntelItem& item, const QDate& today_date);
  static PubDateRead _parse_intel_pub_date(const QString& pub_date_str, const QDate& today_date, int max_days = 30);
  static int _calc_intel_max_days(const QString& dim, const QString& current_ex, const QString& kind = QString());
  static std::optional<IntelItem> _apply_intel_time_rules(IntelItem& item, const std::optional<QDate>& pub_date,
                                                          const QString& content_text);
  static HotCold _check_hot_cold_split(const QString& cust_status, const QString& dim_tag);
  static bool _check_daily_quota(qint64 cust_id, bool is_cold, const QHash<qint64, int>& dict_today_counts);
  bool _check_silent_period(qint64 cust_id, const QHash<qint64, LastMessage>& dict_silent) const;
  bool _check_cooldown_period(qint64 cust_id, const QString& dim_tag,
                              const QHash<qint64, DimensionDates>& dict_cool) const;
  ChainMatch _check_product_match_and_chain(const QString& cust_pl, const QString& cust_sub, const QString& pl_tag,
                                            const QString& sub_tag, const QString& dim_tag) const;
  std::optional<QString> _should_push_intel_to_customer(qint64 cust_id, const QString& cust_pl,
                                                        const QString& cust_sub, const QString& cust_status,
                                                        const QString& pl_tag, const QString& sub_tag,
                                                        const QString& dim_tag,
                                                        const QHash<qint64, int>& dict_today_counts,
                                                        const QHash<qint64, LastMessage>& dict_silent,
                                                        const QHash<qint64, DimensionDates>& dict_cool,
                                                        const QHash<qint64, QString>* dict_status = nullptr) const;
  bool _parse_and_distribute_intel(DbConnection& conn, const QString& res, const QString& current_ex,
                                   const QString& current_industry);
  bool _execute_single_radar_task(DbConnection& conn, const QString& current_ex, const QString& current_industry);
  RotatedProductData _get_rotated_product_data(const QString& current_industry, DbConnection* conn = nullptr);
  static QStringList _get_competitor_queries();
  QString _build_radar_prompt(const QString& current_ex, const QString& current_industry, const ojson& cats,
                              const QString& search_text, const QString& region_str) const;

  // --- the run's snapshots and state
  const QString& today() const { return today_; }
  const RadarRunContext& context() const { return ctx_; }
  const QString& _last_radar_payload() const { return ctx_.last_radar_payload; }
  const QSet<QString>& _scope_countries() const { return ctx_.scope_countries; }

 Q_SIGNALS:
  // Once per run, on every path; hides the thread's argument-less notification.
  void finished(bool success);
  void progress(int cid, const QString& msg);

 protected:
  void run() override;
  // The run's last act before `finished`: what it did, for `outcome`.
  void set_outcome(const RadarRunOutcome& outcome);

 private:
  RadarDistribution& distribution();

  QString today_;
  QDateTime now_;  // Beijing time at construction: the run's clock
  std::atomic<bool> _stop_flag{false};
  RadarRunContext ctx_;
  std::optional<RadarDistribution> dist_;
  mutable std::mutex targets_lock_;
  RadarTargets run_targets_;
  std::optional<RadarRunOutcome> outcome_;
  // A forced refresh's context (show, industry key), whose day the run replaces.
  std::optional<QPair<QString, QString>> forced_;
};

}  // namespace vm
