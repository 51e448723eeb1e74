/*
 * Repairs a report's layout, rewords risky promises and marks amounts and company names that the
 * evidence does not bear out. Each step takes the text the previous one returned, and the claim
 * check runs last, so its marks are placed by positions in the final wording. Claims are compared
 * in a normalised form, while the marks go into the text that was not normalised; the two must not
 * be mixed, because normalising shifts every index. Apart from constants nothing is shared between
 * calls.
 */
#include "cards/report_guards.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "transcript/chat_normalize.h"

namespace vm {
namespace {

// verify_claims both inserts this text and looks for it directly behind a claim, so a claim that
// already carries it there gets no second one.
const QString CLAIM_MARK = QStringLiteral("【待核实】");

// Risky promise, safe wording; a phrase comes before every shorter phrase inside it.
const std::pair<QString, QString> PROMISE_RISK[] = {
    {QStringLiteral("在排位"), QStringLiteral("在排（具体档期我确认后回您）")},
    {QStringLiteral("已经帮您预留"), QStringLiteral("已申请预留（待主办方确认）")},
    {QStringLiteral("已帮您预留"), QStringLiteral("已申请预留（待主办方确认）")},
    {QStringLiteral("已经预留"), QStringLiteral("已申请预留（待主办方确认）")},
    {QStringLiteral("整理一份发您"), QStringLiteral("整理后发您（我先确认素材）")},
    {QStringLiteral("理一份发您"), QStringLiteral("整理后发您（我先确认素材）")},
    {QStringLiteral("发您一份"), QStringLiteral("整理后发您（我先确认素材）")},
};

// The ASCII "." is not in the list: "1.5万" must keep its decimal point, because amount_in tells
// integer part and decimals apart by it.
bool is_norm_removed(char32_t c) {
  if (is_py_space(c)) return true;
  switch (c) {
    case U'（': case U'）': case U'(': case U')': case U'·': case U'-': case U',': case U'，':
    case U'。': case U':': case U'：': case U';': case U'；': case U'、': case U'/':
      return true;
    default:
      return false;
  }
}

// The code point that ends just before UTF-16 index `pos`, or 0 at the start.
char32_t code_point_before(const QString& s, qsizetype pos) {
  if (pos <= 0) return 0;
  const QChar lo = s.at(pos - 1);
  // Decimal digits exist outside the BMP too, so a surrogate pair is joined before the caller
  // tests it for being a digit.
  if (lo.isLowSurrogate() && pos >= 2 && s.at(pos - 2).isHighSurrogate())
    return QChar::surrogateToUcs4(s.at(pos - 2), lo);
  return lo.unicode();
}

// UTF-16 index after the decimal digits that start at `pos`.
qsizetype skip_digits(const QString& s, qsizetype pos) {
  // Returns `pos` unchanged when no digit stands there; amount_in uses that to notice a point
  // without decimals.
  while (pos < s.size()) {
    char32_t c = s.at(pos).unicode();
    qsizetype w = 1;
    if (s.at(pos).isHighSurrogate() && pos + 1 < s.size() && s.at(pos + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(s.at(pos), s.at(pos + 1));
      w = 2;
    }
    if (!QChar::isDigit(c)) break;
    pos += w;
  }
  return pos;
}

// Whether `ev` holds the integer part, not behind a digit or ".", with optional decimals,
// directly followed by the unit.
bool amount_in(const QString& ev, const QString& integer, QChar unit) {
  for (qsizetype at = ev.indexOf(integer); at >= 0; at = ev.indexOf(integer, at + 1)) {
    const char32_t before = code_point_before(ev, at);
    // With the integer part 739, "1739亿" fails on the digit before it and "0.739亿" on the point,
    // since both are other amounts. The search then goes on one unit further, so a later good
    // occurrence still counts.
    if (before == U'.' || (before != 0 && QChar::isDigit(before))) continue;
    qsizetype q = at + integer.size();
    if (q < ev.size() && ev.at(q) == QLatin1Char('.')) {
      const qsizetype end = skip_digits(ev, q + 1);
      // In "739.5亿" this moves q from the point to 亿. A point without digits behind it leaves q on
      // the point, and the unit test below then fails.
      if (end > q + 1) q = end;
    }
    if (q < ev.size() && ev.at(q) == unit) return true;
  }
  return false;
}

struct Candidate {
  QString claim;
  std::vector<qsizetype> ends;  // where the claim ends in the text, one per match
};

// The claims of one pattern, trimmed and without a leading connective word.
void collect_claims(const QRegularExpression& pattern, const QString& text, std::vector<Candidate>& out) {
  // The company pattern takes up to 20 Chinese characters before the suffix, so a connective in
  // front of the name is caught with it. One such word at the start is cut.
  static const QRegularExpression connective = uregex(QStringLiteral("^(另有|还有|以及|及|和|与|是|为|如|例如)"));
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const QString matched = m.captured(0);
    QString v = py_lstrip(matched);
    qsizetype start = m.capturedStart(0) + (matched.size() - v.size());
    v = py_rstrip(v);
    const QRegularExpressionMatch c = connective.match(v);
    if (c.hasMatch()) {
      const QString rest = v.mid(c.capturedLength(0));
      const QString trimmed = py_lstrip(rest);
      start += c.capturedLength(0) + (rest.size() - trimmed.size());
      v = py_rstrip(trimmed);
    }
    if (cp_len(v) < 2) continue;
    // `start` has followed each cut at the front, and `v` has lost its tail, so the sum is the
    // index right behind the claim. For "及甲乙有限公司" found at 10, start becomes 11, v has 6
    // characters and the end is 17.
    const qsizetype end = start + v.size();
    // Equal claims share one entry, so a repeated claim is checked and reported once. Matches
    // arrive in text order, which keeps the first occurrence at the front of `ends`.
    auto known = std::find_if(out.begin(), out.end(), [&](const Candidate& k) { return k.claim == v; });
    if (known == out.end()) out.push_back({v, {end}});
    else known->ends.push_back(end);
  }
}

// An empty list would come out as [''], so the caller logs only when there is at least one claim.
QString claim_list_text(const QStringList& claims) {
  return QStringLiteral("['") + claims.join(QStringLiteral("', '")) + QStringLiteral("']");
}

}  // namespace

QString _norm4match(const QString& t) {
  QString out;
  out.reserve(t.size());
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t.at(i);
    if (c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate()) {
      out += c;
      out += t.at(++i);  // no removed character lies outside the BMP
      continue;
    }
    if (!is_norm_removed(c.unicode())) out += c;
  }
  return out;
}

