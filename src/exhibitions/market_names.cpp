#include "exhibitions/market_names.h"

#include <QRegularExpression>

#include "core/text.h"
#include "exhibitions/exh_tables.h"

namespace vm {

QString normalize_market_name(const QString& name) {
  static const QRegularExpression full_date_re =
      uregex(QStringLiteral("（") + WS + QStringLiteral("*\\d{4}\\.\\d{1,2}\\.\\d{1,2}(?:-\\d{1,2}(?:\\.\\d{1,2})?)?") +
             WS + QStringLiteral("*）$"));
  static const QRegularExpression ascii_date_re = uregex(
      QStringLiteral("\\(") + WS + QStringLiteral("*\\d{4}\\.\\d{1,2}\\.\\d{1,2}(?:-\\d{1,2}(?:\\.\\d{1,2})?)?") + WS +
      QStringLiteral("*\\)$"));
  static const QRegularExpression pending_re =
      uregex(QStringLiteral("（") + WS + QStringLiteral("*待公布") + WS + QStringLiteral("*）$"));
  // Notes come off the end one after another, in any order, until none is left: the
  // result cleans to itself, so a name cleaned once is the name every later refill holds.
  // A note that would leave nothing stays.
  QString s = py_strip(name);
  for (bool cut = true; cut;) {
    cut = false;
    for (const QRegularExpression* re : {&full_date_re, &ascii_date_re, &pending_re}) {
      // "$" of the pattern is the very end (a trailing newline is not skipped).
      const auto m = re->match(s);
      if (!m.hasMatch() || m.capturedEnd() != s.size()) continue;
      const QString rest = py_strip(s.left(m.capturedStart()));
      if (rest.isEmpty()) continue;
      s = rest;
      cut = true;
    }
  }
  return s;
}

QString country_of_exhibition(const QString& ex_name) {
  for (const QString& w : _COUNTRY_WORDS()) {
    if (ex_name.contains(w)) return w == QStringLiteral("迪拜") ? QStringLiteral("阿联酋") : w;
  }
  return {};
}

QPair<QString, int> _country_capsule_text(const QStringList& countries, const QFontMetrics& fm, int max_width) {
  constexpr int margin = 20;
  constexpr int min_width = 44;
  QStringList list;
  for (const QString& c : countries) {
    const QString t = py_strip(c);
    if (!t.isEmpty()) list << t;
  }
  if (list.isEmpty()) {
    const QString text = QStringLiteral("未挂国家");
    return {text, std::max(min_width, fm.horizontalAdvance(text) + margin)};
  }
  QString text = list.join(QStringLiteral("、"));
  int width = fm.horizontalAdvance(text) + margin;
  if (width > max_width && list.size() > 1) {
    text = list.first() + QStringLiteral(" 等") + QString::number(list.size()) + QStringLiteral("国");
    width = fm.horizontalAdvance(text) + margin;
  }
  if (width > max_width) {
    text = fm.elidedText(text, Qt::ElideRight, std::max(0, max_width - margin));
    width = max_width;
  }
  return {text, std::max(min_width, width)};
}

namespace {

bool is_edition_numeral(char16_t u) {
  static const QStringView numerals = u"一二三四五六七八九十百";
  return (u >= '0' && u <= '9') || numerals.contains(QChar(u));
}
bool is_open_bracket(char16_t u) { return u == u'（' || u == u'('; }
bool is_close_bracket(char16_t u) { return u == u'）' || u == u')'; }

}  // namespace

// Three passes, in this order, each over the whole text like a global replacement:
// edition markers 第…届 go, then bracketed parts up to the first closing bracket of
// either kind, then every character but ASCII digits and letters and CJK ideographs.
// Every character the first two passes look at lies in the BMP.
QString _norm_ex_name(const QString& name) {
  const qsizetype n = name.size();
  QString s;
  s.reserve(n);
  for (qsizetype i = 0; i < n;) {
    if (name[i] == u'第') {
      qsizetype j = i + 1;
      while (j < n && is_edition_numeral(name[j].unicode())) ++j;
      if (j > i + 1 && j < n && name[j] == u'届') {
        i = j + 1;
        continue;
      }
    }
    s += name[i++];
  }
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size();) {
    if (is_open_bracket(s[i].unicode())) {
      qsizetype j = i + 1;
      while (j < s.size() && !is_close_bracket(s[j].unicode())) ++j;
      if (j < s.size()) {
        i = j + 1;
        continue;
      }
    }
    const char16_t u = s[i++].unicode();
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 0x4E00 && u <= 0x9FFF)) out += QChar(u);
    else if (u >= 'A' && u <= 'Z') out += QChar(char16_t(u - 'A' + 'a'));
  }
  return out;
}

QString _norm_ex_name(const ojson& name) {
  // Whatever counts as empty (no value, "", 0, false, an empty list) names nothing.
  if (!json_truthy(name)) return {};
  if (name.is_string()) return _norm_ex_name(from_utf8(name.get<std::string>()));
  return _norm_ex_name(from_utf8(name.dump()));
}

}  // namespace vm
