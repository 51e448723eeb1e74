/*
 * Settles which of one item's borderline customers get it after all. Candidates with a stored
 * verdict are decided from it; the others go to the text model in one prompt, and its JSON answer
 * is matched back to them by customer id. Both routes turn a score into a fit through passing_fit,
 * so a stored and a fresh pass with equal scores end up equal. Only fresh verdicts enter `saves`,
 * which the store step then writes.
 */
#include "radar/borderline_judge.h"

#include <cmath>

#include "ai/card_fields.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "intel/intel_classifier.h"
#include "intel/intel_fit.h"
#include "intel/push_ranks.h"
#include "radar/judge_budget.h"

namespace vm {
namespace {

const QString PASS_SUFFIX = QStringLiteral("｜模型边界裁判通过");

// A pass must never carry a fit below the push line, whatever score came with it. With a line of
// 70, as the prompt states it, 40 becomes 70, 85 stays and 250 becomes 100. Zero also stands for a
// missing or unreadable score.
int passing_fit(qint64 score) {
  if (score == 0) return P1_FIT_PUSH;
  return static_cast<int>(std::max<qint64>(P1_FIT_PUSH, std::min<qint64>(100, score)));
}

// A whole number from a JSON number (cut toward zero) or a text holding one.
std::optional<qint64> whole_number(const ojson& v) {
  // JSON true and false are not numbers to the library, so without this branch they would end as
  // nullopt.
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number()) {
    const double d = v.get<double>();
    // The bound lies just under 2^53, so the cast below stays in range; casting a double too large
    // for qint64 is undefined.
    if (!std::isfinite(d) || std::fabs(d) > 9e15) return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
  }
  if (v.is_string()) {
    bool ok = false;
    // The whole text must be an integer: " 12 " gives 12, while "12.5" gives nothing.
    const qint64 n = py_strip(QString::fromStdString(v.get<std::string>())).toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

// Verdicts by customer id, read loosely from the span between the first "[" and the
// last "]". A failure keeps what was read before it.
QHash<qint64, ojson> read_verdicts(const QString& answer) {
  QHash<qint64, ojson> out;
  // Cutting from bracket to bracket lets the model wrap its array in prose or a code fence.
  const qsizetype a = answer.indexOf(QLatin1Char('[')), b = answer.lastIndexOf(QLatin1Char(']'));
  if (a < 0 || b < a) return out;
  try {
    const ojson arr = ojson::parse(answer.mid(a, b - a + 1).toStdString());
    if (!arr.is_array()) return out;
    for (const ojson& el : arr) {
      if (!el.is_object()) continue;
      const auto cid = el.contains("cid") ? whole_number(el["cid"]) : std::nullopt;
      // Leaves the loop, so later elements are lost as well: with ids 5, none, 7 only the verdict
      // for 5 is returned.
      if (!cid) throw std::runtime_error("cid is not a whole number");
      // For a repeated id the last element wins.
      out.insert(*cid, el);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[边界裁判] 解析失败，维持公海：") + error_text(e));
  }
  return out;
}

QString reason_of(const ojson& item) {
  if (!item.contains("reason") || item["reason"].is_null()) return QString(QLatin1String(""));
  const ojson& r = item["reason"];
  // A reason that is not text is kept as its JSON form instead of being dropped.
  const QString text = r.is_string() ? QString::fromStdString(r.get<std::string>()) : QString::fromStdString(r.dump());
  return cp_left(text, 80);
}

}  // namespace

QString _judge_prompt(const QString& content, const QString& detail, const std::vector<const PushCandidate*>& judged) {
  static const QString head = QStringLiteral(
      "你是展会情报分发的边界裁判。只判断下面这条情报是否值得推给这些客户，不做事实补充、不编数字、不写名单。规则初筛分在 55–69（未过 70 推送线），你的任务只是补一次“有没有真实关联”的判断。\n"
      "只有当情报与客户的产品线/细分/下游/目标国至少一项真实相关时，才 push=true；拿不准就 false。\n"
      "只返回 JSON 数组，格式：[{\"cid\": 客户id, \"push\": true/false, \"score\": 0-100, \"reason\": \"不超过20字\"}]\n"
      "\n"
      "【情报】\n");
  QStringList lines;
  for (const PushCandidate* c : judged) {
    // All values go into one arg() call, which fills the places in a single pass; with chained
    // calls a "%2" inside a customer's field would be replaced too. That is why the numbers are
    // turned into text first.
    lines << QStringLiteral("- cid=%1｜行业=%2｜产品线=%3｜细分=%4｜下游=%5｜目标国=%6｜状态=%7｜规则分=%8")
                 .arg(QString::number(c->cust_id), c->ind, c->pl, c->sub, c->down, c->tc, c->status,
                      QString::number(c->fit));
  }
  return head + cp_left(_p1_evidence_text(content, detail), 1000) + QStringLiteral("\n\n【客户】\n") +
         lines.join(QLatin1Char('\n'));
}

BorderlineJudgement _judge_borderline_decide(DbConnection& conn, const QString& content, const QString& detail,
                                             const std::vector<PushCandidate>& pairs) {
  BorderlineJudgement j;
  // The early result has no saves, so passing it to the store step writes nothing.
  if (pairs.empty() || !json_truthy(CONFIG.get("p2_judge_enabled", true)) ||
      CONFIG.get_string("deepseek_api_key").isEmpty()) {
    return j;
  }
  // The first pair's id serves for the cache, the saves and the log, so all pairs must belong to
  // one item.
  j.intel_id = pairs.front().intel_id;
  QList<qint64> cache_ids;
  for (size_t i = 0; i < pairs.size() && i < size_t(P2_JUDGE_MAX_CANDIDATES); ++i) cache_ids << pairs[i].cust_id;
  const QHash<qint64, JudgeVerdict> cached = _p2_judge_cache(conn, j.intel_id, cache_ids);
  std::vector<const PushCandidate*> judging;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const PushCandidate& c = pairs[i];
    // Stored verdicts are looked up only for the leading candidates; those further back always go
    // to `judging`. With 40 pairs, a limit of 30 and 12 stored verdicts, 18 + 10 = 28 are asked.
    auto it = i < size_t(P2_JUDGE_MAX_CANDIDATES) ? cached.constFind(c.cust_id) : cached.constEnd();
    if (it == cached.constEnd()) {
      judging.push_back(&c);
    } else if (it->verdict == QLatin1String("push")) {
      j.passed.insert(c.cust_id, {passing_fit(it->llm_score), c.reason + PASS_SUFFIX});
    }
  }
  // The call is taken from the day's budget before it is made, so no item, target or run
  // of the day can make one more than the budget allows.
  if (judging.empty() || !_p2_reserve_judge_call(conn)) return j;
  const int left = _p2_judge_budget_left(conn);
  const std::vector<const PushCandidate*> shown(
      judging.begin(), judging.begin() + std::min<size_t>(judging.size(), P2_JUDGE_MAX_CANDIDATES));
  const QString answer = _call_text_model(_judge_prompt(content, detail, shown), 700);
  const QHash<qint64, ojson> verdicts = read_verdicts(answer);
  for (const PushCandidate* c : judging) {
    auto it = verdicts.constFind(c->cust_id);
    if (it == verdicts.constEnd()) continue;  // not answered: asked again another time
    const bool pass = it->contains("push") && json_truthy((*it)["push"]);
    const qint64 score = it->contains("score") ? whole_number((*it)["score"]).value_or(0) : 0;
    // The score is saved as the model gave it, not clamped; passing_fit is applied on each use.
    // The model's reason goes only here, while a passed customer shows the rule's reason plus the
    // suffix.
    j.saves.push_back({c->cust_id, c->fit, score, pass ? QStringLiteral("push") : QStringLiteral("pool"), reason_of(*it)});
    if (pass) j.passed.insert(c->cust_id, {passing_fit(score), c->reason + PASS_SUFFIX});
  }
  // The pass count includes those from the cache, so it can exceed the number judged.
  log_line(QStringLiteral("[边界裁判] 情报#") + QString::number(j.intel_id) + QStringLiteral(" 批量判 ") +
           QString::number(judging.size()) + QStringLiteral(" 人，通过 ") + QString::number(j.passed.size()) +
           QStringLiteral(" 人（今日剩余预算 ") + QString::number(left) + QStringLiteral(" 次）"));
  return j;
}

void _judge_borderline_store(DbConnection& conn, const BorderlineJudgement& j) {
  for (const JudgeSave& s : j.saves) {
    _p2_save_judgement(conn, s.cid, j.intel_id, s.rule_score, s.llm_score, s.verdict, s.reason);
  }
}

// A refused and an unanswered customer look the same to the caller: both are absent from the
// result.
QHash<qint64, QPair<int, QString>> _judge_borderline_fit(DbConnection& conn, const QString& content,
                                                         const QString& detail, const std::vector<PushCandidate>& pairs) {
  const BorderlineJudgement j = _judge_borderline_decide(conn, content, detail, pairs);
  _judge_borderline_store(conn, j);
  return j.passed;
}

}  // namespace vm