bool _claim_in_corpus(const QString& key, const QString& ev) {
  if (key.isEmpty()) return true;
  // The key must be an amount from end to end. "739.5亿" gives 739 and 亿, and its decimals are
  // ignored, so evidence with "739亿" or "739.2亿" supports it; a longer key falls through to plain
  // containment.
  static const QRegularExpression amount_key = uregex(QStringLiteral("\\A(\\d+)(?:\\.\\d+)?(亿|万)\\z"));
  const QRegularExpressionMatch m = amount_key.match(key);
  if (m.hasMatch()) return amount_in(ev, m.captured(1), m.captured(2).at(0));
  return ev.contains(key);
}

std::pair<QString, QStringList> verify_claims(const QString& answer, const QString& evidence) {
  // A number counts as an amount only with 万 or 亿 behind it; "300元" is not checked.
  static const QRegularExpression amounts =
      uregex(QStringLiteral("\\d+(?:\\.\\d+)?\\s*(?:万|亿)\\s*元?(?:/台|/平|/天)?"));
  static const QRegularExpression companies =
      uregex(QStringLiteral("[\\x{4e00}-\\x{9fa5}]{2,20}(?:股份有限公司|有限公司)"));
  const QString ev = _norm4match(evidence);
  // Measured after normalising, so white space and the removed punctuation do not help thin
  // evidence over the limit.
  if (cp_len(ev) < 40) return {answer, {}};

  std::vector<Candidate> candidates;
  collect_claims(amounts, answer, candidates);
  collect_claims(companies, answer, candidates);

  // The pointers refer to elements of `candidates`, which must not grow from here on, as a
  // reallocation would leave them dangling.
  std::vector<const Candidate*> unsupported;
  for (const Candidate& c : candidates) {
    QString key = _norm4match(c.claim);
    key.remove(QStringLiteral("元"));
    if (!key.isEmpty() && !_claim_in_corpus(key, ev)) unsupported.push_back(&c);
  }

  // The mark goes behind the claim's first matched occurrence, unless one of its matched
  // occurrences carries it already.
  std::vector<qsizetype> marks;
  // The limit counts claims, not inserted marks: one that already carries a mark still uses one of
  // the six places. As amounts were collected first, six unsupported amounts leave no mark for a
  // company name.
  const std::size_t marked = std::min<std::size_t>(unsupported.size(), 6);
  for (std::size_t i = 0; i < marked; ++i) {
    const Candidate& c = *unsupported[i];
    const bool has_mark = std::any_of(c.ends.begin(), c.ends.end(), [&](qsizetype end) {
      return QStringView(answer).mid(end).startsWith(CLAIM_MARK);
    });
    if (!has_mark) marks.push_back(c.ends.front());
  }
  // The marks were gathered claim by claim, so a company at 12 can follow an amount at 40. The
  // copy below moves forward only and needs ascending positions.
  std::sort(marks.begin(), marks.end());
  QString text;
  text.reserve(answer.size() + qsizetype(marks.size()) * CLAIM_MARK.size());
  qsizetype from = 0;
  for (const qsizetype at : marks) {
    text += QStringView(answer).mid(from, at - from);
    text += CLAIM_MARK;
    from = at;
  }
  text += QStringView(answer).mid(from);

  QStringList claims;
  // Claims beyond the sixth are returned as well, though the text does not mark them.
  for (const Candidate* c : unsupported) claims << c->claim;
  if (!claims.isEmpty())
    log_line(QStringLiteral("[闸门] 未找到出处的数字/公司名 ") + QString::number(claims.size()) +
             QStringLiteral(" 处，已标待核实：") + claim_list_text(claims.mid(0, 6)));
  return {text, claims};
}

