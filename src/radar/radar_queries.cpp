/*
 * Turns a show, its industry and its schedule into a list of web search queries.
 * _build_radar_queries first gathers the shared facts, including the search language and preferred
 * sites, in one RadarQueryCall. It then picks one of three briefs for the model, and last puts
 * site-directed queries in front of the model's and the competitor queries behind them. The
 * industry brief is a separate helper that reads the same call object.
 */
#include "radar/radar_queries.h"

#include <algorithm>

#include "core/log.h"
#include "exhibitions/show_entry.h"
#include "intel/radar_plan.h"
#include "radar/query_writer.h"

namespace vm {

namespace {

// Words of an exhibition name that put the target abroad.
const QStringList& overseas_words() {
  // Matched anywhere in the show's name, so "印度" also hits "印度尼西亚". Qt reads these plain literals
  // as UTF-8, so the file must stay in that encoding.
  static const QStringList w = {"印尼", "越南", "沙特", "迪拜", "土耳其", "印度",
                                "墨西哥", "巴西", "波兰", "日本", "美国", "德国"};
  return w;
}

// `days_left` counts before the show alone: 61 days gives the build-up phase, 60 the sprint. A
// phase other than "pre" or "during" is described as after the show.
QString phase_desc_of(const QString& phase, int days_left) {
  if (phase == QLatin1String("pre")) return days_left > 60 ? QStringLiteral("展前蓄水阶段") : QStringLiteral("展前冲刺阶段");
  if (phase == QLatin1String("during")) return QStringLiteral("展会现场期间");
  return QStringLiteral("展后跟进阶段");
}

}  // namespace

// The country must be settled before the language profile is asked for, because the hint, the
// sites and the prompt line derive from it.
RadarQueryCall _radar_query_call(const RadarRunContext& ctx, const QString& current_ex,
                                 const QString& current_industry, const QString& sub_query_str,
                                 const QString& region_str, const QString& product_mix,
                                 const ProductQuota& product_quota) {
  RadarQueryCall call;
  call.current_ex = current_ex;
  call.current_industry = current_industry;
  call.sub_query_str = sub_query_str;
  call.region_str = region_str;
  call.year = ctx.today.year();
  call.time_anchor = QStringLiteral("%1年%2月").arg(ctx.today.year()).arg(ctx.today.month());
  call.product_mix = product_mix;
  call.product_quota = product_quota;
  call.country = country_of_show(current_ex);
  // A show whose country isn't known falls back to the region text, which then also stands as the
  // country in the prompt line.
  if (call.country.isEmpty()) call.country = region_str;
  const LangProfile profile = _intel_lang_profile(call.country);
  call.lang_hint = profile.hint;
  call.lang_sites = profile.sites;
  call.lang_prompt_line = QStringLiteral("【语言路由】目的国：'") + call.country + QStringLiteral("'，搜索语言：") +
                          call.lang_hint + QStringLiteral("。");
  if (!call.lang_sites.isEmpty()) {
    // At most three sites are named to the model, while the call keeps the full list.
    call.lang_prompt_line += QStringLiteral("优先站点：") + call.lang_sites.mid(0, 3).join(QStringLiteral("、")) +
                             QStringLiteral("（可用 site: 定向）。");
    log_line(QStringLiteral("[雷达语言] 目的国=") + call.country + QStringLiteral("｜语言=") + call.lang_hint +
             QStringLiteral("｜站点=") + call.lang_sites.join(u','));
  }
  call.lang_prompt_line += u'\n';
  return call;
}

// Up to two site queries go in front, so the cap of 12 cuts from the end: two sites and 11 queries
// make 13, and the last is dropped. Without sites the list comes back unchanged.
QStringList _with_lang_sites(const RadarQueryCall& call, const QStringList& qs) {
  if (call.lang_sites.isEmpty()) return qs;
  QStringList out;
  for (const QString& site : call.lang_sites.mid(0, 2))
    out << call.region_str + u' ' + call.sub_query_str + QStringLiteral(" site:") + site;
  out += qs;
  return out.mid(0, 12);
}

QString _get_industry_graph(const RadarQueryCall& call) {
  const QString key = call.current_industry.toLower();
  // Groups are tried from top to bottom and the first hit wins: "食品机械" gets the food brief, not
  // the machinery one. An industry that fits no group gets a general brief with its own name in
  // it.
  const auto any = [&](std::initializer_list<const char16_t*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char16_t* w) { return key.contains(QStringView(w)); });
  };
  if (any({u"食品", u"餐饮"}))
    return QStringLiteral("【食品行业专属】：必须搜清真认证、哈拉、预制菜出海、冷链物流、农残检测、保质期新规。绝对禁止搜'猪肉'！");
  if (any({u"机床", u"工业", u"机械"}))
    return QStringLiteral("【机床工业专属】：必须搜五轴联动、数控系统、光栅尺、汽车零部件扩产、航空航天招标、国产替代、以旧换新。");
  if (any({u"家具", u"软装", u"建材"}))
    return QStringLiteral("【家具软装专属】：必须搜酒店工程、民宿开工、精装采购、阻燃标准、木材溯源、EUDR认证。");
  return QStringLiteral("【") + call.current_industry +
         QStringLiteral("专属】：请自动补齐该行业的下游应用、核心零部件、以及相关的进出口认证和关税壁垒。");
}

