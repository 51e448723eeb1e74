#include "transcript/chat_clean.h"

#include "transcript/phrase_set.h"
#include "core/text.h"


namespace vm {

namespace {

QString py_repr(const ojson& v);

// A decimal digit of any script at unit index i; `width` gets its UTF-16 length.
bool digit_at(const QString& s, qsizetype i, int* width = nullptr) {
  char32_t c = s.at(i).unicode();
  int w = 1;
  if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
    c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
    w = 2;
  }
  if (width) *width = w;
  // No decimal digit lies below U+0660 but ASCII's, nor in U+2000..U+A61F
  // (punctuation, CJK): those need no look-up in the character tables.
  if (c < 0x660) return c >= '0' && c <= '9';
  if (c >= 0x2000 && c < 0xA620) return false;
  return QChar::isDigit(c);
}

// A line boundary of chat text: LF, CR, VT, FF, U+001C..U+001E, NEL, U+2028, U+2029.
bool is_line_boundary(QChar c) {
  switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// The end (unit index) of the run of digits starting at i, and its length in digits.
qsizetype digit_run_end(const QString& s, qsizetype i, int* count) {
  int n = 0;
  int w = 1;
  while (i < s.size() && digit_at(s, i, &w)) {
    i += w;
    ++n;
  }
  *count = n;
  return i;
}

// Identity-card numbers: 17 digits and a digit, X or x, no digit on either side.
QString mask_identity_numbers(const QString& s) {
  QString out;
  qsizetype copied = 0;  // s[0, copied) is in out
  qsizetype i = 0;
  while (i < s.size()) {
    int w = 1;
    if (!digit_at(s, i, &w)) {
      i += w;
      continue;
    }
    int n = 0;
    qsizetype end = digit_run_end(s, i, &n);
    bool hit = n == 18;
    if (n == 17 && end < s.size() && (s.at(end) == QChar('X') || s.at(end) == QChar('x')) &&
        !(end + 1 < s.size() && digit_at(s, end + 1))) {
      hit = true;
      ++end;
    }
    if (hit) {
      if (out.isEmpty()) out.reserve(s.size());
      out += QStringView(s).mid(copied, i - copied);
      out += CHAT_MASK;
      copied = end;
    }
    i = end;
  }
  if (copied == 0) return s;
  out += QStringView(s).mid(copied);
  return out;
}

// Card numbers: a run of 16 to 19 digits with no digit on either side.
QString mask_card_runs(const QString& s) {
  QString out;
  qsizetype copied = 0;
  qsizetype i = 0;
  while (i < s.size()) {
    int w = 1;
    if (!digit_at(s, i, &w)) {
      i += w;
      continue;
    }
    int n = 0;
    const qsizetype end = digit_run_end(s, i, &n);
    if (n >= 16 && n <= 19) {
      if (out.isEmpty()) out.reserve(s.size());
      out += QStringView(s).mid(copied, i - copied);
      out += CHAT_MASK;
      copied = end;
    }
    i = end;
  }
  if (copied == 0) return s;
  out += QStringView(s).mid(copied);
  return out;
}

// A number after 身份证, 银行卡 or 卡号 becomes the keyword, a blank and the mask.
// The stretch between keyword and number stays on the keyword's line (any line
// end counts, a lone CR or U+2028 too) and does not pass an earlier mask, so
// no other utterance is touched and a cleaned text cleans to itself.
QString mask_keyword_numbers(const QString& s) {
  static const QString keywords[] = {QStringLiteral("身份证"), QStringLiteral("银行卡"), QStringLiteral("卡号")};
  QString out;
  qsizetype copied = 0;  // s[0, copied) is in out
  qsizetype i = 0;
  while (i < s.size()) {
    const QString* kw = nullptr;
    const QChar c = s.at(i);
    if (c == QChar(0x8EAB) || c == QChar(0x94F6) || c == QChar(0x5361))  // 身 银 卡
      for (const QString& k : keywords)
        if (QStringView(s).mid(i).startsWith(k)) kw = &k;
    if (!kw) {
      ++i;
      continue;
    }
    qsizetype j = i + kw->size();
    bool found = false;
    while (j < s.size()) {
      if (digit_at(s, j)) {
        found = true;
        break;
      }
      if (is_line_boundary(s.at(j)) || QStringView(s).mid(j).startsWith(CHAT_MASK)) break;
      ++j;
    }
    if (!found) {
      ++i;
      continue;
    }
    int n = 0;
    const qsizetype end = digit_run_end(s, j, &n);
    out += QStringView(s).mid(copied, i - copied);
    out += *kw;
    out += QChar(' ');
    out += CHAT_MASK;
    copied = i = end;
  }
  if (copied == 0) return s;
  out += QStringView(s).mid(copied);
  return out;
}

// The printed form of a value, as the chat's stored forms came to be written.
QString py_str(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::string: return from_utf8(v.get<std::string>());
    case ojson::value_t::null: return QStringLiteral("None");
    case ojson::value_t::boolean: return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case ojson::value_t::array: {
      QStringList parts;
      for (const auto& item : v) parts.append(py_repr(item));
      return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
    }
    case ojson::value_t::object: {
      QStringList parts;
      for (auto it = v.begin(); it != v.end(); ++it)
        parts.append(py_repr(ojson(it.key())) + QStringLiteral(": ") + py_repr(it.value()));
      return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
    }
    default: return from_utf8(v.dump());
  }
}

QString py_repr(const ojson& v) {
  if (!v.is_string()) return py_str(v);
  QString s = from_utf8(v.get<std::string>());
  s.replace(QChar('\\'), QStringLiteral("\\\\")).replace(QChar('\''), QStringLiteral("\\'"));
  return QStringLiteral("'") + s + QStringLiteral("'");
}

}  // namespace

