#pragma once
// The background enrichment's shared data: its clock, its settings, today's count, the
// outcome marks of a run and the reads of the queue (the pill's counts, the archive
// centre's list, the tick's candidates). Headless; every count comes from the database,
// so a restart resets nothing.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

namespace vm {

// Beijing time for calendar decisions, the system clock (seconds since the epoch) for
// intervals. Empty members: the program's clocks.
struct EnrichClock {
  std::function<QDateTime()> beijing;
  std::function<double()> wall;
  QDateTime beijing_now() const;
  double wall_now() const;
  QString today() const;  // "yyyy-MM-dd" of Beijing time
};

// A whole-number setting: missing, null, empty, false or 0 give `fallback`; a value that
// is no whole number throws std::runtime_error.
int enrich_setting_int(const char* key, int fallback);
// A number of seconds (fractions allowed), read the same way.
double enrich_setting_seconds(const char* key, double fallback);
// `auto_enrich_daily`, 10 by default.
int enrich_daily_limit();

// Runs recorded as successful on `today`; 0 without a row and on any error.
int enrich_quota(const QString& today);

// Failed runs after which a row leaves the queue as "failed".
inline constexpr int ENRICH_MAX_TRIES = 3;

// Records a run's outcome in its queue row and today's counters, one transaction under
// the write lock. A failure is logged ("[自动补全标记失败] ") and writes nothing.
void enrich_mark(qint64 cid, bool ok, bool quality, const QString& reason, int score, const EnrichClock& clock);
// Every "quality" row seen; false when the update failed.
bool enrich_mark_seen();

// The pill's three counts; throws on a database error.
struct EnrichPillCounts {
  int pending = 0;      // "pending", priority at most 2
  int new_quality = 0;  // "quality", unseen, updated today
  int failed = 0;
};
EnrichPillCounts read_pill_counts(const QString& today);

// The pill's mode ("idle", "run", "paused", "fail", "full") and state text.
struct EnrichPillState {
  QString mode;
  QString text;
};
EnrichPillState enrich_pill_state(bool net_ok, bool paused, bool running, int done, int quota, const EnrichPillCounts& n);
// The badge's text for `n` new quality results ("" for none).
QString enrich_badge_text(int n);

// One row of the archive centre's list.
struct EnrichQueueRow {
  QString status;
  int priority = 0;
  int tries = 0;
  qint64 cid = 0;
  QString name, company, full_name;
  QString grade = QStringLiteral("B");
  QString quality_reason;
  int quality_score = 0;
};
struct EnrichQueueRead {
  int quota = 10;
  int done = 0;
  std::vector<EnrichQueueRow> rows;  // at most 400
  int total = 0;                     // every matching queue row, customers or not
};
// Throws on a settings or database error.
EnrichQueueRead enrich_read_queue(const EnrichClock& clock);

// One candidate of the tick.
struct EnrichCandidate {
  qint64 cid = 0;
  int priority = 0;
  QString status, temperature, chat_digest, last_interaction;
};
struct EnrichCandidates {
  std::vector<EnrichCandidate> rows;  // fewest tries first, at most `limit`
  int remaining = 0;                  // pending rows of priority at most 2, without the join
  // Those of `rows` whose dig asks the user for the full name first: neither the full
  // name nor, without one, the company is a registered company name.
  QSet<qint64> without_full_name;
};
// Throws on a database error.
EnrichCandidates read_enrich_candidates(int limit = 60);

// The name a notice gives a customer: the contact, else the full name, else the company,
// else "客户 <id>". Throws on a database error.
QString enrich_customer_name(qint64 cid);

}  // namespace vm