QString fix_output_format(const QString& text) {
  // The whole line must consist of Chinese characters, Latin letters, "/", "、" and white space, 4
  // to 60 in all. "电话、邮箱、微信" qualifies and becomes "电话、邮箱、微信：未获取", while a digit or any other
  // punctuation rules a line out.
  static const QRegularExpression field_list =
      uregex(QRegularExpression::anchoredPattern(QStringLiteral("[\\x{4e00}-\\x{9fa5}A-Za-z/、\\s]{4,60}")));
  // One of these words anywhere in the line shows that it names companies, fairs or machines
  // rather than empty fields.
  static const QRegularExpression exempt = uregex(QStringLiteral("(有限公司|集团|展会|机床|磨床)"));
  const QStringList lines = chat_split_lines(text);
  QStringList kept;
  kept.reserve(lines.size());
  int fixes = 0;
  for (const QString& line : lines) {
    QString s = py_rstrip(line);
    if (s.contains(QStringLiteral("、")) && !s.contains(QStringLiteral("：")) && !s.contains(QLatin1Char(':')) &&
        field_list.match(s).hasMatch() && !exempt.match(s).hasMatch()) {
      s += QStringLiteral("：未获取");
      ++fixes;
    }
    // Only the totals are compared: "（a（b）" has two against one and gets one bracket. Surplus
    // closing brackets are left alone, and `fixes` grows by one per line and bracket kind, however
    // many are added.
    const qsizetype wide = s.count(QStringLiteral("（")) - s.count(QStringLiteral("）"));
    if (wide > 0) {
      s += QStringLiteral("）").repeated(wide);
      ++fixes;
    }
    const qsizetype ascii = s.count(QLatin1Char('(')) - s.count(QLatin1Char(')'));
    if (ascii > 0) {
      s += QString(ascii, QLatin1Char(')'));
      ++fixes;
    }
    kept << s;
  }
  if (fixes > 0) log_line(QStringLiteral("[闸门] 格式修正 ") + QString::number(fixes) + QStringLiteral(" 处（未获取/括号）"));
  return kept.join(QLatin1Char('\n'));
}

std::pair<QString, int> fix_promises(const QString& text) {
  QString out = text;
  int n = 0;
  // No safe wording contains a risky phrase of the table, so a later row does not rewrite what an
  // earlier one produced.
  for (const auto& [risky, safe] : PROMISE_RISK) {
    if (!out.contains(risky)) continue;
    out.replace(risky, safe);
    ++n;
  }
  if (n > 0) log_line(QStringLiteral("[闸门] 空承诺改写 ") + QString::number(n) + QStringLiteral(" 处"));
  return {out, n};
}

QString _apply_report_guards_with(const QString& answer, const QString& evidence, const ClaimStep& claims) {
  try {
    QString t = fix_output_format(answer);
    t = fix_promises(t).first;
    // An empty ClaimStep throws std::bad_function_call here, which the handler below treats like
    // any other failed step.
    return claims(t, evidence).first;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[成稿闸门异常] ") + error_text(e));
    return answer;
  }
}

QString apply_report_guards(const QString& answer, const QString& evidence, std::optional<qint64> customer_id) {
  (void)customer_id;
  return _apply_report_guards_with(answer, evidence, verify_claims);
}

}  // namespace vm
