/*
 * Turns a plain-text review into an HTML fragment with inline styles. Lines gather in a buffer
 * until a heading, a blank line or the end of the text flushes it, and the flush splits them into
 * paragraphs and single list rows. Blocks are appended in reading order, so a heading must flush
 * before it adds its own. Blank input gives a short placeholder.
 */
#include "chat/review_summary_html.h"

#include <QRegularExpression>
#include <QStringList>

#include "core/html_escape.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {

namespace {

// Full escaping: both quotes too, no line breaks.
QString escape_full(const QString& text) {
  QString out = escape_html_no_br(text);
  // The quotes are replaced after the other escaping, so the ampersands of these entities are not
  // escaped again.
  out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
  out.replace(QLatin1Char('\''), QLatin1String("&#x27;"));
  return out;
}

}  // namespace

QString replay_summary_to_html(const QString& summary) {
  const QString text = py_strip(summary);
  if (text.isEmpty()) return QStringLiteral("<p style='color:#999;'>暂无内容</p>");
  const QString primary = T()["primary"];
  const QString accent = primary.isEmpty() ? QStringLiteral("#B5651D") : primary;
  static const QRegularExpression heading = uregex(QStringLiteral("^#{1,4}\\s*(.+?)\\s*$"));
  static const QRegularExpression list_line = uregex(QStringLiteral("^\\s*(\\d+[.、)]|第[一二三四五六七八九十]+步|[-•·])\\s*"));
  QStringList out, buf;
  const auto paragraph = [&out](const QStringList& lines) {
    QStringList escaped;
    for (const QString& l : lines) escaped << escape_full(l);
    out << QStringLiteral("<p style='margin:8px 0; line-height:1.75;'>") + escaped.join(QStringLiteral("<br>")) +
               QStringLiteral("</p>");
  };
  const auto flush = [&] {
    QStringList plain;
    // A buffer of A, B, 1. C and D gives a paragraph with A and B, a row with 1. C and a paragraph
    // with D. The marker stays in the row.
    for (const QString& line : std::as_const(buf)) {
      if (!list_line.match(line).hasMatch()) {
        plain << line;
        continue;
      }
      if (!plain.isEmpty()) paragraph(plain);
      plain.clear();
      out << QStringLiteral("<div style='margin:5px 0 5px 14px; line-height:1.7;'>") + escape_full(line) +
                 QStringLiteral("</div>");
    }
    if (!plain.isEmpty()) paragraph(plain);
    buf.clear();
  };
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString s = py_rstrip(raw);
    const QRegularExpressionMatch m = heading.match(s);
    if (m.hasMatch()) {
      flush();
      // The colour is filled into both %1 places before the heading text is appended, so a %1 in
      // the text stays as written.
      out << QStringLiteral("<div style='margin:18px 0 6px 0; padding-left:8px; border-left:3px solid %1; color:%1; "
                            "font-size:15px; font-weight:bold;'>")
                     .arg(accent) +
                 escape_full(m.captured(1)) + QStringLiteral("</div>");
      continue;
    }
    if (py_strip(s).isEmpty()) {
      flush();
      continue;
    }
    buf << s;
  }
  // The text was stripped, so no blank line follows the last block; without this call its lines
  // would be lost.
  flush();
  return out.join(QString());
}

}  // namespace vm
