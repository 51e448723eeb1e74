#include "cards/copy_clean.h"

#include <QRegularExpression>
#include <QStringList>

#include "core/log.h"
#include "core/text.h"

namespace vm {
namespace {

// Writing instructions the model repeats as if they were content.
const QRegularExpression META_DIRECTIVE = uregex(QStringLiteral(
      "控制在\\s*\\d+\\s*字|字数\\s*(?:控制|压)|均基于|可直接复制|可直接发送|可直接发|照着发|照发|逐条发|"
      "不依赖上一条|百字内|开场\\+|打击\\+|确认决策人|身份开场|照读版|只作电话里|本模块只做底色|不单独发力|"
      "不做技术展开"));

// Action notes that are writing instructions.
const QRegularExpression META_ACTION = uregex(QStringLiteral("本模块只做底色|不单独发力|照读版|不做技术展开|禁堆术语"));

// A bracketed tag line directly under the heading of a copyable message.
const QRegularExpression COPY_MODULE = uregex(QStringLiteral("(📱\\s*微信推送文案</b><br>|📞\\s*电话实战脚本</b><br>)【[^】]{1,10}】[^\\n]*\\n+"));

const QString EVIDENCE_TAG = QStringLiteral("【有据】");

// Every match of `re` in `text` replaced by what `replace` makes of it.
template <typename F>
QString substitute(const QRegularExpression& re, const QString& text, F replace, int* count = nullptr) {
  QString out;
  qsizetype last = 0;
  int n = 0;
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart(0) - last);
    out += replace(m);
    last = m.capturedEnd(0);
    ++n;
  }
  if (count) *count = n;
  if (n == 0) return text;
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace

QString _drop_action(const QRegularExpressionMatch& m) {
  const QString seg = m.captured(0);
  const QString trimmed = py_strip(seg);
  if (cp_len(trimmed) <= 60 && META_ACTION.match(seg).hasMatch()) {
    log_line(QStringLiteral("[元话语清洗] 删除动作备注：") + cp_left(trimmed, 40));
    return {};
  }
  return seg;
}

QString strip_meta_directives(const QString& text) {
  static const QRegularExpression action_note = uregex(QStringLiteral("[-*]?\\s*动作[：:][^\\n<>]{0,100}"));
  if (text.isEmpty()) return text;
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    line = substitute(action_note, line, _drop_action);
    const qsizetype tag = line.indexOf(EVIDENCE_TAG);
    if (tag < 0) continue;
    const QString tail = py_strip(line.mid(tag + EVIDENCE_TAG.size()));
    if (!tail.isEmpty() && cp_len(tail) <= 80 && META_DIRECTIVE.match(tail).hasMatch()) {
      log_line(QStringLiteral("[元话语清洗] 删除写作说明：") + cp_left(tail, 40));
      line = line.left(tag + EVIDENCE_TAG.size());
    }
  }
  return lines.join(QLatin1Char('\n'));
}

QString strip_source_in_copy(const QString& text) {
  if (text.isEmpty()) return text;
  int n = 0;
  const QString out =
      substitute(COPY_MODULE, text, [](const QRegularExpressionMatch& m) { return m.captured(1); }, &n);
  if (n > 0) log_line(QStringLiteral("[话术清洗] 移除 ") + QString::number(n) + QStringLiteral(" 处话术内的来源行"));
  return out;
}

QString strip_internal_notes(const QString& text) {
  static const QRegularExpression bullet_line =
      uregex(QStringLiteral("^[ \\t]*[→•·►▶]+[ \\t]*.+$"), QRegularExpression::MultilineOption);
  static const QRegularExpression label_line = uregex(
      QStringLiteral("^[ \\t]*(?:[-→•·►▶]+[ \\t]*)*(?:动作|目的|效果|意图|思路|策略|说明|备注|提示|打法|为什么)[ \\t]*[:：].*$"),
      QRegularExpression::MultilineOption);
  static const QRegularExpression aside =
      uregex(QStringLiteral("[（(][ \\t]*(?:老舵手|澜帆|提示|注|内部)[ \\t]*[:：].*?[）)]"),
             QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression blank_run = uregex(QStringLiteral("\\n{3,}"));
  if (text.isEmpty()) return {};
  QString t = text;
  t.replace(bullet_line, QString());
  t.replace(label_line, QString());
  t.replace(aside, QString());
  t.replace(blank_run, QStringLiteral("\n\n"));
  return py_strip(t);
}

QString normalize_module_headers(const QString& text) {
  static const QString marks = QStringLiteral("(?:📌|👤|📊|🛡️|📱|📞|⚓|📸|🎯|💬|澜帆)");
  static const QRegularExpression patterns[] = {
      uregex(QStringLiteral("[ \\t]*(?:<br\\s*/?>\\s*)+<b>\\s*(") + marks +
                 QStringLiteral("[^<]{0,40}?)\\s*</b>\\s*(?:<br\\s*/?>)?"),
             QRegularExpression::CaseInsensitiveOption),
      uregex(QStringLiteral("[ \\t]*(?:<br\\s*/?>\\s*)*<b>\\s*(") + marks +
                 QStringLiteral("[^<]{0,40}?)\\s*</b>\\s*(?:<br\\s*/?>)+"),
             QRegularExpression::CaseInsensitiveOption),
      uregex(QStringLiteral("[ \\t]*(?:<br\\s*/?>\\s*)+(") + marks + QStringLiteral("[^\\n<]{0,30}?)\\s*(?:<br\\s*/?>)+"),
             QRegularExpression::CaseInsensitiveOption),
  };
  QString t = text;
  for (const QRegularExpression& re : patterns)
    t = substitute(re, t, [](const QRegularExpressionMatch& m) {
      return QStringLiteral("\n### ") + py_strip(m.captured(1)) + QLatin1Char('\n');
    });
  return t;
}

}  // namespace vm
