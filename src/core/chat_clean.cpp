/*
 * Turns chat values into plain text and cleans that text. The safe_text overloads flatten a string
 * or JSON value into stripped text, printing nested values through py_str and py_repr, which call
 * each other. clean_chat_history first drops whole lines and then masks numbers in what is left,
 * while drop_placeholders cuts label texts out of a single value. The phrase set and patterns are
 * built at first use and not changed afterwards.
 */
#include "core/chat_clean.h"

#include "core/text.h"

#include <utility>
#include <vector>

namespace vm {

namespace {

QString py_repr(const ojson& v);

// Finds any of a fixed set of lower-case phrases in a line, letter case
// ignored: only positions whose character opens some phrase are compared.
class PhraseSet {
 public:
  // The table has one entry for each UTF-16 unit, so any character can index it without a range
  // check. A phrase must not be empty, since its first character is read here.
  explicit PhraseSet(QStringList phrases) : phrases_(std::move(phrases)), opens_(0x10000, false) {
    for (const QString& p : phrases_) {
      opens_[p.at(0).toLower().unicode()] = true;
      opens_[p.at(0).toUpper().unicode()] = true;
    }
  }
  bool found_in(const QString& line) const {
    const QStringView view(line);
    for (qsizetype i = 0; i < view.size(); ++i) {
      // With the phrase "xxx", the line "abcXXX" is compared only from index 3 on, where X opens a
      // phrase.
      if (!opens_[view.at(i).unicode()]) continue;
      for (const QString& p : phrases_)
        if (view.mid(i).startsWith(p, Qt::CaseInsensitive)) return true;
    }
    return false;
  }

 private:
  QStringList phrases_;
  std::vector<bool> opens_;
};

// True when the text holds a run of at least n decimal digits.
bool has_digit_run(const QString& s, int n) {
  int run = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    char32_t c = s.at(i).unicode();
    // A digit stored as a surrogate pair counts once, not as two units. Any other character sets
    // the run back to 0, so "1234 5678" has a longest run of 4.
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
      ++i;
    }
    run = QChar::isDigit(c) ? run + 1 : 0;
    if (run >= n) return true;
  }
  return false;
}

// The printed form of a value, as the chat's stored forms came to be written.
QString py_str(const ojson& v) {
  // Strings inside a container go through py_repr and get quotes, a string on its own does not:
  // {"a": [true, null]} prints as {'a': [True, None]}. Numbers take the default branch and print
  // as JSON.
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
  // Backslashes are doubled first; the other way round, those added before the quotes would be
  // doubled as well.
  s.replace(QChar('\\'), QStringLiteral("\\\\")).replace(QChar('\''), QStringLiteral("\\'"));
  return QStringLiteral("'") + s + QStringLiteral("'");
}

// Python truthiness of a mapping entry: "", 0, false and null are empty.
bool truthy(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return false;
    case ojson::value_t::string: return !v.get_ref<const std::string&>().empty();
    case ojson::value_t::boolean: return v.get<bool>();
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned: return v.get<long long>() != 0;
    case ojson::value_t::number_float: return v.get<double>() != 0.0;
    case ojson::value_t::array:
    case ojson::value_t::object: return !v.empty();
    default: return true;
  }
}

}  // namespace

QString safe_text(const QString& value) { return py_strip(value); }

