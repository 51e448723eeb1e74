/*
 * Turns grades, stages and feedback words into the values the push rules compare, and reads stored
 * judge verdicts. The ranks and the action word are lookups on trimmed text, each with a fixed
 * answer for a text its table lacks. The verdicts come from fit_judgements in chunks and gather in
 * one hash keyed by customer id.
 */
#include "intel/push_ranks.h"

#include <QStringList>
#include <algorithm>

#include "core/text.h"
#include "intel/intel_tables.h"

namespace vm {
namespace {

// Scans in table order, so the first pair wins if a key is listed twice.
int rank_in(const QList<QPair<QString, int>>& table, const QString& key, int missing) {
  for (const auto& [k, rank] : table) {
    if (k == key) return rank;
  }
  return missing;
}

// Each statement binds one value per customer plus the item id, so at most 901: 2000 customers
// take three statements, of 900, 900 and 200.
constexpr qsizetype IN_CHUNK = 900;

}  // namespace

int _p2_grade_rank(const QString& grade) { return rank_in(_P2_GRADE_RANK(), py_strip(grade).toUpper(), 3); }

int _p2_stage_rank(const QString& stage) { return rank_in(_P2_STAGE_RANK(), py_strip(stage), 9); }

QString _p2_norm_action(const QString& action) {
  const QString a = py_strip(action);
  // The lower-cased word is tried first, so "SENT" can match a key "sent"; the second lookup
  // serves keys that contain capitals themselves.
  if (const QString* v = table_value(_P2_ACTION_ALIASES(), a.toLower())) return *v;
  if (const QString* v = table_value(_P2_ACTION_ALIASES(), a)) return *v;
  return QString();
}

QHash<qint64, JudgeVerdict> _p2_judge_cache(DbConnection& conn, qint64 intel_id,
                                            const std::optional<QList<qint64>>& cids) {
  QHash<qint64, JudgeVerdict> out;
  if (!cids || cids->isEmpty()) return out;
  try {
    for (qsizetype from = 0; from < cids->size(); from += IN_CHUNK) {
      const qsizetype n = std::min(IN_CHUNK, cids->size() - from);
      QStringList marks;
      DbParams params = {intel_id};
      for (qsizetype i = 0; i < n; ++i) {
        marks << QStringLiteral("?");
        params << (*cids)[from + i];
      }
      DbCursor c = conn.execute(QStringLiteral("SELECT customer_id, verdict, COALESCE(llm_score,0), "
                                               "COALESCE(reason,'') FROM fit_judgements WHERE intel_id = ? AND "
                                               "customer_id IN (%1)")
                                    .arg(marks.join(QLatin1Char(','))),
                                params);
      for (const auto& r : c.fetchall()) {
        // insert() replaces, so of several rows for one customer the last one read stays.
        out.insert(r[0].toLongLong(), {r[1].toString(), r[2].toLongLong(), r[3].toString()});
      }
    }
  } catch (const std::exception&) {
  }
  return out;
}

}  // namespace vm
