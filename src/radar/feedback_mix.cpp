/*
 * Turns a week of recorded sales actions on an industry's intel into prompt text that steers the
 * next ten search queries. The entry point fetches (tags, action) rows from two tables; the
 * analysis then counts sends and ignores per dimension, turns the counts into verdicts and the
 * verdicts into shares of ten. No state is kept between calls. A failed query reads like an
 * industry without data, while an error in the analysis is logged and gives an empty text.
 */
#include "radar/feedback_mix.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/ex_index.h"

namespace vm {

namespace {

// The counters' order; the judgement lines follow it.
const std::array<QString, 6>& dimensions() {
  static const std::array<QString, 6> d = {QStringLiteral("买家"), QStringLiteral("政策"), QStringLiteral("同行"),
                                           QStringLiteral("市场"), QStringLiteral("现场"), QStringLiteral("展位")};
  return d;
}
// The dimensions that share the ten queries, in the allocation's order.
const std::array<QString, 4>& budgeted() {
  static const std::array<QString, 4> d = {QStringLiteral("买家"), QStringLiteral("同行"), QStringLiteral("政策"),
                                           QStringLiteral("市场")};
  return d;
}

// Gives -1 for a name outside the six. The tally replaces that with 市场 before it indexes a
// counter; the budget loop needs no check because its four names are all among the six.
int dim_index(const QString& dim) {
  const auto& d = dimensions();
  const auto it = std::find(d.begin(), d.end(), dim);
  return it == d.end() ? -1 : int(it - d.begin());
}

// A stored value as a condition: null, zero and empty text or bytes are false.
bool stored_truthy(const QVariant& v) {
  if (v.isNull()) return false;
  switch (v.typeId()) {
    case QMetaType::QString: return !v.toString().isEmpty();
    case QMetaType::QByteArray: return !v.toByteArray().isEmpty();
    default: return v.toDouble() != 0.0;
  }
}

}  // namespace

std::vector<SalesRow> _fetch_sales_data(DbConnection& conn, const QString& current_ind, const QDate& today) {
  std::vector<SalesRow> rows;
  try {
    // The bound is compared as text. A bare date sorts before the same date followed by a time, so
    // the whole first day counts: for 2024-05-10 that is everything from 2024-05-03 on.
    const QString since = today.addDays(-7).toString(QStringLiteral("yyyy-MM-dd"));
    // The items of the industry by every name they are filed under.
    const IntelIndustryNames names;
    DbParams params;
    // `sql_in` appends its values to `params`, so these four steps must follow the order of the
    // placeholders in the statement: industry and date of the feedback half, then of the links
    // half.
    const QString feedback_of = names.sql_in(QStringLiteral("d.industry"), current_ind, params);
    params << since;
    const QString links_of = names.sql_in(QStringLiteral("d.industry"), current_ind, params);
    params << since;
    DbCursor cur = conn.execute(
        QStringLiteral("SELECT d.tags, CASE WHEN f.action IN ('sent', 'done') THEN 'sent' "
                       "WHEN f.action = 'ignored' THEN 'ignored' ELSE '' END "
                       "FROM radar_feedback f JOIN daily_intel d ON d.id = f.intel_id WHERE ") +
            feedback_of +
            QStringLiteral(" AND f.created_at >= ? UNION ALL "
                           "SELECT d.tags, ci.status FROM customer_intel ci JOIN daily_intel d ON d.id = ci.intel_id "
                           "WHERE ") +
            links_of + QStringLiteral(" AND ci.intel_date >= ?"),
        params);
    for (const DbRow& r : cur.fetchall()) {
      const QVariant action = r[1];
      // The links half hands over its raw status; null or anything else that is not text becomes
      // "", which counts as neither sent nor ignored. UNION ALL keeps both rows when an item has
      // feedback and a link.
      rows.emplace_back(r[0], action.typeId() == QMetaType::QString ? action.toString() : QString());
    }
  } catch (const std::exception&) {
    // A partly read list would skew the ratios, so none of it is kept.
    rows.clear();
  }
  return rows;
}

QString _analyze_preferences(const std::vector<SalesRow>& rows) {
  if (rows.empty()) return QStringLiteral("【系统提示】：目前暂无销售行为数据，请按常规行业逻辑生成搜索词。");
  std::array<int, 6> sends{}, ignores{};
  for (const auto& [tags_value, action] : rows) {
    if (!stored_truthy(tags_value)) continue;
    if (tags_value.typeId() != QMetaType::QString) throw std::runtime_error("intel tags are not text");
    const QString tags = tags_value.toString();
    if (tags.isEmpty()) continue;
    // "A|买家" counts for 买家; "A|B" has an unknown last piece and "买家" has no bar, so both count for
    // 市场.
    QString dim = tags.contains(u'|') ? py_strip(tags.section(u'|', -1)) : QStringLiteral("市场");
    int i = dim_index(dim);
    if (i < 0) i = dim_index(QStringLiteral("市场"));
    if (action == QLatin1String("sent")) ++sends[i];
    else if (action == QLatin1String("ignored")) ++ignores[i];
  }
  QStringList lines;
  // A verdict on 现场 or 展位 yields a line but moves no share, since only the budgeted dimensions are
  // looked up below.
  std::array<int, 6> verdict{};  // 1 loved, -1 hated
  for (int k = 0; k < 6; ++k) {
    const int s = sends[k], ig = ignores[k];
    if (s + ig < 3) continue;
    const QString& dim = dimensions()[k];
    // Both tests are strict and need three actions in total: 3 sent and 1 ignored is loved, 2 and
    // 1 is neutral, 1 and 4 is hated.
    if (s > 2 * ig) {
      verdict[k] = 1;
      lines << QStringLiteral("- 销售极度偏爱【%1】类情报（发送 %2 次，忽略仅 %3 次），请大量生成此类搜索词。").arg(dim).arg(s).arg(ig);
    } else if (ig > 3 * s) {
      verdict[k] = -1;
      lines << QStringLiteral("- 销售非常讨厌【%1】类情报（忽略 %2 次），请减少此类搜索词，甚至不要搜。").arg(dim).arg(ig);
    }
  }
  std::array<int, 4> budget{}, share{};
  int total = 0;
  for (int b = 0; b < 4; ++b) {
    const int v = verdict[dim_index(budgeted()[b])];
    // Loved gives 4, neutral 2, hated 0.
    budget[b] = std::max(0, 2 + 2 * v);
    total += budget[b];
  }
  if (total == 0) total = 1;
  int used = 0;
  for (int b = 0; b < 4; ++b) {
    // Rounded down. Four neutral budgets make 2 * 10 / 8 = 2 each, 8 in all; the two left over go
    // to 买家 and 同行, for 3, 3, 2 and 2.
    share[b] = std::max(0, budget[b] * 10 / total);
    used += share[b];
  }
  // The remainder goes one each to the biggest budgets; equal budgets keep their order.
  std::array<int, 4> order = {0, 1, 2, 3};
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return budget[a] > budget[b]; });
  for (int k = 0; k < std::min(10 - used, 4); ++k) ++share[order[k]];
  QStringList items;
  for (int b = 0; b < 4; ++b)
    if (share[b] > 0) items << QStringLiteral("%1 %2 条").arg(budgeted()[b]).arg(share[b]);
  lines << QStringLiteral("- 【本轮 10 条搜索词配比】") + items.join(QStringLiteral("、")) +
               QStringLiteral("（按近 7 天销售真实动作动态分配）");
  return QStringLiteral("【📊 销售真实行为大数据反馈（必须参考）】：\n") + lines.join(u'\n');
}

QString _get_sales_feedback_stats(DbConnection& conn, const QString& current_ind, const QDate& today) {
  try {
    return _analyze_preferences(_fetch_sales_data(conn, current_ind, today));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达反馈分析失败] ") + error_text(e));
    return {};
  }
}

}  // namespace vm
