#include "radar/radar_todo.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/config_store.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/industry_match.h"
#include "exhibitions/show_entry.h"
#include "intel/intel_fit.h"
#include "intel/intel_records.h"
#include "intel/intel_tables.h"
#include "intel/intel_tags.h"
#include "radar/push_choice.h"
#include "radar/radar_weights.h"

namespace vm {
namespace {

const QString LIVE_CUSTOMER_SQL = QStringLiteral("c.status NOT IN ('休眠','已关闭')");
const QString TENANT_SQL = QStringLiteral("(COALESCE(c.tenant_id,'') = ? OR COALESCE(c.tenant_id,'') = '')");

QString err_text(const std::exception& e) { return error_text(e); }

// A stored score: a number (or numeric text) cut towards zero, 0 for none.
int score_of(const DbRowView& r, int i) {
  if (const auto n = r.integer(i)) return static_cast<int>(*n);
  const QVariant v = r.value(i);
  if (v.isNull()) return 0;
  const double d = v.toDouble();
  return std::isfinite(d) ? static_cast<int>(std::trunc(d)) : 0;
}

// A stable sort by the push rank key, each key worked out once.
void rank(QList<RadarTodo>& todos) {
  std::vector<std::pair<PushRankKey, qsizetype>> keys;
  keys.reserve(static_cast<size_t>(todos.size()));
  for (qsizetype i = 0; i < todos.size(); ++i) {
    const RadarTodo& t = todos[i];
    keys.emplace_back(_p2_rank_key(t.fit, t.weight, t.grade, t.stage, t.silent_days, t.intel_id), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<RadarTodo> out;
  out.reserve(todos.size());
  for (const auto& k : keys) out.append(std::move(todos[k.second]));
  todos = std::move(out);
}

void cut(QList<RadarTodo>& todos, int limit) {
  const qsizetype n = std::max(0, limit);
  if (todos.size() > n) todos.resize(n);
}

// "?,?,…" for `n` bound values.
QString marks_for(qsizetype n) {
  QString out;
  for (qsizetype i = 0; i < n; ++i) out += i ? QStringLiteral(",?") : QStringLiteral("?");
  return out;
}

// The latest turn (role and time) of some customers' conversations.
using SilenceOf = std::function<QHash<qint64, LastMessage>(const QList<qint64>& customer_ids)>;

// The latest turn of each customer of `ids`, read in chunks; a failed read gives no
// entries, so those customers count as not silent.
QHash<qint64, LastMessage> latest_messages_of(DbConnection& conn, const QList<qint64>& ids) {
  QHash<qint64, LastMessage> out;
  try {
    for (qsizetype from = 0; from < ids.size(); from += 900) {
      const QList<qint64> chunk = ids.mid(from, 900);
      DbParams params;
      for (const qint64 id : chunk) params << id;
      conn.cursor().execute_each(
          QStringLiteral("SELECT m.customer_id, m.role, m.created_at FROM messages m WHERE m.id IN "
                         "(SELECT MAX(id) FROM messages WHERE customer_id IN (") +
              marks_for(chunk.size()) +
              QStringLiteral(") AND role IN ('user', 'assistant') GROUP BY customer_id)"),
          params, [&](const DbRowView& r) { out.insert(r.integer(0).value_or(0), {r.text(1), r.text(2)}); });
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

// Ranks by the push rank key and keeps the first `limit`. Silence is the key's fourth
// part and needs a read per customer, so it is looked up only for the records whose first
// three parts can still reach those places; the result is the full ranking's.
void rank_and_cut(QList<RadarTodo>& todos, int limit, const SilenceOf& silence_of, const QDate& today) {
  const qsizetype n = std::max(0, limit);
  const auto head = [](const RadarTodo& t) {
    const PushRankKey k = _p2_rank_key(t.fit, t.weight, t.grade, t.stage, 0, 0);
    return std::array<qint64, 3>{k[0], k[1], k[2]};
  };
  QList<RadarTodo> reach;
  if (todos.size() > n && n > 0) {
    std::vector<std::array<qint64, 3>> heads;
    heads.reserve(static_cast<size_t>(todos.size()));
    for (const RadarTodo& t : todos) heads.push_back(head(t));
    std::vector<std::array<qint64, 3>> sorted = heads;
    std::nth_element(sorted.begin(), sorted.begin() + (n - 1), sorted.end());
    const std::array<qint64, 3> last = sorted[static_cast<size_t>(n - 1)];
    for (qsizetype i = 0; i < todos.size(); ++i)
      if (heads[static_cast<size_t>(i)] <= last) reach.append(std::move(todos[i]));
  } else if (n > 0) {
    reach = std::move(todos);
  }
  QList<qint64> ids;
  ids.reserve(reach.size());
  for (const RadarTodo& t : reach) ids.append(t.customer_id);
  const QHash<qint64, LastMessage> silent = ids.isEmpty() ? QHash<qint64, LastMessage>() : silence_of(ids);
  for (RadarTodo& t : reach) t.silent_days = _p2_silent_days(t.customer_id, &silent, today);
  rank(reach);
  cut(reach, limit);
  todos = std::move(reach);
}

// The columns of the customer that rank a to-do, first in its rows.
const QString RANK_COLS = QStringLiteral("c.id, c.status, c.customer_grade, c.segment_key");

void read_rank_columns(const DbRowView& r, RadarTodo& t) {
  t.customer_id = r.integer(0).value_or(0);
  t.status = r.text(1);
  if (!r.value(2).isNull()) t.grade = r.text(2);
  t.seg = r.text(3);
}

// The name, company and last interaction of the to-dos' customers: they are only shown, so
// they are read for the to-dos kept.
void fill_customer_texts(DbConnection& conn, QList<RadarTodo>& todos) {
  QHash<qint64, qsizetype> at;
  for (qsizetype i = 0; i < todos.size(); ++i) at.insert(todos[i].customer_id, i);
  for (qsizetype from = 0; from < todos.size(); from += 900) {
    DbParams ids;
    for (qsizetype i = from; i < std::min(todos.size(), from + 900); ++i) ids << todos[i].customer_id;
    conn.cursor().execute_each(
        QStringLiteral("SELECT id, name, company, last_interaction FROM customers WHERE id IN (") +
            marks_for(ids.size()) + QStringLiteral(")"),
        ids, [&](const DbRowView& r) {
          RadarTodo& t = todos[at.value(r.integer(0).value_or(0))];
          t.name = r.text(1);
          t.company = r.text(2);
          t.last_interaction = r.text(3);
        });
  }
}

// One customer's open links, summed up as they stream in.
struct LinkGroup {
  RadarTodo todo;
  bool any = false;
  QByteArray date;  // UTF-8, compared byte-wise as the database orders text
};

// The customer's name, company and last interaction, and the greatest content of its open
// links (`links` and `params`: the list's FROM and WHERE), for the to-dos kept.
void fill_shown_texts(DbConnection& conn, QList<RadarTodo>& todos, const QString& links, const DbParams& params) {
  fill_customer_texts(conn, todos);
  QHash<qint64, qsizetype> at;
  for (qsizetype i = 0; i < todos.size(); ++i) at.insert(todos[i].customer_id, i);
  std::vector<QByteArray> greatest(static_cast<size_t>(todos.size()));
  for (qsizetype from = 0; from < todos.size(); from += 900) {
    DbParams ids;
    for (qsizetype i = from; i < std::min(todos.size(), from + 900); ++i) ids << todos[i].customer_id;
    conn.cursor().execute_each(QStringLiteral("SELECT ci.customer_id, d.content ") + links +
                                   QStringLiteral(" AND ci.customer_id IN (") + marks_for(ids.size()) +
                                   QStringLiteral(")"),
                               DbParams(params) << ids, [&](const DbRowView& r) {
                                 if (r.value(1).isNull()) return;
                                 QByteArray& g = greatest[static_cast<size_t>(at.value(r.integer(0).value_or(0)))];
                                 const QByteArrayView content = r.utf8(1);
                                 if (content > QByteArrayView(g)) g = content.toByteArray();
                               });
  }
  for (qsizetype i = 0; i < todos.size(); ++i) todos[i].content = QString::fromUtf8(greatest[static_cast<size_t>(i)]);
}

QList<RadarTodo> pool_opportunities(DbConnection& conn, const QString& current_ex, const QString& current_industry,
                                    const QSet<qint64>& taken_ids, const QHash<QString, int>& weights,
                                    const SilenceOf& silence_of, int limit) {
  try {
    const QDate today = exh_beijing_today();
    const QString oldest = today.addDays(-_INTEL_POOL_TTL_CAP_DAYS).toString(QStringLiteral("yyyy-MM-dd"));
    const QString tenant = current_tenant_id();
    struct PoolItem {
      qint64 id = 0;
      QString kind;
      FitIntelView view;
    };
    std::vector<PoolItem> items;
    conn.cursor().execute_each(
        QStringLiteral("SELECT d.id, d.content, COALESCE(d.detail_content,''), COALESCE(d.pub_date,''), "
                       "COALESCE(d.intel_date,''), COALESCE(d.signal_type,''), COALESCE(d.product_line,''), "
                       "COALESCE(d.downstream,''), COALESCE(d.country,''), COALESCE(d.action,''), "
                       "COALESCE(d.industry,''), COALESCE(d.intel_kind,'') FROM intel_pool p "
                       "JOIN daily_intel d ON d.id = p.intel_id "
                       "WHERE (COALESCE(p.tenant_id,'') = ? OR COALESCE(p.tenant_id,'') = '') "
                       "AND COALESCE(d.intel_kind,'') NOT IN ('','customer_news') AND d.intel_date >= ? "
                       "ORDER BY p.last_seen DESC, p.intel_id DESC LIMIT 12"),
        {tenant, oldest}, [&](const DbRowView& r) {
          items.push_back({r.integer(0).value_or(0), r.text(11),
                           {r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6), r.text(7), r.text(8),
                            r.text(9), r.text(10)}});
        });
    if (items.empty()) return {};

    const QString mode = view_mode_setting();
    const bool industry_mode = py_strip(mode).toLower() == QLatin1String("industry");
    QString sql = QStringLiteral("SELECT ") + RANK_COLS +
                  QStringLiteral(", COALESCE(c.industry,''), COALESCE(c.product_line,''), "
                                 "COALESCE(c.product_subline,''), COALESCE(c.target_country,''), "
                                 "COALESCE(c.focus,''), COALESCE(c.downstream,'') FROM customers c WHERE ") +
                  LIVE_CUSTOMER_SQL + QStringLiteral(" AND ") + TENANT_SQL;
    DbParams params = {tenant};
    // The industry edition's customers and items of the working industry, by either of its
    // names, as its root lists them.
    std::optional<FocusIndustryMatch> names;
    if (industry_mode) names.emplace(FocusIndustryMatch::current());
    if (industry_mode && !py_strip(current_industry).isEmpty()) {
      const QStringList stored = names->same_as(current_industry);
      sql += QStringLiteral(" AND COALESCE(c.industry,'') IN (") + QStringList(stored.size(), QStringLiteral("?")).join(u',') +
             QLatin1Char(')');
      for (const QString& n : stored) params << n;
    }
    // The customers' views lie side by side for the scoring, which reads nothing else.
    std::vector<RadarTodo> customers;
    std::vector<FitCustomerView> views;
    conn.cursor().execute_each(sql, params, [&](const DbRowView& r) {
      if (taken_ids.contains(r.integer(0).value_or(0))) return;
      RadarTodo base;
      read_rank_columns(r, base);
      base.weight = weights.value(base.seg, 0);
      views.push_back({base.status, r.text(4), r.text(5), r.text(6), r.text(7), r.text(8), r.text(9)});
      customers.push_back(std::move(base));
    });

    const QString ex_country = country_of_show(current_ex);
    // Customer index -> its opportunity's place in `opps`, in the order of first offer.
    std::vector<int> slot(customers.size(), -1);
    QList<RadarTodo> opps;
    for (const PoolItem& item : items) {
      const QString& item_industry = item.view.industry;
      if (industry_mode && !item_industry.isEmpty() && !current_industry.isEmpty() &&
          !names->same(item_industry, current_industry))
        continue;
      if ((item.kind == QLatin1String("tender") || item.kind == QLatin1String("compliance")) &&
          !item.view.country.isEmpty() && !ex_country.isEmpty() && item.view.country != ex_country)
        continue;
      for (size_t i = 0; i < customers.size(); ++i) {
        const IntelFit f = _score_intel_fit(views[i], item.view, today, ex_country, mode);
        if (f.score < P1_FIT_PUSH) continue;
        if (slot[i] >= 0 && opps[slot[i]].fit >= f.score) continue;
        RadarTodo t = customers[i];
        t.fit = f.score;
        t.intel_cnt = 1;
        t.reason = f.reason;  // its mark is put in front once the list is cut
        t.intel_date = item.view.intel_date;
        t.content = item.view.content;
        t.stage = f.stage;
        t.intel_id = item.id;
        if (slot[i] >= 0) {
          opps[slot[i]] = std::move(t);
        } else {
          slot[i] = static_cast<int>(opps.size());
          opps.append(std::move(t));
        }
      }
    }
    rank_and_cut(opps, limit, silence_of, today);
    for (RadarTodo& t : opps) t.reason.prepend(QStringLiteral("池机会｜"));
    fill_customer_texts(conn, opps);
    return opps;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达待办] 池机会计算失败（不影响待办）：") + err_text(e));
    return {};
  }
}

}  // namespace

QList<RadarTodo> _pool_opportunity_todos(DbConnection& conn, const QString& current_ex,
                                         const QString& current_industry, const QSet<qint64>& taken_ids,
                                         const QHash<QString, int>& weights,
                                         const QHash<qint64, LastMessage>& silent, int limit) {
  const SilenceOf from_map = [&silent](const QList<qint64>& ids) {
    QHash<qint64, LastMessage> out;
    for (const qint64 id : ids)
      if (const auto it = silent.constFind(id); it != silent.constEnd()) out.insert(id, *it);
    return out;
  };
  return pool_opportunities(conn, current_ex, current_industry, taken_ids, weights, from_map, limit);
}

QList<RadarTodo> build_radar_todo_top50(DbConnection& conn, const QString& current_ex,
                                        const QString& current_industry, int limit) {
  const QString window_start = radar_window_start();
  // The open links of the window; a link whose intel row is gone does not count.
  QString links = QStringLiteral(
                      "FROM customer_intel ci JOIN customers c ON c.id = ci.customer_id "
                      "JOIN daily_intel d ON d.id = ci.intel_id "
                      "WHERE ci.intel_date >= ? AND ci.status IN ('unread','pending') AND ") +
                  LIVE_CUSTOMER_SQL;
  DbParams params = {window_start};
  if (!current_ex.isEmpty()) {
    links += QStringLiteral(" AND (COALESCE(ci.cluster_id,'') = ? OR ci.target_exhibition = ?)");
    params << radar_cluster_id(current_ex) << current_ex;
  }
  if (!current_industry.isEmpty()) {
    // The industry edition's links of the working industry by either of its names.
    const QStringList names = py_strip(view_mode_setting()).toLower() == QLatin1String("industry")
                                  ? FocusIndustryMatch::current().same_as(current_industry)
                                  : QStringList{current_industry};
    links += QStringLiteral(" AND ci.industry IN (") + QStringList(names.size(), QStringLiteral("?")).join(u',') +
             QLatin1Char(')');
    for (const QString& n : names) params << n;
  }
  links += QStringLiteral(" AND ") + TENANT_SQL;
  params << current_tenant_id();

  const QDate today = exh_beijing_today();
  QHash<QString, int> weights;
  std::vector<LinkGroup> groups;
  QHash<qint64, size_t> group_of;
  // What ranks a customer is read for every link; the texts that are only shown (name,
  // company, last interaction, the greatest content) only for the customers kept.
  try {
    conn.cursor().execute_each(QStringLiteral("SELECT ") + RANK_COLS +
                                   QStringLiteral(", ci.fit_score, ci.fit_reason, ci.intel_date ") + links,
                               params, [&](const DbRowView& r) {
      const qint64 id = r.integer(0).value_or(0);
      auto it = group_of.constFind(id);
      if (it == group_of.constEnd()) {
        it = group_of.insert(id, groups.size());
        groups.push_back({});
      }
      LinkGroup& g = groups[*it];
      RadarTodo& t = g.todo;
      const int fit = score_of(r, 4);
      if (!g.any || fit > t.fit) {
        t.fit = fit;
        t.reason = r.text(5);
      }
      const QByteArrayView date = r.utf8(6);
      if (!g.any || date > QByteArrayView(g.date)) g.date = date.toByteArray();
      ++t.intel_cnt;
      if (!g.any) read_rank_columns(r, t);
      g.any = true;
    });
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达待办] 查询失败：") + err_text(e));
    return {};
  }
  // Silence is read only for the customers whose place in the ranking depends on it.
  const SilenceOf silence_of = [&conn](const QList<qint64>& ids) { return latest_messages_of(conn, ids); };
  weights = _p2_current_weights(conn);

  QList<RadarTodo> todos;
  todos.reserve(static_cast<qsizetype>(groups.size()));
  QSet<qint64> taken;
  for (LinkGroup& g : groups) {
    RadarTodo& t = g.todo;
    t.intel_date = QString::fromUtf8(g.date);
    t.stage = _p1_stage_of_status(t.status);
    t.weight = weights.value(t.seg, 0);
    taken.insert(t.customer_id);
    todos.append(std::move(t));
  }
  // A pool opportunity only adds to the list, so what the cut drops here stays dropped.
  rank_and_cut(todos, limit, silence_of, today);
  try {
    fill_shown_texts(conn, todos, links, params);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达待办] 查询失败：") + err_text(e));
    return {};
  }
  try {
    const QList<RadarTodo> pool =
        pool_opportunities(conn, current_ex, current_industry, taken, weights, silence_of, 3);
    if (!pool.isEmpty()) {
      todos += pool;
      rank(todos);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达待办] 池机会并入失败（不影响待办）：") + err_text(e));
  }
  cut(todos, limit);
  return todos;
}

}  // namespace vm
