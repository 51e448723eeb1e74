/*
 * Turns stored rows back into labelled text blocks with one query. The SQL replaces NULL by empty
 * text, so the code that builds a block has only empty values to handle.
 */
#include "radar/cluster_payload.h"

#include <QStringList>

#include "core/text.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/exh_clock.h"

namespace vm {

QString cluster_payload_from_db(DbConnection& conn, const QString& cluster_id,
                                const std::optional<QString>& intel_date, const std::optional<QString>& industry) {
  const QString day = intel_date && !intel_date->isEmpty() ? *intel_date
                                                           : exh_beijing_today().toString(QStringLiteral("yyyy-MM-dd"));
  // An industry of nothing but spaces becomes empty here and so sets no filter.
  const QString ind = industry ? py_strip(*industry) : QString();
  QString sql = QStringLiteral(
      "SELECT COALESCE(content,''), COALESCE(tags,''), COALESCE(detail_content,''), COALESCE(source_url,''), "
      "COALESCE(pub_date,''), COALESCE(intel_kind,''), COALESCE(country,'') FROM daily_intel "
      "WHERE intel_date = ? AND cluster_id = ?");
  // These values follow the order of the two placeholders above; the industry condition is added
  // after them, so its own values must come later in the list.
  DbParams params = {day, cluster_id};
  if (!ind.isEmpty()) {
    // The day's rows of the industry by every name they are filed under.
    sql += QStringLiteral(" AND ") + IntelIndustryNames().sql_in(QStringLiteral("COALESCE(industry,'')"), ind, params);
  }
  sql += QStringLiteral(" ORDER BY id ASC");
  QStringList blocks;
  try {
    conn.cursor().execute_each(sql, params, [&](const DbRowView& r) {
      const QString content = r.text(0);
      // A row without a summary gives no block, even if it has details.
      if (content.isEmpty()) return;
      const QString pub = r.text(4), kind = r.text(5), country = r.text(6);
      // Empty fields get a stand-by value: the queried day for the publication date, 未知 for the
      // country, "market" for the kind. Tags, source and details may stay empty.
      blocks << QStringLiteral("[摘要] ") + content + QStringLiteral("\n[发布] ") + (pub.isEmpty() ? day : pub) +
                    QStringLiteral("\n[国家] ") + (country.isEmpty() ? QStringLiteral("未知") : country) +
                    QStringLiteral("\n[类别] ") + (kind.isEmpty() ? QStringLiteral("market") : kind) +
                    QStringLiteral("\n[标签] ") + r.text(1) + QStringLiteral("\n[来源] ") + r.text(3) +
                    QStringLiteral("\n[详情]\n") + r.text(2);
    });
  } catch (const std::exception&) {
    // Blocks gathered before the failure are dropped too, so a caller never gets part of a day.
    return QString();
  }
  return blocks.join(QStringLiteral("\n===\n"));
}

}  // namespace vm
