// Phase (b) of a radar run for one stored item: the show's live customers scored
// against it, passed through the push rules, the borderline ones put to the judge, and
// the item's candidates ranked and cut.
#include <charconv>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/show_entry.h"
#include "intel/intel_fit.h"
#include "radar/borderline_judge.h"
#include "radar/push_choice.h"
#include "radar/push_gates.h"
#include "radar/radar_distribution.h"

namespace vm {

namespace {

// A qint64 takes at most 20 characters, sign included, so 24 always suffice and the conversion's
// error code needs no check.
void append_number(QString& out, qint64 n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(QLatin1StringView(digits, end - digits));
}

// "<tag>cid=<id> fit=<fit>｜<reason>", written into one text kept from line to line.
class ScoreLine {
 public:
  explicit ScoreLine(QString tag) : tag_(std::move(tag)) {}
  void log(qint64 cid, int fit, const QString& reason) {
    // Emptied rather than replaced, so the storage can serve the next line.
    line_.resize(0);
    line_.append(tag_);
    line_.append(QLatin1StringView("cid="));
    append_number(line_, cid);
    line_.append(QLatin1StringView(" fit="));
    append_number(line_, fit);
    line_.append(u'｜');
    line_.append(reason);
    log_line(line_);
  }

 private:
  const QString tag_;
  QString line_;
};

}  // namespace

// Gives one result per row, at the row's own index; _collect_candidates pairs scores with
// customers by that index alone.
std::vector<RadarDistribution::CustomerScore> RadarDistribution::_score_customers(
    const StoredIntel& s, const std::vector<CustomerRow>& rows) const {
  const QString ex_country = country_of_show(ctx_.current_ex);
  // The scorer's day and edition, read once an item rather than once a customer.
  const QDate fit_day = exh_beijing_today();
  const QString mode = view_mode_setting();
  std::vector<CustomerScore> out(rows.size());
  for (size_t at = 0; at < rows.size(); ++at) {
    const CustomerRow& row = rows[at];
    try {
      const FitCustomerView view{row.status,          ctx_.current_industry, row.product_line, row.product_subline,
                                 row.target_country, row.focus,             row.downstream};
      out[at].fit = _score_intel_fit(view, s.view, fit_day, ex_country, mode);
    } catch (...) {
      // One customer's failure must not end the scoring of the rest, so it is kept in that slot
      // and rethrown later, where it can be logged with the customer's id.
      out[at].failure = std::current_exception();
    }
  }
  return out;
}

// Sorts customers by two thresholds: below P1_FIT_POOL they are dropped, from P1_FIT_PUSH they go
// straight to `cands`, and those between wait for the judge. A customer the item names skips the
// gates and both thresholds. `scores` must come from these same rows in the same order. Judgements
// and chain tags are left in `pending` for the caller.
std::vector<PushCandidate> RadarDistribution::_collect_candidates(const StoredIntel& s, const ShowCustomers& customers,
                                                                  std::vector<CustomerScore> scores,
                                                                  const QString& t_str, PendingWrites& pending) {
  const QString sales_name = CONFIG.get_string("sales_name");
  const PushGates gates(setup_.now ? *setup_.now : get_beijing_time());
  const QString pl_tag = _clean_push_tag(s.pl_tag), dim_tag = _clean_push_tag(s.dim_tag);
  const DispatchData& d = ctx_.dispatch;
  const std::vector<CustomerRow>& rows = customers.rows;
  // Which customers the item names, for every customer at once.
  const std::vector<bool> named = customers.names->occurring(s.view.content);
  ScoreLine dropped(QStringLiteral("[雷达评分] 丢弃 ")), pooled(QStringLiteral("[雷达评分] 公海 "));
  std::vector<PushCandidate> cands, borderline;
  for (size_t at = 0; at < rows.size(); ++at) {
    const CustomerRow& row = rows[at];
    try {
      // Each row owns two flags, full name then company: row 3 reads 6 and 7. A hit counts only if
      // the row lets that name anchor.
      const bool anchor = (row.full_name_anchors && named[2 * at]) || (row.company_anchors && named[2 * at + 1]);
      // Lands in this loop's own catch, so only this customer is lost.
      if (scores[at].failure) std::rethrow_exception(scores[at].failure);
      IntelFit fit = std::move(scores[at].fit);
      QString dim = s.dim_tag;
      if (anchor) {
        // Anchored customers bypass the gates, so their daily limit is checked here; a customer
        // without a count today stands at 0.
        if (d.dict_today_counts.value(row.id, 0) >= P2_PER_CUSTOMER_DAILY) continue;
        // Raises a low score just enough to avoid the judge; a higher one is kept.
        fit.score = std::max(fit.score, P1_FIT_PUSH);
        fit.reason = fit.reason.isEmpty() ? QStringLiteral("命中客户主体") : QStringLiteral("命中客户主体｜") + fit.reason;
        log_line(QStringLiteral("[雷达特权] 命中客户【") + row.company + QStringLiteral("】的锚定底牌，强行放行点亮！"));
      } else {
        const auto gate = gates._push_gate_decide(customers.facts[at], row.product_line, row.product_subline,
                                                  row.status, pl_tag, s.sub_tag, dim_tag);
        // No value means the gates refused the customer; otherwise the value becomes the
        // candidate's `dim` in place of the item's tag.
        if (!gate) continue;
        dim = *gate;
        if (fit.score < P1_FIT_POOL) {
          dropped.log(row.id, fit.score, fit.reason);
          continue;
        }
      }
      PushCandidate c;
      c.cust_id = row.id;
      c.intel_id = s.intel_id;
      c.t_str = t_str;
      c.ex = ctx_.current_ex;
      c.ind = ctx_.current_industry;
      c.fit = fit.score;
      c.reason = fit.reason;
      c.stage = fit.stage;
      c.grade = row.grade;
      c.dim = dim;
      c.anchor = anchor;
      c.pl = row.product_line;
      c.sub = row.product_subline;
      c.tc = row.target_country;
      c.down = row.downstream;
      c.status = row.status;
      c.seg = row.segment;
      c.weight = ctx_.dict_weights.value(row.segment, 0);
      c.cluster_id = s.cluster_id;
      c.tenant_id = ctx_._tenant;
      c.sales_name = sales_name;
      (anchor || c.fit >= P1_FIT_PUSH ? cands : borderline).push_back(std::move(c));
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[单客户分发异常] cid=") + QString::number(row.id) + QStringLiteral(": ") +
               error_text(e));
    }
  }
  if (!borderline.empty()) {
    // Asked once for all the item's borderline customers, and not at all when there are none.
    BorderlineJudgement j = _judge_borderline_decide(*conn_, s.view.content, s.view.detail_content, borderline);
    for (PushCandidate& c : borderline) {
      auto it = j.passed.constFind(c.cust_id);
      if (it != j.passed.constEnd()) {
        // The judge's score and reason replace the computed ones, so the ranking below uses them.
        c.fit = it->first;
        c.reason = it->second;
        cands.push_back(std::move(c));
      } else {
        pooled.log(c.cust_id, c.fit, c.reason);
      }
    }
    // Handed over even if nobody passed, and only after the loop, which still reads `passed`.
    pending.judgements.push_back(std::move(j));
  }
  // Sorts keys with indices, so each key is computed once and the candidates stay put until the
  // cut.
  std::vector<std::pair<PushRankKey, size_t>> order;
  order.reserve(cands.size());
  for (size_t i = 0; i < cands.size(); ++i) order.emplace_back(_p2_candidate_rank(cands[i], &d.dict_silent, score_day_), i);
  // The smallest key comes first; on equal keys direct pushes stay ahead of judged ones, which
  // were appended later.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (order.size() > size_t(P2_MAX_CUSTOMERS_PER_INTEL)) {
    log_line(QStringLiteral("[雷达总闸] 本条候选 ") + QString::number(order.size()) + QStringLiteral(" 人，截断到 ") +
             QString::number(P2_MAX_CUSTOMERS_PER_INTEL) + QStringLiteral(" 人"));
    order.resize(P2_MAX_CUSTOMERS_PER_INTEL);
  }
  std::vector<PushCandidate> kept;
  kept.reserve(order.size());
  for (const auto& [key, i] : order) kept.push_back(std::move(cands[i]));
  for (const PushCandidate& c : kept) {
    // Searched after the cut, so a dropped candidate cannot tag the item; the best-ranked match
    // gives its single tag.
    if (c.dim.contains(QStringLiteral("截胡"))) {
      pending.chain_tags.emplace_back(s.intel_id, c.dim);
      break;
    }
  }
  return kept;
}

}  // namespace vm
