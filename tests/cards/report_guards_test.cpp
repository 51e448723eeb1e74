/*
 * Checks the guards that rework a finished report: fix_output_format repairs lines and brackets,
 * fix_promises rewords empty promises, and verify_claims marks figures and company names that the
 * evidence does not support. apply_report_guards combines the three, and _apply_report_guards_with
 * takes the claim step as an argument so that a failure can be forced. The tables compare the
 * exact text, and LogCapture shows what each guard reported. Claims are checked only against
 * evidence of at least 40 characters after _norm4match, which is why most evidence here is built
 * by evidence_with.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "cards/report_guards.h"
#include "core/text.h"
#include "qstring_print.h"
#include "support/log_capture.h"

using namespace vm;
using vm::test::LogCapture;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Evidence long enough to be checked, holding the given facts.
QString evidence_with(const char* facts) {
  // The filler alone has 42 characters once punctuation is removed, so even empty facts pass the
  // length limit. It contains no figures in digits and thus supports none of the claimed amounts.
  return u(facts) + u("。这是一段公开资料的摘录，用于核对报告里的数字和公司名称是否有出处，长度足够四十个字符以上。");
}

}  // namespace

// Full-width and ASCII brackets are balanced separately, and missing closers go to the end of the
// line, full-width first: "（a(b" becomes "（a(b）)". A fix is counted per bracket kind and not per
// bracket, so "a((b" gains two closers but counts one. Surplus closers stay. Unified line ends and
// stripped trailing blanks are not counted, hence no log line for them.
TEST(ReportGuards, FormatRepair) {
  struct Case {
    const char* in;
    const char* out;
    int fixes;
  };
  const Case cases[] = {
      {"", "", 0},
      {"主营产品、年产值、员工人数", "主营产品、年产值、员工人数：未获取", 1},
      {"数控机床、磨床、钻床", "数控机床、磨床、钻床", 0},
      {"主营产品", "主营产品", 0},
      {"产品、价格：面议", "产品、价格：面议", 0},
      {"经营范围、2024年产值", "经营范围、2024年产值", 0},
      {"产品、价", "产品、价：未获取", 1},
      {"参展商（上海", "参展商（上海）", 1},
      {"a((b", "a((b))", 1},
      {"（（a）", "（（a））", 1},
      {"a）)", "a）)", 0},
      {"（a(b", "（a(b）)", 2},
      {"第一行  \r\n第二行\u3000\r\n", "第一行\n第二行", 0},
      {"甲\r乙\u2028丙\x0b丁", "甲\n乙\n丙\n丁", 0},
      {"  品牌、渠道", "  品牌、渠道：未获取", 1},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(fix_output_format(u(c.in)), u(c.out)) << c.in;
    if (c.fixes == 0) {
      EXPECT_TRUE(log.lines().isEmpty()) << c.in;
    } else {
      EXPECT_EQ(log.lines(), QStringList{u("[闸门] 格式修正 ") + QString::number(c.fixes) + u(" 处（未获取/括号）")}) << c.in;
    }
  }
  // The field-list shape allows at most 60 characters.
  const QString sixty = QString(29, QChar(u'甲')) + u("、") + QString(30, QChar(u'乙'));
  EXPECT_EQ(fix_output_format(sixty), sixty + u("：未获取"));
  EXPECT_EQ(fix_output_format(sixty + u("丙")), sixty + u("丙"));
}

// The count is of different phrases reworded, not of places: 在排位 twice in one text counts 1, while
// two different promises count 2.
TEST(ReportGuards, PromisesReworded) {
  struct Case {
    const char* in;
    const char* out;
    int rows;
  };
  const Case cases[] = {
      {"", "", 0},
      {"我帮您整理一份发您", "我帮您整理后发您（我先确认素材）", 1},
      {"已经帮您预留了展位", "已申请预留（待主办方确认）了展位", 1},
      {"在排位，在排位", "在排（具体档期我确认后回您），在排（具体档期我确认后回您）", 1},
      {"已帮您预留，稍后发您一份", "已申请预留（待主办方确认），稍后整理后发您（我先确认素材）", 2},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const auto [text, rows] = fix_promises(u(c.in));
    EXPECT_EQ(text, u(c.out)) << c.in;
    EXPECT_EQ(rows, c.rows) << c.in;
    EXPECT_EQ(log.contains(u("[闸门] 空承诺改写 ") + QString::number(c.rows) + u(" 处")), c.rows > 0) << c.in;
  }
}

TEST(ReportGuards, NormaliseForMatching) {
  EXPECT_EQ(_norm4match(u("上海 某某（集团）有限公司")), u("上海某某集团有限公司"));
  EXPECT_EQ(_norm4match(QString()), QString());
  // The emoji goes in at index 13, behind the thirteen letters a to m, and must survive as a whole
  // surrogate pair.
  EXPECT_EQ(_norm4match(u("a-b,c，d。e:f：g;h；i、j/k·l(m)\u3000\x1f😀Z")), u("abcdefghijklmZ").insert(13, u("😀")));
}

// A figure needs the same number and unit in the evidence, with decimals treated loosely: 739亿 is
// supported by 739.06亿, and 12.8万 by a plain 12万, but not by 13万. Digits in front make another
// number, so 1739亿 does not support 739亿. A repeated claim is listed once and marked at its first
// place only.
TEST(ReportGuards, ClaimsAgainstEvidence) {
  struct Case {
    const char* answer;
    const char* facts;
    const char* marked;
    QStringList unsupported;
  };
  const Case cases[] = {
      {"营收739亿", "营收739.06亿元", "营收739亿", {}},
      {"营收739亿", "营收1739亿", "营收739亿【待核实】", {u("739亿")}},
      {"产值7390万", "产值739亿", "产值7390万【待核实】", {u("7390万")}},
      {"报价12.8 万元起", "去年12万", "报价12.8 万元起", {}},
      {"报价12.8 万元起", "报价12.8万元", "报价12.8 万元起", {}},
      {"报价12.8 万元起", "报价13万元", "报价12.8 万元【待核实】起", {u("12.8 万元")}},
      {"约20万/台", "单价20万/台", "约20万/台", {}},
      {"约20万/台", "单价20万", "约20万/台【待核实】", {u("20万/台")}},
      {"和上海某某精密有限公司签约", "上海某某精密有限公司", "和上海某某精密有限公司签约", {}},
      {"我们拜访了上海某某有限公司", "上海某某有限公司", "我们拜访了上海某某有限公司【待核实】",
       {u("我们拜访了上海某某有限公司")}},
      {"A厂3亿，B厂3亿", "无关", "A厂3亿【待核实】，B厂3亿", {u("3亿")}},
      // The mark goes behind an occurrence the claim pattern found, not inside a longer figure.
      {"营收1739亿，利润739亿", "营收1739亿", "营收1739亿，利润739亿【待核实】", {u("739亿")}},
      {"", "营收1739亿", "", {}},
  };
  for (const Case& c : cases) {
    const auto [text, claims] = verify_claims(u(c.answer), evidence_with(c.facts));
    EXPECT_EQ(text, u(c.marked)) << c.answer << " / " << c.facts;
    EXPECT_EQ(claims, c.unsupported) << c.answer << " / " << c.facts;
    // Its own output gets no second mark.
    EXPECT_EQ(verify_claims(text, evidence_with(c.facts)).first, text) << c.answer;
  }
}

TEST(ReportGuards, ClaimLimits) {
  // Evidence of 39 characters after normalising is not checked; 40 are.
  const QString answer = u("营收88亿");
  // The space in the prefix is dropped before counting, so raw lengths of 40 and 41 count as 39
  // and 40.
  EXPECT_EQ(verify_claims(answer, u("资 料") + QString(37, QChar(u'料'))).first, answer);
  EXPECT_EQ(verify_claims(answer, u("资 料") + QString(38, QChar(u'料'))).first, u("营收88亿【待核实】"));

  QString seven;
  for (int i = 1; i <= 7; ++i) seven += QString::number(i * 11) + u("亿，");
  LogCapture log;
  const auto [text, claims] = verify_claims(seven, evidence_with(""));
  // The limit of six applies to the marks and to the list in the log, not to the returned claims:
  // 77亿 is returned as the seventh but stays unmarked.
  EXPECT_EQ(claims.size(), 7);
  EXPECT_EQ(text.count(u("【待核实】")), 6);
  EXPECT_TRUE(text.contains(u("77亿，")) && !text.contains(u("77亿【待核实】")));
  EXPECT_EQ(log.lines(), QStringList{u("[闸门] 未找到出处的数字/公司名 7 处，已标待核实：['11亿', '22亿', '33亿', "
                                       "'44亿', '55亿', '66亿']")});
}

// Neither the front nor the back of a longer number counts: 73亿 and 39亿 fail against 739.06亿. A
// stray dot also blocks a match, so .5万 does not support 5万, nor 8.万 support 8万. An empty key
// counts as found.
TEST(ReportGuards, ClaimKeysInCorpus) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},          {"739亿", true},   {"73亿", false},  {"39亿", false},
      {"12万", true},      {"12.5万", true},  {"5万", false},   {"8万", false},
      {"某某有限公司", true}, {"别家有限公司", false},
  };
  const QString ev = u("营收739.06亿和12万以及.5万及8.万某某有限公司");
  for (const auto& [key, ok] : cases) EXPECT_EQ(_claim_in_corpus(u(key), ev), ok) << key;
}

TEST(ReportGuards, GateRunsAllOrNothing) {
  const QString answer = u("主营、产值\n已经预留\n营收99亿");
  const QString ev = evidence_with("");
  EXPECT_EQ(apply_report_guards(answer, ev), u("主营、产值：未获取\n已申请预留（待主办方确认）\n营收99亿【待核实】"));
  EXPECT_EQ(apply_report_guards(QString(), ev), QString());
  {
    LogCapture log;
    EXPECT_EQ(apply_report_guards(QString(), ev, 7), QString());
    EXPECT_TRUE(log.lines().isEmpty());
  }
  LogCapture log;
  // The added line end would be changed by the format step, so getting raw back exactly proves
  // that no partial result leaks out when the claim step throws.
  const QString raw = answer + u("\r\n");
  const ClaimStep failing = [](const QString&, const QString&) -> std::pair<QString, QStringList> {
    throw std::runtime_error("claim step broke");
  };
  EXPECT_EQ(_apply_report_guards_with(raw, ev, failing), raw);
  EXPECT_TRUE(log.contains(u("[成稿闸门异常] claim step broke")));
}

TEST(ReportGuards, LargeUnevenReport) {
  // A megabyte of emoji, CR-only line ends and unbalanced brackets.
  QString report;
  const QString piece = u("😀（利润5亿(某某有限公司\r主营、产值\r");
  while (report.size() < 1'000'000) report += piece;
  // The evidence contains both the figure and the company name, so any mark in the output would be
  // a false one.
  const QString out = apply_report_guards(report, evidence_with("利润5亿，某某有限公司"));
  EXPECT_FALSE(out.contains(QChar('\r')));
  EXPECT_TRUE(out.startsWith(u("😀（利润5亿(某某有限公司）)\n主营、产值：未获取\n")));
  EXPECT_EQ(out.count(u("【待核实】")), 0);
}
