/*
 * Counts customers with missing key fields, and style samples, over pooled connections. Both
 * counters turn a database failure into a return value, so callers need no handling of their own.
 * The customer counts have two layers of protection: an inner one for a single field and an outer
 * one for the whole run. The formatter then joins the resulting pairs into one line.
 */
#include "records/record_stats.h"

#include <QStringList>

#include "core/error_text.h"
#include "db/db.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "db/write_lock.h"

namespace vm {

namespace {

qint64 count_of(DbCursor& cur, const QString& sql) {
  cur.execute(sql);
  const std::optional<DbRow> row = cur.fetchone();
  if (!row || row->size() == 0) return 0;
  return (*row)[0].toLongLong();
}

}  // namespace

FillStats customer_fill_stats() {
  static const std::pair<const char16_t*, const char*> FIELDS[] = {
      {u"缺全称", "full_name IS NULL OR full_name = ''"},
      {u"缺电话", "phone IS NULL OR phone = ''"},
      {u"缺产品线", "product_line IS NULL OR product_line = '' OR product_line = '未分类'"},
      {u"缺客户类型", "customer_type IS NULL OR customer_type = ''"},
      {u"缺主营", "product_subline IS NULL OR product_subline = ''"},
  };
  FillStats out;
  PooledConnectionPtr conn;
  try {
    conn = get_connection();
    DbCursor cur = conn->cursor();
    out.emplace_back(QStringLiteral("总数"), count_of(cur, QStringLiteral("SELECT COUNT(*) FROM customers")));
    for (const auto& [label, where] : FIELDS) {
      qint64 n = -1;
      // A field whose query fails costs its own number alone; the other labels and their order
      // stay.
      try {
        n = count_of(cur, QStringLiteral("SELECT COUNT(*) FROM customers WHERE ") + QString::fromUtf8(where));
      } catch (const std::exception&) {
        n = -1;
      }
      out.emplace_back(QString::fromUtf16(label), n);
    }
  } catch (const std::exception& e) {
    // Drops counts gathered before the failure, so the caller gets an empty result and not a
    // partial one.
    out.clear();
    log_line(QStringLiteral("[填充率统计失败] ") + error_text(e));
  }
  return out;
}

QString format_fill_stats(const FillStats& stats) {
  if (stats.empty()) return {};
  QStringList parts;
  // A failed count is printed as it is, for example "缺电话 -1".
  for (const auto& [label, n] : stats) parts << label + QLatin1Char(' ') + QString::number(n);
  return QStringLiteral("[建档质量] ") + parts.join(QStringLiteral("｜"));
}

qint64 _style_sample_count() {
  try {
    PooledConnectionPtr conn = get_connection();
    qint64 n = 0;
    {
      DbCursor cur = conn->cursor();
      n = count_of(cur, QStringLiteral("SELECT COUNT(*) FROM style_samples"));
    }
    return std::max<qint64>(0, n);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace vm
