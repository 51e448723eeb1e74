#pragma once
// The statements a call runs on a connection, each with the plan SQLite chooses for it,
// and the rule that a read or delete of some days of intel is searched by its day.
#include <sqlcipher/sqlite3.h>

#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "db/db.h"

namespace vm::test {

struct PlannedStatement {
  QString sql;  // with its values written in
  QStringList plan;
};

inline std::vector<PlannedStatement> plans_of(DbConnection& c, const std::function<void()>& f) {
  QStringList statements;
  sqlite3_trace_v2(
      c.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* p, void* x) {
        const char* text = static_cast<const char*>(x);
        if (text && std::strncmp(text, "--", 2) == 0) return 0;  // a trigger's step
        if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p))) {
          static_cast<QStringList*>(ctx)->push_back(QString::fromUtf8(sql));
          sqlite3_free(sql);
        }
        return 0;
      },
      &statements);
  f();
  sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
  std::vector<PlannedStatement> out;
  for (const QString& sql : statements) {
    if (!sql.startsWith(QLatin1String("SELECT")) && !sql.startsWith(QLatin1String("DELETE"))) continue;
    PlannedStatement s{sql, {}};
    for (const DbRow& r : c.execute(QStringLiteral("EXPLAIN QUERY PLAN ") + sql).fetchall()) s.plan << r[r.size() - 1].toString();
    out.push_back(std::move(s));
  }
  return out;
}

// The plan's first search or scan of a table (a list of values may come before it).
inline QString first_search(const PlannedStatement& s) {
  for (const QString& line : s.plan)
    if (line.startsWith(QLatin1String("SEARCH TABLE")) || line.startsWith(QLatin1String("SCAN TABLE"))) return line;
  return {};
}

// Whether a statement of daily_intel or customer_intel whose first condition bounds the
// day is searched otherwise than by an index that bounds the day too (as by one that walks
// every row of its shows).
inline bool walks_past_its_days(const PlannedStatement& s) {
  static const QRegularExpression by_day(QStringLiteral("^(SELECT .* )?(FROM|DELETE FROM) (daily_intel|customer_intel) WHERE intel_date [<=]"));
  static const QRegularExpression searched(QStringLiteral("^SEARCH TABLE (daily_intel|customer_intel) USING .*\\(.*intel_date[<=>]"));
  return by_day.match(s.sql).hasMatch() && !searched.match(first_search(s)).hasMatch();
}

}  // namespace vm::test
