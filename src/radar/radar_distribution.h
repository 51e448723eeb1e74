#pragma once
// One radar answer into stored intel and the day's pushes, for one target show and
// industry. Three phases keep the write lock short and never across a model call:
//   (a) under DB_WRITE_LOCK: the clean-up, which commits on its own, then the intake
//       and storage of every item, in the write that replaces a forced refresh's day of
//       its context (kept whole when nothing new is stored); commit. Beside it, on
//       threads and connections of
//       their own, the dispatch maps (two halves) and the show's customers with their
//       names are read from snapshots fixed before the clean-up began, so they hold
//       what they would hold read first. The intake waits for the names, which its kind
//       check needs, with the lock let go after the clean-up's own commit. A replaced
//       day's pushes no longer count: the maps are read again after that commit;
//   (b) without the lock or an open transaction: the scores of the show's customers
//       for every item, which need no map; then, with the maps, the push rules and the
//       borderline judge's model call, item after item;
//   (c) under DB_WRITE_LOCK, one transaction: the judge's verdicts and call count, the
//       chain tags, the run's one choice, the links and the dispatch maps; commit.
// A failure in (b) or (c) rolls back (c); the rows of (a) stay, unlinked.
#include <QDate>
#include <QDateTime>
#include <QPair>
#include <QSet>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "db/db.h"
#include "intel/intel_fit.h"
#include "radar/borderline_judge.h"
#include "radar/intel_blocks.h"
#include "radar/name_finder.h"
#include "radar/push_gates.h"
#include "radar/run_records.h"

class QThreadPool;

namespace vm {

// What a run knows of its worker: the run's day, the edition and tenant as they stood
// when the worker was made, the country scope and the drop counters it raises.
struct RadarDistSetup {
  QString today;                  // "YYYY-MM-DD", fixed for the worker
  std::optional<QDateTime> now;   // Beijing time of parsing; none: the clock at each run
  QString tenant_snap;            // empty: the current tenant
  QString mode_snap = QStringLiteral("project");
  QSet<QString> scope_countries;  // empty: no country scope
  // A forced refresh's working context (show, industry key): the first intake of the run
  // that stores new rows for it replaces the day's rows of the context and their pushes.
  std::optional<QPair<QString, QString>> replaces;
};

// How long each phase under the lock held it at once in the last run, in milliseconds
// (the clean-up and the intake may hold it one after the other: the longer of the two).
struct RadarLockHolds {
  double intake_ms = 0;
  double links_ms = 0;
};

// An item that the intake stored or matched, with what candidate collection needs.
struct StoredIntel {
  qint64 intel_id = 0;
  FitIntelView view;
  QString intel_kind;
  QString cluster_id;
  QString pl_tag, sub_tag, dim_tag;
  bool collect = false;  // customer route, dated, inside the run's customer bucket
};

class RadarDistribution {
 public:
  explicit RadarDistribution(RadarDistSetup setup);
  // Waits for the side thread, which closes its connection as it ends.
  ~RadarDistribution();
  RadarDistribution(const RadarDistribution&) = delete;
  RadarDistribution& operator=(const RadarDistribution&) = delete;

  // True when the answer held a valid item and the run committed.
  bool _parse_and_distribute_intel(DbConnection& conn, const QString& res, const QString& current_ex,
                                   const QString& current_industry);

  // The valid items of an answer, best score first (stable).
  std::vector<IntelItem> _extract_valid_intels(const QString& raw_res, const QDate& t_date);

  RadarDropCounters& drops() { return scope_.drops; }
  const RadarRunTally& tally() const { return ctx_.tally; }
  const RadarLockHolds& lock_holds() const { return holds_; }
  // The stored items the last run scored against the show's customers.
  const std::vector<qint64>& scored_intel_ids() const { return scored_ids_; }

 private:
  struct CustomerRow {
    qint64 id = 0;
    QString full_name, company, product_line, product_subline, status, target_country, focus, downstream, grade,
        segment;
    // The name is long enough to anchor an item that names it (over 3 characters).
    bool full_name_anchors = false, company_anchors = false;
  };
  // One customer's fit for one item, worked out before the push rules are asked.
  struct CustomerScore {
    IntelFit fit;
    std::exception_ptr failure;  // what the scorer threw
  };
  // What phase (b) knows of the show's customers, place by place.
  struct ShowCustomers {
    std::vector<CustomerRow> rows;
    std::vector<PushGateFacts> facts;  // the push rules' facts
    std::optional<NameFinder> names;   // the full name and the company of row i at 2i and 2i + 1
  };
  // What phase (c) writes for phase (b).
  struct PendingWrites {
    std::vector<BorderlineJudgement> judgements;
    std::vector<std::pair<qint64, QString>> chain_tags;  // intel id -> new tags
  };
  // The item's kind after the kind check against the customer names: no database work,
  // so the run does it for every item before it takes the lock. `names`, when given,
  // finds the customer names in the item's text.
  QString _guarded_kind(const IntelItem& item, const NameFinder* names = nullptr) const;
  // The intake of one item; none for a refused item. Runs in phase (a). `guarded_kind`
  // is the item's `_guarded_kind` when the caller has it already.
  std::optional<StoredIntel> _intake_single_intel(DbCursor& cursor, const IntelItem& item, const QString& t_str,
                                                  const QString* guarded_kind = nullptr);
  // The show's live customers, read on `c`; with `names`, their names (unique, over 3
  // characters) are collected as the rows come, so a failing read keeps those read
  // before it. Reads only the run's target of the context.
  std::vector<CustomerRow> _read_customers(DbConnection& c, QStringList* names = nullptr) const;
  // Three threads for the reads beside the run (the two halves of the dispatch maps and
  // the show's customers), kept for the distribution's life, so that their connections
  // serve every target of a radar run.
  QThreadPool& side_pool();
  // The fit of every customer for one item: no map and no database, so phase (b) works
  // them out while the maps may still be read.
  std::vector<CustomerScore> _score_customers(const StoredIntel& s, const std::vector<CustomerRow>& rows) const;
  // Phase (b) for one item, with its `scores`: its candidates and the judge's decision.
  std::vector<PushCandidate> _collect_candidates(const StoredIntel& s, const ShowCustomers& customers,
                                                 std::vector<CustomerScore> scores, const QString& t_str,
                                                 PendingWrites& pending);

  RadarDistSetup setup_;
  bool replaced_ = false;         // the forced refresh's day has been replaced
  DbConnection* conn_ = nullptr;  // the running call's connection
  IntelRunScope scope_;
  RadarDistContext ctx_;
  RadarLockHolds holds_;
  std::vector<qint64> scored_ids_;
  QDate score_day_;
  std::unique_ptr<QThreadPool> side_pool_;
};

}  // namespace vm
