/*
 * Runs the SQL behind the style rules and words their counts for the dialogs. Lists go through
 * read_rules, which maps columns to StyleRule by position and lets errors pass to the caller;
 * changes go through write_one, which turns an error into a logged false. Hiding is a state change
 * like any other, so a hidden row stays in the table until delete_style_rule removes it.
 */
#include "settings/style_rule_store.h"

#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {
namespace {

std::vector<StyleRule> read_rules(const QString& sql) {
  ReadLease lease;
  std::vector<StyleRule> out;
  DbCursor cur = lease->execute(sql);
  for (const DbRow& r : cur.fetchall()) {
    StyleRule rule;
    rule.id = r[0].toLongLong();
    rule.rule = r[1].toString();
    rule.dimension = r[2].toString();
    // The query for hidden rules selects three columns, since its filter already fixes the state
    // at -1. A fourth column, when present, is the stored state.
    rule.state = r.size() > 3 ? rule_state_of(r[3]) : -1;
    out.push_back(std::move(rule));
  }
  return out;
}

// One statement under the write lock; false (logged with `fail_tag`) on any error.
bool write_one(const QString& sql, const DbParams& params, const QString& fail_tag) {
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    // Opened inside the try, so a failure to open is logged and returned as false, just like a
    // failing statement.
    tx.open()->execute(sql, params);
    tx.commit();
    return true;
  } catch (const std::exception& e) {
    tx.end();
    log_line(fail_tag + error_text(e));
    return false;
  }
}

qint64 count_of(PooledConnection& conn, const QString& sql) {
  DbCursor cur = conn.execute(sql);
  const auto row = cur.fetchone();
  return row ? (*row)[0].toLongLong() : 0;
}

}  // namespace

std::vector<StyleRule> listed_style_rules() {
  return read_rules(QStringLiteral(
      "SELECT id, rule, dimension, is_active FROM style_preferences WHERE is_active >= 0 ORDER BY id DESC"));
}

std::vector<StyleRule> hidden_style_rules() {
  return read_rules(
      QStringLiteral("SELECT id, rule, dimension FROM style_preferences WHERE is_active = -1 ORDER BY id DESC"));
}

int rule_state_of(const QVariant& value) {
  // Null and blank text read as 0, switched off. Text that is no number gives 0 as well, because
  // toInt returns 0 on failure.
  if (value.isNull() || value.toString().trimmed().isEmpty()) return 0;
  return value.toInt();
}

int toggled_rule_state(int current) { return current == 1 ? 0 : 1; }

RuleCounts count_rules(const std::vector<StyleRule>& rules) {
  RuleCounts c;
  for (const StyleRule& r : rules) {
    // States 1, 1, 2 and 0 give active 2 and pending 1; a switched-off rule adds to neither count.
    if (r.state == 1) ++c.active;
    else if (r.state == 2) ++c.pending;
  }
  return c;
}

RuleCounts count_rules_in_table() {
  PooledConnectionPtr conn = get_connection();
  RuleCounts c;
  try {
    c.active = static_cast<int>(count_of(*conn, QStringLiteral("SELECT COUNT(*) FROM style_preferences WHERE is_active = 1")));
    c.pending = static_cast<int>(count_of(*conn, QStringLiteral("SELECT COUNT(*) FROM style_preferences WHERE is_active = 2")));
  } catch (...) {
    // The connection goes back on the error path too, before the caller sees the exception.
    conn->close();
    throw;
  }
  conn->close();
  return c;
}

bool set_style_rule_state(qint64 id, int state, const QString& fail_tag) {
  // True means the statement ran and was committed. An id that is no longer in the table changes
  // no row and still gives true.
  return write_one(QStringLiteral("UPDATE style_preferences SET is_active = ? WHERE id = ?"), {state, id}, fail_tag);
}

bool delete_style_rule(qint64 id) {
  return write_one(QStringLiteral("DELETE FROM style_preferences WHERE id = ?"), {id},
                   QStringLiteral("[彻底删除规则失败] "));
}

bool clear_style_samples() {
  if (!write_one(QStringLiteral("DELETE FROM style_samples"), {}, QStringLiteral("[清除样本失败] "))) return false;
  log_line(QStringLiteral("[隐私] 已清除全部改稿样本"));
  return true;
}

QString rule_count_text(const RuleCounts& c) {
  // The waiting rules are mentioned when there are some; otherwise the shorter sentence below is
  // used.
  if (c.pending != 0)
    return QStringLiteral("AI 已启用 ") + QString::number(c.active) +
           QStringLiteral(" 条专属战术意图（意图/表达/专业/避坑），另有 ") + QString::number(c.pending) +
           QStringLiteral(" 条待你确认；确认后才会进入话术。");
  return QStringLiteral("AI 已提取您的 ") + QString::number(c.active) +
         QStringLiteral(" 个专属战术意图（意图/表达/专业/避坑）。每次生成话术，它都会严格遵守您的规矩。");
}

QString privacy_summary_text(const RuleCounts& c, qint64 samples) {
  QString s = QStringLiteral("AI 已提取您的 ") + QString::number(c.active) + QStringLiteral(" 个专属战术意图（意图/表达/专业/避坑）");
  if (c.pending != 0) s += QStringLiteral("，另有 ") + QString::number(c.pending) + QStringLiteral(" 条待你确认");
  return s + QStringLiteral("；另有 ") + QString::number(samples) + QStringLiteral(" 条改稿样例正在学习。");
}

}  // namespace vm
