/*
 * Turns the copied text of a company page into a model prompt, and the model's answer into a
 * record. The answer is parsed as JSON, then again with trailing commas removed, and at last
 * searched key by key. The page text then fills in a missing company name and replaces a phone
 * that is missing or malformed, so the record step needs the same page text the prompt was built
 * from. The functions keep no state apart from regular expressions and a key list built once.
 */
#include "imports/company_page_parse.h"

#include <QRegularExpression>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "records/company_names.h"

namespace vm {
namespace {

// Limits only what the prompt carries; the searches for a name and phone below read the whole text
// they are given.
constexpr qsizetype PROMPT_PAGE_CHARS = 15000;

// Key and what the model is told to put there, in the prompt's order.
const std::pair<const char*, const char*> FIELDS[] = {
    {"full_name", "企业完整工商全称"},
    {"legal_person", "法定代表人"},
    {"key_person", "高管或对接人（如监事、经理）"},
    {"main_product", "大屏展示用，提取3-5个具体细分产品词，顿号隔开"},
    {"brands", "如果该企业是代理商，提取其代理的国际品牌（如马扎克），无则留空"},
    {"business_type", "必须是【厂家】、【代理商】或【经销商】中的一个。通过文本判断，纯倒爷填经销商"},
    {"phone", "联系电话"},
    {"address", "注册地址"},
    {"industry",
     "【必须严格照抄】请直接提取文本中【探迹行业】、【国标行业】或【主营业务】字段里的标准大类词汇（如：食品生产、"
     "休闲食品、工业机械），只回一个最符合的标准词，绝对不准自己总结生造！"},
};

// The order in which a broken answer is searched key by key.
const char* const FALLBACK_ORDER[] = {"full_name", "legal_person", "key_person", "main_product", "phone",
                                      "address",   "industry",     "business_type", "brands"};

// Holds a capture group of its own, so each pattern that embeds it gains one group per use; the
// group numbers read below depend on that.
const QString MOBILE = QStringLiteral("(1[3-9]\\d{9})");

const QRegularExpression& mobile_re() {
  static const QRegularExpression re = uregex(MOBILE);
  return re;
}

}  // namespace

const QStringList& tungee_field_keys() {
  static const QStringList keys = [] {
    QStringList k;
    for (const auto& f : FIELDS) k << QString::fromUtf8(f.first);
    return k;
  }();
  return keys;
}

QString tungee_prompt(const QString& raw_text) {
  QStringList lines{
      QStringLiteral("你是一个顶级展会销售情报助手。这是从探迹网页上抓取的企业原始纯文本。"),
      QStringLiteral("请从中提取出该企业的以下信息，并严格返回纯 JSON 格式（不要任何解释，不要带 markdown 的 ```json）。"),
      QStringLiteral("如果某项没找到，就留空字符串。"),
      QString(),
      QStringLiteral("{"),
  };
  const qsizetype n = std::size(FIELDS);
  for (qsizetype i = 0; i < n; ++i) {
    // The comma is left off after the last field, so the sample shown to the model is itself valid
    // JSON.
    lines << QStringLiteral("  \"%1\": \"%2\"%3")
                 .arg(QString::fromUtf8(FIELDS[i].first), QString::fromUtf8(FIELDS[i].second),
                      i + 1 < n ? QStringLiteral(",") : QString());
  }
  lines << QStringLiteral("}") << QString() << QStringLiteral("🚨【核心提取死律】：")
        << QStringLiteral("1. 【电话提取精准锁】：只提取 1 个手机号！绝不准提取多个！")
        << QStringLiteral("2. 【无视按钮文字】：当前数据是人工解锁复制的，请直接无视【解锁企业并查看...】或【暂无跟进】等按钮字眼。")
        << QStringLiteral("3. 【找人名匹配】：请寻找与文本中【法定代表人】或【对接人】姓名紧挨着的 11 位手机号。"
                          "如果文本里出现了高管名字，优先抓取他旁边对应的那个号码。")
        << QStringLiteral("4. 【兜底规则】：如果确实找不到对应姓名的手机号，就只提取唯一带有【HOT】或【推荐】的号码。如果都没有，才留空。")
        << QStringLiteral("5. 【主营降噪】：绝对不准提取“咨询、商贸、进出口、维修、培训、研发、零售、百货”等非实体词！")
        << QStringLiteral("6. 【聚类合并】：遇到冗长的产品，合并为大词（如“五轴联动加工中心”、“小巨人五轴”合并为“五轴加工中心”）。")
        << QStringLiteral("7. 【身份判定】：如果是纯卖货无生产的，填【经销商】；提到总代/授权的填【代理商】；提到生产/制造的填【厂家】。")
        << QString() << QStringLiteral("【探迹原文】") << cp_left(raw_text, PROMPT_PAGE_CHARS);
  // The page text is joined in and never passes through arg(), so percent signs in it stay as they
  // are.
  return lines.join(QLatin1Char('\n'));
}

ojson tungee_messages(const QString& prompt) {
  return ojson::array({{{"role", "user"}, {"content", prompt.toStdString()}}});
}

DsCallOptions tungee_call_options(const CancelToken* cancel) {
  DsCallOptions o;
  // An answer cut off at this limit no longer parses, but the key-by-key search still recovers the
  // fields completed before the cut.
  o.max_tokens = 600;
  o.temperature = 0.1;
  o.timeout = 30;
  o.task_tier = QStringLiteral("simple");
  o.cancel = cancel;
  return o;
}

QString _extract_bad_json(const QString& key, const QString& text) {
  // The value runs to the next double quote, across line breaks too. A number or null has no
  // opening quote, so it does not match and gives an empty string.
  const QRegularExpression re =
      uregex(QLatin1Char('"') + QRegularExpression::escape(key) + QStringLiteral("\"\\s*:\\s*\"([^\"]*)\""));
  const auto m = re.match(text);
  return m.hasMatch() ? py_strip(m.captured(1)) : QString();
}

QString tungee_model_phone(const QString& phone) {
  static const QRegularExpression non_digit = uregex(QStringLiteral("\\D"));
  static const QRegularExpression whole = uregex(QStringLiteral("\\A1[3-9]\\d{9}\\z"));
  QString digits = phone;
  digits.remove(non_digit);
  // Separators are dropped first, so a number written with spaces or hyphens passes. One with 86
  // in front has 13 digits and two numbers together have 22; both give an empty string.
  return whole.match(digits).hasMatch() ? digits : QString();
}

// Tries the number beside the legal person, then beside the key person, then one marked HOT or 推荐,
// and finally the first on the page.
QString tungee_page_phone(const QString& raw_text, const QString& legal_person, const QString& key_person) {
  static const QRegularExpression long_run = uregex(QStringLiteral("\\d{15,}"));
  static const QRegularExpression marked = uregex(QStringLiteral("(?:HOT|推荐)[^\\d]{0,15}") + MOBILE);
  QString scan = raw_text;
  // A run of 15 or more digits, such as an account number, could contain eleven that look like a
  // mobile number, so such runs are blanked before any search.
  scan.replace(long_run, QStringLiteral(" "));
  const auto first = mobile_re().match(scan);
  // Past this point the page holds at least one number, so the last return always has a match to
  // read.
  if (!first.hasMatch()) return {};

  for (const QString& candidate : {legal_person, key_person}) {
    // A one-character name would turn up all over the page and pick an unrelated number.
    if (candidate.isEmpty() || cp_len(candidate) < 2) continue;
    // The name is matched as written, never as a pattern of its own.
    const QString name = QRegularExpression::escape(py_strip(candidate));
    // Up to 20 non-digits may stand between name and number, in either order. As no digit may
    // intervene, the match cannot skip over a nearer number.
    const QRegularExpression beside =
        uregex(name + QStringLiteral("[^\\d]{0,20}") + MOBILE + QStringLiteral("|") + MOBILE +
               QStringLiteral("[^\\d]{0,20}") + name);
    const auto m = beside.match(scan);
    // Only one side of the alternation takes part: group 1 when the name comes first, group 2 when
    // the number does.
    if (m.hasMatch()) return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
  }
  const auto hot = marked.match(scan);
  if (hot.hasMatch()) return hot.captured(1);
  return first.captured(1);
}

QString tungee_page_full_name(const QString& raw_text) {
  for (const QString& line : raw_text.split(QLatin1Char('\n'))) {
    const QString name = py_strip(line);
    if (name.isEmpty()) continue;
    // The first non-blank line decides alone; if it is too long or not accepted as a full name,
    // later lines are not tried.
    return cp_len(name) <= 60 && is_archivable_full_name(name) ? name : QString();
  }
  return {};
}

std::optional<QVariantMap> tungee_record_from_answer(const QString& answer, const QString& raw_text) {
  static const QRegularExpression fence_json = uregex(QStringLiteral("```json\\s*"));
  // Greedy and across lines: it takes everything from the first { to the last }, which drops any
  // prose around the object.
  static const QRegularExpression braces(QStringLiteral("\\{.*\\}"), QRegularExpression::DotMatchesEverythingOption |
                                                                         QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression trailing_comma = uregex(QStringLiteral(",\\s*\\}"));
  try {
    QString text = answer;
    text.remove(fence_json);
    text.remove(QStringLiteral("```"));
    text = py_strip(text);
    const auto span = braces.match(text);
    if (span.hasMatch()) text = span.captured(0);

    // With exceptions turned off, a syntax error yields a discarded value, which leads to the
    // repair and then to the key search.
    ojson data = ojson::parse(text.toStdString(), nullptr, false);
    if (data.is_discarded()) {
      // Turns {"phone": "",} into {"phone": ""}, which parses.
      text.replace(trailing_comma, QStringLiteral("}"));
      data = ojson::parse(text.toStdString(), nullptr, false);
    }
    QVariantMap record;
    if (data.is_discarded()) {
      log_line(QStringLiteral("[探迹解析] JSON 彻底崩溃，启动正则强行提取..."));
      // Every key gets an entry here, empty where nothing was found, so even an answer of plain
      // prose goes on to the page fallbacks.
      for (const char* key : FALLBACK_ORDER) record.insert(QString::fromUtf8(key), _extract_bad_json(QString::fromUtf8(key), text));
    } else {
      // Valid JSON of another kind, such as a bare number or [], is thrown to the catch below and
      // gives no record.
      if (!data.is_object()) throw std::runtime_error(std::string("the answer's JSON is a ") + data.type_name() + ", not an object");
      for (auto it = data.begin(); it != data.end(); ++it)
        record.insert(QString::fromStdString(it.key()), json_text(it.value()));
    }

    // The page's name only fills a gap; a name the model gave is kept unchecked by this step.
    if (record.value(QStringLiteral("full_name")).toString().isEmpty())
      record.insert(QStringLiteral("full_name"), tungee_page_full_name(raw_text));
    const QString model_phone = record.value(QStringLiteral("phone")).toString();
    QString phone = model_phone.isEmpty() ? QString() : tungee_model_phone(model_phone);
    if (phone.isEmpty())
      phone = tungee_page_phone(raw_text, record.value(QStringLiteral("legal_person")).toString(),
                                record.value(QStringLiteral("key_person")).toString());
    // Written even when empty, so the record always has a phone entry, holding either eleven
    // digits or nothing.
    record.insert(QStringLiteral("phone"), phone);
    return record;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[探迹数据解析失败] ") + error_text(e) + QStringLiteral(" -> ") + answer);
    return std::nullopt;
  }
}

}  // namespace vm
