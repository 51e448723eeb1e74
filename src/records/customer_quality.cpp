/*
 * Scores a company by searching its text for four independent signals and adding fixed points for
 * those found. Each rule gives its points at most once, however often its words occur, and leaves
 * a label that ends up in the reason. The figures are read from the text through the number
 * reader, which also accepts digits of other scripts and turns anything unreadable into no value,
 * and so into no points.
 */
#include "records/customer_quality.h"

#include <QRegularExpression>
#include <cmath>
#include <optional>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

// Joined with "|" into a pattern without escaping, so an entry must not contain characters that
// are special in a regular expression.
const QStringList _EXPO_WORDS = {QStringLiteral("博览会"), QStringLiteral("展会"), QStringLiteral("展览会"),
                                 QStringLiteral("展销会"), QStringLiteral("Expo"), QStringLiteral("EXPO"),
                                 QStringLiteral("Fair"),   QStringLiteral("Messe"), QStringLiteral("Trade Show")};

const QStringList _FOREIGN_WORDS = {
    QStringLiteral("海外"), QStringLiteral("国外"),   QStringLiteral("出口"), QStringLiteral("出海"),
    QStringLiteral("海关"), QStringLiteral("境外"),   QStringLiteral("欧美"), QStringLiteral("东南亚"),
    QStringLiteral("中东"), QStringLiteral("俄罗斯"), QStringLiteral("巴西"), QStringLiteral("德国"),
    QStringLiteral("越南"), QStringLiteral("印度"),   QStringLiteral("土耳其"), QStringLiteral("墨西哥"),
    QStringLiteral("印尼"), QStringLiteral("泰国")};

std::optional<double> read_decimal(const QString& text) {
  QString ascii;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Some decimal digits lie outside the basic plane and take two QChars; the pair is read as one
    // character and the second half is skipped.
    const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    const int d = digit_value(pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode());
    if (d >= 0)
      ascii += QChar(u'0' + d);
    else
      ascii += QStringView(text).mid(i, pair ? 2 : 1);
    if (pair) ++i;
  }
  static const QRegularExpression number(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
  if (!number.match(ascii).hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = ascii.toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

CustomerQualityResult evaluate_customer_quality(const QString& search_text, const QString& answer, const QString&,
                                        const QString&) {
  try {
    const QString t = search_text + QLatin1Char('\n') + answer;
    if (cp_len(t) < 20) return {};

    const int year = get_beijing_time().date().year();
    // The current year and the two before it: in 2026 these are 2026, 2025 and 2024.
    const QStringList years = {QString::number(year), QString::number(year - 1), QString::number(year - 2)};
    QStringList reasons;
    int score = 0;

    static const QRegularExpression segment =
        uregex(QStringLiteral(".{0,40}(?:") + _EXPO_WORDS.join(QLatin1Char('|')) + QStringLiteral(").{0,40}"));
    static const QRegularExpression refusal =
        uregex(QStringLiteral("(不|未|没|取消|放弃|拒绝|暂不)") + WS + QStringLiteral("*参展"));
    // A year counts only close to a show word, within the same stretch of up to 40 characters on
    // either side. A stretch with a refusal such as "未参展" is skipped even when it names a year,
    // but a later one can still score.
    for (auto it = segment.globalMatch(t); it.hasNext();) {
      const QString seg = it.next().captured(0);
      if (refusal.match(seg).hasMatch()) continue;
      bool hit = false;
      for (const QString& y : years)
        if (seg.contains(y)) hit = true;
      if (hit) {
        score += 40;
        reasons << QStringLiteral("近三年参展");
        break;
      }
    }

    for (const QString& w : _FOREIGN_WORDS)
      if (t.contains(w)) {
        score += 25;
        reasons << QStringLiteral("有出海信号");
        break;
      }

    static const QRegularExpression capital_re =
        uregex(QStringLiteral("注册资本[^\\d]{0,8}([\\d\\.]+)") + WS + QStringLiteral("*(亿|万)"));
    // Held in units of 万: "注册资本：1.5亿" gives 1.5 * 10000 = 15000 and earns 15 points. Only the
    // first match in the text is used.
    double capital = 0;
    if (const auto m = capital_re.match(t); m.hasMatch()) {
      capital = read_decimal(m.captured(1)).value_or(0.0);
      if (m.captured(2) == QStringLiteral("亿")) capital *= 10000;
    }
    // The unrounded value decides and rounding serves the label: 999.6 stays below the limit and
    // earns 5.
    if (capital >= 1000) {
      score += 15;
      reasons << QStringLiteral("注册资本%1万").arg(std::nearbyint(capital), 0, 'f', 0);
    } else if (capital > 0) {
      score += 5;
      reasons << QStringLiteral("有注册资本");
    }

    // Needs one to five digits followed by "人"; a number of six digits does not match and earns
    // nothing.
    static const QRegularExpression staff_re =
        uregex(QStringLiteral("(?:参保|社保|员工)[^\\d]{0,6}(\\d{1,5})") + WS + QStringLiteral("*人"));
    if (const auto m = staff_re.match(t); m.hasMatch()) {
      const int n = static_cast<int>(read_decimal(m.captured(1)).value_or(0.0));
      // The limits belong to the higher step: 200 earns 20, 199 earns 12, 49 earns 4, and 0 earns
      // nothing.
      if (n >= 200) {
        score += 20;
        reasons << QStringLiteral("参保%1人").arg(n);
      } else if (n >= 50) {
        score += 12;
        reasons << QStringLiteral("参保%1人").arg(n);
      } else if (n >= 1) {
        score += 4;
        reasons << QStringLiteral("有人数记录");
      }
    }
    // A recent show reaches 40 alone; without one, overseas business and large capital do so
    // together (25 + 15).
    return {score >= 40, score, reasons.join(QStringLiteral("、"))};
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[优质打分失败] ") + error_text(e));
    return {};
  }
}

}  // namespace vm
