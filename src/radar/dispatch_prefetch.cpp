/*
 * Loads the per-customer maps a dispatch is decided on: today's pushes, unread items, last
 * message, cooldown dates and status. The full read can run in sequence on the caller's
 * connection, or as two pool tasks with a connection each, whose halves are merged into one
 * result. A third way reads all but the cooldown dates for a given list of customers, in chunks.
 * In the full read each map has its own reader, which logs a failure and carries on, so one failed
 * query does not cost the other maps.
 */
#include "radar/dispatch_prefetch.h"

#include <QThreadPool>
#include <memory>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "intel/intel_records.h"
#include "radar/recent_texts.h"
#include "radar/snapshot_read.h"

namespace vm {
namespace {

// Year first and zero-padded, so comparing two days as text, here or in SQL, gives their order in
// time.
const QString DAY_FORMAT = QStringLiteral("yyyy-MM-dd");

// The current show context of a customer_intel row aliased `ci`: the show by cluster or
// name, and the industry by each of its `names` names.
QString show_context_sql(qsizetype names) {
  // Two placeholders for the show, then one per name: with 2 names the list reads `IN (?, ?)`. The
  // values must come from `show_context_params` in this same order.
  return QStringLiteral("(COALESCE(ci.cluster_id,'') = ? OR ci.target_exhibition = ?) AND ci.industry IN (") +
         QStringList(names, QStringLiteral("?")).join(QStringLiteral(", ")) + u')';
}
// Its values: the show's and the names the industry's links are filed under.
DbParams show_context_params(const QString& current_ex, const QString& current_industry, QStringList* names = nullptr) {
  // Hands the names back as well, so that the caller sizes the statement from the very list that
  // was bound; a different count would leave placeholders and values out of step.
  DbParams params{radar_cluster_id(current_ex), current_ex};
  const QStringList all = IntelIndustryNames().of(current_industry);
  for (const QString& n : all) params << n;
  if (names) *names = all;
  return params;
}

// The last turn of each customer's conversation: system notes and reviews are no turn.
// The customer's messages are walked from the newest, so the walk ends at the first turn
// instead of reading every message to find the largest id.
const QString SILENT_SQL = QStringLiteral(
    "SELECT m.customer_id, m.role, m.created_at FROM customers cu "
    "JOIN messages m ON m.id = (SELECT id FROM messages WHERE customer_id = cu.id "
    "AND role IN ('user', 'assistant') ORDER BY id DESC LIMIT 1)");
const QString STATUS_SQL = QStringLiteral("SELECT id, COALESCE(status,'') FROM customers");

QString counts_sql(const QString& where_day, qsizetype names) {
  // The day's placeholder comes before those of the show context. In SQLite the unary + leaves the
  // value alone but keeps the grouping from steering the choice of index, which is left to the
  // WHERE terms.
  return QStringLiteral("SELECT ci.customer_id, COUNT(*) FROM customer_intel ci WHERE ") + where_day +
         QStringLiteral(" AND ") + show_context_sql(names) + QStringLiteral(" GROUP BY +ci.customer_id");
}
const QString TODAY_WHERE = QStringLiteral("ci.intel_date = ?");
// The bound day is the first day of the visible window, not today, so unread items of earlier days
// count as well.
const QString UNREAD_WHERE = QStringLiteral("ci.intel_date >= ? AND ci.status = 'unread'");

// Binds the show name, its LIKE pattern, the show context and last the earliest day. The inner
// joins drop a link whose intel or customer row is gone.
QString cooldown_sql(qsizetype names) {
  return QStringLiteral(
             "SELECT ci.customer_id, ci.intel_date, d.tags, cu.industry FROM customer_intel ci "
             "JOIN daily_intel d ON d.id = ci.intel_id JOIN customers cu ON cu.id = ci.customer_id "
             "WHERE cu.status NOT IN ('休眠','已关闭') AND cu.id IN (SELECT customer_id FROM customer_exhibitions "
             "WHERE exhibition_name = ? OR exhibition_name LIKE ? ESCAPE '\\') AND ") +
         show_context_sql(names) + QStringLiteral(" AND ci.intel_date >= ?");
}

// Where a reader's failure line waits when it may not be written yet; none: written.
thread_local std::vector<QString>* t_held_lines = nullptr;

// The pointer is per thread, so only failures on a thread that has set it are held back; the
// others are written at once.
void log_failure(const char* line, const std::exception& e) {
  QString text = QString::fromUtf8(line) + error_text(e);
  if (t_held_lines) t_held_lines->push_back(std::move(text));
  else log_line(text);
}

// `day` and the show context of `current_ex` and `current_industry`.
QHash<qint64, int> grouped_counts(DbConnection& c, const QString& where_day, const QString& day,
                                  const QString& current_ex, const QString& current_industry) {
  // A customer without a matching link gets no entry, so a missing key means 0.
  QHash<qint64, int> out;
  QStringList names;
  const DbParams params = DbParams{day} + show_context_params(current_ex, current_industry, &names);
  c.cursor().execute_each(counts_sql(where_day, names.size()), params, [&](const DbRowView& r) {
                            out.insert(r.integer(0).value_or(0), static_cast<int>(r.integer(1).value_or(0)));
                          });
  return out;
}

}  // namespace

void DispatchData::note_push(qint64 cust_id, const QString& dim, const QString& link_status,
                             const QString& today_str) {
  // Brings the maps up to date after a push without another query. `operator[]` creates a missing
  // entry at 0, so a first push gives 1 and a second gives 2. The dimension's cooldown date is
  // replaced by today's.
  dict_today_counts[cust_id] += 1;
  if (link_status == QLatin1String("unread")) dict_unread[cust_id] += 1;
  dict_cool[cust_id][dim] = today_str;
}

QStringList _dispatch_prefetch_statements(int industry_names) {
  // Listed in the order the full read runs them.
  return {counts_sql(TODAY_WHERE, industry_names), counts_sql(UNREAD_WHERE, industry_names), SILENT_SQL,
          cooldown_sql(industry_names), STATUS_SQL};
}

// Escapes the LIKE wildcards and the escape character itself, so the show name matches literally:
// `A_1%` becomes `%A\_1\%%`. The statement must declare `ESCAPE '\'`, as `cooldown_sql` does.
QString _show_like_pattern(const QString& show) {
  QString out = QStringLiteral("%");
  for (const QChar ch : show) {
    if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_')) out += QLatin1Char('\\');
    out += ch;
  }
  return out + QLatin1Char('%');
}

QString _tags_dimension(const QString& tags) {
  // A `|` anywhere takes precedence over commas: `a,b|c` gives `c`, and `a, b` gives `b`. Without
  // a separator the whole text is the dimension; after a trailing separator it is empty.
  const QChar sep = tags.contains(QLatin1Char('|')) ? QLatin1Char('|') : QLatin1Char(',');
  const qsizetype at = tags.lastIndexOf(sep);
  return py_strip(at < 0 ? tags : tags.mid(at + 1));
}

// `today_` falls back to the date of `now_`, so `now_` has to be declared first in the class. A
// `today_str` passed in changes the exact-day count only; the unread and cooldown windows are
// still counted back from `now_`.
DispatchPrefetch::DispatchPrefetch(QDateTime now, QString today_str)
    : now_(std::move(now)), today_(today_str.isEmpty() ? now_.date().toString(DAY_FORMAT) : std::move(today_str)) {}

DispatchData DispatchPrefetch::_prefetch_radar_dispatch_data(DbConnection& conn, const QString& current_ex,
                                                             const QString& current_industry) const {
  DispatchData d = _prefetch_counts_and_silence(conn, current_ex, current_industry);
  // This half fills only the cooldown dates and statuses, so just those two maps are moved over;
  // taking the whole object would wipe the first three.
  DispatchData rest = _prefetch_cooldown_and_statuses(conn, current_ex, current_industry);
  d.dict_cool = std::move(rest.dict_cool);
  d.dict_status = std::move(rest.dict_status);
  return d;
}

DispatchData DispatchPrefetch::_prefetch_counts_and_silence(DbConnection& conn, const QString& current_ex,
                                                            const QString& current_industry) const {
  // Stands outside the readers' try blocks: an error raised here reaches the caller, whereas
  // inside a reader it would be logged and turned into an empty map.
  conn.check_usable();
  DispatchData d;
  d.dict_today_counts = _get_today_counts(conn, current_ex, current_industry, today_);
  d.dict_unread = _get_unread_counts(conn, current_ex, current_industry, today_);
  d.dict_silent = _get_silent_status(conn);
  return d;
}

DispatchData DispatchPrefetch::_prefetch_cooldown_and_statuses(DbConnection& conn, const QString& current_ex,
                                                               const QString& current_industry) const {
  conn.check_usable();
  DispatchData d;
  d.dict_cool = _get_cooldown_status(conn, current_ex, current_industry);
  d.dict_status = _get_customer_statuses(conn);
  return d;
}

QHash<qint64, int> DispatchPrefetch::_get_today_counts(DbConnection& c, const QString& current_ex,
                                                       const QString& current_industry,
                                                       const QString& today_str) const {
  try {
    return grouped_counts(c, TODAY_WHERE, today_str, current_ex, current_industry);
  } catch (const std::exception& e) {
    // The empty map looks the same as a day without pushes; only the log line tells them apart.
    log_failure("[雷达预查] 额度查询失败: ", e);
    return {};
  }
}

QHash<qint64, int> DispatchPrefetch::_get_unread_counts(DbConnection& c, const QString& current_ex,
                                                        const QString& current_industry, const QString&) const {
  // Today is itself one of the visible days, hence the minus one: with 3 visible days and `now_`
  // on the 10th, the window starts on the 8th. The day passed as the last argument is not used.
  const QString window_start = now_.date().addDays(-(RADAR_VISIBLE_DAYS - 1)).toString(DAY_FORMAT);
  try {
    return grouped_counts(c, UNREAD_WHERE, window_start, current_ex, current_industry);
  } catch (const std::exception& e) {
    log_failure("[雷达预查] 未读查询失败: ", e);
    return {};
  }
}

DispatchSideRead::DispatchSideRead(QThreadPool& pool, const DispatchPrefetch& prefetch, const QString& current_ex,
                                   const QString& current_industry) {
  struct Later {
    DispatchData maps;
    std::vector<QString> lines;  // failure lines, written after those of the readers before
  };
  // Held by both tasks through a shared pointer, so the promises live until the last task has let
  // go of them. `later` passes the second half from one task to the other, and `maps` carries the
  // merged result.
  struct Shared {
    std::promise<void> fixed_first, fixed_later;
    std::promise<Later> later;
    std::promise<DispatchData> maps;
  };
  auto p = std::make_shared<Shared>();
  fixed_first_ = p->fixed_first.get_future();
  fixed_later_ = p->fixed_later.get_future();
  maps_ = p->maps.get_future();
  // The cooldown marks and the statuses beside the first three maps, on a second
  // connection. The first read writes their failure lines after its own, so the lines
  // come in the readers' order.
  pool.start([p, prefetch, current_ex, current_industry] {
    Later later;
    // Points at a local variable, and pool threads are reused, so both ways out must clear it
    // before the task ends. Otherwise a later failure on this thread would write through a
    // dangling pointer.
    t_held_lines = &later.lines;
    try {
      later.maps = read_on_fixed_snapshot(p->fixed_later, [&](DbConnection& c) {
        return prefetch._prefetch_cooldown_and_statuses(c, current_ex, current_industry);
      });
      t_held_lines = nullptr;
      p->later.set_value(std::move(later));
    } catch (...) {
      t_held_lines = nullptr;
      // The failure travels through `later` to the merging task, which passes it on to whoever
      // calls `take`.
      p->later.set_exception(std::current_exception());
    }
  });
  // Started second on purpose, because it waits for the other task. On a pool with one free thread
  // the cooldown read then runs first; in the opposite order this task would hold the thread while
  // waiting for a read that could not start.
  pool.start([p, prefetch, current_ex, current_industry] {
    std::future<Later> later = p->later.get_future();
    try {
      DispatchData d = read_on_fixed_snapshot(p->fixed_first, [&](DbConnection& c) {
        return prefetch._prefetch_counts_and_silence(c, current_ex, current_industry);
      });
      // Rethrows a failure of the other task, in which case no partial result is handed out.
      Later rest = later.get();
      for (const QString& line : rest.lines) log_line(line);
      d.dict_cool = std::move(rest.maps.dict_cool);
      d.dict_status = std::move(rest.maps.dict_status);
      p->maps.set_value(std::move(d));
    } catch (...) {
      // The future is still valid only if this task failed before calling `get`. Waiting here
      // means `maps` is never ready while the other read is running, so a wait on `maps_` covers
      // both.
      if (later.valid()) later.wait();
      p->maps.set_exception(std::current_exception());
    }
  });
}

// Waits for the second signal before the first `get`, which may throw, so both reads have reported
// by the time an error leaves here. The `get` calls use the futures up: call this once.
void DispatchSideRead::wait_for_snapshot() {
  fixed_later_.wait();
  fixed_first_.get();
  fixed_later_.get();
}

// Blocks until both reads are over if the result was not taken. After `take` the future is no
// longer valid and there is nothing to wait for.
DispatchSideRead::~DispatchSideRead() {
  if (maps_.valid()) maps_.wait();
}

// Blocks until the merged maps are ready and rethrows a failure of either task. It can be called
// once, since `get` empties the future.
DispatchData DispatchSideRead::take() { return maps_.get(); }

// Lets a database error through, unlike `_get_silent_status`, which wraps it. A customer with no
// user or assistant message has no entry.
QHash<qint64, LastMessage> _latest_messages(DbConnection& c) {
  QHash<qint64, LastMessage> out;
  RecentTexts roles;
  // One probe of the customer's index entries per customer, then the row by its id.
  c.cursor().execute_each(SILENT_SQL, {}, [&](const DbRowView& r) {
    out.insert(r.integer(0).value_or(0), {roles.text(r, 1), r.text(2)});
  });
  return out;
}

QHash<qint64, LastMessage> DispatchPrefetch::_get_silent_status(DbConnection& c) const {
  try {
    return _latest_messages(c);
  } catch (const std::exception& e) {
    log_failure("[雷达预查] 静默查询失败: ", e);
    return {};
  }
}

QHash<qint64, DimensionDates> DispatchPrefetch::_get_cooldown_status(DbConnection& c, const QString& current_ex,
                                                                     const QString& current_industry) const {
  QHash<qint64, DimensionDates> out;
  try {
    // The bound is inclusive: with `now_` on the 10th, links from the 7th to the 10th count, four
    // days in all.
    const QString look_back = now_.date().addDays(-3).toString(DAY_FORMAT);
    QStringList names;
    const DbParams params = DbParams{current_ex, _show_like_pattern(current_ex)} +
                            show_context_params(current_ex, current_industry, &names) + DbParams{look_back};
    // The show's customers as the run reads them: their industry is the key or maps to it.
    IntelIndustryMatch industry(current_ex, current_industry);
    RecentTexts industries, dates, dims_of_tags;
    c.cursor().execute_each(
        cooldown_sql(names.size()),
        params, [&](const DbRowView& r) {
          // The statement filters the industry of the link; this filters the customer's own, which
          // can differ from it.
          if (!industry.accepts(industries.text(r, 3))) return;
          const QString dim = r.is_text(2) ? dims_of_tags.get(r.utf8(2), [&] { return _tags_dimension(r.text(2)); })
                                           : _tags_dimension(r.text(2));
          const QString date = dates.text(r, 1);
          DimensionDates& dims = out[r.integer(0).value_or(0)];
          // Rows come in no fixed order, so the latest date per dimension is kept: the 9th
          // followed by the 8th stays the 9th.
          auto it = dims.find(dim);
          if (it == dims.end()) dims.insert(dim, date);
          else if (date > *it) *it = date;
        });
  } catch (const std::exception& e) {
    // Marks read before the failure are kept and returned, where the other readers return an empty
    // map.
    log_failure("[雷达预查] 冷却期查询失败: ", e);
  }
  return out;
}

DispatchData DispatchPrefetch::_dispatch_data_of(DbConnection& c, const QList<qint64>& ids,
                                                 const QString& current_ex, const QString& current_industry) const {
  // `dict_cool` stays empty here, and a failed query is not caught but ends the whole read.
  DispatchData d;
  const QString window_start = now_.date().addDays(-(RADAR_VISIBLE_DAYS - 1)).toString(DAY_FORMAT);
  constexpr qsizetype CHUNK = 900;
  // 2000 ids make chunks of 900, 900 and 200. The count query binds the most values per chunk: its
  // ids, two days, two show values and the industry names. Repeated ids do no harm, as each insert
  // just replaces the same entry.
  for (qsizetype from = 0; from < ids.size(); from += CHUNK) {
    const QList<qint64> part = ids.mid(from, CHUNK);
    const QString marks = QStringList(part.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    DbParams id_params;
    for (const qint64 id : part) id_params << id;
    DbCursor cur = c.cursor();
    RecentTexts statuses, roles;
    cur.execute_each(QStringLiteral("SELECT id, COALESCE(status,'') FROM customers WHERE id IN (") + marks + u')',
                     id_params,
                     [&](const DbRowView& r) { d.dict_status.insert(r.integer(0).value_or(0), statuses.text(r, 1)); });
    QStringList names;
    const DbParams context = show_context_params(current_ex, current_industry, &names);
    // Each comparison yields 1 or 0, so one pass gives both counts. The two days stand in the
    // SELECT list and are therefore bound before the ids and the show context.
    cur.execute_each(QStringLiteral("SELECT ci.customer_id, SUM(ci.intel_date = ?), "
                                    "SUM(ci.intel_date >= ? AND ci.status = 'unread') FROM customer_intel ci "
                                    "WHERE ci.customer_id IN (") +
                         marks + QStringLiteral(") AND ") + show_context_sql(names.size()) +
                         QStringLiteral(" GROUP BY ci.customer_id"),
                     DbParams{today_, window_start} + id_params + context, [&](const DbRowView& r) {
                       const qint64 id = r.integer(0).value_or(0);
                       // Rows are not limited by day, so a customer with only old links arrives
                       // with 0. Skipping it keeps the rule of `grouped_counts` that a missing key
                       // means 0.
                       if (const qint64 n = r.integer(1).value_or(0)) d.dict_today_counts.insert(id, int(n));
                       if (const qint64 n = r.integer(2).value_or(0)) d.dict_unread.insert(id, int(n));
                     });
    // Picks the last turn by the same rule as `SILENT_SQL`, so the two must change together.
    cur.execute_each(QStringLiteral("SELECT cu.id, m.role, m.created_at FROM customers cu JOIN messages m ON m.id = "
                                    "(SELECT id FROM messages WHERE customer_id = cu.id AND role IN ('user', "
                                    "'assistant') ORDER BY id DESC LIMIT 1) WHERE cu.id IN (") +
                         marks + u')',
                     id_params,
                     [&](const DbRowView& r) { d.dict_silent.insert(r.integer(0).value_or(0), {roles.text(r, 1), r.text(2)}); });
  }
  return d;
}

QHash<qint64, QString> DispatchPrefetch::_get_customer_statuses(DbConnection& c) const {
  QHash<qint64, QString> out;
  try {
    RecentTexts statuses;
    c.cursor().execute_each(STATUS_SQL, {},
                            [&](const DbRowView& r) { out.insert(r.integer(0).value_or(0), statuses.text(r, 1)); });
  } catch (const std::exception& e) {
    // Drops the statuses already collected, so a failure gives an empty map and not a partial one.
    log_failure("[雷达预查] 客户状态查询失败: ", e);
    return {};
  }
  return out;
}

}  // namespace vm
