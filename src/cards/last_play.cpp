/*
 * Pulls two short texts out of a report: a pattern finds the main point anywhere in it, then a
 * line scan collects the copy below its heading. The two searches are independent, so either field
 * can be filled without the other.
 */
#include "cards/last_play.h"

#include <QRegularExpression>
#include <QStringList>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {

// Lines as Python's str.splitlines() cuts them.
QStringList split_lines(const QString& text) {
  // "\r\n" comes first so that the pair counts as one break, not two.
  static const QRegularExpression br(QStringLiteral("\\r\\n|[\\n\\r\\x{0b}\\x{0c}\\x{1c}\\x{1d}\\x{1e}\\x{85}\\x{2028}\\x{2029}]"));
  QStringList lines = text.split(br);
  // A closing line break leaves an empty last piece: "a\nb\n" gives two lines.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

LastPlay _play_from_report_text(const QString& text) {
  LastPlay out;
  if (text.isEmpty()) return out;
  try {
    static const QRegularExpression main_re = uregex(QStringLiteral("【主攻点】\\s*([^\\n]+)"));
    const auto m = main_re.match(text);
    if (m.hasMatch()) {
      // Asterisks go before the trim, so blanks inside bold marks vanish too.
      const QString v = py_strip(m.captured(1).remove(QLatin1Char('*')));
      if (!v.isEmpty() && !v.contains(QStringLiteral("待补全"))) out.main = cp_left(v, 60);
    }
    const QStringList lines = split_lines(text);
    qsizetype head = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (lines[i].contains(QStringLiteral("微信推送文案")) && py_lstrip(lines[i]).startsWith(QStringLiteral("###"))) {
        head = i;
        break;
      }
    }
    if (head < 0) return out;
    QStringList taken;
    for (qsizetype i = head + 1; i < lines.size(); ++i) {
      const QString s = py_strip(lines[i]);
      if (s.isEmpty()) continue;
      if (s.startsWith(QStringLiteral("###")) || s.startsWith(QStringLiteral("【依据")) ||
          s.startsWith(QStringLiteral("【主攻点】")) || s.startsWith(QLatin1Char('{')) ||
          s.startsWith(QStringLiteral("```")))
        break;
      // A line opening with a bracket is skipped as a remark, without ending the copy.
      if (s.startsWith(QChar(0xFF08)) || s.startsWith(QLatin1Char('('))) continue;
      taken << QString(s).remove(QLatin1Char('*'));
    }
    if (!taken.isEmpty()) out.wechat = cp_left(taken.join(QLatin1Char('\n')), 300);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[作战卡解析失败] ") + error_text(e));
  }
  return out;
}

}  // namespace vm
