/*
 * Turns a copied company page into plain lines of label and value, and removes lines that are only
 * interface text. `html_to_tungee_text` rewrites table and block ends as tabs and newlines,
 * deletes the remaining tags, decodes character references through `html_unescape`, and then pairs
 * the cells of each line. `strip_tungee_ui_noise` works on plain text and is not called by the
 * conversion, so a caller that wants both must call both.
 */
#include "records/company_page.h"

#include "transcript/chat_tables.h"
#include "core/html_entities.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {

QString from_code_point(char32_t c) { return QString::fromUcs4(&c, 1); }

// `ref` comes without its "&", which is put back when no name fits. For a number, "#x41;" is cut
// to "41", read as hexadecimal and gives "A".
QString replace_charref(const QString& ref) {
  if (ref.startsWith(QChar('#'))) {
    const bool hex = ref.size() > 1 && (ref.at(1) == QChar('x') || ref.at(1) == QChar('X'));
    QString digits = ref.mid(hex ? 2 : 1);
    if (digits.endsWith(QChar(';'))) digits.chop(1);
    bool ok = false;
    const qulonglong num = digits.toULongLong(&ok, hex ? 16 : 10);
    if (!ok || num > 0x10FFFF) return QString(QChar(0xFFFD));  // too large for any code point
    const char32_t code = static_cast<char32_t>(num);
    bool mapped = false;
    const char32_t replacement = html_invalid_charref(code, &mapped);
    // The replacement table goes first, so a mapped code gets its substitute before the tests
    // below can turn it into U+FFFD or into nothing.
    if (mapped) return from_code_point(replacement);
    if (code >= 0xD800 && code <= 0xDFFF) return QString(QChar(0xFFFD));
    if (html_invalid_codepoint(code)) return {};
    return from_code_point(code);
  }
  // A NUL inside the reference would end the name early in the table look-up:
  // only the part before it can name an entity.
  const qsizetype nul = ref.indexOf(QChar(0));
  const std::string name = ref.toStdString();
  if (nul < 0)
    if (const char* v = html_entity_utf8(name.c_str())) return QString::fromUtf8(v);
  // The longest known name at the front; the rest stays as it was.
  for (qsizetype x = ref.size() - 1; x > 1; --x) {
    if (nul >= 0 && x > nul) continue;
    // If the table knows "not" but neither "notit;" nor a longer prefix of it, "notit;" gives the
    // sign for "not" followed by "it;". Prefixes of one character are not tried.
    const std::string prefix = ref.left(x).toStdString();
    if (const char* v = html_entity_utf8(prefix.c_str())) return QString::fromUtf8(v) + ref.mid(x);
  }
  return QChar('&') + ref;
}

}  // namespace

QString html_unescape(const QString& s) {
  static const QRegularExpression charref =
      uregex(QStringLiteral("&(#[0-9]+;?|#[xX][0-9a-fA-F]+;?|[^\\t\\n\\f <&#;]{1,32};?)"));
  if (!s.contains(QChar('&'))) return s;
  QString out;
  out.reserve(s.size());
  qsizetype last = 0;
  // One pass, and replaced text is not scanned again: "&amp;lt;" becomes "&lt;", not "<".
  for (auto it = charref.globalMatch(s); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(s).mid(last, m.capturedStart(0) - last);
    out += replace_charref(m.captured(1));
    last = m.capturedEnd(0);
  }
  out += QStringView(s).mid(last);
  return out;
}

QString html_to_tungee_text(const QString& html) {
  using O = QRegularExpression;
  static const O script_style =
      uregex(QStringLiteral("<(script|style)[^>]*>.*?</\\1>"), O::CaseInsensitiveOption | O::DotMatchesEverythingOption);
  static const O cell_end = uregex(QStringLiteral("</t[dh]>") + WS + QStringLiteral("*"), O::CaseInsensitiveOption);
  static const O row_end = uregex(QStringLiteral("</tr>") + WS + QStringLiteral("*"), O::CaseInsensitiveOption);
  static const O line_break =
      uregex(QStringLiteral("<br") + WS + QStringLiteral("*/?>|</p>|</div>|</li>|</h\\d>"), O::CaseInsensitiveOption);
  static const O any_tag = uregex(QStringLiteral("<[^>]+>"));
  if (html.isEmpty()) return {};
  QString s = html;
  // Scripts and styles go first, while their tags still mark where the content ends; removing the
  // tags alone would leave the code in the text. Cell and row ends also take the whitespace after
  // them, so line breaks between cells in the source do not split a row.
  s.replace(script_style, QStringLiteral(" "));
  s.replace(cell_end, QStringLiteral("\t"));
  s.replace(row_end, QStringLiteral("\n"));
  s.replace(line_break, QStringLiteral("\n"));
  s.remove(any_tag);
  // Decoding waits until the tags are gone, so an escaped "&lt;b&gt;" in the text survives as
  // "<b>".
  s = html_unescape(s);

  QStringList out;
  for (const QString& line : s.split(QChar('\n'))) {
    QStringList cells;
    for (const QString& piece : line.split(QChar('\t'))) {
      const QString c = py_strip(piece);
      if (!c.isEmpty()) cells.append(c);
    }
    if (cells.isEmpty()) continue;
    // Empty cells are already dropped, so the count is of filled ones: four cells give two
    // "label：value" lines, three give one line joined by spaces.
    if (cells.size() % 2 == 0) {
      for (qsizetype i = 0; i + 1 < cells.size(); i += 2)
        out.append(cells.at(i) + QStringLiteral("：") + cells.at(i + 1));
    } else {
      out.append(cells.join(QChar(' ')));
    }
  }
  return out.join(QChar('\n'));
}

QString strip_tungee_ui_noise(const QString& text) {
  static const QString trailing = QStringLiteral("：:＞>");
  if (text.isEmpty()) return text;
  QStringList kept;
  int dropped = 0;
  for (const QString& line : text.split(QChar('\n'))) {
    const QString s = py_strip(line);
    if (s.isEmpty()) {
      kept.append(line);
      continue;
    }
    if (TUNGEE_UI_NOISE.contains(s)) {
      ++dropped;
      continue;
    }
    // A short line gets a second look-up without its trailing colons and arrows, so a listed label
    // also matches when "：" or ">" follows it. Longer lines must match the table as they are.
    // Lines that stay keep their original spacing, and blank ones stay too.
    if (cp_len(s) <= 8) {
      qsizetype end = s.size();
      while (end > 0 && trailing.contains(s.at(end - 1))) --end;
      if (TUNGEE_UI_NOISE.contains(s.left(end))) {
        ++dropped;
        continue;
      }
    }
    kept.append(line);
  }
  if (dropped > 0)
    log_line(QStringLiteral("[探迹清洗] 丢弃界面文字 ") + QString::number(dropped) + QStringLiteral(" 行"));
  return kept.join(QChar('\n'));
}

}  // namespace vm
