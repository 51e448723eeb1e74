#include "cards/deep_dig.h"

#include <algorithm>
#include <exception>

#include "ai/ai_gateway.h"
#include "ai/ai_tools.h"
#include "ai/web_search.h"
#include "cards/agent_search.h"
#include "cards/evidence_pages.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/working_context.h"

namespace vm {
namespace {

const QString NO_RESULTS = QStringLiteral("（无结果）");
const QString NO_SOURCE = QStringLiteral("未命中");
const QString LOCAL_LABEL = QStringLiteral("多源检索");
const QString LOCAL_FALLBACK_LABEL = QStringLiteral("本地多源检索");
const QString DEEP_LABEL = QStringLiteral("DeepSeek 官方全家桶");
const QString COMBINED_LABEL = QStringLiteral("官方全家桶 + 本地检索");
const QString SEPARATOR = QStringLiteral("\n\n━━━━━━━━━━━━━━━━━━━━\n\n");
const QString NO_NEWS_TEXT = QStringLiteral(
    "【企业动态】已获取企业工商登记信息。因近期缺乏公开新闻动态，建议销售在展会现场直接与企业负责人沟通以补充底牌。");

constexpr qsizetype DIRECT_LOCAL_MIN = 1200;  // trimmed local evidence that needs no deep research
constexpr qsizetype COMBINE_LOCAL_MIN = 600;  // trimmed local evidence worth adding to the deep answer
constexpr qsizetype COMBINE_LOCAL_CUT = 8000;
constexpr int REGISTRY_PAGES = 2;
constexpr int OTHER_PAGES = 2;

double seconds_of(std::chrono::milliseconds d) { return double(d.count()) / 1000.0; }

ojson user_message(const QString& prompt) {
  return ojson::array({ojson{{"role", "user"}, {"content", to_utf8(prompt)}}});
}

bool is_refused(const QString& answer) {
  return answer.contains(QStringLiteral("<ds_safety>")) || answer.contains(QStringLiteral("用户未成年"));
}

QString or_label(const QString& label, const QString& fallback) { return label.isEmpty() ? fallback : label; }

// The exhibition of the dig's show queries: the setting, else "机床展"; trimmed.
QString dig_exhibition_name() {
  try {
    const QString name = current_show();
    return py_strip(name.isEmpty() ? QStringLiteral("机床展") : name);
  } catch (const std::exception&) {
    return QStringLiteral("机床展");
  }
}

}  // namespace

const QStringList& priority_domains(const QString& view_mode) {
  return view_mode == QLatin1String("industry") ? PRIORITY_DOMAINS_INDUSTRY : PRIORITY_DOMAINS_DEFAULT;
}

int domain_rank(const QString& url, const QStringList& priorities) {
  const QString host = _domain_of(url);
  for (int i = 0; i < priorities.size(); ++i)
    if (host.contains(priorities[i])) return i;
  return int(priorities.size());
}

bool is_registry_url(const QString& url) {
  const QString host = _domain_of(url);
  return std::any_of(REGISTRY_PREFIXES.begin(), REGISTRY_PREFIXES.end(),
                     [&](const QString& p) { return host.contains(p); });
}

QStringList dig_fixed_queries(const QString& full_name, bool dynamic_only, bool industry, const QString& region,
                              const QString& exhibition, int year) {
  const QString q = QLatin1Char('"') + full_name + QLatin1Char('"');
  if (dynamic_only)
    return {q + QStringLiteral(" 扩产 OR 投资 OR 拿地 OR 二期"), q + QStringLiteral(" 招标 OR 中标 OR 采购"),
            q + QStringLiteral(" 参展 OR 展位 OR 展会"), q + QStringLiteral(" 招聘"),
            q + QStringLiteral(" 新闻 OR 动态 OR 最新 OR 发布")};
  QStringList out = {q + QStringLiteral(" 注册资本 法定代表人 成立"),
                     q + QStringLiteral(" 扩产 OR 投资 OR 拿地 OR 二期"),
                     q + QStringLiteral(" 招标 OR 中标 OR 采购"),
                     q + QStringLiteral(" 参展 OR 展位 OR 展会"),
                     q + QStringLiteral(" 招聘"),
                     exhibition + QStringLiteral(" %1 展期 分馆 展位图").arg(year),
                     exhibition + QStringLiteral(" 买家 邀约 采购团 海外买家")};
  if (industry)
    out << q + QStringLiteral(" (factory OR investment OR distributor OR ") + region + QLatin1Char(')');
  return out;
}

Research AgentSearch::search_details() {
  if (full_name.isEmpty()) return {};
  const QString view_mode = view_mode_setting();
  const bool industry = view_mode == QLatin1String("industry");
  const QString region = research_region(current_show(QStringLiteral("上海机床展")));
  const QString environment = industry ? QStringLiteral("出海模式，目标地：") + region : QStringLiteral("国内模式");

  const QStringList ai_queries = _generate_dig_queries(environment);
  const QStringList fixed = dig_fixed_queries(full_name, dynamic_only, industry, region, dig_exhibition_name(),
                                              get_beijing_time().date().year());
  const int cap = dynamic_only ? 6 : 8;
  QStringList queries;
  for (const QString& raw : fixed + ai_queries) {
    const QString t = py_strip(raw);
    if (t.isEmpty() || queries.contains(t)) continue;
    queries << t;
    if (queries.size() >= cap) break;
  }

  const auto [local, local_label] = _execute_local_backup(queries, view_mode);
  if (_should_stop()) {
    // Searches that all missed or failed, and no AI answer yet: nothing was learnt.
    if (!_dig_has_evidence()) return _failed_research();
    return {local, or_label(local_label, LOCAL_FALLBACK_LABEL)};
  }
  const qsizetype local_len = cp_len(py_strip(local));
  if (!local.isEmpty() && local_len >= DIRECT_LOCAL_MIN) {
    report(QStringLiteral("📚 资料已抓回，直接交给建档报告引用（跳过中间成稿，省时间）..."));
    return {QStringLiteral("【本轮抓取到的原始资料｜报告必须逐条溯源、禁止编造】\n\n") + local,
            or_label(local_label, LOCAL_LABEL)};
  }

  const std::optional<QString> deep = _try_official_search(queries);
  const bool stopped = _should_stop();
  // A failed call is never handed on as research, not even after a stop.
  if (deep) {
    if (stopped) return {*deep, DEEP_LABEL};
    if (!local.isEmpty() && local_len >= COMBINE_LOCAL_MIN)
      return {*deep + SEPARATOR + QStringLiteral("【原始资料补充】\n\n") + cp_left(local, COMBINE_LOCAL_CUT),
              COMBINED_LABEL};
    return {*deep, DEEP_LABEL};
  }
  // The AI service failed: the searches' own evidence is all there is. Without any, the
  // lines of the misses are no research.
  if (!_dig_has_evidence()) return _failed_research();
  return {local, or_label(local_label, LOCAL_FALLBACK_LABEL)};
}

bool AgentSearch::_dig_has_evidence() const { return _dig_usable_hits > 0 || !pages_fetched.empty(); }

Research AgentSearch::_failed_research() {
  _research_failed = true;
  log_line(QStringLiteral("[深挖失败] 检索无命中且未得到 AI 深挖答案，本次不算情报：") + full_name);
  return {};
}

QStringList AgentSearch::_generate_dig_queries(const QString& environment) {
  report(QStringLiteral("🔎 正在唤醒大模型生成深挖底牌的搜索词..."));
  const QString prompt =
      QStringLiteral("你是顶级的商业情报调查员。当前我们需要调查企业【") + full_name +
      QStringLiteral("】的底牌。\n当前环境：") + environment +
      QStringLiteral("。\n请生成 3-4 条最能挖出该企业近期真实商业动作的搜索词。\n【绝对死律】：\n"
                     "1. 出海模式：必须包含英文或当地语言（如越南语）去搜其在当地的建厂、采购、官网动态，绝不能只搜中文。\n"
                     "2. 国内模式：重点搜扩产、拿地、招标、中标、融资等动作。\n3. 必须包含一条查法人/高管的词。\n"
                     "4. 一行一条，不要解释。\n");
  try {
    DsCallOptions opt;
    opt.max_tokens = 150;
    opt.temperature = 0.2;
    opt.timeout = seconds_of(timings().research_query_timeout);
    opt.task_tier = QStringLiteral("simple");
    opt.cancel = &_stop_flag;
    const DsReply reply = _ds_call(user_message(prompt), opt);
    if (reply.failed()) {
      log_line(QStringLiteral("[深挖搜词泛化失败] ") + py_strip(reply.answer));
      return {};
    }
    QStringList out;
    for (const QString& line : reply.answer.split(QLatin1Char('\n'))) {
      const QString t = py_strip(line);
      if (cp_len(t) > 2) out << t;
    }
    return out;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[深挖搜词泛化失败] ") + error_text(e));
    return {};
  }
}

Research AgentSearch::_execute_local_backup(const QStringList& queries, const QString& view_mode) {
  log_line(QStringLiteral("[多源检索] 开始并行搜索 + 网页全文抓取..."));
  report(QStringLiteral("🔍 正在并行检索 %1 条查询并抓取网页全文...").arg(queries.size()));
  const SearchResults found = search_web_parallel(std::vector<QString>(queries.begin(), queries.end()), 10, 20.0, &_stop_flag);
  for (const QString& q : queries) {
    const SearchHit* hit = find_hit(found, q);
    SearchLogEntry e{q, hit ? hit->text : QString(), hit ? hit->source : QString()};
    if (!e.results.isEmpty() && !is_refused(e.results)) ++_dig_usable_hits;
    if (e.results.isEmpty()) e.results = NO_RESULTS;
    if (e.source.isEmpty()) e.source = NO_SOURCE;
    detail_log.push_back(std::move(e));
  }
  const auto [summary, first_source] = _combine_detail();
  if (_should_stop()) return {summary, first_source};

  QStringList all_urls;
  for (const SearchLogEntry& e : detail_log) all_urls += extract_urls_from_text(e.results);
  if (!all_urls.isEmpty()) {
    const QStringList& priorities = priority_domains(view_mode);
    QStringList uniq = dedup_urls(all_urls, 1);
    std::stable_sort(uniq.begin(), uniq.end(), [&](const QString& a, const QString& b) {
      return domain_rank(a, priorities) < domain_rank(b, priorities);
    });
    QStringList registry, other;
    for (const QString& u : uniq) (is_registry_url(u) ? registry : other) << u;
    const QStringList chosen = registry.mid(0, REGISTRY_PAGES) + other.mid(0, OTHER_PAGES);
    if (!chosen.isEmpty()) {
      report(QStringLiteral("📖 正在抓取 %1 个网页全文...").arg(chosen.size()));
      pages_fetched = fetch_pages_batch(std::vector<QString>(chosen.begin(), chosen.end()), 2,
                                        seconds_of(timings().research_page_timeout),
                                        seconds_of(timings().research_pages_total), &_stop_flag);
    }
  }
  if (pages_fetched.empty()) return {summary, LOCAL_LABEL};
  return {QStringLiteral("【网页全文抓取（%1 个页面）】\n\n").arg(pages_fetched.size()) +
              format_pages_for_prompt(pages_fetched) + SEPARATOR + QStringLiteral("【搜索摘要】\n\n") + summary,
          LOCAL_LABEL};
}

std::optional<QString> AgentSearch::_try_official_search(const QStringList& queries) {
  report(QStringLiteral("🔎 私人雷达启动：正在唤醒 DeepSeek 官方引擎进行全网深挖..."));
  const QString prompt =
      QStringLiteral("请帮我调查企业【") + full_name +
      QStringLiteral("】的工商全貌、近期商业动态、下游买家动作或相关行业政策。\n"
                     "请利用你的全网搜索（deepseek_web_search）和网页阅读（deepseek_read_url）能力，深入阅读相关网页。\n"
                     "参考搜索词：") +
      queries.join(QStringLiteral("、")) + QStringLiteral("\n请提取核心事实和商业情报，输出一份详尽的底牌报告。");
  DsCallOptions opt;
  opt.max_tokens = 3000;
  opt.temperature = 0.3;
  opt.timeout = seconds_of(timings().research_deep_timeout);
  opt.use_thinking = true;
  opt.task_tier = QStringLiteral("deep");
  opt.cancel = &_stop_flag;
  const DsReply reply = _ds_call(user_message(prompt), opt);
  if (reply.failed()) return std::nullopt;
  const QString& answer = reply.answer;
  if (answer.isEmpty() || is_refused(answer) || answer.contains(QStringLiteral("系统拦截"))) {
    // Without any evidence of the searches, nothing at all was learnt: a failed research,
    // not a company without news.
    if (!_dig_has_evidence()) {
      log_line(QStringLiteral("[深挖失败] AI 深挖答案为空或被拦截，且检索无命中"));
      return std::nullopt;
    }
    log_line(QStringLiteral("[过滤拦截] 触发安全风控，已屏蔽乱码，使用兜底话术"));
    return NO_NEWS_TEXT;
  }
  return answer;
}

std::pair<QString, QString> AgentSearch::_combine_detail() const {
  QStringList blocks;
  QString first_source;
  for (const SearchLogEntry& e : detail_log) {
    if (e.results.isEmpty() || is_refused(e.results)) continue;
    if (blocks.isEmpty()) first_source = e.source;
    blocks << QStringLiteral("【搜索词：") + e.query + QStringLiteral("】（来源：") + e.source +
                  QStringLiteral("）\n") + e.results;
  }
  if (blocks.isEmpty()) return {};
  return {blocks.join(QStringLiteral("\n\n")), first_source};
}

}  // namespace vm
