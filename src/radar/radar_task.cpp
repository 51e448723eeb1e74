/*
 * Takes the day's targets through the paid web search and hands each answer to a distribution
 * callback. _run_radar_targets prepares the targets, has the callback built, and serves a target
 * from an answer already held for its cluster and industry where there is one. Otherwise
 * _execute_single_radar_task applies the skip rules, which may claim the day, and then searches.
 * It leaves the answer in ctx.last_radar_payload, from which the run keeps it for later targets of
 * the same cluster. Whether an answer arrived decides if the claim is withdrawn or settled.
 */
#include "radar/radar_task.h"

#include <QHash>
#include <cstdio>
#include <exception>
#include <typeinfo>

#include "ai/ai_gateway.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "intel/radar_plan.h"
#include "radar/cluster_payload.h"
#include "radar/competitor_queries.h"
#include "radar/product_rotation.h"
#include "radar/radar_queries.h"
#include "radar/radar_search.h"
#include "radar/radar_skip_rules.h"
#include "radar/radar_targets.h"
#include "radar/run_days.h"

namespace vm {

void _radar_error_trace(const std::exception& e) {
  std::fprintf(stderr, "%s: %s\n", typeid(e).name(), e.what());
  std::fflush(stderr);
}

QString _radar_region_str(const QString& current_ex) {
  QString r = current_ex;
  // The longer endings must go first: removing "展" alone from "越南机床展" would leave "越南机床" instead
  // of "越南". A name that is only "展" would become empty and is returned whole.
  r.remove(QStringLiteral("机床展")).remove(QStringLiteral("食品展")).remove(u'展');
  r = py_strip(r);
  return r.isEmpty() ? current_ex : r;
}

bool _execute_single_radar_task(RadarRunContext& ctx, DbConnection& conn, const QString& current_ex,
                                const QString& current_industry, const RadarDistribute& distribute) {
  // Checked before the skip rules, since those may write the day's mark and a stopped run should
  // leave none.
  if (ctx.stopped()) return false;
  const RadarSkipVerdict verdict = _check_radar_skip_rules(ctx, conn, current_ex, current_industry);
  // A settled target counts as a success for the run. No payload is set, so nothing is kept for
  // its cluster.
  if (verdict.skip) return true;
  ctx.report(QStringLiteral("正在扫描【") + current_industry + QStringLiteral("】") + current_ex +
             QStringLiteral(" 的排期情报..."));
  const RotatedProductData rot = _get_rotated_product_data(ctx, current_industry, &conn);
  const QStringList comp_queries = _get_competitor_queries();
  const QString region_str = _radar_region_str(current_ex);
  const QString current_year = QString::number(ctx.today.year());
  const QStringList queries =
      _build_radar_queries(ctx, current_ex, current_industry, rot.sub_query_str, verdict.days_left, verdict.phase,
                           current_year, region_str, comp_queries, verdict.degraded, rot.product_mix, rot.product_quota);
  const QList<SearchLane> plan =
      _build_radar_search_plan(current_ex, current_industry, rot.sub_query_str, region_str, ctx.today);
  QStringList lanes;
  for (const SearchLane& l : plan) {
    lanes << l.lane + QStringLiteral("线 ") + QString::number(l.days) + QStringLiteral("天（") + l.time_hint + u'）';
  }
  log_line(QStringLiteral("[雷达计划] ") + lanes.join(QStringLiteral("｜")));
  // A start that got no usable answer bought nothing: its mark goes, so the day's next
  // start searches again.
  const auto no_answer = [&] {
    // Only a mark written by this very check is taken back; one that was there before stays.
    if (verdict.marked) _radar_unmark_run(conn, ctx.today_str(), current_ex, current_industry);
    ++ctx.outcome.unanswered;
    return false;
  };
  // An answer came and was paid for: the day's mark stays whatever the answer held, and
  // counts for every later start.
  const auto settle = [&] {
    if (verdict.marked) _radar_settle_run(conn, ctx.today_str(), current_ex, current_industry);
  };
  // For an answer that was paid for but not accepted: the target reports failure, yet the day is
  // settled so it is not bought again.
  const auto kept_day = [&] {
    settle();
    ++ctx.outcome.kept_days;
    return false;
  };
  if (ctx.stopped()) return no_answer();

  // Counted before the call, so a search that brings no usable answer is in both searches and
  // unanswered.
  ++ctx.outcome.searches;
  const QString search_text = _fetch_radar_search_text(ctx, queries, current_ex, current_industry, plan);
  if (ctx.stopped()) return no_answer();
  // The limit counts code points of the untrimmed text: 49 are refused, 50 go on.
  if (py_strip(search_text).isEmpty() || cp_len(search_text) < 50) return no_answer();
  // Set before distribution, so even an answer rejected for this target can be offered to the next
  // one of the cluster.
  ctx.last_radar_payload = search_text;
  // Text with both markers is taken as already structured and goes straight to distribution. If
  // that rejects it, no extraction is tried.
  if (search_text.contains(QStringLiteral("[摘要]")) && search_text.contains(QStringLiteral("[标签]"))) {
    if (distribute(conn, search_text, current_ex, current_industry)) {
      settle();
      return true;
    }
    log_line(QStringLiteral("[雷达熔断] 首轮解析未通过，直接放弃，绝不二次烧钱！"));
    return kept_day();
  }
  const QString prompt = _build_radar_prompt(ctx, current_ex, current_industry, rot.cats, search_text, region_str);
  // The search has been answered by now, so a stop here keeps the mark instead of withdrawing it.
  if (ctx.stopped()) return kept_day();
  try {
    DsCallOptions opt;
    opt.max_tokens = 2500;
    opt.temperature = 0.2;
    opt.timeout = 45;
    opt.cancel = ctx.stop_flag;
    ojson messages = ojson::array();
    messages.push_back({{"role", "user"}, {"content", to_utf8(prompt)}});
    // A failed call is an error of the extraction, never an answer to distribute.
    const QString res = _ds_call(messages, opt).answer_or_throw();
    // From here the extracted text replaces the raw search text for later targets. If the call
    // throws, the raw text stays in place.
    ctx.last_radar_payload = res;
    if (distribute(conn, res, current_ex, current_industry)) {
      settle();
      return true;
    }
    log_line(QStringLiteral("[雷达熔断] 老提取器解析未通过，直接放弃，绝不二次烧钱！"));
    return kept_day();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[展会 ") + current_ex + QStringLiteral(" 情报分发失败] ") + error_text(e));
    {
      // Ends without commit: what the failed distribution left open is rolled back.
      WriteTransaction undo(held_connection(conn));
    }
    // The undo block has closed before this runs, so settling the mark lies outside the rollback.
    return kept_day();
  }
}

RadarRunResult _run_radar_targets(RadarRunContext& ctx,
                                  const std::function<RadarDistribute(const RadarRunContext&)>& make_distribute) {
  const ReadLease lease([&] { return ctx.connection(); });
  const PooledConnectionPtr& conn = lease.connection();
  const auto prepared = _prepare_radar_context(ctx, conn->raw());
  if (!prepared) return {};
  ctx.targets = prepared->targets;
  // Built only after the targets and the country scope are in the context, because the callback is
  // made from that context.
  const RadarDistribute distribute = make_distribute(ctx);
  RadarRunResult result{true, false};
  QHash<QString, QString> cluster_payloads;
  for (const auto& [current_ex, current_industry] : prepared->targets) {
    if (ctx.stopped()) {
      log_line(QStringLiteral("[雷达监控] 收到停止指令，雷达强行中断。"));
      break;
    }
    const QString cluster_id = radar_cluster_id(current_ex);
    // Two shows of one cluster share an answer only under the same industry; a second industry
    // gets its own search.
    const QString ckey = cluster_id + QStringLiteral("||") + current_industry;
    // A forced refresh searches again whatever the day already stored.
    if (!cluster_payloads.contains(ckey) && !ctx.force_run) {
      QString stored;
      try {
        stored = cluster_payload_from_db(conn->raw(), cluster_id, ctx.today_str(), current_industry);
      } catch (const std::exception&) {
        // An unreadable store counts as nothing stored, so the target goes on to the skip rules
        // and perhaps a search.
        stored.clear();
      }
      if (!stored.isEmpty()) cluster_payloads.insert(ckey, stored);
    }
    // This also holds on a forced run: the database is not consulted then, but an answer obtained
    // earlier in the same run is reused.
    if (cluster_payloads.contains(ckey)) {
      const QString text = cluster_payloads.value(ckey);
      if (!text.isEmpty()) {
        try {
          const ReadLease c([&] { return ctx.connection(); });
          log_line(QStringLiteral("[雷达集群] ") + cluster_id + QStringLiteral(" 已搜过，复用原文按行业馆[") +
                   current_industry + QStringLiteral("]分发"));
          if (distribute(c->raw(), text, current_ex, current_industry)) result.any_success = true;
        } catch (const std::exception& e) {
          log_line(QStringLiteral("[雷达集群分发异常] ") + current_ex + QStringLiteral(": ") +
                   error_text(e));
        }
      }
      // A target served this way bypasses the skip rules, so it claims no mark and starts no
      // search.
      continue;
    }
    try {
      // Without this a target that is skipped or gets no answer would file the previous target's
      // text under its own key.
      ctx.last_radar_payload.clear();
      const ReadLease c([&] { return ctx.connection(); });
      if (_execute_single_radar_task(ctx, c->raw(), current_ex, current_industry, distribute)) {
        result.any_success = true;
      }
      // Kept whatever the task returned, so a rejected answer also spares the cluster's later
      // targets a new search.
      if (!ctx.last_radar_payload.isEmpty()) cluster_payloads.insert(ckey, ctx.last_radar_payload);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[雷达单展会异常] ") + current_ex + QStringLiteral(": ") + error_text(e));
      _radar_error_trace(e);
    }
  }
  return result;
}

}  // namespace vm
