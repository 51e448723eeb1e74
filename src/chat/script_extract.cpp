/*
 * Pulls the message meant for the customer out of a generated answer. Both entry points turn HTML
 * into text and drop the JSON payload, cut out a piece and pass it to finish_script, which gives a
 * cleaned text or SAYING_NOT_FOUND. They differ in what they look for first: _extract_saying tries
 * the WeChat module before the 发这句 section, while _extract_send_line prefers that section and also
 * collects its alternatives.
 */
#include "chat/script_extract.h"

#include <QRegularExpression>
#include <optional>

#include "cards/copy_clean.h"
#include "core/text.h"

namespace vm {

namespace {

using RX = QRegularExpression;
constexpr auto CI = RX::CaseInsensitiveOption;
constexpr auto DOTALL = RX::DotMatchesEverythingOption;
constexpr auto MULTI = RX::MultilineOption;

// The text before the first match of `rx` (all of it without one).
QString before_first(const QString& text, const RX& rx) {
  const auto m = rx.match(text);
  return m.hasMatch() ? text.left(m.capturedStart()) : text;
}

QString html_to_text(QString t) {
  static const RX br = uregex(QStringLiteral("<br\\s*/?>"), CI);
  static const RX closing = uregex(QStringLiteral("</(?:div|p|details|summary|strong|b|span|li|tr|table)>"), CI);
  static const RX tag = uregex(QStringLiteral("<[^>]+>"));
  // Line breaks and closing block tags become line ends before the remaining tags go, because
  // later patterns look for headings at the start of a line.
  t.replace(br, QStringLiteral("\n"));
  t.replace(closing, QStringLiteral("\n"));
  t.remove(tag);
  // Entities are decoded once the tags are gone, so an escaped angle bracket in the text is not
  // removed as a tag.
  t.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
  t.replace(QLatin1String("&amp;"), QLatin1String("&"));
  t.replace(QLatin1String("&lt;"), QLatin1String("<"));
  t.replace(QLatin1String("&gt;"), QLatin1String(">"));
  t.replace(QLatin1String("&quot;"), QLatin1String("\""));
  return t;
}

QString _strip_json_payload(const QString& t) {
  // Without a json fence the cut falls at the key, and the brace before it stays. strip_brace_set
  // takes that brace off when it ends the cut piece.
  qsizetype at = t.indexOf(QLatin1String("```json"));
  if (at < 0) at = t.indexOf(QLatin1String("\"main_product\""));
  return at < 0 ? t : t.left(at);
}

// The answer's own section of the line to send ("## 五、发这句"): the text under its
// heading up to the next heading; none without one.
std::optional<QString> send_line_section(const QString& t) {
  // Number and punctuation are optional, so ## 五、发这句 and ### 5. 发这句 both match, as does further
  // text on the heading line.
  static const RX heading = uregex(
      QStringLiteral("^[ \\t]*#{1,6}[ \\t]*(?:[一二三四五六七八九十]+|\\d+)?[ \\t]*[、.．]?[ \\t]*发这句[^\\n]*(?:\\n|$)"),
      MULTI);
  static const RX next_heading = uregex(QStringLiteral("^[ \\t]*#"), MULTI);
  const auto m = heading.match(t);
  if (!m.hasMatch()) return std::nullopt;
  const QString rest = t.mid(m.capturedEnd());
  return before_first(rest, next_heading);
}

// The mark of the section's alternatives, "> 备选：".
const RX& alternative_mark() {
  static const RX mark = uregex(QStringLiteral("^[ \\t]*>[ \\t]*备选[：:][ \\t]*"), MULTI);
  return mark;
}

// The line itself: the section up to its first alternative.
QString section_line(const QString& section) { return py_strip(before_first(section, alternative_mark())); }

QString _extract_main_content(const QString& t) {
  // 微信推送文案 stands before 微信推送 so that 文案 is not left at the start of the capture. The capture ends
  // before the next listed module that starts a line, or at the end of the text.
  static const RX module = uregex(
      QStringLiteral("(?:📱|##|#|\\*\\*|【)?\\s*(?:微信推送文案|微信推送|微信文案|微信话术)\\s*(?:】|\\*\\*)?[：:\\s]*(.*?)"
                     "(?=\\n\\s*(?:###|📞|电话|☎️|⚓|老舵手|澜帆|📸|视觉|剧本|\\*\\*老舵手|\\*\\*澜帆)|$)"),
      DOTALL);
  const auto m = module.match(t);
  if (m.hasMatch()) return py_strip(m.captured(1));
  // An answer in the full format names its line to send in a section of its own.
  if (const auto section = send_line_section(t)) return section_line(*section);
  // With neither a WeChat title nor a section, the first 150 code points stand in for the message.
  return py_strip(cp_left(t, 150));
}

// Python's str.strip("{} \n\r`").
QString strip_brace_set(const QString& t) {
  const auto in_set = [](QChar c) {
    return c == u'{' || c == u'}' || c == u' ' || c == u'\n' || c == u'\r' || c == u'`';
  };
  qsizetype a = 0, b = t.size();
  while (a < b && in_set(t[a])) ++a;
  while (b > a && in_set(t[b - 1])) --b;
  return t.mid(a, b - a);
}

QString _clean_text_format(QString t) {
  static const RX comment = uregex(QStringLiteral("<!--.*?-->"), DOTALL);
  static const RX persona_module = uregex(QStringLiteral("\\n*(?:###\\s*)?⚓\\s*老舵手密令.*$"), DOTALL);
  static const RX script_module = uregex(QStringLiteral("\\n*(?:###\\s*)?澜帆⛵预判剧本.*$"), DOTALL);
  static const RX visual_module = uregex(QStringLiteral("\\n*(?:###\\s*)?📸\\s*视觉战术.*$"), DOTALL);
  static const RX other_line = uregex(QStringLiteral("\\n\\s*(?:📞|⚓|澜帆⛵|📸|【老舵手)"));
  static const RX persona = uregex(QStringLiteral("[（(]?\\s*\\*{0,3}\\s*老舵手.*$"), DOTALL);
  static const RX fence = uregex(QStringLiteral("```.*$"), DOTALL);
  static const RX evidence = uregex(QStringLiteral("[【\\[](?:有据|推演|未获取)(?:\\s*[＋+]\\s*[^】\\]]*)?[】\\]]"));
  static const RX length_hint = uregex(QStringLiteral("[（(]\\s*\\d+\\s*字\\s*[）)]"));
  static const RX list_mark = uregex(QStringLiteral("^\\s*[-→]+\\s*"), MULTI);
  static const RX quote_mark = uregex(QStringLiteral("^>\\s*"), MULTI);
  t = py_strip(t.remove(comment));
  // These cuts run to the end of the text, so what follows such a module goes with it, not just
  // the heading.
  t.remove(persona_module);
  t.remove(script_module);
  t.remove(visual_module);
  t = py_strip(before_first(t, other_line));
  t.remove(persona);
  t.remove(fence);
  // From here on marks are removed inside the remaining text: - 您好（85字）【有据】 loses the tag, then
  // the length hint, then the dash, and 您好 is left.
  t.remove(evidence);
  t.remove(length_hint);
  t.remove(list_mark);
  t.remove(quote_mark);
  t.remove(QLatin1String("**"));
  return py_strip(strip_brace_set(t));
}

// A cut piece made ready for the customer: what is meant for the salesperson goes, and
// what is too long or blocked is no script.
QString finish_script(QString t) {
  t = _clean_text_format(t);
  t = strip_internal_notes(t);
  // A text of 600 code points whose first paragraph has 120 is reduced to that paragraph. A single
  // paragraph of 600 stays too long and gives SAYING_NOT_FOUND; exactly 400 is accepted.
  if (!t.isEmpty() && cp_len(t) > 400) t = py_strip(t.section(QStringLiteral("\n\n"), 0, 0));
  if (t.isEmpty() || t.contains(QStringLiteral("系统拦截")) || cp_len(t) > 400) return SAYING_NOT_FOUND;
  return py_strip(t);
}

QString plain_answer(const QString& text) { return _strip_json_payload(html_to_text(text)); }

}  // namespace

QString _extract_saying(const QString& text) {
  // Empty input gives an empty string, not SAYING_NOT_FOUND, so a caller can meet both.
  if (text.isEmpty()) return {};
  return finish_script(_extract_main_content(plain_answer(text)));
}

SendLine _extract_send_line(const QString& text) {
  if (text.isEmpty()) return {};
  const QString t = plain_answer(text);
  const auto section = send_line_section(t);
  // An answer without the section falls back to the same cut as _extract_saying and has no
  // alternatives.
  if (!section) return {finish_script(_extract_main_content(t)), {}};
  SendLine out{finish_script(section_line(*section)), {}};
  for (auto it = alternative_mark().globalMatch(*section); it.hasNext();) {
    // An alternative is the rest of its own line. One that is blank or rejected is skipped, so
    // 备选：A, an empty 备选： and 备选：B give A and B.
    const QString alt = finish_script(section->mid(it.next().capturedEnd()).section(QLatin1Char('\n'), 0, 0));
    if (alt != SAYING_NOT_FOUND) out.alternatives << alt;
  }
  return out;
}

}  // namespace vm
