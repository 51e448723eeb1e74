/*
 * Carries out one radar run on its own thread and reports through the progress and finished
 * signals. The constructor fixes the time, show, industry, tenant and mode; run() hands them in
 * ctx_ to _run_radar_targets, together with a callback that sends result texts through dist_.
 * Targets and outcome pass between threads under targets_lock_, and a stop request travels through
 * _stop_flag. The methods after run() give the same fixed time and context to free functions,
 * DispatchPrefetch and PushGates, so that single steps can be called alone.
 */
#include "radar/daily_intel_worker.h"

#include <exception>

#include "ai/ai_http.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/ex_index.h"
#include "radar/competitor_queries.h"
#include "radar/radar_queries.h"
#include "radar/radar_search.h"
#include "radar/radar_task.h"

namespace vm {

namespace {

QString given_or(const QString& given, const QString& setting) { return given.isEmpty() ? setting : given; }

}  // namespace

// Runs on the creating thread, before run() starts. The clock is read once, and now_, today_ and
// ctx_.today all come from that reading, so a run that crosses midnight keeps one day throughout.
DailyIntelWorker::DailyIntelWorker(RadarRunOptions options, QObject* parent) : QThread(parent) {
  now_ = get_beijing_time();
  today_ = now_.date().toString(QStringLiteral("yyyy-MM-dd"));
  ctx_.today = now_.date();
  const QString ex = given_or(options.force_ex, current_show());
  // Left unset when neither the options nor the current show name one.
  if (!ex.isEmpty()) ctx_.force_ex = ex;
  ctx_.force_ind = given_or(options.force_ind, current_industry());
  ctx_.all_inds = options.all_inds;
  ctx_.force_run = options.force_run;
  // Set only for a forced run. The industry is stored as its key for this show, not as the name
  // given, and the show may be empty here.
  if (options.force_run) forced_ = QPair<QString, QString>{ex, intel_industry_key(ex, ctx_.force_ind)};
  // Tenant and mode are taken now, so a switch made while the run is under way does not change
  // what the distribution is set up with.
  ctx_.tenant_snap = current_tenant_id();
  // Every mode other than INDUSTRY_MODE counts as "project".
  ctx_.mode_snap = view_mode(PROJECT_MODE) == INDUSTRY_MODE ? QStringLiteral("industry")
                                                                       : QStringLiteral("project");
  // ctx_ now points into this object, and the callback below captures `this`, so no copy of ctx_
  // may be used after the worker is gone.
  ctx_.stop_flag = &_stop_flag;
  ctx_.progress = [this](int cid, const QString& msg) { Q_EMIT progress(cid, msg); };
}

DailyIntelWorker::~DailyIntelWorker() {
  // The owner deletes the worker only after its thread has ended; never terminate.
  _stop_flag = true;
  // The flag has to be set first, or this would block for the rest of the run. Members that run()
  // uses, such as ctx_ and dist_, are destroyed only after this returns.
  wait();
}

// Returns a copy made under the lock, because run() replaces the targets from its own thread.
RadarTargets DailyIntelWorker::run_targets() const {
  std::lock_guard<std::mutex> g(targets_lock_);
  return run_targets_;
}

// Has no value until set_outcome has been called, which run() does just before it emits finished.
std::optional<RadarRunOutcome> DailyIntelWorker::outcome() const {
  std::lock_guard<std::mutex> g(targets_lock_);
  return outcome_;
}

void DailyIntelWorker::set_outcome(const RadarRunOutcome& outcome) {
  std::lock_guard<std::mutex> g(targets_lock_);
  outcome_ = outcome;
}

// Only asks for the stop and returns at once. The flag is what ctx_ and the model calls look at;
// requestInterruption() sets QThread's own mark as well.
void DailyIntelWorker::stop() {
  _stop_flag = true;
  requestInterruption();
}

// Built on first use and then kept. The country scope is read at that moment, so a later change to
// ctx_.scope_countries has no effect until dist_ is reset. targets_lock_ does not cover dist_, so
// calls belong on the thread doing the run's work.
RadarDistribution& DailyIntelWorker::distribution() {
  if (!dist_)
    dist_.emplace(RadarDistSetup{today_, now_, ctx_.tenant_snap, ctx_.mode_snap, ctx_.scope_countries, forced_});
  return *dist_;
}

// No exception may leave this method, since one escaping a QThread's run() ends the program. Both
// handlers therefore fall through to the common end, where the distribution is released, the
// outcome set and finished emitted, whether or not the run failed.
void DailyIntelWorker::run() {
  bool success = false;
  try {
    // Every model call of the run (queries, search, fallback, judge) ends soon after a stop.
    CancelScope cancel(&_stop_flag);
    // Taken when the thread starts, not at construction, so settings changed between the two still
    // count.
    ctx_.settings = CONFIG.snapshot();
    // The callback works in two stages: the outer function receives the run's context and prepares
    // this object, then returns the inner one that handles a result text. The inner one captures
    // only `this`, because the outer function's `ctx` is no longer in scope when it is called.
    const RadarRunResult r = _run_radar_targets(ctx_, [this](const RadarRunContext& ctx) -> RadarDistribute {
      {
        // The lock is held for the assignment alone, so a reader of run_targets() never waits for
        // the distribution.
        std::lock_guard<std::mutex> g(targets_lock_);
        run_targets_ = ctx.targets;
      }
      dist_.reset();  // the country scope is known now
      return [this](DbConnection& conn, const QString& res, const QString& ex, const QString& ind) {
        const bool accepted = distribution()._parse_and_distribute_intel(conn, res, ex, ind);
        // Added whether or not the text was accepted, so the outcome also counts rows stored by a
        // call that returned false.
        ctx_.outcome.stored += distribution().tally().inserted();
        return accepted;
      };
    });
    // A run without targets reports false, just like one in which no target succeeded.
    success = r.had_targets && r.any_success;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达总调度异常] ") + error_text(e));
    _radar_error_trace(e);
    success = false;
  } catch (...) {
    log_line(QStringLiteral("[雷达总调度异常] unknown error"));
    success = false;
  }
  // The distribution's side thread and its connection end with the run, not with the object.
  dist_.reset();
  // Must come before the signal, so that a receiver of finished finds outcome() filled.
  set_outcome(ctx_.outcome);
  // This signal carries the result and is not QThread's own finished(), which follows after run()
  // has returned. The thread is still running at this point.
  Q_EMIT finished(success);
}

