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

namespace vm {
namespace {

const QString DAY_FORMAT = QStringLiteral("yyyy-MM-dd");

// The current show context of a customer_intel row aliased `ci`.
const char* const SHOW_CONTEXT_SQL = "(COALESCE(ci.cluster_id,'') = ? OR ci.target_exhibition = ?) AND ci.industry = ?";

// The last turn of each customer's conversation: system notes and reviews are no turn.
const QString SILENT_SQL = QStringLiteral(
    "SELECT m.customer_id, m.role, m.created_at FROM customers cu "
    "JOIN messages m ON m.id = (SELECT MAX(id) FROM messages WHERE customer_id = cu.id "
    "AND role IN ('user', 'assistant'))");
const QString STATUS_SQL = QStringLiteral("SELECT id, COALESCE(status,'') FROM customers");

QString counts_sql(const QString& where_day) {
  return QStringLiteral("SELECT ci.customer_id, COUNT(*) FROM customer_intel ci WHERE ") + where_day +
         QStringLiteral(" AND ") + QString::fromLatin1(SHOW_CONTEXT_SQL) + QStringLiteral(" GROUP BY +ci.customer_id");
}
const QString TODAY_WHERE = QStringLiteral("ci.intel_date = ?");
const QString UNREAD_WHERE = QStringLiteral("ci.intel_date >= ? AND ci.status = 'unread'");

QString cooldown_sql() {
  return QStringLiteral(
             "SELECT ci.customer_id, ci.intel_date, d.tags, cu.industry FROM customer_intel ci "
             "JOIN daily_intel d ON d.id = ci.intel_id JOIN customers cu ON cu.id = ci.customer_id "
             "WHERE cu.status NOT IN ('休眠','已关闭') AND cu.id IN (SELECT customer_id FROM customer_exhibitions "
             "WHERE exhibition_name = ? OR exhibition_name LIKE ? ESCAPE '\\') AND ") +
         QString::fromLatin1(SHOW_CONTEXT_SQL) + QStringLiteral(" AND ci.intel_date >= ?");
}

void log_failure(const char* line, const std::exception& e) {
  log_line(QString::fromUtf8(line) + error_text(e));
}

QHash<qint64, int> grouped_counts(DbConnection& c, const QString& where_day, const DbParams& params) {
  QHash<qint64, int> out;
  c.cursor().execute_each(counts_sql(where_day), params, [&](const DbRowView& r) {
                            out.insert(r.integer(0).value_or(0), static_cast<int>(r.integer(1).value_or(0)));
                          });
  return out;
}

}  // namespace

void DispatchData::note_push(qint64 cust_id, const QString& dim, const QString& link_status,
                             const QString& today_str) {
  dict_today_counts[cust_id] += 1;
  if (link_status == QLatin1String("unread")) dict_unread[cust_id] += 1;
  dict_cool[cust_id][dim] = today_str;
}

QStringList _dispatch_prefetch_statements() {
  return {counts_sql(TODAY_WHERE), counts_sql(UNREAD_WHERE), SILENT_SQL, cooldown_sql(), STATUS_SQL};
}

QString _show_like_pattern(const QString& show) {
  QString out = QStringLiteral("%");
  for (const QChar ch : show) {
    if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_')) out += QLatin1Char('\\');
    out += ch;
  }
  return out + QLatin1Char('%');
}

QString _tags_dimension(const QString& tags) {
  const QChar sep = tags.contains(QLatin1Char('|')) ? QLatin1Char('|') : QLatin1Char(',');
  const qsizetype at = tags.lastIndexOf(sep);
  return py_strip(at < 0 ? tags : tags.mid(at + 1));
}

DispatchPrefetch::DispatchPrefetch(QDateTime now, QString today_str)
    : now_(std::move(now)), today_(today_str.isEmpty() ? now_.date().toString(DAY_FORMAT) : std::move(today_str)) {}

DispatchData DispatchPrefetch::_prefetch_radar_dispatch_data(DbConnection& conn, const QString& current_ex,
                                                             const QString& current_industry) const {
  conn.check_usable();
  DispatchData d;
  d.dict_today_counts = _get_today_counts(conn, current_ex, current_industry, today_);
  d.dict_unread = _get_unread_counts(conn, current_ex, current_industry, today_);
  d.dict_silent = _get_silent_status(conn);
  d.dict_cool = _get_cooldown_status(conn, current_ex, current_industry);
  d.dict_status = _get_customer_statuses(conn);
  return d;
}

QHash<qint64, int> DispatchPrefetch::_get_today_counts(DbConnection& c, const QString& current_ex,
                                                       const QString& current_industry,
                                                       const QString& today_str) const {
  try {
    return grouped_counts(c, TODAY_WHERE,
                          {today_str, radar_cluster_id(current_ex), current_ex, current_industry});
  } catch (const std::exception& e) {
    log_failure("[雷达预查] 额度查询失败: ", e);
    return {};
  }
}

QHash<qint64, int> DispatchPrefetch::_get_unread_counts(DbConnection& c, const QString& current_ex,
                                                        const QString& current_industry, const QString&) const {
  const QString window_start = now_.date().addDays(-(RADAR_VISIBLE_DAYS - 1)).toString(DAY_FORMAT);
  try {
    return grouped_counts(c, UNREAD_WHERE,
                          {window_start, radar_cluster_id(current_ex), current_ex, current_industry});
  } catch (const std::exception& e) {
    log_failure("[雷达预查] 未读查询失败: ", e);
    return {};
  }
}

DispatchSideRead::DispatchSideRead(QThreadPool& pool, const DispatchPrefetch& prefetch, const QString& current_ex,
                                   const QString& current_industry) {
  struct Promises {
    std::promise<void> fixed;
    std::promise<DispatchData> maps;
  };
  auto p = std::make_shared<Promises>();
  std::future<void> fixed = p->fixed.get_future();
  maps_ = p->maps.get_future();
  pool.start([p, prefetch, current_ex, current_industry] {
    PooledConnectionPtr conn;
    try {
      conn = get_connection();
      // The first read of a transaction fixes the snapshot that every later read of it sees.
      conn->execute(QStringLiteral("BEGIN"));
      conn->execute(QStringLiteral("SELECT count(*) FROM sqlite_master")).fetchall();
    } catch (...) {
      if (conn) conn->close();
      p->fixed.set_exception(std::current_exception());
      p->maps.set_exception(std::current_exception());
      return;
    }
    p->fixed.set_value();
    try {
      p->maps.set_value(prefetch._prefetch_radar_dispatch_data(conn->raw(), current_ex, current_industry));
    } catch (...) {
      p->maps.set_exception(std::current_exception());
    }
    conn->close();  // ends the read transaction
  });
  fixed.get();
}

DispatchSideRead::~DispatchSideRead() {
  if (maps_.valid()) maps_.wait();
}

DispatchData DispatchSideRead::take() { return maps_.get(); }

QHash<qint64, LastMessage> _latest_messages(DbConnection& c) {
  QHash<qint64, LastMessage> out;
  // One probe of the customer's index entries per customer, then the row by its id.
  c.cursor().execute_each(SILENT_SQL, {},
                          [&](const DbRowView& r) { out.insert(r.integer(0).value_or(0), {r.text(1), r.text(2)}); });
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
    const QString look_back = now_.date().addDays(-3).toString(DAY_FORMAT);
    const DbParams params = {current_ex, _show_like_pattern(current_ex), radar_cluster_id(current_ex), current_ex,
                             current_industry, look_back};
    // The show's customers as the run reads them: their industry is the key or maps to it.
    IntelIndustryMatch industry(current_ex, current_industry);
    c.cursor().execute_each(
        cooldown_sql(),
        params, [&](const DbRowView& r) {
          if (!industry.accepts(r.text(3))) return;
          const QString dim = _tags_dimension(r.text(2));
          const QString date = r.text(1);
          DimensionDates& dims = out[r.integer(0).value_or(0)];
          auto it = dims.find(dim);
          if (it == dims.end()) dims.insert(dim, date);
          else if (date > *it) *it = date;
        });
  } catch (const std::exception& e) {
    log_failure("[雷达预查] 冷却期查询失败: ", e);
  }
  return out;
}

QHash<qint64, QString> DispatchPrefetch::_get_customer_statuses(DbConnection& c) const {
  QHash<qint64, QString> out;
  try {
    c.cursor().execute_each(STATUS_SQL, {},
                            [&](const DbRowView& r) { out.insert(r.integer(0).value_or(0), r.text(1)); });
  } catch (const std::exception& e) {
    log_failure("[雷达预查] 客户状态查询失败: ", e);
    return {};
  }
  return out;
}

}  // namespace vm
