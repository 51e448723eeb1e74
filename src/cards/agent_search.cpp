/*
 * Works out a company's registered full name from a short name and a contact name. confirm_company
 * drives the steps: search queries from the AI or from templates, one parallel search pass, name
 * rules over the joined results, and an AI judge when the rules stay undecided. The search pass
 * fills log, from which both the evidence text and get_confirm_log are built, and notes whether a
 * search failed. A name from the judge must also turn up in that evidence, or it goes back to the
 * user. The stop flag is passed to the searches and AI calls as their cancel flag.
 */
#include "cards/agent_search.h"

#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "ai/ai_gateway.h"
#include "ai/web_search.h"
#include "cards/company_name_rules.h"
#include "cards/report_guards.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "records/company_names.h"

namespace vm {
namespace {

// Stands in the log for an empty result. _confirm_collect compares against this exact text to keep
// misses out of the evidence, while get_confirm_log still shows them.
const QString NO_RESULTS = QStringLiteral("（无结果）");
const QString NO_SOURCE = QStringLiteral("未命中");
constexpr qsizetype EVIDENCE_EXCERPT = 500;   // code points of the search text behind a rule's MATCH
constexpr qsizetype JUDGE_TEXT_LIMIT = 14000;  // code points of the search text the judge reads

double seconds_of(std::chrono::milliseconds d) { return double(d.count()) / 1000.0; }

ojson user_message(const QString& prompt) {
  return ojson::array({ojson{{"role", "user"}, {"content", to_utf8(prompt)}}});
}

// The block of one logged search: "【查询：q】（来源：s）\nresults".
QString query_block(const SearchLogEntry& e) {
  return QStringLiteral("【查询：") + e.query + QStringLiteral("】（来源：") + e.source + QStringLiteral("）\n") +
         e.results;
}

// Python's repr of a short list of names: ['a', 'b'].
QString name_list_text(const QStringList& names) {
  QStringList quoted;
  for (const QString& n : names) quoted << QLatin1Char('\'') + n + QLatin1Char('\'');
  return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The judge's name: trimmed, then corner brackets, quotes, blanks and asterisks off both ends.
QString strip_judged_name(const QString& s) {
  static const QString junk = QStringLiteral("「」\"' *");
  QString t = py_strip(s);
  // Both ends walk inwards, so "「ABC有限公司」*" becomes "ABC有限公司". A text made only of such characters
  // ends with a equal to b and gives an empty string.
  qsizetype a = 0, b = t.size();
  while (a < b && junk.contains(t[a])) ++a;
  while (b > a && junk.contains(t[b - 1])) --b;
  return t.mid(a, b - a);
}

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

}  // namespace

QString research_region(const QString& exhibition) {
  // Compiled once, on the first call. The place that stands earliest in the name wins, whatever
  // its position in this list: "越南上海联展" gives "越南".
  static const QRegularExpression re = uregex(QStringLiteral(
      "(上海|北京|广州|深圳|成都|西安|武汉|南京|重庆|苏州|杭州|天津|东莞|佛山|越南|印尼|沙特|墨西哥|巴西|波兰|日本|美国|德国|迪拜|土耳其|印度)"));
  const auto m = re.match(exhibition);
  return m.hasMatch() ? m.captured(1) : QStringLiteral("全国");
}

// The hints are trimmed here, so the later isEmpty tests also catch blank input. The budget clock
// starts now, which means that time spent between construction and a later step counts against it.
AgentSearch::AgentSearch(const QString& company_hint_, AgentSearchOptions options)
    : company_hint(py_strip(company_hint_)),
      name_hint(py_strip(options.name_hint)),
      full_name(py_strip(options.full_name_hint)),
      depth(options.depth),
      progress(std::move(options.progress_callback)),
      dynamic_only(options.dynamic_only),
      _start_ts(std::chrono::steady_clock::now()),
      _total_budget(timings().research_budget) {}

void AgentSearch::report(const QString& message) const {
  if (progress) progress(message);
}

void AgentSearch::stop() { _stop_flag.store(true); }

// The flag is tested before the clock, so a requested stop is not reported as a timeout.
bool AgentSearch::_should_stop() {
  if (_stop_flag.load()) return true;
  if (std::chrono::steady_clock::now() - _start_ts > _total_budget) {
    report(QStringLiteral("⏱ 搜索超时，提前结束"));
    return true;
  }
  return false;
}

// --- confirmation ----------------------------------------------------------------

ConfirmResult AgentSearch::confirm_company() {
  // The length is in code points. A given name of 6 or more becomes a MATCH without any search, so
  // a caller that wants the name checked must leave the hint empty.
  if (cp_len(full_name) >= 6) {
    report(QStringLiteral("✅ 已有全称：") + full_name + QStringLiteral("，跳过确认"));
    return {CONF_MATCH, full_name, {}, QStringLiteral("来自截图描述")};
  }
  const QStringList queries = _generate_queries();
  // Happens only without a company hint, and when the AI gave too few lines as well.
  if (queries.isEmpty()) {
    report(QStringLiteral("❌ 没有可用的查询（公司简称和人名都为空）"));
    return {CONF_NOT_FOUND, {}, {}, {}};
  }
  const QString combined = _confirm_collect(queries);
  // Queries without results add no block, so blank text means that no query brought anything.
  if (py_strip(combined).isEmpty()) {
    // A stop found nothing out and says so itself; searches of which any failed found
    // nothing out either, which is not that nothing is there.
    if (!_stop_flag.load())
      report(_confirm_searches_failed ? QStringLiteral("❌ 联网搜索失败，未能确认公司全称（请稍后重试，或直接输入全称）")
                                      : QStringLiteral("❌ 4 条查询全部无结果"));
    return {CONF_NOT_FOUND, {}, {}, {}};
  }
  report(QStringLiteral("🧠 正在判断哪家公司是你的目标..."));
  // The rules run first: when they settle on a name, the judge is not asked. An empty optional
  // means undecided, not "not found".
  if (auto ruled = _confirm_rule_fallback(combined)) return *ruled;
  const ConfirmResult judged = _confirm_llm_gate(combined);
  return _confirm_finish(judged.status, judged.full_name, judged.candidates, judged.evidence);
}

// Asks the AI for the queries and falls back to four fixed templates when the call fails, throws
// or leaves fewer than two usable lines.
QStringList AgentSearch::_generate_queries() {
  const QString view_mode = view_mode_setting();
  const QString region = research_region(current_show());
  report(QStringLiteral("正在利用大模型生成企业背景搜索词..."));
  // The region enters the prompt in industry mode only; the fallback templates below use it in
  // both modes.
  const QString environment =
      view_mode == QLatin1String("industry") ? QStringLiteral("出海模式，目标地：") + region : QStringLiteral("国内模式");
  const QString prompt =
      QStringLiteral("你是顶级商业情报专家。请为公司【") + company_hint + QStringLiteral("】（联系人：") +
      (name_hint.isEmpty() ? QStringLiteral("未知") : name_hint) +
      QStringLiteral("）生成 4 条用于寻找其真实工商信息和背景的搜索词。\n当前环境：") + environment +
      QStringLiteral("。\n【死律】：\n1. 如果是出海模式，必须包含英文或当地语言（如越南语）的公司名搜索组合。\n"
                     "2. 必须覆盖：企业全称、法人信息、主营产品、官网新闻。\n3. 一行一条，不要解释。\n");
  try {
    DsCallOptions opt;
    opt.max_tokens = 150;
    opt.temperature = 0.2;
    opt.timeout = seconds_of(timings().research_query_timeout);
    opt.task_tier = QStringLiteral("simple");
    opt.cancel = &_stop_flag;
    const DsReply reply = _ds_call(user_message(prompt), opt);
    if (reply.failed()) {
      log_line(QStringLiteral("[建档搜词泛化失败] ") + py_strip(reply.answer));
    } else {
      QStringList out;
      for (const QString& line : reply.answer.split(QLatin1Char('\n'))) {
        const QString t = py_strip(line);
        // Drops blank lines and leftovers of one or two characters, such as a bare "1.".
        if (cp_len(t) > 2) out.append(t);
      }
      // Goes in front so that the cut to five below cannot drop it. It also counts towards the
      // minimum of two: with both hints known, one usable AI line is enough, and four AI lines
      // make exactly five queries.
      if (!company_hint.isEmpty() && !name_hint.isEmpty())
        out.prepend(company_hint + QLatin1Char(' ') + name_hint + QStringLiteral(" 法定代表人 工商"));
      if (out.size() >= 2) return out.mid(0, 5);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[建档搜词泛化失败] ") + error_text(e));
  }
  if (company_hint.isEmpty()) return {};
  // The trim matters for the third template, which ends in a blank when there is no contact name.
  return {
      py_strip(company_hint + QLatin1Char(' ') + region + QStringLiteral(" 企业信息")),
      py_strip(company_hint + QStringLiteral(" 官网")),
      py_strip(company_hint + QStringLiteral(" 工商信息 法人 ") + name_hint),
      py_strip(company_hint + QLatin1Char(' ') + region + QStringLiteral(" 展会")),
  };
}

// Runs all queries at once, logs one entry for each and returns the blocks of those that brought
// text.
QString AgentSearch::_confirm_collect(const QStringList& queries) {
  report(QStringLiteral("🔍 正在并行搜索 %1 条查询...").arg(queries.size()));
  const SearchResults found = search_web_parallel(std::vector<QString>(queries.begin(), queries.end()), 10, 18.0, &_stop_flag);
  // One failed search is enough to set this. It is read only when no evidence came back at all, to
  // choose between "search failed" and "no results".
  _confirm_searches_failed = std::any_of(found.begin(), found.end(), [](const auto& r) { return r.second.failed; });
  // Walks the queries rather than the results, so the log keeps the query order and a query
  // without a hit still gets its entry, with both placeholders.
  for (const QString& q : queries) {
    const SearchHit* hit = find_hit(found, q);
    SearchLogEntry e{q, hit ? hit->text : QString(), hit ? hit->source : QString()};
    if (e.results.isEmpty()) e.results = NO_RESULTS;
    if (e.source.isEmpty()) e.source = NO_SOURCE;
    log.push_back(std::move(e));
  }
  // Built from the whole log, so entries already there would be part of the evidence too.
  QStringList blocks;
  for (const SearchLogEntry& e : log)
    if (!e.results.isEmpty() && e.results != NO_RESULTS) blocks << query_block(e);
  return blocks.join(QStringLiteral("\n\n"));
}

// Unlike the evidence text, this keeps the searches without results, so the user sees what was
// tried.
QString AgentSearch::get_confirm_log() const {
  if (log.empty()) return {};
  QStringList parts{QStringLiteral("【确认公司阶段的搜索记录】")};
  for (const SearchLogEntry& e : log) parts << query_block(e);
  return parts.join(QStringLiteral("\n\n"));
}

// Tries to settle the name without the AI. An exception is logged and counts as undecided, which
// leaves the decision to the judge.
std::optional<ConfirmResult> AgentSearch::_confirm_rule_fallback(const QString& combined) {
  try {
    QString core = py_strip(_core_name(company_hint));
    if (core.isEmpty()) core = company_hint;
    // A core of three characters or fewer is left to the judge.
    if (cp_len(core) < 4) return std::nullopt;
    const QStringList cands = _confirm_find_cands(core, combined);
    // One candidate needs no scoring; several must be told apart by their anchor scores; none
    // falls through to the judge.
    if (cands.size() == 1) return _confirm_unique_hit(cands.front(), combined);
    if (cands.size() >= 2) return _confirm_anchor_hit(cands, combined, core);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[全称规则兜底异常] ") + error_text(e));
  }
  return std::nullopt;
}

// A lone candidate still has to pass as an archivable full name, otherwise the judge decides. The
// evidence kept is the start of the joined search text, not the passage that holds the name.
std::optional<ConfirmResult> AgentSearch::_confirm_unique_hit(const QString& cand, const QString& combined) {
  if (!is_archivable_full_name(cand)) return std::nullopt;
  report(QStringLiteral("✅ 简称唯一候选命中全称：") + cand);
  return ConfirmResult{CONF_MATCH, cand, {}, cp_left(combined, EVIDENCE_EXCERPT)};
}

// Picks the candidate with the single highest positive score. Scores 3, 3, 5 give the third,
// because a new best clears the tie; 5, 3, 5 give nothing, because the last one ties with the
// best.
std::optional<ConfirmResult> AgentSearch::_confirm_anchor_hit(const QStringList& cands, const QString& combined,
                                                              const QString& core) {
  const QString name = py_strip(name_hint);
  QString best;
  // Starts below zero so that a first candidate scoring 0 is still recorded as best. It cannot
  // win, though: the test after the loop asks for more than 0.
  int best_score = -1;
  bool tie = false;
  for (const QString& cand : cands) {
    const int score = _confirm_anchor_score(cand, core, combined, name);
    if (score > best_score) {
      best = cand;
      best_score = score;
      tie = false;
    } else if (score == best_score) {
      tie = true;
    }
  }
  if (!best.isEmpty() && best_score > 0 && !tie) {
    report(QStringLiteral("✅ 姓名锚定命中全称：") + best);
    return ConfirmResult{CONF_MATCH, best, {}, cp_left(combined, EVIDENCE_EXCERPT)};
  }
  // The count covers all candidates, while at most three names are shown.
  report(QStringLiteral("⚠️ 简称对应 %1 家公司，无法唯一定位：").arg(cands.size()) + name_list_text(cands.mid(0, 3)));
  return std::nullopt;
}

// Puts the evidence and the matching rules to the AI and parses its one-line verdict. An answer
// that fits neither pattern, or holds no usable name, ends as NOT_FOUND.
ConfirmResult AgentSearch::_llm_judge(const QString& search_text) {
  const QString contact = name_hint.isEmpty() ? QStringLiteral("（未提供）") : name_hint;
  // Same fallback as in the rules: without a core, the whole hint serves as the core word.
  QString core = _core_name(company_hint);
  if (core.isEmpty()) core = company_hint;
  const QString prompt =
      QStringLiteral("任务：确认用户想找的是哪家公司。\n\n已知信息：\n- 公司简称：") + company_hint +
      QStringLiteral("\n- 联系人姓名：") + contact + QStringLiteral("\n- 公司核心词：") + core +
      QStringLiteral("\n\n搜索结果原文：\n") + cp_left(search_text, JUDGE_TEXT_LIMIT) +
      QStringLiteral("\n\n判断规则：\n1. MATCH：只要能找到一家公司，且公司全称高度包含核心词") + quoted(core) +
      QStringLiteral("，就直接判 MATCH！\n2. AMBIGUOUS：找到 2 家以上名字极度相似，且包含核心词的公司。\n"
                     "3. NOT_FOUND：所有结果里，没有任何一家公司全称包含核心词") +
      quoted(core) +
      QStringLiteral("。\n\n🚨【绝对死律（极度重要）】：\n销售人员加的微信好友往往是【业务员、采购、外贸经理】，"
                     "并不一定是工商登记的法人或股东！\n因此，**绝对不准**因为法人/股东名单里没有") +
      quoted(contact) + QStringLiteral("就否决这家公司！\n只要公司全称对上了（包含") + quoted(core) +
      QStringLiteral("），哪怕联系人名字完全搜不到，也必须直接判定为 MATCH！\n全称才是唯一实体，人名可以在建档后修改。"
                     "绝不能因人名对不上就判定 NOT_FOUND 阻断建档！\n\n只输出一行，格式严格如下：\n"
                     "MATCH: <公司完整工商全称>\n或 AMBIGUOUS: <全称1>||<全称2>||<全称3>\n或 NOT_FOUND\n");
  DsCallOptions opt;
  opt.max_tokens = 400;
  opt.temperature = 0.1;
  opt.timeout = seconds_of(timings().research_judge_timeout);
  opt.task_tier = QStringLiteral("simple");
  opt.cancel = &_stop_flag;
  const DsReply reply = _ds_call(user_message(prompt), opt);
  // A failed call judges nothing: no company was found.
  if (reply.failed()) return {CONF_NOT_FOUND, {}, {}, QStringLiteral("LLM 判定未找到")};
  const QString answer = py_strip(reply.answer);

  static const QRegularExpression match_re = uregex(QStringLiteral("MATCH:\\s*([^\\n]+)"));
  static const QRegularExpression ambiguous_re = uregex(QStringLiteral("AMBIGUOUS:\\s*([^\\n]+)"));
  // The pattern may match anywhere in the answer, so words before "MATCH:" do no harm. A name
  // under four characters is not accepted, and parsing goes on to the next pattern.
  if (const auto m = match_re.match(answer); m.hasMatch()) {
    const QString name = strip_judged_name(m.captured(1));
    if (cp_len(name) >= 4) return {CONF_MATCH, name, {}, QStringLiteral("LLM 判定 MATCH")};
  }
  if (const auto m = ambiguous_re.match(answer); m.hasMatch()) {
    QStringList names;
    // Blank pieces and names under four characters are dropped: "ABC有限公司||乙||" leaves one
    // candidate, and the status is still AMBIGUOUS. At most three names are returned.
    for (const QString& piece : py_strip(m.captured(1)).split(QStringLiteral("||"))) {
      if (py_strip(piece).isEmpty()) continue;
      const QString name = strip_judged_name(piece);
      if (cp_len(name) >= 4) names << name;
    }
    if (!names.isEmpty()) return {CONF_AMBIGUOUS, {}, names.mid(0, 3), QStringLiteral("LLM 判定多个候选")};
  }
  return {CONF_NOT_FOUND, {}, {}, QStringLiteral("LLM 判定未找到")};
}

ConfirmResult AgentSearch::_confirm_llm_gate(const QString& combined) {
  ConfirmResult r = _llm_judge(combined);
  try {
    // Both sides are normalised in the same way before the comparison. The search covers the whole
    // joined text, not just the part that fitted into the judge's prompt.
    if (r.status == CONF_MATCH && !r.full_name.isEmpty() && !_norm4match(combined).contains(_norm4match(r.full_name))) {
      log_line(QStringLiteral("[全称闸门] 证据中找不到该全称，改为待确认：") + r.full_name);
      report(QStringLiteral("⚠️ 全称「") + r.full_name + QStringLiteral("」在证据里找不到，转为人工确认"));
      // The candidate list stays empty here, so callers must be ready for AMBIGUOUS without a
      // single name.
      r.status = CONF_AMBIGUOUS;
      r.full_name.clear();
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[全称闸门异常] ") + error_text(e));
  }
  return r;
}

ConfirmResult AgentSearch::_confirm_finish(const QString& status, const QString& full_name_,
                                           const QStringList& candidates, const QString& evidence) const {
  return {status, full_name_, candidates, evidence};
}

}  // namespace vm
