#pragma once
// What the push rules and the push choice know of the customers during one distribution:
// five maps keyed by customer id, read by five queries whatever the number of customers
// and items. The radar run and the pasted-intel save read them once and keep them
// current in memory as they push; no rule reads the database per customer.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <future>

#include "db/db.h"

class QThreadPool;

namespace vm {

// The customer's latest message (the one with the highest id).
struct LastMessage {
  QString role;
  QString created_at;  // "%Y-%m-%d %H:%M" as stored
};

using DimensionDates = QHash<QString, QString>;  // dimension tag -> "YYYY-MM-DD"

struct DispatchData {
  QHash<qint64, int> dict_today_counts;         // pushes on the run's day, current show context
  QHash<qint64, LastMessage> dict_silent;       // latest message of every customer
  QHash<qint64, DimensionDates> dict_cool;      // latest push per dimension within the look-back
  QHash<qint64, int> dict_unread;               // unread pushes inside the radar window
  QHash<qint64, QString> dict_status;           // status of every customer, "" for null

  // After a push: one more today, one more unread when the link starts unread, and the
  // dimension's cooldown mark set to `today_str`.
  void note_push(qint64 cust_id, const QString& dim, const QString& link_status, const QString& today_str);
};

// The five readers. The day, the clock and the window start come from the maker, so the
// pasted-intel save uses them without a radar run. Each reader guards its own query,
// prints its line on a failure and hands back what it has.
class DispatchPrefetch {
 public:
  // `now`: Beijing time (naive). `today_str` defaults to its date.
  explicit DispatchPrefetch(QDateTime now, QString today_str = QString());

  DispatchData _prefetch_radar_dispatch_data(DbConnection& conn, const QString& current_ex,
                                             const QString& current_industry) const;
  // Its two halves, the readers in the same order: today's pushes, unread pushes and
  // silence; then cooldown marks and statuses. Each half holds only its own maps.
  DispatchData _prefetch_counts_and_silence(DbConnection& conn, const QString& current_ex,
                                            const QString& current_industry) const;
  DispatchData _prefetch_cooldown_and_statuses(DbConnection& conn, const QString& current_ex,
                                               const QString& current_industry) const;

  QHash<qint64, int> _get_today_counts(DbConnection& c, const QString& current_ex, const QString& current_industry,
                                       const QString& today_str) const;
  // `today_str` is accepted and not used: the window start is the radar window's.
  QHash<qint64, int> _get_unread_counts(DbConnection& c, const QString& current_ex, const QString& current_industry,
                                        const QString& today_str) const;
  QHash<qint64, LastMessage> _get_silent_status(DbConnection& c) const;
  QHash<qint64, DimensionDates> _get_cooldown_status(DbConnection& c, const QString& current_ex,
                                                     const QString& current_industry) const;
  QHash<qint64, QString> _get_customer_statuses(DbConnection& c) const;

  // The facts of `ids` alone as they are now, on `c` where the caller stands (the radar
  // run: under the lock that stores its pushes, after the judge's wait): today's pushes,
  // unread pushes, the latest message and the status; no cooldown marks. A customer that
  // is gone has no status entry. Errors reach the caller.
  DispatchData _dispatch_data_of(DbConnection& c, const QList<qint64>& ids, const QString& current_ex,
                                 const QString& current_industry) const;

  const QString& today() const { return today_; }

 private:
  QDateTime now_;
  QString today_;
};

// The five maps read on threads and connections of their own while the caller goes on
// on its connection: the two halves of the prefetch at once, on two connections. Once
// `wait_for_snapshot` has returned, the maps hold what they held at that moment,
// whatever the caller deletes or commits afterwards (the radar run's clean-up and
// intake), as if they had been read first.
class DispatchSideRead {
 public:
  // Starts the read on `pool`, which must run two jobs at once.
  DispatchSideRead(QThreadPool& pool, const DispatchPrefetch& prefetch, const QString& current_ex,
                   const QString& current_industry);
  // Waits for the read when its maps were not taken.
  ~DispatchSideRead();
  DispatchSideRead(const DispatchSideRead&) = delete;
  DispatchSideRead& operator=(const DispatchSideRead&) = delete;

  // Waits until the read's snapshot is fixed; throws what opening the connection or
  // fixing the snapshot threw, and then nothing is read. The caller writes only after it.
  void wait_for_snapshot();
  // Waits for the maps (once); rethrows what the read threw outside its readers' guards.
  DispatchData take();

 private:
  std::future<void> fixed_first_, fixed_later_;
  std::future<DispatchData> maps_;
};

// The latest message of every customer that has messages. Errors reach the caller.
QHash<qint64, LastMessage> _latest_messages(DbConnection& c);

// "%show%" for `LIKE ? ESCAPE '\'`, with %, _ and \ of the name escaped.
QString _show_like_pattern(const QString& show);

// The five statements in reader order, for their query plans, with the industry taken by
// `industry_names` names.
QStringList _dispatch_prefetch_statements(int industry_names = 1);

// The cooldown dimension of a stored tags text: its last piece split at "|" (else ",").
QString _tags_dimension(const QString& tags);

}  // namespace vm