// --- forwards to the run's headless code

QString DailyIntelWorker::_get_sales_feedback_stats(DbConnection& conn, const QString& current_ind) const {
  // The vm:: prefix is needed in these forwards: inside the class the bare name would find the
  // member and hide the free function. The day passed is the one fixed at construction.
  return vm::_get_sales_feedback_stats(conn, current_ind, ctx_.today);
}
std::vector<SalesRow> DailyIntelWorker::_fetch_sales_data(DbConnection& conn, const QString& current_ind) const {
  return vm::_fetch_sales_data(conn, current_ind, ctx_.today);
}
QString DailyIntelWorker::_analyze_preferences(const std::vector<SalesRow>& rows) {
  return vm::_analyze_preferences(rows);
}
RadarTargets DailyIntelWorker::_resolve_radar_scope(DbConnection& conn) { return vm::_resolve_radar_scope(ctx_, conn); }
std::optional<RadarRunTargets> DailyIntelWorker::_prepare_radar_context(DbConnection& conn) {
  return vm::_prepare_radar_context(ctx_, conn);
}
RadarSkipVerdict DailyIntelWorker::_check_radar_skip_rules(DbConnection& conn, const QString& current_ex,
                                                           const QString& current_industry) {
  return vm::_check_radar_skip_rules(ctx_, conn, current_ex, current_industry);
}
QStringList DailyIntelWorker::_build_radar_queries(const QString& current_ex, const QString& current_industry,
                                                   const QString& sub_query_str, int days_left, const QString& phase,
                                                   const QString& current_year, const QString& region_str,
                                                   const QStringList& comp_queries, bool is_degraded,
                                                   const QString& product_mix, const ProductQuota& product_quota) {
  return vm::_build_radar_queries(ctx_, current_ex, current_industry, sub_query_str, days_left, phase, current_year,
                                  region_str, comp_queries, is_degraded, product_mix, product_quota);
}
QString DailyIntelWorker::_fetch_radar_search_text(const QStringList& queries, const QString& current_ex,
                                                   const QString& current_industry,
                                                   const QList<SearchLane>& search_plan) {
  return vm::_fetch_radar_search_text(ctx_, queries, current_ex, current_industry, search_plan);
}
DispatchData DailyIntelWorker::_prefetch_radar_dispatch_data(DbConnection& conn, const QString& current_ex,
                                                             const QString& current_industry) const {
  // A new prefetch object is made for each call, here and in the forwards below, so nothing is
  // kept between them except the worker's fixed time and day.
  return DispatchPrefetch(now_, today_)._prefetch_radar_dispatch_data(conn, current_ex, current_industry);
}
QHash<qint64, QString> DailyIntelWorker::_get_customer_statuses(DbConnection& c) const {
  return DispatchPrefetch(now_, today_)._get_customer_statuses(c);
}
QHash<qint64, int> DailyIntelWorker::_get_today_counts(DbConnection& c, const QString& current_ex,
                                                       const QString& current_industry,
                                                       const QString& today_str) const {
  // The caller's today_str is passed on beside the worker's own today_; the two are not compared
  // here.
  return DispatchPrefetch(now_, today_)._get_today_counts(c, current_ex, current_industry, today_str);
}
QHash<qint64, int> DailyIntelWorker::_get_unread_counts(DbConnection& c, const QString& current_ex,
                                                        const QString& current_industry,
                                                        const QString& today_str) const {
  return DispatchPrefetch(now_, today_)._get_unread_counts(c, current_ex, current_industry, today_str);
}
QHash<qint64, LastMessage> DailyIntelWorker::_get_silent_status(DbConnection& c) const {
  return DispatchPrefetch(now_, today_)._get_silent_status(c);
}
QHash<qint64, DimensionDates> DailyIntelWorker::_get_cooldown_status(DbConnection& c, const QString& current_ex,
                                                                     const QString& current_industry) const {
  return DispatchPrefetch(now_, today_)._get_cooldown_status(c, current_ex, current_industry);
}
std::optional<IntelItem> DailyIntelWorker::_parse_single_intel_block(const QString& block, const QDate& today_date) {
  // The scope lives for this call only: its second member starts empty, and whatever is put there
  // is gone on return, so nothing carries over from one block to the next. The countries are those
  // in ctx_ at the time of the call.
  IntelRunScope scope{ctx_.scope_countries, {}};
  return vm::_parse_single_intel_block(block, today_date, scope);
}
IntelItem DailyIntelWorker::_extract_raw_fields_from_block(const QString& block) {
  return vm::_extract_raw_fields_from_block(block);
}
std::optional<IntelItem> DailyIntelWorker::_validate_intel_item(IntelItem& item, const QDate& today_date) {
  // The item is passed by non-const reference, so the caller's copy may change even when no item
  // is returned.
  IntelRunScope scope{ctx_.scope_countries, {}};
  return vm::_validate_intel_item(item, today_date, scope);
}
PubDateRead DailyIntelWorker::_parse_intel_pub_date(const QString& pub_date_str, const QDate& today_date,
                                                    int max_days) {
  return vm::_parse_intel_pub_date(pub_date_str, today_date, max_days);
}
int DailyIntelWorker::_calc_intel_max_days(const QString& dim, const QString& current_ex, const QString& kind) {
  return vm::_calc_intel_max_days(dim, current_ex, kind);
}
std::optional<IntelItem> DailyIntelWorker::_apply_intel_time_rules(IntelItem& item,
                                                                   const std::optional<QDate>& pub_date,
                                                                   const QString& content_text) {
  return vm::_apply_intel_time_rules(item, pub_date, content_text);
}
HotCold DailyIntelWorker::_check_hot_cold_split(const QString& cust_status, const QString& dim_tag) {
  // This gate and the daily quota are static and depend on their arguments alone; the gates below
  // are built with now_.
  return PushGates::_check_hot_cold_split(cust_status, dim_tag);
}
bool DailyIntelWorker::_check_daily_quota(qint64 cust_id, bool is_cold, const QHash<qint64, int>& dict_today_counts) {
  return PushGates::_check_daily_quota(cust_id, is_cold, dict_today_counts);
}
bool DailyIntelWorker::_check_silent_period(qint64 cust_id, const QHash<qint64, LastMessage>& dict_silent) const {
  // Time is measured from the worker's fixed now_, not from the moment of the call, so customers
  // checked early and late in a run are held to the same instant.
  return PushGates(now_)._check_silent_period(cust_id, dict_silent);
}
bool DailyIntelWorker::_check_cooldown_period(qint64 cust_id, const QString& dim_tag,
                                              const QHash<qint64, DimensionDates>& dict_cool) const {
  return PushGates(now_)._check_cooldown_period(cust_id, dim_tag, dict_cool);
}
ChainMatch DailyIntelWorker::_check_product_match_and_chain(const QString& cust_pl, const QString& cust_sub,
                                                            const QString& pl_tag, const QString& sub_tag,
                                                            const QString& dim_tag) const {
  return PushGates(now_)._check_product_match_and_chain(cust_pl, cust_sub, pl_tag, sub_tag, dim_tag);
}
std::optional<QString> DailyIntelWorker::_should_push_intel_to_customer(
    qint64 cust_id, const QString& cust_pl, const QString& cust_sub, const QString& cust_status,
    const QString& pl_tag, const QString& sub_tag, const QString& dim_tag, const QHash<qint64, int>& dict_today_counts,
    const QHash<qint64, LastMessage>& dict_silent, const QHash<qint64, DimensionDates>& dict_cool,
    const QHash<qint64, QString>* dict_status) const {
  // Every count and date table comes from the caller, and dict_status is handed on as it is, null
  // included.
  return PushGates(now_)._should_push_intel_to_customer(cust_id, cust_pl, cust_sub, cust_status, pl_tag, sub_tag,
                                                        dim_tag, dict_today_counts, dict_silent, dict_cool,
                                                        dict_status);
}
bool DailyIntelWorker::_parse_and_distribute_intel(DbConnection& conn, const QString& res, const QString& current_ex,
                                                   const QString& current_industry) {
  // Shares dist_ with run() but, unlike the callback there, neither resets it nor adds to
  // ctx_.outcome.stored. If dist_ already exists, its earlier country scope stays in use.
  return distribution()._parse_and_distribute_intel(conn, res, current_ex, current_industry);
}
bool DailyIntelWorker::_execute_single_radar_task(DbConnection& conn, const QString& current_ex,
                                                  const QString& current_industry) {
  // The callback goes through the member above, so results of a single task use this worker's
  // dist_ and stay out of the stored count kept by run()'s own callback.
  return vm::_execute_single_radar_task(
      ctx_, conn, current_ex, current_industry,
      [this](DbConnection& c, const QString& res, const QString& ex, const QString& ind) {
        return _parse_and_distribute_intel(c, res, ex, ind);
      });
}
RotatedProductData DailyIntelWorker::_get_rotated_product_data(const QString& current_industry, DbConnection* conn) {
  return vm::_get_rotated_product_data(ctx_, current_industry, conn);
}
// Throws when one of the first two brands is not text, so a direct caller has to expect that.
QStringList DailyIntelWorker::_get_competitor_queries() { return vm::_get_competitor_queries(); }
QString DailyIntelWorker::_build_radar_prompt(const QString& current_ex, const QString& current_industry,
                                              const ojson& cats, const QString& search_text,
                                              const QString& region_str) const {
  return vm::_build_radar_prompt(ctx_, current_ex, current_industry, cats, search_text, region_str);
}

}  // namespace vm
