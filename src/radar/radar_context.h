#pragma once
// What one radar run hands its query building: the run's date, a settings snapshot, the
// worker thread's connection, the progress sink and the random source of the draws.
// The values of one query-building call travel beside it in RadarQueryCall.
#include <QDate>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <random>

#include "core/config_store.h"
#include "db/db_pool.h"

namespace vm {

// What a radar run was started for. Empty texts fall back to the working context's
// settings; `force_run` is the user's confirmed refresh: the day's stored answer and the
// day's earlier searches no longer settle a target.
struct RadarRunOptions {
  QString force_ex;
  QString force_ind;
  bool all_inds = false;
  bool force_run = false;
};

// What a run did, for the window's toast and the day's marks.
struct RadarRunOutcome {
  int stored = 0;      // new daily_intel rows of this run
  int searches = 0;    // paid searches made
  int kept_days = 0;   // searches that answered without an accepted item: their targets stay marked for the day
  int unanswered = 0;  // starts that got no usable answer: their marks went, they may search again today
  QString failure;     // why the first of them had none, as the user is told it
};

// Product line -> number of the ten queries, biggest share first.
using ProductQuota = QList<QPair<QString, int>>;

struct RadarRunContext {
  // The run's Beijing date, fixed when the run starts: every year, month and day of the
  // queries comes from it, so one run keeps one date.
  QDate today;
  // CONFIG as it stood when the run started.
  ojson settings = ojson::object();
  // The worker thread's pooled connection; none: the thread's one from get_connection.
  PooledConnectionPtr conn;
  // The worker's progress signal (the number is always 0).
  std::function<void(int, const QString&)> progress;
  // Draws of sub-words; tests seed it.
  std::mt19937 rng{std::random_device{}()};

  // A setting of the snapshot as text; what counts as empty gives `fallback`.
  QString setting(const std::string& key, const QString& fallback = {}) const;
  void report(const QString& msg) const {
    if (progress) progress(0, msg);
  }
  PooledConnectionPtr connection() const { return conn ? conn : get_connection(); }

  // --- the run's snapshots and state (the worker fills them; tests set them directly)
  QString today_str() const { return today.toString(QStringLiteral("yyyy-MM-dd")); }
  std::optional<QString> force_ex;  // the target selection may clear it
  QString force_ind;
  bool all_inds = false;
  bool force_run = false;
  QString tenant_snap;
  QString mode_snap = QStringLiteral("project");
  // The run's stop request; also the cancel token of every model call of the run.
  const std::atomic<bool>* stop_flag = nullptr;
  bool stopped() const { return stop_flag && stop_flag->load(); }
  // The countries of the run's targets (empty: no country limit).
  QSet<QString> scope_countries;
  // The run's targets (exhibition, industry key), once chosen.
  QList<QPair<QString, QString>> targets;
  // The answer the last single task distributed or tried to distribute.
  QString last_radar_payload;
  // What the run's targets came to so far.
  RadarRunOutcome outcome;
};

// The working values of one `_build_radar_queries` call, which its inner operations read.
struct RadarQueryCall {
  QString current_ex;
  QString current_industry;
  QString sub_query_str;
  QString region_str;
  QString time_anchor;  // "2026年3月"
  int year = 0;
  QString country;
  QString lang_hint;
  QStringList lang_sites;
  QString lang_prompt_line;
  QString product_mix;
  ProductQuota product_quota;
};

}  // namespace vm