QString safe_text(const QString& value) { return py_strip(value); }

QString safe_text(const ojson& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return py_strip(from_utf8(value.get<std::string>()));
  if (value.is_array()) {
    QStringList parts;
    for (const auto& item : value) {
      if (item.is_object()) {
        const ojson t = item.contains("time") ? item["time"] : ojson("");
        const ojson c = item.contains("content") ? item["content"] : ojson("");
        if (json_truthy(t) && json_truthy(c))
          parts.append(py_strip(QStringLiteral("[") + py_str(t) + QStringLiteral("] ") + py_str(c)));
        else if (json_truthy(c))
          parts.append(py_str(c));
        else
          parts.append(py_str(item));
      } else {
        parts.append(py_str(item));
      }
    }
    return py_strip(parts.join(QChar('\n')));
  }
  if (value.is_object()) {
    QStringList lines;
    for (auto it = value.begin(); it != value.end(); ++it)
      lines.append(from_utf8(it.key()) + QStringLiteral(": ") + py_str(it.value()));
    return py_strip(lines.join(QChar('\n')));
  }
  return py_strip(py_str(value));
}

QString mask_chat_numbers(const QString& text) {
  QString out = mask_card_runs(mask_identity_numbers(text));
  if (out.contains(QStringLiteral("身份证")) || out.contains(QStringLiteral("银行卡")) ||
      out.contains(QStringLiteral("卡号")))
    out = mask_keyword_numbers(out);
  return out;
}

QString clean_chat_history(const QString& chat) {
  // The phrases are lower case and looked for in the lower-cased line: lower-casing
  // is no case folding (the long s of "requeſt" stays itself).
  static const PhraseSet junk_keywords({
      QStringLiteral("i've accepted your friend request"), QStringLiteral("greetings shown above"),
      QStringLiteral("以上是打招呼的消息"), QStringLiteral("我通过了你的朋友验证请求"),
      QStringLiteral("你们已经成为好友"), QStringLiteral("现在可以开始聊天了"),
      QStringLiteral("该消息类型暂不能展示"), QStringLiteral("已添加了"), QStringLiteral("你已添加了"),
      QStringLiteral("添加了你的朋友"), QStringLiteral("对方开启了朋友验证"), QStringLiteral("朋友验证请求"),
      QStringLiteral("以上是打招呼"), QStringLiteral("接受了你的朋友验证"), QStringLiteral("已通过你的朋友验证"),
      QStringLiteral("还不是你的朋友"), QStringLiteral("消息已发出，但被对方拒收"), QStringLiteral("x型号"),
      QStringLiteral("y型号"), QStringLiteral("xxx"), QStringLiteral("某公司"), QStringLiteral("示例"),
      QStringLiteral("placeholder"),
  });
  // A bare date with time, or a bare time, as the whole line.
  static const QRegularExpression bare_timestamp = uregex(QRegularExpression::anchoredPattern(
      QStringLiteral("(?:\\d{2,4}年)?\\d{1,2}月\\d{1,2}日") + WS + QStringLiteral("*\\d{1,2}:\\d{2}|\\d{1,2}:\\d{2}")));
  if (chat.isEmpty()) return {};
  QStringList kept;
  const QStringList lines = chat.split(QChar('\n'));
  kept.reserve(lines.size());
  for (const QString& line : lines) {
    const QString t = py_strip(line);
    if (t.isEmpty()) continue;
    if (junk_keywords.found_in(t.toLower())) continue;
    if (t.contains(QChar(':')) && bare_timestamp.match(t).hasMatch()) continue;
    kept.append(line);
  }
  QString out = py_strip(kept.join(QChar('\n')));
  return mask_chat_numbers(out);
}

QString drop_placeholders(const QString& text) {
  static const QRegularExpression placeholders =
      uregex(QStringLiteral("(添加备注名|添加备注|设置备注和标签|添加标签|未设置|暂无|点击设置)"));
  static const QString end_trim = QStringLiteral(" ｜|、，,");
  if (text.isEmpty()) return {};
  QString s = text;
  s.replace(placeholders, QString());
  qsizetype a = 0;
  qsizetype b = s.size();
  while (a < b && end_trim.contains(s.at(a))) ++a;
  while (b > a && end_trim.contains(s.at(b - 1))) --b;
  return s.mid(a, b - a);
}

}  // namespace vm
