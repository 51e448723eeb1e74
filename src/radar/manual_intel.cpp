/*
 * Builds the extraction prompt for a pasted article and turns the model's answer back into items.
 * The bracketed labels, the "📰" mark and the "===" separator that the prompt asks for are the ones
 * the parser searches for, so a change on one side needs the same change on the other. Parsed
 * items go out as JSON text, and the publication date stays the model's own wording until
 * `_parse_date` reads it. Nothing here keeps state between calls.
 */
#include "radar/manual_intel.h"

#include <QRegularExpression>
#include <QStringList>

#include "core/text.h"
#include "intel/intel_tags.h"

namespace vm {
namespace {

const QString PROJECT_STRATEGY =
    QStringLiteral("【国内内卷模式】：重点提取竞对的新品发布、大订单、扩产动作。话术主打：同行动作、制造FOMO。");
const QString ABROAD_STRATEGY =
    QStringLiteral("【出海避险模式】：重点提取目的国关税政策、清关新规、当地建厂动作。话术主打：出海避险、包渠道对接。");

// The text after the first `marker`, up to the next "[", "📰" or the end, trimmed; none
// without the marker.
std::optional<QString> section_after(const QString& block, const QString& marker) {
  // "[摘要] 甲厂扩产 [标签] 机床|同行" with the marker "[摘要]" gives "甲厂扩产". Any "[" ends the section, whether
  // or not a known label follows.
  const qsizetype at = block.indexOf(marker);
  if (at < 0) return std::nullopt;
  const qsizetype from = at + marker.size();
  qsizetype end = block.size();
  const qsizetype bracket = block.indexOf(QLatin1Char('['), from);
  if (bracket >= 0) end = bracket;
  // The nearer of the two ends wins, so a summary directly followed by the "📰" part does not
  // swallow it.
  const qsizetype paper = block.indexOf(QStringLiteral("📰"), from);
  if (paper >= 0 && paper < end) end = paper;
  return py_strip(block.mid(from, end - from));
}

// The rest of the line where the text resumes after the first `marker` (blank lines
// skipped), trimmed; `fallback` without the marker.
QString line_after(const QString& block, const QString& marker, const QString& fallback) {
  // The fallback stands only for a missing marker; a marker with nothing after it in the block
  // gives an empty text.
  const qsizetype at = block.indexOf(marker);
  if (at < 0) return fallback;
  const QString rest = py_lstrip(block.mid(at + marker.size()));
  const qsizetype nl = rest.indexOf(QLatin1Char('\n'));
  return py_strip(nl < 0 ? rest : rest.left(nl));
}

// Both bars are always written, so an empty sub-term leaves "||" in the stored text, which the
// preview shows as one bar.
QString joined_tags(const QString& tag_text) {
  const IntelTags t = parse_intel_tags(tag_text);
  return t.product_class + QLatin1Char('|') + t.sub_word + QLatin1Char('|') + t.dimension;
}

}  // namespace

QString manual_intel_prompt(const QString& text, const QString& today, const QString& current_ex,
                            const QString& current_ind, bool project_mode) {
  // One entry per prompt line, an empty entry making a blank line. The article comes last, cut by
  // characters, so its length never costs any of the instructions.
  const QStringList lines = {
      QStringLiteral("你是一个顶级的展会销售情报专家。请解析以下外部长文（可能包含公众号排版废话），提取商业情报。"),
      QStringLiteral("当前系统真实时间：") + today + QStringLiteral("。当前展会地域：") + current_ex +
          QStringLiteral("，行业：") + current_ind + QStringLiteral("。"),
      project_mode ? PROJECT_STRATEGY : ABROAD_STRATEGY,
      QString(),
      QStringLiteral("【 绝对封杀死律】"),
      QStringLiteral("如果粘贴的文章通篇全是企业黄页列表、B2B名录库、纯公司名称堆砌，且没有任何具体的商业动作（如：建厂、采购、"
                     "中标、签约），请直接返回空字符串，绝不硬凑！"),
      QString(),
      QStringLiteral("【提取死律】"),
      QStringLiteral("1. 剔除所有图片、联系方式、排版废话。"),
      QStringLiteral("2. 文章可能包含多个事件，请拆分为多条，用 `===` 分隔（最多提取3条，宁缺毋滥，如果只有1条就只输出1条）。"),
      QStringLiteral("3. 必须提取真实的【发布】日期（YYYY-MM-DD），实在找不到填“未知”。"),
      QStringLiteral("4. 必须提取【地域】（如：越南、印尼、广东、全国），如果未提及请填“不限”。"),
      QStringLiteral("5. 必须提取【来源机构】（如：广东省商务局、中国机床工具工业协会）。"),
      QString(),
      QStringLiteral("【输出格式】（多条请用 === 隔开，必须严格遵循四大版块死律）"),
      QStringLiteral("[发布] YYYY-MM-DD"),
      QStringLiteral("[地域] XXX"),
      QStringLiteral("[来源] XXX"),
      QStringLiteral("[摘要] 一句话提炼核心动作。"),
      QStringLiteral("[标签] 产品大类|维度(买家/同行/政策/市场/现场)"),
      QStringLiteral("📰【原文核心事实（销售中文提炼）】"),
      QStringLiteral("- 主角与动作：具体企业名 + 具体动作"),
      QStringLiteral("- 硬核指标：带数字的采购量、金额、关税比例等"),
      QStringLiteral("- 关键时间点：生效日期、截标日期"),
      QStringLiteral("- 商务痛点/需求：用大白话说明"),
      QStringLiteral("📊【产业链推演】"),
      QStringLiteral("- 上游/同行：xxx"),
      QStringLiteral("- 下游/买家：xxx"),
      QStringLiteral("- 出海/红利：xxx"),
      QStringLiteral("🎯【适配画像与分发策略】"),
      QStringLiteral("- 适配客户A：xxx"),
      QStringLiteral("- 适配客户B：xxx"),
      QStringLiteral("🛡️【展会现场截胡战术】"),
      QStringLiteral("一句话说明在展位上怎么截胡。"),
      QString(),
      QStringLiteral("【原始长文】"),
      cp_left(text, MANUAL_INTEL_TEXT_LIMIT),
  };
  return lines.join(QLatin1Char('\n'));
}

QList<ManualIntelItem> parse_manual_intel_answer(const QString& answer) {
  QList<ManualIntelItem> items;
  for (const QString& raw : answer.split(QStringLiteral("==="))) {
    const QString block = py_strip(raw);
    // Lengths count characters after trimming. This drops the empty pieces around a leading or
    // trailing "===", and an empty answer ends here as an empty list.
    if (cp_len(block) < 10) continue;
    const std::optional<QString> summary = section_after(block, QStringLiteral("[摘要]"));
    // A summary of exactly ten characters is kept. A block in which the model reports "情报不足" is
    // dropped however long it is.
    if (!summary || cp_len(*summary) < 10 || summary->contains(QStringLiteral("情报不足"))) continue;
    ManualIntelItem item;
    item.content = *summary;
    // The default tags pass through the same parser as the model's own, so both are stored in the
    // three-part form.
    item.tags = joined_tags(section_after(block, QStringLiteral("[标签]")).value_or(QStringLiteral("通用|同行")));
    // Everything from the first "📰" to the end of the block is kept, the later sections included.
    // The mark is cut off by its size in UTF-16 units and put back, which removes the blanks
    // behind it.
    const qsizetype paper = block.indexOf(QStringLiteral("📰"));
    item.detail_content =
        paper < 0 ? *summary : QStringLiteral("📰") + py_strip(block.mid(paper + QStringLiteral("📰").size()));
    item.pub_date_str = line_after(block, QStringLiteral("[发布]"), QStringLiteral("未知"));
    item.geo_str = line_after(block, QStringLiteral("[地域]"), QStringLiteral("不限"));
    item.src_str = line_after(block, QStringLiteral("[来源]"), QStringLiteral("外部投喂"));
    items << item;
  }
  return items;
}

QString manual_items_to_json(const QList<ManualIntelItem>& items) {
  ojson out = ojson::array();
  for (const ManualIntelItem& it : items) {
    ojson o = ojson::object();
    o["content"] = to_utf8(it.content);
    o["detail_content"] = to_utf8(it.detail_content);
    o["tags"] = to_utf8(it.tags);
    o["pub_date_str"] = to_utf8(it.pub_date_str);
    o["geo_str"] = to_utf8(it.geo_str);
    o["src_str"] = to_utf8(it.src_str);
    out.push_back(std::move(o));
  }
  // Written compactly on one line. Invalid UTF-8 becomes the replacement character, where the
  // default handler would throw.
  return from_utf8(out.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

// "2024-05-06 10:30" gives 6 May 2024, as digits after the eighth are ignored. "2024年5月6日" holds
// only six digits and gives `today_date`.
QDate _parse_date(const QString& pub_date_str, const QDate& today_date) {
  if (pub_date_str.isEmpty() || pub_date_str == QLatin1String("未知")) return today_date;
  QList<int> digits;
  for (const char32_t c : pub_date_str.toUcs4()) {
    const int d = digit_value(c);
    if (d >= 0) digits << d;
  }
  if (digits.size() < 8) return today_date;
  // Reads `n` digits from `from` as one number: with 2,0,2,4,0,5,0,6 the three calls give 2024, 5
  // and 6.
  const auto number = [&digits](int from, int n) {
    int v = 0;
    for (int i = from; i < from + n; ++i) v = v * 10 + digits[i];
    return v;
  };
  const QDate d(number(0, 4), number(4, 2), number(6, 2));
  // Eight digits need not form a date: 20241345 has month 13 and falls back to `today_date`.
  return d.isValid() && d.year() > 0 ? d : today_date;
}

}  // namespace vm
