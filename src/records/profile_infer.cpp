/*
 * Turns a recognised profile record and free report text into short field values. The record side
 * walks one JSON object and yields note fragments and key/value facts, which overlap but are not
 * the same set. The text side is a group of independent readers built on patterns or tables, whose
 * empty result means that nothing matched. The report filter prepares text for such readers by
 * cutting out whole modules. Nothing is kept between calls except the constant tables and compiled
 * patterns.
 */
#include "records/profile_infer.h"

#include <QRegularExpression>

#include "records/customer_rules.h"
#include "records/customer_tables.h"
#include "core/text.h"

namespace vm {

namespace {

// A field's reading: a list joins its non-empty trimmed items with "、"; an
// empty value (falsy) is the empty text; anything else its trimmed text form.
QString field_value(const ojson& info, const char* key) {
  const auto it = info.find(key);
  if (it == info.end()) return {};
  if (it->is_array()) {
    QStringList items;
    // Blank items are dropped before joining, so ["甲", " ", "乙 "] gives "甲、乙" with no stray
    // separator.
    for (const auto& item : *it) {
      const QString t = py_strip(value_text(item));
      if (!t.isEmpty()) items.append(t);
    }
    return items.join(QStringLiteral("、"));
  }
  if (!json_truthy(*it)) return {};
  return py_strip(value_text(*it));
}

// A flag's reading: the trimmed text form, lists never count.
bool flag_set(const ojson& info, const char* key, const QStringList& accepted) {
  const auto it = info.find(key);
  if (it == info.end() || it->is_array() || it->is_object()) return false;
  // The comparison is exact after trimming, case included, which is why callers list both "true"
  // and "True".
  return accepted.contains(py_strip(value_text(*it)));
}

}  // namespace

QString report_without_scripts(const QString& report) {
  // Module headings, with or without their "###" and blanks before them; the profile
  // object and the evidence tail end a module too.
  static const QRegularExpression heading = uregex(QStringLiteral(
      "(?m)^[ \\t]*(?:#{1,6}[ \\t]*)?(?:\\*\\*)?(?:📌|👤|📊|🛡|📱|📞|⚓|📸|🎯|💬|🧠|🏢|💰|📈|🧩|澜帆|\\{|【依据)"));
  static const QRegularExpression script = uregex(QStringLiteral(
      "^[ \\t]*(?:#{1,6}[ \\t]*)?(?:\\*\\*)?(?:📱|📞|⚓|📸|澜帆⛵预判剧本)"));
  QString out;
  qsizetype from = 0;
  // Tells whether the module that starts at `from` is being cut. It begins as false, so text ahead
  // of the first heading is kept.
  bool skipping = false;
  auto it = heading.globalMatch(report);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    // The text up to this heading belongs to the module before it, so it must be kept or dropped
    // by the old value of `skipping`, before that is worked out anew.
    if (!skipping) out += report.mid(from, m.capturedStart() - from);
    from = m.capturedStart();
    // The pattern is anchored to the start of the slice, and 40 characters are enough for the
    // heading. "澜帆" alone ends a module, but it starts a cut one just when "⛵预判剧本" follows.
    skipping = script.match(report.mid(from, 40)).hasMatch();
  }
  // The last module has no heading after it, so it is settled here. A report without headings
  // comes back whole.
  if (!skipping) out += report.mid(from);
  return out;
}

