// Quality score and grade: the cases of the rules as tables.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "records/customer_grade.h"
#include "records/customer_quality.h"

namespace vm {
namespace {

// Years are counted back from the current Beijing year, so the cases about recent shows hold in
// whatever year the tests run.
const int Y = get_beijing_time().date().year();
QString y(int back) { return QString::number(Y - back); }
// Long enough for the 20-character guard, and signal-free.
const QString PAD = QStringLiteral("这是一段关于公司基本情况的说明文字。\n");

struct QCase {
  QString text;
  int score;
  const char* reason;
};

// Points add up by signal: a recent show 40, overseas trade 25, registered capital 15 or 5, staff
// 20, 12 or 4. The last row has the highest of each, 40 + 25 + 15 + 20 = 100, and shows the order
// in which the reasons are joined.
TEST(RecordsQuality, Table) {
  // Many rows sit on an edge: a show two years back counts and one three years back does not, and
  // year and show word must share a line and stand close together. Amounts in 亿 are converted, so
  // 1.5亿 is reported as 15000万, while numbers with thousands commas give nothing.
  const QCase cases[] = {
      {PAD + y(1) + QStringLiteral("年参加上海国际博览会"), 40, "近三年参展"},
      {PAD + y(3) + QStringLiteral("年参加上海国际博览会"), 0, ""},
      {PAD + y(0) + QStringLiteral("年\n上海国际博览会"), 0, ""},  // year on another line
      {PAD + y(0) + QString(41, QChar(u'字')) + QStringLiteral("博览会"), 0, ""},
      {PAD + y(0) + QStringLiteral("年不参展，博览会"), 0, ""},
      {PAD + QStringLiteral("expo ") + y(0), 0, ""},
      {PAD + QStringLiteral("EXPO ") + y(0), 40, "近三年参展"},
      {PAD + QStringLiteral("注册资本：1.5亿元"), 15, "注册资本15000万"},
      {PAD + QStringLiteral("注册资本 800万"), 5, "有注册资本"},
      {PAD + QStringLiteral("注册资本 １２００万"), 15, "注册资本1200万"},  // full-width digits
      {PAD + QStringLiteral("注册资本 1.2.3万"), 0, ""},
      {PAD + QStringLiteral("注册资本 1,000万"), 0, ""},
      {PAD + QStringLiteral("员工 1,200人"), 0, ""},
      {PAD + QStringLiteral("参保人数 80人"), 12, "参保80人"},
      {PAD + QStringLiteral("员工 230 人"), 20, "参保230人"},
      {PAD + QStringLiteral("社保 12人"), 4, "有人数记录"},
      {PAD + QStringLiteral("员工 0人"), 0, ""},
      {PAD + QStringLiteral("主要出口东南亚，参保人数 80人"), 37, "有出海信号、参保80人"},
      {PAD + QStringLiteral("产品出口欧美，注册资本 2000万，员工 300人，") + y(2) + QStringLiteral("年参展广交会Fair"), 100,
       "近三年参展、有出海信号、注册资本2000万、参保300人"},
  };
  for (const auto& c : cases) {
    const CustomerQualityResult r = evaluate_customer_quality(c.text);
    EXPECT_EQ(r.score, c.score) << c.text.toStdString();
    EXPECT_EQ(r.reason, QString::fromUtf8(c.reason)) << c.text.toStdString();
    // Quality follows from the score alone, with 40 as the threshold, so a recent show is enough
    // by itself.
    EXPECT_EQ(r.quality, c.score >= 40);
  }
}

TEST(RecordsQuality, GuardAndIgnoredArguments) {
  // 18 + 1 characters: nothing; 19 + 1: the rules run.
  EXPECT_EQ(evaluate_customer_quality(QString(9, QChar(u'字')), QStringLiteral("出口") + QString(7, QChar(u'字'))),
            CustomerQualityResult{});
  // The two texts are measured together with one character between them: 10 + 1 + 9 = 20 passes
  // the guard. The 25 points come from 出口 in the second text, so that argument is scored too.
  EXPECT_EQ(evaluate_customer_quality(QString(10, QChar(u'字')), QStringLiteral("出口") + QString(7, QChar(u'字'))).score,
            25);
  const QString t = PAD + QStringLiteral("出口");
  // The third and fourth arguments must not change the result.
  EXPECT_EQ(evaluate_customer_quality(t, {}, QStringLiteral("1"), QStringLiteral("x")), evaluate_customer_quality(t));
}

struct GCase {
  QString text;
  const char* ai;
  const char* grade;
  int score;
  const char* reason;
};

// Below 10 characters the suggested grade decides: " a " is cleaned up to A, while "D" or none
// becomes B. From 10 characters on the text decides, so the suggestion A in the fourth row ends as
// C.
TEST(RecordsGrade, Table) {
  // A refusal gives C and is checked before the peer check, as the last row shows, but a
  // registration in the same text outweighs it. A refusal inside a quoted [客户] line does not
  // count. Past participation lifts the score to 40, so with overseas trade it makes 40 + 25 = 65
  // and an A; with 80 staff it makes 52 and stays B.
  const GCase cases[] = {
      {QStringLiteral("九个字的一段话啊啊"), " a ", "A", 0, "证据不足，按 B 跟进"},
      {QStringLiteral("九个字的一段话啊啊"), "D", "B", 0, "证据不足，按 B 跟进"},
      {QStringLiteral("九个字的一段话啊啊"), "", "B", 0, "证据不足，按 B 跟进"},
      {QStringLiteral("十个字的一段话啊啊啊"), "A", "C", 0, "无参展信号"},
      {QStringLiteral("客户表示今年不参加了，谢谢"), "", "C", 0, "明确表示不参展"},
      {QStringLiteral("客户表示今年不参加了，不过已报名明年"), "", "B", 40, "有参展记录但证据不足"},
      {QStringLiteral("[客户]：今年不参展\n对方是做灯具的工厂"), "", "C", 0, "无参展信号"},
      {QStringLiteral("对方是同行，做展览公司的"), "", "C", 0, "疑似同行/主办方"},
      {QStringLiteral("该公司是往届展商，主营产品大量出口欧美市场"), "", "A", 65, "有出海信号、有参展证据"},
      {y(1) + QStringLiteral("年参加过广州家具展"), "", "B", 40, "有参展记录但证据不足"},
      {QStringLiteral("我们计划参加上海国际展"), "", "C", 0, "无参展信号"},
      {QStringLiteral("我们今年想参展，请报价"), "", "B", 0, "有参展意向但无记录"},
      {PAD + QStringLiteral("产品出口到海外"), "", "B", 25, "有出海信号、体量够但本届参展未确认"},
      {PAD + QStringLiteral("注册资本 500万"), "", "C", 5, "有注册资本"},
      {PAD + QStringLiteral("员工 80人，往届展商"), "", "B", 52, "参保80人、有参展记录但证据不足"},
      {PAD + y(0) + QStringLiteral("年参加深圳博览会，产品出口"), "", "A", 65, "近三年参展、有出海信号、有参展证据"},
      {QStringLiteral("对方明确不参展，是同行"), "", "C", 0, "明确表示不参展"},
  };
  for (const auto& c : cases) {
    const GradeResult r = decide_customer_grade(c.text, QString::fromUtf8(c.ai));
    EXPECT_EQ(r, (GradeResult{QString::fromUtf8(c.grade), c.score, QString::fromUtf8(c.reason)})) << c.text.toStdString()
                                                                                                   << " → " << r.grade.toStdString()
                                                                                                   << " " << r.score << " "
                                                                                                   << r.reason.toStdString();
  }
}

}  // namespace
}  // namespace vm
