/*
 * Grades a customer from the collected text by a chain of tests in which the first that applies
 * decides. Too little text falls back on the grade handed in; a refusal or the signs of a peer
 * company give C; after that the quality score is combined with a search for evidence of
 * exhibiting. The order carries the meaning: the exclusions come before the score, so a high score
 * cannot outweigh them.
 */
#include "records/customer_grade.h"

#include <QRegularExpression>

#include "core/error_text.h"
#include "records/customer_quality.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {

QString joined(const QString& reasons, const QString& label) {
  return reasons.isEmpty() ? label : reasons + QStringLiteral("、") + label;
}

}  // namespace

GradeResult decide_customer_grade(const QString& text, const QString& ai_grade) {
  try {
    const QString& t = text;
    QString ai = py_strip(ai_grade).toUpper();
    // Anything but the three letters counts as no grade, and short text then yields B.
    if (ai != QLatin1String("A") && ai != QLatin1String("B") && ai != QLatin1String("C")) ai.clear();
    if (cp_len(t) < 10) return {ai.isEmpty() ? QStringLiteral("B") : ai, 0, QStringLiteral("证据不足，按 B 跟进")};

    static const QRegularExpression tag_line = uregex(
        QStringLiteral("^") + WS + QStringLiteral("*\\[[^\\]]{1,20}\\][：:].*$"), QRegularExpression::MultilineOption);
    static const QRegularExpression refusal = uregex(QStringLiteral(
        "(明确|客户|对方|本人|回复|答复|表示|口头|已经)[^。；\\n]{0,8}(不参展|不参加|暂不参加|不再参展|放弃参展)"));
    static const QRegularExpression confirmation = uregex(QStringLiteral("(已报名|确认参展|已参展|已订展位)"));
    static const QRegularExpression peer = uregex(QStringLiteral("(同行|竞品|展览公司|会展公司)"));
    static const QRegularExpression exhibitor = uregex(QStringLiteral("(参展|展位|展商)"));
    static const QRegularExpression evidence = uregex(QStringLiteral(
        "(参展商|往届展商|已报名|确认参展|已参展|已订展位|展位号)|(?:20\\d{2})[^。；\\n]{0,15}(?:参加|参展|展出)|"
        "(?:参加|参展|展出)[^。；\\n]{0,15}(?:展|Expo|Fair|Messe)"));
    static const QRegularExpression plan = uregex(QStringLiteral("(计划|准备|打算|想|拟|将)"));
    static const QRegularExpression wish = uregex(
        QStringLiteral("(准备参展|计划参展|打算参展|要参展|想参展|报展位|订展位|展位需求|参展意向)"));

    // Bracketed tag lines are taken out for the refusal test, so a refusal phrase inside one does
    // not count. The confirmation is looked for in the full text and overrides a refusal.
    QString neg_src = t;
    neg_src.replace(tag_line, QString());
    if (refusal.match(neg_src).hasMatch() && !confirmation.match(t).hasMatch())
      return {QStringLiteral("C"), 0, QStringLiteral("明确表示不参展")};
    if (peer.match(t).hasMatch() && !exhibitor.match(t).hasMatch())
      return {QStringLiteral("C"), 0, QStringLiteral("疑似同行/主办方")};

    const CustomerQualityResult q = evaluate_customer_quality(t);
    int score = q.score;
    const QString reasons = q.reason;

    bool expo = false;
    for (auto it = evidence.globalMatch(t); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      // The four characters before the match tell a plan from a fact: in "计划2026年参展" the match
      // "2026年参展" follows "计划" and is passed over, and the search goes on to the next match.
      const QString before = cp_right(t.left(m.capturedStart(0)), 4);
      if (plan.match(before).hasMatch()) continue;
      expo = true;
      break;
    }
    // The quality score may already hold 40 for a recent show; the label in its reason prevents
    // counting it twice. Evidence plus registered capital of 1000万 makes 40 + 15 = 55, just enough
    // for A; with 500万 it is 45 and stays B.
    if (expo && !reasons.contains(QStringLiteral("近三年参展"))) score += 40;
    const bool want = wish.match(t).hasMatch();

    if (expo && score >= 55) return {QStringLiteral("A"), score, joined(reasons, QStringLiteral("有参展证据"))};
    if (expo || want)
      return {QStringLiteral("B"), score,
              joined(reasons, want && !expo ? QStringLiteral("有参展意向但无记录") : QStringLiteral("有参展记录但证据不足"))};
    // Reached without evidence or a stated wish. Overseas business alone (25) is enough for B,
    // registered capital alone (at most 15) is not.
    if (score >= 20) return {QStringLiteral("B"), score, joined(reasons, QStringLiteral("体量够但本届参展未确认"))};
    return {QStringLiteral("C"), score, reasons.isEmpty() ? QStringLiteral("无参展信号") : reasons};
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[等级判定失败] ") + error_text(e));
    return {QStringLiteral("B"), 0, QStringLiteral("判定异常，按 B 跟进")};
  }
}

}  // namespace vm
