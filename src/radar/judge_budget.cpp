#include "radar/judge_budget.h"

#include <cmath>
#include <stdexcept>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/write_transaction.h"
#include "exhibitions/exh_clock.h"
#include "intel/intel_fit.h"

namespace vm {
namespace {

// Python's int() of a stored or configured value: none when it is no integer.
std::optional<qint64> integer_of(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
  }
  bool ok = false;
  const qint64 n = py_strip(v.toString()).toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

qint64 configured_budget() {
  const ojson v = CONFIG.get("p2_judge_daily_budget", P2_JUDGE_DAILY_BUDGET);
  if (v.is_null() || v == false) return 0;
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number()) return static_cast<qint64>(std::trunc(v.get<double>()));
  if (v.is_boolean()) return 1;
  if (v.is_string()) {
    const QString s = QString::fromStdString(v.get<std::string>());
    if (s.isEmpty()) return 0;
    return integer_of(s).value_or(P2_JUDGE_DAILY_BUDGET);
  }
  return P2_JUDGE_DAILY_BUDGET;
}

// Today's count; none when the row's value is no number. A failed read throws.
std::optional<qint64> read_used_today(DbConnection& conn) {
  auto row = conn.execute(QStringLiteral("SELECT v FROM p2_meta WHERE k = ?"), {_p2_judge_budget_key()}).fetchone();
  if (!row) return 0;
  return integer_of((*row)[0]);
}

// Today's count; none when the row's value is no number or the read fails.
std::optional<qint64> used_today(DbConnection& conn) {
  try {
    return read_used_today(conn);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Stores today's count plus one; throws when it cannot, a stored count that is no number
// included (it is left as it is).
void raise_count(DbConnection& conn) {
  const std::optional<qint64> used = read_used_today(conn);
  if (!used) throw std::runtime_error("today's stored count is no number");
  conn.execute(QStringLiteral("INSERT OR REPLACE INTO p2_meta (k, v) VALUES (?, ?)"),
               {_p2_judge_budget_key(), QString::number(*used + 1)});
}

}  // namespace

QString _p2_judge_budget_key(const std::optional<QDate>& today) {
  return QStringLiteral("fit_judge_calls:") + (today ? *today : exh_beijing_today()).toString(QStringLiteral("yyyy-MM-dd"));
}

int _p2_judge_budget_left(DbConnection& conn) {
  const qint64 left = configured_budget() - used_today(conn).value_or(0);
  return left > 0 ? static_cast<int>(std::min<qint64>(left, INT_MAX)) : 0;
}

void _p2_bump_judge_budget(DbConnection& conn) {
  try {
    WriteGuard guard;
    raise_count(conn);
  } catch (const std::exception&) {
  }
}

bool _p2_reserve_judge_call(DbConnection& conn) {
  WriteTransaction tx(WriteTransaction::lock_only);
  // Inside the caller's transaction the count joins it: nothing is committed or rolled back here.
  const bool own = !conn.in_transaction();
  if (own) tx.open(held_connection(conn));
  try {
    if (_p2_judge_budget_left(conn) <= 0) return false;
    // A call that cannot be counted is not made: it would be a paid call past the budget.
    raise_count(conn);
    if (own) tx.commit();
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[边界裁判] 今日调用计数写入失败，不调用模型：") + error_text(e));
    return false;
  }
}

void _p2_save_judgement(DbConnection& conn, qint64 cid, qint64 intel_id, const QVariant& rule_score,
                        const QVariant& llm_score, const QString& verdict, const QString& reason,
                        const QString& model) {
  try {
    WriteGuard guard;
    // A customer deleted while the judge thought gets no verdict row.
    conn.execute(QStringLiteral("INSERT OR REPLACE INTO fit_judgements (customer_id, intel_id, rule_score, llm_score, "
                                "verdict, reason, model, created_at) SELECT ?, ?, ?, ?, ?, ?, ?, ? "
                                "WHERE EXISTS (SELECT 1 FROM customers WHERE id = ?)"),
                 {cid, intel_id, integer_of(rule_score).value_or(0), integer_of(llm_score).value_or(0), verdict,
                  reason.isNull() ? QString(QLatin1String("")) : cp_left(reason, 200), model,
                  get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), cid});
  } catch (const std::exception&) {
  }
}

}  // namespace vm