QStringList _build_radar_queries(RadarRunContext& ctx, const QString& current_ex, const QString& current_industry,
                                 const QString& sub_query_str, int days_left, const QString& phase,
                                 const QString& /*current_year*/, const QString& region_str,
                                 const QStringList& comp_queries, bool is_degraded, const QString& product_mix,
                                 const ProductQuota& product_quota) {
  const QString view_mode = ctx.setting("view_mode", QStringLiteral("project"));
  const bool industry_edition = view_mode == QLatin1String("industry");
  // The industry edition takes the overseas brief whatever the show is called.
  const bool is_overseas =
      std::any_of(overseas_words().begin(), overseas_words().end(), [&](const QString& w) { return current_ex.contains(w); }) ||
      industry_edition;
  const RadarQueryCall call =
      _radar_query_call(ctx, current_ex, current_industry, sub_query_str, region_str, product_mix, product_quota);
  QStringList generated;
  // Comes first, so an invalid schedule overrides the overseas check, and the phase and days left,
  // which would mean little then, stay out of the prompt.
  if (is_degraded) {
    ctx.report(QStringLiteral("排期失效，正在根据 ") + current_industry + QStringLiteral(" 进行深度泛化..."));
    generated = _generate_queries_via_ai(
        ctx, call, QStringLiteral("degraded"),
        QStringLiteral("重点挖掘：当地常规采购、建厂投资、关税贸易政策、下游基建开工。"));
  } else if (is_overseas) {
    ctx.report(QStringLiteral("正在根据 ") + region_str + QStringLiteral(" 当地国情大网扩词..."));
    generated = _generate_queries_via_ai(
        ctx, call, QStringLiteral("industry"),
        QStringLiteral("重点挖掘：目的国关税调整、清关新规、中资或外企在当地的建厂动作，以及下游基建项目的动工新闻。"));
  } else {
    const QString phase_desc = phase_desc_of(phase, days_left);
    ctx.report(QStringLiteral("正在根据 ") + phase_desc + QStringLiteral(" 进行泛化扩词..."));
    generated = _generate_queries_via_ai(
        ctx, call, QStringLiteral("project"),
        QStringLiteral("当前是") + phase_desc +
            QStringLiteral("。重点挖掘：国内竞对发布新品/签约、地方政府展会补贴红头文件、大客户采购中标公告、下游基建开工。"));
  }
  // Competitor queries stand last and are the first to fall to the cap: with two sites, eight
  // generated and four competitor queries make 14, so two competitor queries are lost.
  return _with_lang_sites(call, generated + comp_queries);
}

}  // namespace vm
