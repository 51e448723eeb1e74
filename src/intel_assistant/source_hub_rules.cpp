/*
 * Pure text rules that keep no state beyond their compiled patterns and a word table. An industry
 * and an exhibition name are reduced to a clean industry and a region, the two values the prompt
 * takes. An answer goes through parse_source_recommendations, and the type member of each
 * resulting map is what source_tag_color_key turns into a colour key.
 */
#include "intel_assistant/source_hub_rules.h"

#include <QRegularExpression>
#include <QVariantMap>
#include <array>

#include "core/config_store.h"
#include "core/text.h"

namespace vm {

namespace {

const std::array<const char*, 26> PLACE_WORDS = {
    "上海", "北京", "广州", "深圳", "成都", "西安", "武汉", "南京", "重庆", "苏州", "杭州", "天津", "东莞",
    "佛山", "越南", "印尼", "沙特", "墨西哥", "巴西", "波兰", "日本", "美国", "德国", "迪拜", "土耳其", "印度"};

// An empty string counts as text and is returned as it is; a missing member, null or a number
// gives the fallback.
QString text_member(const ojson& item, const char* key, const QString& fallback) {
  const auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return fallback;
  return from_utf8(it->get<std::string>());
}

}  // namespace

QString clean_industry(const QString& industry) {
  // The lazy .*? ends at the first closing bracket, so "A (1) B (2)" becomes "A B" and B is not
  // lost.
  static const QRegularExpression bracketed = uregex(QStringLiteral("\\s*\\(.*?\\)"));
  QString out = industry;
  out.replace(bracketed, QString());
  return py_strip(out);
}

QString exhibition_region(const QString& exhibition) {
  qsizetype best = -1;
  QString region = QStringLiteral("全国");
  for (const char* w : PLACE_WORDS) {
    const QString word = QString::fromUtf8(w);
    const qsizetype at = exhibition.indexOf(word);
    // The position decides, not the table order: in "北京上海展" 上海 matches first at 2, then 北京 at 0
    // replaces it.
    if (at >= 0 && (best < 0 || at < best)) {
      best = at;
      region = word;
    }
  }
  return region;
}

QString rotation_text(const QString& name) {
  return cp_len(name) <= 10 ? name : cp_left(name, 10) + QStringLiteral("...");
}

QString source_recommendation_prompt(const QString& clean_ind, const QString& region) {
  return QStringLiteral("你是顶级的商业情报专家。当前行业：") + clean_ind + QStringLiteral("，目标地域：") + region +
         QStringLiteral(
             "。\n"
             "请推荐 6 个该行业最值得关注的微信公众号或垂直媒体（必须真实存在，且能搜到）。\n"
             "分类要求：2个头部竞品品牌、2个官方/行业协会、2个垂直媒体/展会资讯。\n"
             "返回严格的 JSON 数组格式，不要带任何多余解释，格式如下：\n"
             "[\n"
             "  {\"type\": \"竞品\", \"name\": \"品牌名\", \"reason\": \"推荐理由不超过10字\"},\n"
             "  {\"type\": \"协会\", \"name\": \"xxx协会\", \"reason\": \"获取官方红头文件\"}\n"
             "]\n");
}

QVariantList parse_source_recommendations(const QString& answer) {
  // The greedy match drops prose around the array, but two arrays in one answer become one span
  // with the text between them, which throws as unparsable.
  static const QRegularExpression span(QStringLiteral("\\[.*\\]"), QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = span.match(answer);
  if (!m.hasMatch()) return {};
  ojson parsed;
  try {
    parsed = ojson::parse(to_utf8(m.captured(0)));
  } catch (const std::exception& e) {
    throw SourceAnswerError(e.what());
  }
  QVariantList out;
  for (const ojson& item : parsed) {
    if (!item.is_object()) continue;
    out << QVariantMap{{QStringLiteral("type"), text_member(item, "type", QStringLiteral("其他"))},
                       {QStringLiteral("name"), text_member(item, "name", QString())},
                       {QStringLiteral("reason"), text_member(item, "reason", QString())}};
  }
  return out;
}

QString source_tag_color_key(const QString& type) {
  if (type == QStringLiteral("竞品")) return QStringLiteral("danger_border");
  if (type == QStringLiteral("协会")) return QStringLiteral("warn_border");
  if (type == QStringLiteral("媒体")) return QStringLiteral("primary");
  // The default type "其他" ends here, as does a longer label such as "行业协会", since the comparison
  // is exact.
  return QStringLiteral("text_gray");
}

}  // namespace vm
