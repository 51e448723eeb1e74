#include "cards/card_echo.h"

#include <stdexcept>

#include "cards/recognition_record.h"
#include "core/text.h"
#include "transcript/chat_normalize.h"

namespace vm {
namespace {

const ojson& as_card(const ojson& info) {
  static const ojson empty = ojson::object();
  if (!json_truthy(info)) return empty;
  if (!info.is_object()) throw std::runtime_error("资料卡结果不是对象");
  return info;
}

QString field(const ojson& card, const char* key) { return py_strip(field_text(card, key)); }

}  // namespace

bool _ocr_card_like(const ojson& info) {
  const ojson& card = as_card(info);
  for (const char* key : {"phone", "wechat", "tags"})
    if (!field(card, key).isEmpty()) return true;
  return false;
}

bool _chat_looks_like_card(const ojson& chat, const ojson& info) {
  try {
    const QString text = py_strip(record_value_text(chat));
    if (text.isEmpty() || !_ocr_card_like(info)) return false;
    int lines = 0;
    for (const QString& raw : chat_split_lines(text)) {
      const QString line = py_strip(raw);
      if (line.isEmpty()) continue;
      if (line.contains(TAG_SYSTEM)) return false;
      ++lines;
    }
    return lines == 1 || lines == 2;
  } catch (const std::exception&) {
    return false;
  }
}

QStringList _ocr_card_field_values(const ojson& info) {
  const ojson& card = as_card(info);
  QStringList vals;
  for (const char* key : {"name", "company", "full_name", "phone", "wechat", "tags"}) {
    const QString v = field(card, key);
    if (!v.isEmpty()) vals << v;
  }
  return vals;
}

bool _ocr_is_card_echo_line(const QString& line, const QStringList& vals) {
  static const QRegularExpression tagged = uregex(QStringLiteral("^(【[^】]+】)(.*)$"));
  static const QRegularExpression phone_like = uregex(QStringLiteral("^[\\d\\-\\s＋+]{7,}$"));
  const auto m = tagged.match(line);
  if (!m.hasMatch()) return false;
  const QString tag = m.captured(1);
  if (tag != TAG_SALES && tag != TAG_CUSTOMER && tag != TAG_UNCLEAR) return false;
  const QString body = py_strip(m.captured(2));
  if (phone_like.match(body).hasMatch()) return true;
  return !vals.isEmpty() && vals.contains(body);
}

std::pair<QString, int> _ocr_card_echo_filter(const ojson& text, const ojson& info) {
  const QString source = record_value_text(text);
  try {
    const QStringList vals = _ocr_card_field_values(info);
    QStringList kept;
    int dropped = 0, conversation = 0;
    for (const QString& line : chat_split_lines(source)) {
      const QString t = py_strip(line);
      if (t.isEmpty()) continue;
      if (_ocr_is_card_echo_line(t, vals)) {
        ++dropped;
        continue;
      }
      kept << line;
      if (t.startsWith(TAG_CUSTOMER) || t.startsWith(TAG_SALES)) ++conversation;
    }
    if (conversation == 0) return {QString(), int(kept.size()) + dropped};
    return {kept.join(QLatin1Char('\n')), dropped};
  } catch (const std::exception&) {
    return {source, 0};
  }
}

}  // namespace vm
