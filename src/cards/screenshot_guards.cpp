/*
 * Brings the JSON of the second recognition stage into a uniform shape and removes values that
 * cannot be right. The guards change the record in place and return the same reference. Filling
 * the defaults comes first, as it rejects non-objects; the name guard can fall back on the
 * recognised screen text, and the chat cleaner drops notices and bare times before the speaker
 * roles are normalised. What they throw is left to the caller.
 */
#include "cards/screenshot_guards.h"

#include <stdexcept>

#include "cards/recognition_record.h"
#include "core/log.h"
#include "core/text.h"
#include "records/company_names.h"
#include "transcript/chat_normalize.h"
#include "transcript/chat_tables.h"

namespace vm {
namespace {

// System notices and the placeholders the prompts forbid the model to invent.
const QStringList SYS_JUNK = {
    QStringLiteral("我通过了你的朋友验证请求"), QStringLiteral("以上是打招呼"), QStringLiteral("现在可以开始聊天了"),
    QStringLiteral("已添加"), QStringLiteral("朋友验证请求"), QStringLiteral("对方开启了朋友验证"),
    QStringLiteral("你已添加了"), QStringLiteral("你们已经成为好友"), QStringLiteral("该消息类型暂不能展示"),
    QStringLiteral("还不是你的朋友"), QStringLiteral("接受了你的朋友验证"), QStringLiteral("X型号"),
    QStringLiteral("Y型号"), QStringLiteral("xxx"), QStringLiteral("XXX"), QStringLiteral("某公司"),
    QStringLiteral("示例"),
};

// Words after which a name-like token stands for a person at a company.
const QStringList COMPANY_WORDS = {QStringLiteral("公司"), QStringLiteral("有限"), QStringLiteral("家具"),
                                   QStringLiteral("厂"), QStringLiteral("店"), QStringLiteral("集团")};

bool is_stop_name(const QString& s) { return NAME_STOP.contains(s); }

// The whole line must be a time: "14:20" and "3月5日 14:20" match, "14:20见" does not and stays in
// the chat.
bool is_clock_line(const QString& line) {
  static const QRegularExpression dated =
      uregex(QRegularExpression::anchoredPattern(QStringLiteral("(?:\\d{2,4}年)?\\d{1,2}月\\d{1,2}日\\s*\\d{1,2}:\\d{2}")));
  static const QRegularExpression clock = uregex(QRegularExpression::anchoredPattern(QStringLiteral("\\d{1,2}:\\d{2}")));
  return dated.match(line).hasMatch() || clock.match(line).hasMatch();
}

// Python's str.split(): runs of white space separate, none at the ends.
QStringList split_on_spaces(const QString& s) {
  QStringList out;
  QString cur;
  // Goes by code points, so a character outside the BMP is not torn into two surrogates.
  for (const char32_t c : s.toUcs4()) {
    if (is_py_space(c)) {
      if (!cur.isEmpty()) out << cur;
      cur.clear();
    } else {
      cur += QString::fromUcs4(&c, 1);
    }
  }
  if (!cur.isEmpty()) out << cur;
  return out;
}

QString remark_name(const QString& screen) {
  // The optional middle part skips a date before the name: "备注：3.15 张三" yields 张三. At most four
  // characters are taken, and a stop word sends the search on to the next match.
  static const QRegularExpression remark = uregex(QStringLiteral(
      "(?:备注|描述)[:：]?\\s*(?:\\d{1,2}[\\.\\-/]\\d{1,2}\\s*)?([\\x{4e00}-\\x{9fa5}]{2,4})"));
  auto it = remark.globalMatch(screen);
  while (it.hasNext()) {
    const QString cand = it.next().captured(1);
    if (!is_stop_name(cand)) return cand;
  }
  return QString();
}

QString name_before_company(const QString& screen) {
  for (QString line : chat_split_lines(screen)) {
    // Colons become spaces so that a label and its value are separate tokens. "客户：张三 某某家具厂" gives
    // three; 客户 is passed over because 张三 holds no company word, then 张三 is returned because 家具 is
    // in the token right behind it.
    line.replace(QStringLiteral("："), QStringLiteral(" ")).replace(QLatin1Char(':'), QLatin1Char(' '));
    const QStringList tokens = split_on_spaces(line);
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
      if (!is_chinese_person_name(tokens[i]) || is_stop_name(tokens[i])) continue;
      for (const QString& w : COMPANY_WORDS)
        if (tokens[i + 1].contains(w)) return tokens[i];
    }
  }
  return QString();
}

}  // namespace

// Tests the shape only. Ordinary words of two to four characters pass as well, which is why the
// callers in this code also ask is_stop_name.
bool is_chinese_person_name(const QString& s) {
  static const QRegularExpression re =
      uregex(QRegularExpression::anchoredPattern(QStringLiteral("[\\x{4e00}-\\x{9fa5}]{2,4}")));
  return re.match(s).hasMatch();
}

