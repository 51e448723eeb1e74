/*
 * Writes the two Chinese prompts for a radar target and sends the first of them.
 * _fetch_radar_search_text fills a missing exhibition or industry from the settings, takes the
 * language profile of the show's country, builds a lane plan when none is passed, and hands all of
 * it to _radar_search_prompt before a single _ds_call. A usable answer goes back to the caller as
 * it is; otherwise the result is empty and the reason is in ctx.outcome.failure.
 * _build_radar_prompt sends nothing: it wraps a search text the caller already holds in extraction
 * rules. Both prompts get the year limit of lanes A and B from ab_first_year and the run's date.
 */
#include "radar/radar_search.h"

#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/show_entry.h"

namespace vm {

namespace {

const QString kUnknownCountry = QStringLiteral("未识别");

// The first year lanes A and B may report: the run's year, or the year before when the
// longer of the two windows reaches back into it.
int ab_first_year(const QList<SearchLane>& plan, const QDate& today) {
  // The longer window decides for both lanes; lane C is left out because the prompt gives it a
  // limit of its own. With A at 30 days and B at 90 on 2026-03-10, the window starts on 2025-12-10
  // and the first year is 2025. On 2026-07-10 it starts on 2026-04-11 and the first year is 2026.
  int days = 0;
  for (const SearchLane& l : plan) {
    if (l.lane == QLatin1String("A") || l.lane == QLatin1String("B")) days = std::max(days, l.days);
  }
  // A plan without lanes A and B, or with no positive day count on them, is treated as a window of
  // 90 days.
  if (days <= 0) days = 90;
  return std::min(today.year(), today.addDays(-days).year());
}

// The accepted years as prompt text: a range such as 2025–2026 when the window crosses New Year,
// else the single year.
QString ab_years(const QList<SearchLane>& plan, const QDate& today) {
  const int first = ab_first_year(plan, today), y = today.year();
  return first < y ? QStringLiteral("%1–%2").arg(first).arg(y) : QString::number(y);
}

}  // namespace

QString _radar_lang_line(const QString& country, const QString& hint, const QStringList& sites) {
  QString line = QStringLiteral("【语言/站点路由】目的国：") + (country.isEmpty() ? kUnknownCountry : country) +
                 QStringLiteral("｜搜索语言：") + hint + QStringLiteral("。");
  // Without sites the whole sentence is left out. Of a longer list only the first three are named,
  // so the order of the profile's sites matters.
  if (!sites.isEmpty()) {
    line += QStringLiteral("优先检索：") + sites.mid(0, 3).join(QStringLiteral("、")) +
            QStringLiteral("；当地语言关键词优先。");
  }
  // The prompt joins its lines with line breaks as well, so this one leaves a blank line after the
  // routing line.
  return line + u'\n';
}

QString _radar_search_prompt(const QString& current_ex, const QString& current_industry, const QString& lang_line,
                             const QList<SearchLane>& plan, const QStringList& queries, const QDate& today) {
  QStringList plan_lines;
  // Each lane becomes one line with its own day count, goal and target kinds. An empty plan would
  // leave the heading below with nothing under it; the fetch avoids that by building a plan first.
  for (const SearchLane& l : plan) {
    plan_lines << l.lane + QStringLiteral("线 ") + l.name + QStringLiteral("（近") + QString::number(l.days) +
                      QStringLiteral("天，时间提示：") + l.time_hint + QStringLiteral("）：") + l.goal +
                      QStringLiteral("；") + l.only + QStringLiteral("，目标类别 ") + l.kinds.join(u'/');
  }
  // Lane C may go back one calendar year, told to the model by month: on 2026-03-10 the text names
  // 2025 and month 3. QDate turns 29 February into 28 February when the earlier year has no leap
  // day.
  const QDate year_ago = today.addYears(-1);
  const QString time_rule = QStringLiteral("【时间死律】A/B 线只准 %1 年；C 线最多回溯到近一年（可到 %2 年 %3 月），"
                                           "再早一律不返回。月份只是搜索提示，最终按 [发布] 日期判断；"
                                           "日期读不出来就写「未知」，绝不许编今天。")
                                .arg(ab_years(plan, today))
                                .arg(year_ago.year())
                                .arg(year_ago.month());
  QStringList lines{
      QStringLiteral("你是顶级展会情报总监。当前操盘展会：【") + current_ex + QStringLiteral("】，行业：【") +
          current_industry + QStringLiteral("】。"),
      QStringLiteral("请立刻开启你的【联网搜索】能力！"),
      lang_line,
      QStringLiteral("【分线检索计划（必须按 A/B/C 各搜 1-2 条，不要只搜一条通用词）】"),
  };
  lines << plan_lines;
  // Only the first five queries reach the model, so what must be searched has to stand in front.
  // The labels that follow are a contract with the fetch: it accepts an answer only when 摘要 occurs
  // in it, so renaming that label here alone would turn good answers into failed searches.
  lines << time_rule << QStringLiteral("参考搜索词：") + queries.mid(0, 5).join(QStringLiteral("、"))
        << QStringLiteral("【找明星任务】：去全网寻找真实存在的近期商业新闻、政策、招投标、同行动作。")
        << QStringLiteral("找到后，请将其包装成情报。多条情报之间必须用 `===` 单独占一行隔开。")
        << QStringLiteral("【格式要求】（必须一字不差）：") << QStringLiteral("[摘要] 一句话提炼核心动作")
        << QStringLiteral("[发布] YYYY-MM-DD（原文必须能读到；读不出写「未知」，绝不许编今天）")
        << QStringLiteral("[国家] 这条情报发生在哪个国家（越南/印尼/中国/阿联酋…），必须是原文里读到的；"
                          "读不出就写「未知」，绝不许猜")
        << QStringLiteral("[类别] 四选一：customer_news=客户自己公司的动态（必须是公司自己的动作，不是地区/宏观新闻）"
                          "｜peer_layout=同行在目标国建厂/设点/投产｜tender=目标国招标/采购公告"
                          "｜compliance=目标国认证/关税/反倾销变化；拿不准填 market")
        << QStringLiteral("[标签] 产品大类|买家/同行/政策/市场/现场") << QStringLiteral("[分数] 80-100")
        << QStringLiteral("[来源] 真实的原文网页链接（必须以 http 开头）")
        << QStringLiteral("📰【原文核心事实（销售中文提炼）】") << QStringLiteral("- 主角与动作：具体企业名 + 具体动作。")
        << QStringLiteral("- 硬核指标：带数字的要求。") << QStringLiteral("- 关键时间点：如生效日期、截标日期。")
        << QStringLiteral("- 商务痛点/需求：用大白话说明。") << QStringLiteral("📊【产业链推演】")
        << QStringLiteral("- 上游/同行：说明同行订单是否爆发。") << QStringLiteral("- 下游/买家：说明哪些下游买家正在建厂。")
        << QStringLiteral("🎯【适配画像与分发策略】")
        << QStringLiteral("- 适配客户A：明确说明这类客户怕什么、我们推什么卖点。") << QStringLiteral("- 适配客户B：同理。")
        << QStringLiteral("🛡️【展会现场截胡战术】") << QStringLiteral("- 一句话说明在展位上怎么截胡。");
  return lines.join(u'\n') + u'\n';
}

QString _fetch_radar_search_text(RadarRunContext& ctx, const QStringList& queries, QString current_ex,
                                 QString current_industry, QList<SearchLane> search_plan) {
  // The arguments are copies, so empty ones can be filled here. This has to come before the
  // country lookup and the plan, which both read the filled values.
  if (current_ex.isEmpty()) current_ex = ctx.setting("current_exhibition");
  if (current_industry.isEmpty()) current_industry = ctx.setting("current_industry");
  const QString country = country_of_show(current_ex);
  const LangProfile lang = _intel_lang_profile(country);
  const QString shown_country = country.isEmpty() ? kUnknownCountry : country;
  const QString lang_line = _radar_lang_line(country, lang.hint, lang.sites);
  log_line(QStringLiteral("[雷达语言] 搜索提示：目的国=") + shown_country + QStringLiteral("｜语言=") + lang.hint +
           QStringLiteral("｜站点=") + (lang.sites.isEmpty() ? QStringLiteral("无") : lang.sites.join(u',')));
  // The default plan is built for ctx.today, the same day the prompt counts its year limits from.
  if (search_plan.isEmpty()) {
    search_plan = _build_radar_search_plan(current_ex, current_industry, QString(), QString(), ctx.today);
  }
  QStringList summary;
  for (const SearchLane& l : search_plan) summary << l.lane + QStringLiteral("线") + QString::number(l.days) + u'天';
  log_line(QStringLiteral("[雷达计划] 搜索提示：") + shown_country + QStringLiteral("｜") + summary.join(QStringLiteral("｜")));
  log_line(QStringLiteral("[雷达搜刮] 启动大模型 Agentic 自主搜索引擎..."));
  ctx.report(QStringLiteral("正在指令 AI 自动全网深搜..."));
  const QString prompt = _radar_search_prompt(current_ex, current_industry, lang_line, search_plan, queries, ctx.today);
  // Keeps the first reason: a failure already noted in this run's outcome is not overwritten by a
  // later one.
  const auto failed = [&ctx](const QString& why) {
    if (ctx.outcome.failure.isEmpty()) ctx.outcome.failure = why;
  };

  // Only the request is guarded. An exception in here ends as a log line, a failure reason and an
  // empty result, while one thrown above, such as during the plan's building, would reach the
  // caller.
  try {
    DsCallOptions opt;
    opt.max_tokens = 3000;
    opt.temperature = 0.3;
    opt.timeout = 90;
    opt.use_thinking = true;
    opt.task_tier = QStringLiteral("deep");
    opt.cancel = ctx.stop_flag;
    ojson messages = ojson::array();
    messages.push_back({{"role", "user"}, {"content", to_utf8(prompt)}});
    // A failed call is a failed search, logged as one, never an answer without intel.
    const QString final_text = _ds_call(messages, opt).answer_or_throw();
    // One 摘要 anywhere is enough. Blocks, dates and links are not checked here, so a returned text
    // may still hold incomplete items.
    if (!final_text.isEmpty() && final_text.contains(QStringLiteral("摘要"))) {
      log_line(QStringLiteral("[雷达搜刮] 大模型成功带回真实情报！"));
      return final_text;
    }
    log_line(QStringLiteral("[雷达搜刮] 大模型未能提取出符合格式的情报。"));
    failed(QStringLiteral("大模型未能提取出符合格式的情报"));
    if (!final_text.isEmpty()) {
      log_line(QStringLiteral("[雷达排查] 大模型实际返回的文本前 300 字：\n") + cp_left(final_text, 300));
    } else {
      log_line(QStringLiteral("[雷达排查] 大模型返回了空值（可能被网络截断，或者它还在索要工具）。"));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达搜刮异常] ") + error_text(e));
    failed(error_text(e));
  }
  return {};
}

QString _build_radar_prompt(const RadarRunContext& ctx, const QString& current_ex, const QString& current_industry,
                            const ojson& cats, const QString& search_text, const QString& region_str) {
  // The keys are read as product line names, so anything but a JSON object is refused. An empty
  // object is accepted and leaves 通用 as the only choice.
  if (!cats.is_object()) throw std::invalid_argument("radar prompt: the product map is not a map");
  QStringList pls;
  QString sub_str;
  for (auto it = cats.begin(); it != cats.end(); ++it) {
    const QString pl = from_utf8(it.key());
    pls << pl;
    QStringList words;
    // At most ten words per product line go into the prompt. A value that is not an array still
    // gets its line, just without words, and a word that is not a text goes in as its JSON form.
    if (it.value().is_array()) {
      for (const ojson& w : it.value()) {
        if (words.size() >= 10) break;
        words << (w.is_string() ? from_utf8(w.get<std::string>()) : from_utf8(w.dump()));
      }
    }
    sub_str += QStringLiteral("【") + pl + QStringLiteral("】：") + words.join(QStringLiteral(", ")) +
               QStringLiteral(" 等\n");
  }
  // Added after the loop, so the model can choose 通用 as a category although it has no line of
  // reference words.
  pls << QStringLiteral("通用");
  const QString today_str = ctx.today_str();
  const int year = today_str.left(4).toInt();
  // The newest year the rule throws out: the one before the first year of the run's
  // window, which in early January still reaches into December.
  const int banned =
      ab_first_year(_build_radar_search_plan(current_ex, current_industry, QString(), region_str, ctx.today), ctx.today) -
      1;

  QString p;
  p += QStringLiteral("你是顶级的展会销售情报总监。当前系统真实时间（非常重要）：") + today_str + QStringLiteral("。\n");
  p += QStringLiteral("当前操盘展会：") + current_ex + QStringLiteral("，所在地域：") + region_str +
       QStringLiteral("，行业：") + current_industry + QStringLiteral("。\n");
  p += QStringLiteral("以下是今天的全网搜索摘要和深度正文：\n");
  // What lies beyond the first 15000 characters does not reach the model, so no item can be
  // extracted from it.
  p += cp_left(search_text, 15000) + u'\n';
  p += QStringLiteral(
      "\n【🚨 绝对封杀死律（最高优先级）】\n"
      "1. 必须提取带具体商业动作的【新闻】或【招标公告】。\n"
      "2. 如果网页是企业黄页、B2B 名录、公司官网首页或产品介绍页，或只是一串公司名单而没有任何新闻事件，"
      "直接打 0 分丢弃！绝不准从名录里随便抓一家公司当作买家线索！\n");
  p += QStringLiteral("\n【🚨 极强时间防线（最高优先级，违者直接作废）】\n");
  p += QStringLiteral("1. 今天是 ") + today_str + QStringLiteral("。这是不容置疑的铁律！\n");
  // On 2026-07-10 with a 90-day window the first accepted year is 2026, so 2025 is banned and
  // described as last year, with 2024 as the older example. On 2026-01-20 the window reaches into
  // 2025, so the ban moves to 2024 and the last-year wording is dropped; banning 2025 there would
  // throw out news still inside the window.
  p += QStringLiteral("2. 🚨【年份扫描死律】：只要网页中，核心商业事件（如建厂、扩产、招标、政策发布）发生的时间，"
                      "或该新闻的发布时间，明确写有 ") +
       QString::number(banned) + (banned == year - 1 ? QStringLiteral(" 年（即去年）") : QStringLiteral(" 年")) +
       QStringLiteral("或更早的年份（如 ") + QString::number(banned - 1) +
       QStringLiteral("年），【绝对不准提取！直接打 0 分丢弃！】\n");
  p += QStringLiteral(
      "3. 🚨【模糊日期死律】：如果你无法在网页中明确找到该新闻的完整发布日期（包含年、月、日），"
      "或者网页日期只写了“某月某日”没写年份让你无法确定是哪一年的，【绝对不准瞎猜！直接打 0 分丢弃！】"
      "宁可漏报，绝不收录旧闻！\n"
      "4. 如果是物流截单、签证死线等预警，必须明确是为【未来尚未举办】的展会服务的。\n");
  p += QStringLiteral(
      "\n【任务】你必须从中提取 3 条**带血的业务线索**（如果实在质量差，降级到 70 分也要凑够3条，绝不准轻易返回空）。\n"
      "线索必须符合以下三类公式之一：\n"
      "A类（商机）：谁（具体企业） + 要干嘛（采购/扩产/招商/开工） + 痛点需求。\n"
      "B类（服务预警）：具体的物流、海运、签证、特装搭建等落地风险或时间死线。\n"
      "C类（宏观红利）：国家或省级未来 1-2 年的产业规划、免税政策或关税变化，能给当前行业带来长期红利。\n");
  p += QStringLiteral(
      "\n【🚨 地狱级一票否决死律（核心）】\n"
      "1. 没有具体企业名、也没有具体服务事件的（C类宏观红利除外），打 0 分丢弃！\n"
      "2. 只有纯技术参数、没有任何商业动作的，打 0 分丢弃！\n"
      "3. 🔥 溯源死律：必须提取该情报对应的【来源网页URL】。如果无法提取真实URL，打 0 分丢弃！\n"
      "4. 补贴或展会类情报写明了限制条件（如仅限消费品、仅限本地企业、非工业类），与当前行业或产品不符的，打 0 分丢弃！\n");
  p += QStringLiteral(
      "\n【提取分类（dim字段必须严格匹配以下六维之一）】\n"
      "买家：谁要买什么设备、投资多少、中了哪个项目、哪个地产或酒店项目刚开工。\n"
      "同行：特指【其他竞争展会】或【不参加咱们展的同级竞品】。\n"
      "政策：关税税率、展位补贴、贸易协定、签证政策（须符合上面的适配规则）。\n"
      "市场：供应链变动、紧缺品类、国家宏观红利与规划。\n"
      "现场：展会现场的成交与买家团、物流海运、特装报批、港口拥堵与清关风险。\n"
      "展位：展位紧张、同行抢位。\n");
  p += QStringLiteral(
      "\n【评分标准（score，0-100分）】\n"
      "具体企业名 + 商业动作（建厂、中标、招标），或具体的服务预警与时间死线：80-100 分。\n"
      "没有具体名字的宏观新闻：0-50 分。\n"
      "直接利好当前展会行业的国家或省级产业规划：85-100 分。\n"
      "【强行凑数死律】：宁可提取 70 分且【行业绝对相关】的线索，也必须凑够 3 条，绝不准因为过于挑剔而返回空数组！"
      "但如果情报严重跑题或全篇是黄页名录，绝不准凑数！\n");
  p += QStringLiteral("\n可选产品线大类（pl）：") + pls.join(QStringLiteral("、")) + u'\n';
  p += QStringLiteral("可选细分参考：\n") + sub_str;
  p += QStringLiteral("【🚨 发布时间提取死律】\n");
  p += QStringLiteral("1. 今天是 ") + today_str + QStringLiteral("。你必须去网页里提取该新闻的真实发布日期。\n");
  p += QStringLiteral("2. 你必须输出 YYYY-MM-DD 格式。如果你提取到的发布日期早于 ") + today_str +
       QStringLiteral(" 往前推30天，或者由于网页模糊导致你无法确定年份，直接打 0 分丢弃！严禁提取过期的历史新闻！\n");
  // The seven bracketed labels and the === separator match those in _radar_search_prompt, so
  // blocks have the same shape whichever prompt produced them. A label changed here has to change
  // there too.
  p += QStringLiteral(
      "\n【输出格式（绝对死律：抛弃 JSON，直接输出纯文本，不要包裹任何括号）】\n"
      "请把每一条提取的情报，按如下格式输出。多条情报之间，必须用 `===` 单独占一行隔开：\n"
      "[摘要]【买家】某越南车企投资5亿建厂，急需采购10台五轴加工中心。\n"
      "[发布] YYYY-MM-DD （必须精确提取原文发布日期，这是向客户证明时效性的铁证，如果实在找不到填 未知）\n"
      "[国家] 这条情报发生在哪个国家（越南/印尼/中国/阿联酋…），必须是原文里读到的；读不出就写「未知」，绝不许猜\n"
      "[类别] customer_news/peer_layout/tender/compliance （四选一：客户动态/同行布局/招标采购/合规政策；拿不准填 compliance）\n"
      "[标签]通用|买家|五轴加工中心 （注：中间第一项是产品大类，第二项是维度(买家/同行/政策/市场/现场)，"
      "第三项是提取的1个细分产品词，如果没有细分词就留空，格式严格为：大类|维度|细分词）\n"
      "[分数]95\n"
      "[来源]https://news.example.com/article/12345 （必须是原文的真实链接，销售要发给客户当凭证）\n"
      "📰【原文核心事实（销售中文提炼）】\n"
      "- 主角与动作：（必须写清具体企业名 + 具体动作。如：印尼XX食品公司宣布在雅加达新建工厂）\n"
      "- 硬核指标：（必须提取所有带数字的要求。如：投资5000万、要求精度0.01mm、加征20%关税、期限12个月）\n"
      "- 关键时间点：（如：2026年1月正式生效、下周三截标）\n"
      "- 商务痛点/需求：（用大白话说明，如：买家交期要求极短、面临断供风险、急需寻找替代供应商）\n"
      "📊【产业链推演】\n"
      "- 上游/同行：xxx（用大白话说明同行在面临什么、订单是否爆发）\n"
      "- 下游/买家：xxx（说明哪些下游买家正在建厂或急需采购）\n"
      "- 出海/红利：xxx（说明中国企业在这个国家有什么机会）\n"
      "🎯【适配画像与分发策略】\n"
      "- 适配客户A：xxx (明确说明这类客户怕什么、我们推什么卖点)\n"
      "- 适配客户B：xxx\n"
      "🛡️【展会现场截胡战术】\n"
      "（一句话说明在展位上怎么截胡。比如打什么标语、怎么开场搭话）\n"
      "===\n"
      "（如果有下一条，继续按上述格式输出）\n");
  p += QStringLiteral(
      "\n🔥🔥🔥【V5.2 商业大脑智能推演法则（最高优先级）】🔥🔥🔥\n"
      "你不是复读机，而是帮销售赚钱的商业大脑，请按以下三条法则推演：\n"
      "1. 【抛弃死表，开放推演】：不要只盯着给你的参考词，顺着产业链上下游自由推演，找出真正会带来订单的线索。\n"
      "2. 【ROI商业算账模型】：帮销售把账算清楚：下游扩产多少、意味着要多少台设备、在展会上成交一单能赚多少。\n"
      "3. 【雷达话术生成死律】：每条情报都要给出一句销售可以直接发给客户的话术，格式固定为：\n"
      "   “X总，刚探到情报，下游XX厂正在疯狂扩产建厂，下个月他们采购部的人极大概率在咱们展会现场找供应商。"
      "您的[设备名]正好对口，同行还没反应过来，这波红利您要不要我帮您留个C位截下来？”\n");
  return p;
}

}  // namespace vm