std::pair<QStringList, std::vector<Fact>> profile_extras(const ojson& raw) {
  static const ojson empty = ojson::object();
  // A reference to the static empty object stands in for a value that is no mapping, so the
  // lookups below need no check of their own.
  const ojson& info = raw.is_object() ? raw : empty;
  QStringList notes;
  std::vector<Fact> facts;

  const struct {
    const char* key;
    QString prefix;
  } plain[] = {
      {"region", QStringLiteral("地区：")},
      {"source_channel", QStringLiteral("来源：")},
      {"first_contact", QStringLiteral("首次接触：")},
      {"signature", QStringLiteral("签名：")},
  };
  for (const auto& row : plain) {
    const QString v = field_value(info, row.key);
    if (v.isEmpty()) continue;
    notes.append(row.prefix + v);
    facts.emplace_back(QString::fromLatin1(row.key), v);
  }

  const QString moments = field_value(info, "moments_count");
  // A count written as the text "0" or "无" gives neither a note nor a fact.
  if (!moments.isEmpty() && moments != QStringLiteral("0") && moments != QStringLiteral("无")) {
    notes.append(QStringLiteral("朋友圈：") + moments + QStringLiteral(" 条"));
    facts.emplace_back(QStringLiteral("moments_count"), moments);
  }

  const QString group = field_value(info, "group_name");
  // The group's name goes into the notes alone, while the group flag below goes into the facts
  // alone.
  if (!group.isEmpty()) notes.append(QStringLiteral("群聊：") + group);

  if (flag_set(info, "is_group",
               {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("True"), QStringLiteral("是"),
                QStringLiteral("群聊")}))
    facts.emplace_back(QStringLiteral("is_group"), QStringLiteral("1"));

  if (flag_set(info, "starred",
               {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("True"), QStringLiteral("是"),
                QStringLiteral("星标"), QStringLiteral("置顶")})) {
    notes.append(QStringLiteral("星标客户"));
    facts.emplace_back(QStringLiteral("starred"), QStringLiteral("1"));
  }

  const QString media = field_value(info, "media_names");
  if (!media.isEmpty()) facts.emplace_back(QStringLiteral("media_names"), cp_left(media, 200));

  const struct {
    const char* key;
    QString label;
  } stats[] = {
      {"msg_cust_count", QStringLiteral("客户条数")},
      {"msg_sales_count", QStringLiteral("我方条数")},
      {"voice_count", QStringLiteral("语音条数")},
      {"img_count", QStringLiteral("图片条数")},
  };
  // The counts share one fact. With 12 customer messages, 0 images and 3 voice messages its value
  // is "客户条数12｜语音条数3".
  QStringList items;
  for (const auto& s : stats) {
    const QString v = field_value(info, s.key);
    if (!v.isEmpty() && v != QStringLiteral("0")) items.append(s.label + v);
  }
  if (!items.isEmpty()) facts.emplace_back(QStringLiteral("msg_stats"), items.join(QStringLiteral("｜")));

  const QString first_at = field_value(info, "first_msg_at");
  const QString last_at = field_value(info, "last_msg_at");
  if (!first_at.isEmpty()) facts.emplace_back(QStringLiteral("first_msg_at"), first_at);
  if (!last_at.isEmpty()) facts.emplace_back(QStringLiteral("last_msg_at"), last_at);

  return {notes, facts};
}

QString infer_customer_type(const QString& text) {
  // The first matching rule wins, so the order is part of the result. A text with both "代理商" and
  // "工厂" gives 代理商, while "总代理" alone passes the first rule and gives 经销商.
  static const std::pair<QRegularExpression, QString> rules[] = {
      {uregex(QStringLiteral("代理商|代理(进口|国外|台湾|日本|德国)|区域代理")), QStringLiteral("代理商")},
      {uregex(QStringLiteral("经销商|分销商|区域独家|总代理")), QStringLiteral("经销商")},
      {uregex(QStringLiteral("贸易商|进出口公司|贸易公司|外贸公司|纯贸易")), QStringLiteral("贸易商")},
      {uregex(QStringLiteral("制造商|自有品牌|自产|生产线|工厂|产线|生产基地")), QStringLiteral("制造商")},
  };
  if (text.isEmpty()) return {};
  for (const auto& [re, type] : rules)
    if (re.match(text).hasMatch()) return type;
  return {};
}

QString infer_booth_need(const QString& text) {
  // An area is the whole number before its unit: "1200平" is 1200, not its last three digits.
  static const QRegularExpression area =
      uregex(QStringLiteral("(?<!\\d)(\\d+)") + WS + QStringLiteral("*(?:平|平方|㎡|平米)"));
  static const QRegularExpression hall = uregex(QStringLiteral("([A-Za-z]?\\d{1,2}") + WS +
                                                QStringLiteral("*号馆|[A-Z]\\d{1,2}") + WS + QStringLiteral("*馆)"));
  if (text.isEmpty()) return {};
  QStringList areas;
  for (auto it = area.globalMatch(text); it.hasNext();) {
    const QString a = it.next().captured(1);
    // Areas are compared by their digits without the unit: "36平米，36㎡，54平" gives 36 and 54, shown
    // as "36平、54平".
    if (!areas.contains(a)) areas.append(a);
  }
  QStringList halls;
  for (auto it = hall.globalMatch(text); it.hasNext();) {
    QString h = it.next().captured(1);
    // Inner spaces go before the duplicate check, so "2 号馆" and "2号馆" count as one hall.
    h.remove(QChar(' '));
    if (!halls.contains(h)) halls.append(h);
  }
  QStringList parts;
  if (!areas.isEmpty()) {
    QStringList shown;
    for (const QString& a : areas.mid(0, 3)) shown.append(a + QStringLiteral("平"));
    parts.append(shown.join(QStringLiteral("、")));
  }
  if (!halls.isEmpty()) parts.append(halls.mid(0, 2).join(QStringLiteral("、")));
  return parts.join(QStringLiteral("｜"));
}

