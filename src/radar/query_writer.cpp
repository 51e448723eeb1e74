/*
 * Produces the search queries of a radar task. `_generate_queries_via_ai` builds one prompt from
 * the call data and the sales feedback, sends it to the model, cleans the answer lines, corrects
 * old years, and lets `_radar_quota_top_up` cover product lines the answer left out. A failed call
 * or an answer with too few lines is replaced as a whole by the fixed list of the mode, not mixed
 * with it. The result holds at most ten queries.
 */
#include "radar/query_writer.h"

#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "ai/ai_gateway.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "radar/feedback_mix.h"
#include "radar/radar_queries.h"

namespace vm {

namespace {

QString gov_site(const RadarRunContext& ctx) { return ctx.setting("radar_gov_site_cn", RADAR_GOV_SITE_CN); }

// The one user message of the request.
QString query_prompt(const RadarRunContext& ctx, const RadarQueryCall& call, const QString& industry_graph,
                     const QString& feedback_context, const QString& extra_rule) {
  const QString& ex = call.current_ex;
  const QString& ind = call.current_industry;
  const QString& sub = call.sub_query_str;
  const QString& region = call.region_str;
  const QString year = QString::number(call.year);
  const QString gov = gov_site(ctx);
  QStringList head = {
      QStringLiteral("你是顶级的B2B展会商业情报搜索专家。当前展会：'") + ex + QStringLiteral("'，行业：'") + ind +
          QStringLiteral("'，细分：'") + sub + QStringLiteral("'。"),
      QStringLiteral("目标地域：'") + region + QStringLiteral("'。当前时间：'") + call.time_anchor + QStringLiteral("'。"),
      // The language line brings its own line break.
      call.lang_prompt_line + QStringLiteral("【行业专业壁垒注入】：") + industry_graph,
      feedback_context,
  };
  // Added only when present; on the rotation path the sentence is empty and would leave a blank
  // line.
  if (!call.product_mix.isEmpty()) head << call.product_mix;
  // The parser depends on the form asked for here: one query a line, without numbers or
  // explanations. `_clean_q` still removes a list mark if the model adds one.
  const QStringList rules = {
      QStringLiteral("【任务】：生成 10 条极高命中率的短搜索词（5条主搜，5条备用）。"),
      QStringLiteral("【🚨 铁血死律（违者必究）】："),
      QStringLiteral("1. 🔥【极简死律】：每条词**最多只能有 3 个词**（用空格隔开）！绝对不准把几个名词堆在一起变成长句！"),
      QStringLiteral("   ✅ 正确示范：'汽车零部件 扩产 采购'、'新能源 电池 建厂'"),
      QStringLiteral("   ❌ 错误示范：'上海 通风环保 激光器 电渣 招标'（绝不准出现这种缝合怪！）"),
      QStringLiteral("2. 🔥【上游买家截胡（找钱）】：绝不准搜“招标”（太滞后）！必须搜下游应用行业的**项目立项、拿地、建厂、扩产、融资**动作。（例如：'比亚迪 扩产 压铸'、'宁德时代 建厂 设备'、'") +
          sub + QStringLiteral(" 拿下 项目'）。"),
      QStringLiteral("3. 🔥【同行竞对扒皮（抢单）】：绝不准搜“展位抢定”（全广告）！必须搜竞对品牌在展会/行业里的**首发新品、中标订单、战略合作**。（例如：'") +
          ind + QStringLiteral(" 新品 首发'、'") + sub + QStringLiteral(" 龙头 签约'）。"),
      QStringLiteral("4. 🔥【展会现场战况】：搜展会现场的**真实成交、大单签约、采购团落地**，不要搜开幕通稿。（例如：'") + ex +
          QStringLiteral(" 现场 签约'、'") + ex + QStringLiteral(" 成交 订单'）。"),
      QStringLiteral("5. 🔥【宏观政策红利】：搜 2 条政策，必须带上 `site:") + gov +
          QStringLiteral("`。（例如：'设备更新 补贴 site:") + gov + QStringLiteral("'、'出海 展会 补贴'）。"),
      extra_rule,
      QStringLiteral("6. 🔥【动态年份死律】：必须搜索最新动态！每条搜索词必须且只能包含当前年份 ") + year +
          QStringLiteral("，绝不准出现任何其他年份！例如：'") + ind + QStringLiteral(" ") + year + QStringLiteral(" 采购'。"),
      QStringLiteral("7. 一行一条，绝不准有序号，绝不准解释。"),
      QStringLiteral("8. 🔥【地域死律】：每条搜索词必须带上目标地域「") + region +
          QStringLiteral("」或目的国名（如 '越南 机床 建厂'、'印尼 食品 采购'）。目标市场不是中国时，绝不准出现纯国内地名（上海/广州/东莞/义乌等）。"),
      QStringLiteral("9. 🔥【语言死律】：目的国不是中国时，至少 3 条词用「") + call.lang_hint +
          QStringLiteral("」写（当地语言/英语关键词），不要 10 条全是中文；有优先站点的，至少 1 条带 site: 定向。"),
  };
  return (head + rules).join(u'\n') + u'\n';
}

// The mode's ten fixed queries.
QStringList fallback_queries(const RadarRunContext& ctx, const RadarQueryCall& call, const QString& mode_name) {
  // Each list has ten entries, in line with the cap on the written queries. They go out as they
  // stand, without year correction or quota top-up; region 越南 and sub-words 机床 give "越南 机床 建厂"
  // first in the industry mode.
  const QString& r = call.region_str;
  const QString& s = call.sub_query_str;
  const QString& ex = call.current_ex;
  const QString cn = gov_site(ctx);
  if (mode_name == QLatin1String("industry")) {
    return {r + u' ' + s + QStringLiteral(" 建厂"),
            r + u' ' + s + QStringLiteral(" 招标"),
            ex + QStringLiteral(" 展商"),
            QStringLiteral("广交会 ") + s + QStringLiteral(" 参展"),
            QStringLiteral("进博会 ") + s + QStringLiteral(" 签约"),
            r + QStringLiteral(" 关税 site:") + cn,
            r + QStringLiteral(" 认证 site:") + ctx.setting("radar_gov_site_id", RADAR_GOV_SITE_ID),
            QStringLiteral("米兰展 ") + s + QStringLiteral(" 参展"),
            r + QStringLiteral(" 供应链 采购"),
            r + QStringLiteral(" 基建 项目")};
  }
  return {r + u' ' + s + QStringLiteral(" 招标"),
          r + u' ' + s + QStringLiteral(" 采购"),
          ex + QStringLiteral(" 签约"),
          QStringLiteral("广交会 ") + s + QStringLiteral(" 参展"),
          QStringLiteral("工博会 ") + s + QStringLiteral(" 签约"),
          r + u' ' + s + QStringLiteral(" 补贴 site:") + cn,
          r + u' ' + s + QStringLiteral(" 政策"),
          QStringLiteral("行业展会 ") + s + QStringLiteral(" 参展"),
          r + QStringLiteral(" 工厂 扩产"),
          r + QStringLiteral(" 基建 开工")};
}

}  // namespace

// The order matters: the list mark goes while its own punctuation is still there, and the
// full-width colon becomes a space before `site` is put right. "1、机床，采购 site： abc" becomes "机床 采购
// site:abc". A four-digit year at the start stays, since a list number has at most two digits.
QString _clean_q(const QString& line) {
  static const QRegularExpression list_mark = uregex(QStringLiteral("^\\s*(?:\\d{1,2}\\s*[\\.\\、\\)．]\\s*|[-*•·]\\s*)"));
  static const QRegularExpression site = uregex(QStringLiteral("\\bsite\\s*[:：]?\\s*"),
                                                QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression punct = uregex(QStringLiteral("[，,。;；]+"));
  static const QRegularExpression spaces = uregex(QStringLiteral("\\s+"));
  QString q = line;
  const auto m = list_mark.match(q);
  if (m.hasMatch()) q.remove(m.capturedStart(), m.capturedLength());
  q.replace(QStringLiteral("："), QStringLiteral(" "));
  q.replace(site, QStringLiteral("site:"));
  q.replace(punct, QStringLiteral(" "));
  q.replace(spaces, QStringLiteral(" "));
  const auto edge = [](QChar c) { return c == u' ' || c == u'-' || c == u'|'; };
  // White space is already folded to single spaces, so these three characters cover both edges; a
  // text of nothing else ends empty.
  qsizetype from = 0, to = q.size();
  while (from < to && edge(q[from])) ++from;
  while (to > from && edge(q[to - 1])) --to;
  return q.mid(from, to - from);
}

// Raises years before `year` and leaves the same or later ones: for 2026, "2024 采购" becomes "2026
// 采购" and "2027 采购" stays.
QString _fix_year(const QString& query, int year) {
  static const QRegularExpression year_re = uregex(QStringLiteral("\\b(20\\d{2})\\b"));
  QString out;
  qsizetype at = 0;
  for (auto it = year_re.globalMatch(query); it.hasNext();) {
    const auto m = it.next();
    out += QStringView(query).mid(at, m.capturedStart() - at);
    const int found = decimal_number(m.capturedView(1));
    out += found >= 0 && found < year ? QString::number(year) : m.captured(1);
    at = m.capturedEnd();
  }
  out += QStringView(query).mid(at);
  return out;
}

// Overwrites queries from the end with one per uncovered product line, larger shares first. With
// ten queries only places 9 and 8 can go, so the first eight stay.
void _radar_quota_top_up(QStringList& final_queries, const RadarQueryCall& call) {
  static const QRegularExpression code_word = uregex(QStringLiteral("^\\s*[A-Za-z]{2,6}\\s+"));
  const ProductQuota& quota = call.product_quota;
  if (quota.isEmpty()) return;
  // Same choice as in `customer_tree`, first of equal shares, so the line skipped below is the one
  // that path draws its sub-words for.
  const auto main_it =
      std::max_element(quota.begin(), quota.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const QString main = main_it->first;
  ProductQuota by_count = quota;
  std::stable_sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  qsizetype tail = final_queries.size() - 1;
  for (const auto& [line, n] : by_count) {
    if (line == main || n <= 0) continue;
    QString core = line;
    // "CNC 数控机床设备" loses its leading Latin code; then its first four characters, "数控机床", are
    // enough to count as covered by a query.
    core.remove(code_word);
    core = py_strip(core);
    if (core.isEmpty()) core = line;
    const QString head = cp_left(core, 4);
    // Queries written by earlier rounds are searched too, so two lines with the same first four
    // characters get one query.
    if (std::any_of(final_queries.begin(), final_queries.end(), [&](const QString& q) { return q.contains(head); }))
      continue;
    if (tail < 8) break;
    final_queries[tail--] = call.region_str + u' ' + core + QStringLiteral(" 采购 ") + QString::number(call.year);
  }
}

QStringList _generate_queries_via_ai(RadarRunContext& ctx, const RadarQueryCall& call, const QString& mode_name,
                                     const QString& extra_rule) {
  ctx.report(QStringLiteral("正在唤醒 DeepSeek 生成高价值狙击词（含销售偏好分析）..."));
  const PooledConnectionPtr conn_fb = ctx.connection();
  const QString feedback_context = _get_sales_feedback_stats(conn_fb->raw(), call.current_industry, ctx.today);
  // Closed before the model is asked, so this connection is not held during the wait.
  conn_fb->close();
  const QString prompt = query_prompt(ctx, call, _get_industry_graph(call), feedback_context, extra_rule);
  QStringList final_queries;
  // From here on an exception leads to the fixed list; one thrown while the feedback and the
  // prompt are built reaches the caller.
  try {
    DsCallOptions opt;
    opt.max_tokens = 300;
    opt.temperature = 0.2;
    opt.timeout = 20;
    opt.task_tier = QStringLiteral("simple");
    ojson messages = ojson::array();
    messages.push_back({{"role", "user"}, {"content", to_utf8(prompt)}});
    // A failed call is a failure of the writer, logged as one, never a short answer.
    const QString answer = _ds_call(messages, opt).answer_or_throw();
    QStringList queries;
    for (const QString& raw : answer.split(u'\n')) {
      const QString line = py_strip(raw);
      if (cp_len(line) > 2) queries << line;
    }
    // Counted before cleaning, so a few lines may still drop out below and the result can be
    // shorter than eight.
    if (queries.size() < 8) return fallback_queries(ctx, call, mode_name);
    for (const QString& line : queries) {
      const QString q = _clean_q(line);
      if (cp_len(q) > 2) final_queries << _fix_year(q, call.year);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[AI搜词重写失败] ") + error_text(e));
    return fallback_queries(ctx, call, mode_name);
  }
  // Its own try: a failure here keeps the queries already written instead of giving them up for
  // the fixed list.
  try {
    _radar_quota_top_up(final_queries, call);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达配比兜底] 跳过：") + error_text(e));
  }
  return final_queries.mid(0, 10);
}

}  // namespace vm