ojson& _ocr_fill_defaults(ojson& data_json) {
  if (!data_json.is_object()) throw std::runtime_error("识图结果不是 JSON 对象");
  for (const char* key : {"name", "company", "full_name", "phone", "sent_reply", "wechat", "tags", "brand"}) {
    const auto it = data_json.find(key);
    // Only missing and null fields are filled; a value of another type, such as a numeric phone,
    // stays as it is.
    if (it == data_json.end() || it->is_null()) data_json[key] = "";
  }
  ojson& entities = data_json["entities"];
  // A missing list arrives here as null, since operator[] creates the key, and becomes an empty
  // array like any other value that is not a list.
  if (!entities.is_array()) entities = ojson::array();
  ojson clean = ojson::array();
  for (const ojson& e : entities) {
    // Entries that are not strings are kept as their JSON text, so 42 becomes "42"; null and blank
    // entries are dropped.
    const QString t = py_strip(e.is_null() ? QString() : e.is_string() ? QString::fromStdString(e.get<std::string>())
                                                                       : QString::fromStdString(e.dump()));
    if (!t.isEmpty()) clean.push_back(t.toStdString());
  }
  entities = std::move(clean);
  return data_json;
}

ojson& _ocr_sanitize_result(ojson& data_json) {
  const QString before = py_strip(field_text(data_json, "full_name"));
  const QString after = _sanitize_full_name(field_text(data_json, "name"), before);
  data_json["full_name"] = after.toStdString();
  if (!before.isEmpty() && after.isEmpty())
    log_line(QStringLiteral("[字段校验] full_name 不是公司名，已清空：'") + before + QLatin1Char('\''));
  // A list of tags becomes one string, so ["机床", " ", "磨床"] turns into "机床、磨床" and an empty list
  // into empty text. Tags that are already a string are not touched.
  if (auto tags = data_json.find("tags"); tags != data_json.end() && tags->is_array()) {
    QStringList parts;
    for (const ojson& t : *tags) {
      const QString s = py_strip(record_value_text(t));
      if (!s.isEmpty()) parts << s;
    }
    *tags = parts.join(QStringLiteral("、")).toStdString();
  }
  return data_json;
}

ojson& _ocr_guard_person_name(ojson& data_json, const QString& ocr_text) {
  const QString name = py_strip(field_text(data_json, "name"));
  if (!name.isEmpty() && is_chinese_person_name(name) && !is_stop_name(name)) return data_json;
  // The remark is tried first, and the name beside a company only when it gives nothing. Without
  // any candidate an unsuitable name is cleared rather than kept; an empty one stays empty.
  QString cand = remark_name(ocr_text);
  if (cand.isEmpty()) cand = name_before_company(ocr_text);
  if (!cand.isEmpty()) {
    log_line(QStringLiteral("[姓名校正] '") + name + QStringLiteral("' 不是中文人名，改用备注里的 '") + cand +
             QLatin1Char('\''));
    data_json["name"] = cand.toStdString();
  } else if (!name.isEmpty()) {
    log_line(QStringLiteral("[姓名校正] '") + name + QStringLiteral("' 不是 2-4 个汉字，已清空（等建档后补）"));
    data_json["name"] = "";
  }
  return data_json;
}

QStringList _ocr_chat_lines(const ojson& chat_raw) {
  // Inside _ocr_second_stage this exception turns the whole record into the failed result, not
  // just the chat.
  if (!chat_raw.is_string()) throw std::runtime_error("chat 不是文本");
  QStringList kept;
  for (const QString& piece : QString::fromStdString(chat_raw.get<std::string>()).split(QLatin1Char('\n'))) {
    const QString line = py_strip(piece);
    if (line.isEmpty()) continue;
    bool junk = false;
    for (const QString& j : SYS_JUNK) {
      // One phrase anywhere is enough to drop the entire line, including whatever else it says.
      if (line.contains(j)) {
        junk = true;
        break;
      }
    }
    if (junk || is_clock_line(line)) continue;
    kept << line;
  }
  return kept;
}

ojson& _ocr_clean_chat(ojson& data_json) {
  const auto it = data_json.find("chat");
  if (it == data_json.end() || !json_truthy(*it)) return data_json;
  const QString normalized = normalize_chat_roles(_ocr_chat_lines(*it).join(QLatin1Char('\n')));
  // A chat in which no line opens with a customer or sales tag holds nothing attributable to a
  // speaker, so it is stored as empty text.
  bool spoken = false;
  for (const QString& line : chat_split_lines(normalized)) {
    if (line.startsWith(TAG_CUSTOMER) || line.startsWith(TAG_SALES)) {
      spoken = true;
      break;
    }
  }
  *it = spoken ? normalized.toStdString() : std::string();
  return data_json;
}

}  // namespace vm