QString safe_text(const ojson& value) {
  // Only a null at the top becomes empty text; one inside a list or mapping still prints as None.
  if (value.is_null()) return {};
  if (value.is_string()) return py_strip(from_utf8(value.get<std::string>()));
  if (value.is_array()) {
    QStringList parts;
    for (const auto& item : value) {
      if (item.is_object()) {
        // The contains test comes first because reading a missing key of a const object is not
        // allowed. A missing key becomes "", which truthy treats as empty.
        const ojson t = item.contains("time") ? item["time"] : ojson("");
        const ojson c = item.contains("content") ? item["content"] : ojson("");
        // {"time": "9:30", "content": "hi"} gives "[9:30] hi", and an empty time gives just "hi".
        // Without content the whole mapping is printed, so nothing in it is lost.
        if (truthy(t) && truthy(c))
          parts.append(py_strip(QStringLiteral("[") + py_str(t) + QStringLiteral("] ") + py_str(c)));
        else if (truthy(c))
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
    // One "key: value" line for each entry; a string value stands without quotes here, but with
    // them when nested deeper.
    QStringList lines;
    for (auto it = value.begin(); it != value.end(); ++it)
      lines.append(from_utf8(it.key()) + QStringLiteral(": ") + py_str(it.value()));
    return py_strip(lines.join(QChar('\n')));
  }
  return py_strip(py_str(value));
}

QString clean_chat_history(const QString& chat) {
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
      QStringLiteral("(?:\\d{2,4}年)?\\d{1,2}月\\d{1,2}日\\s*\\d{1,2}:\\d{2}|\\d{1,2}:\\d{2}")));
  // The look-arounds keep both patterns off a part of a longer digit run: 20 digits in a row match
  // neither.
  static const QRegularExpression id_card = uregex(QStringLiteral("(?<!\\d)\\d{17}[\\dXx](?!\\d)"));
  static const QRegularExpression card_run = uregex(QStringLiteral("(?<!\\d)\\d{16,19}(?!\\d)"));
  // The stretch between a keyword and its number stays on the keyword's line
  // and does not pass an earlier mask, so no other utterance is touched and a
  // cleaned text cleans to itself.
  static const QRegularExpression keyword_number = uregex(
      QStringLiteral("(身份证|银行卡|卡号)(?:(?!\\*\\*\\*【已脱敏】\\*\\*\\*)[^\\d\\n])*\\d+"));

  if (chat.isEmpty()) return {};
  QStringList kept;
  const QStringList lines = chat.split(QChar('\n'));
  kept.reserve(lines.size());
  for (const QString& line : lines) {
    const QString t = py_strip(line);
    if (t.isEmpty()) continue;
    // A phrase anywhere in the line drops the whole line, not just the phrase.
    if (junk_keywords.found_in(t)) continue;
    // The pattern needs a colon, so the cheap test spares most lines the match. "14:05" is
    // dropped, but "14:05 ok" stays because the pattern must cover the whole line.
    if (t.contains(QChar(':')) && bare_timestamp.match(t).hasMatch()) continue;
    // The line is kept as it came, so inner indentation survives; only the two ends of the joined
    // text are stripped.
    kept.append(line);
  }
  QString out = py_strip(kept.join(QChar('\n')));
  // Neither pattern can match fewer than 16 digits in a row, so other texts skip both.
  if (has_digit_run(out, 16)) {
    // This order matters for a number ending in X: card_run would take its 17 digits first and
    // leave the X behind.
    out.replace(id_card, CHAT_MASK);
    out.replace(card_run, CHAT_MASK);
  }
  // These tests repeat the keywords of keyword_number, so a keyword added there must be added here
  // too. After a keyword a number of any length is masked: in "卡号: 6222 ok" the colon and digits
  // give way to a space and the mask, and " ok" stays.
  if (out.contains(QStringLiteral("身份证")) || out.contains(QStringLiteral("银行卡")) ||
      out.contains(QStringLiteral("卡号")))
    out.replace(keyword_number, QStringLiteral("\\1 ") + CHAT_MASK);
  return out;
}

QString drop_placeholders(const QString& text) {
  // The longer 添加备注名 stands before 添加备注, or the shorter one would match first and leave 名 behind.
  static const QRegularExpression placeholders =
      uregex(QStringLiteral("(添加备注名|添加备注|设置备注和标签|添加标签|未设置|暂无|点击设置)"));
  static const QString end_trim = QStringLiteral(" ｜|、，,");
  if (text.isEmpty()) return {};
  QString s = text;
  // "ABC | 暂无" becomes "ABC | " here, and the trimming below leaves "ABC". Separators between two
  // remaining parts stay, and a text of nothing but placeholders and separators ends up empty.
  s.replace(placeholders, QString());
  qsizetype a = 0;
  qsizetype b = s.size();
  while (a < b && end_trim.contains(s.at(a))) ++a;
  while (b > a && end_trim.contains(s.at(b - 1))) --b;
  return s.mid(a, b - a);
}

}  // namespace vm