QString infer_budget(const QString& text) {
  // Up to six non-digits may stand between "预算" and the first number. The separator and the second
  // number are optional, so one pattern reads both "预算5-8万" and "预算约5万".
  static const QRegularExpression range =
      uregex(QStringLiteral("预算[^0-9]{0,6}(\\d+(?:\\.\\d+)?)") + WS + QStringLiteral("*(?:-|~|至)?") + WS +
             QStringLiteral("*(\\d+(?:\\.\\d+)?)?") + WS + QStringLiteral("*(万|元)"));
  static const QRegularExpression cap =
      uregex(QStringLiteral("不超过") + WS + QStringLiteral("*(\\d+(?:\\.\\d+)?)") + WS + QStringLiteral("*(万|元)"));
  if (text.isEmpty()) return {};
  QRegularExpressionMatch m = range.match(text);
  if (m.hasMatch()) {
    const QString high = m.captured(2);
    // The unit is written once after the second number and holds for both: "预算5-8万" becomes
    // "5-8万".
    if (!high.isEmpty()) return m.captured(1) + QStringLiteral("-") + high + m.captured(3);
    return m.captured(1) + m.captured(3);
  }
  // The upper limit is looked for just when the "预算" pattern found nothing.
  m = cap.match(text);
  if (m.hasMatch()) return QStringLiteral("≤") + m.captured(1) + m.captured(2);
  return {};
}

QString extract_target_countries(const QString& text) {
  if (text.isEmpty()) return {};
  QString t = text;
  // Long country names are shortened first. Otherwise "印度尼西亚" would also be read as containing
  // "印度", a different country.
  t.replace(QStringLiteral("印度尼西亚"), QStringLiteral("印尼"));
  t.replace(QStringLiteral("阿拉伯联合酋长国"), QStringLiteral("阿联酋"));
  QStringList taken;
  for (const QString& c : TARGET_COUNTRIES) {
    if (!t.contains(c)) continue;
    bool overlaps = false;
    // An entry that contains a country already taken, or is contained in one, is dropped, so the
    // earlier table entry wins.
    for (const QString& k : taken) overlaps = overlaps || k.contains(c) || c.contains(k);
    if (!overlaps) taken.append(c);
  }
  return taken.mid(0, 6).join(QStringLiteral("、"));
}

QString extract_overseas_gaps(const QString& text) {
  // Each label is reported at most once, in table order. The short gaps let a few characters stand
  // between the words: "缺少CE认证" has three and gives 目的国认证.
  static const std::pair<QString, QRegularExpression> gaps[] = {
      {QStringLiteral("海关备案"), uregex(QStringLiteral("海关备案|进出口权|未备案"))},
      {QStringLiteral("外贸团队"), uregex(QStringLiteral("外贸团队|外贸人员|无外贸|没有外贸"))},
      {QStringLiteral("目的国认证"), uregex(QStringLiteral("缺.{0,4}认证|无.{0,4}认证|认证未|未取得.{0,6}认证"))},
      {QStringLiteral("海外渠道"), uregex(QStringLiteral("缺.{0,4}渠道|无.{0,6}渠道|没有.{0,4}代理|当地无代理"))},
      {QStringLiteral("物流能力"), uregex(QStringLiteral("缺.{0,4}物流|无.{0,6}物流|清关能力"))},
      {QStringLiteral("海外仓"), uregex(QStringLiteral("无.{0,4}海外仓|没有.{0,4}海外仓"))},
  };
  if (text.isEmpty()) return {};
  QStringList found;
  for (const auto& [label, re] : gaps)
    if (re.match(text).hasMatch()) found.append(label);
  return found.join(QStringLiteral("、"));
}

}  // namespace vm
