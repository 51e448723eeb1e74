#include <gtest/gtest.h>

#include <stdexcept>

#include "chat/report_self_check.h"
#include "chat_print.h"
#include "core/config_store.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::LogCapture;
using test::u;

// A realistic full report whose every segment passes the checks.
struct Report {
  QString head = u("王总的公司情况如下：\n\n");
  QString bg = u("### 📌 企业底牌\n主营数控机床，年产值约2亿元【有据】企查查\n产品线：数控车床、加工中心\n\n");
  QString person = u("### 👤 决策人画像\n王总，技术出身，重视参数【推演】\n\n");
  QString compliance = u("### 🛡️ 合规预警\n出口需CE认证【有据】海关总署\n\n");
  QString attack = u("### 🎯 探迹战术切入\n【主攻点】欧洲新客户【推演】\n\n");
  QString wechat = u("### 📱 微信推送文案\n王总您好，我是澜帆展览的小李。今年机床展有两千家欧洲采购商到场，资料我先发您看看。\n\n");
  QString phone = u("### 📞 电话实战脚本\n王总您好，我是澜帆的小李，想跟您聊聊欧洲采购商的事，资料我发您微信，您看完回我一句。\n\n");
  QString orders = u("### ⚓ 老舵手密令：\n先谈欧洲采购商，别报价。\n\n");
  QString predict = u("### 澜帆⛵预判剧本\n[嫌贵]：算一笔账，一个订单就回本。\n\n");
  QString visual = u("### 📸 视觉战术指令\n发去年展馆人流照片。\n\n");
  QString tail = u("{\n  \"main_product\": \"数控车床\",\n  \"grade\": \"B\"\n}\n");
  QString text() const {
    return head + bg + person + compliance + attack + wechat + phone + orders + predict + visual + tail;
  }
};

QStringList titles_of(const QString& text) {
  QStringList out;
  if (const auto split = _selfcheck_split_segments(text))
    for (const ReportSegment& s : split->segments) out << s.title;
  return out;
}

class SelfCheck : public test::WorkFolderTest {};

TEST_F(SelfCheck, SplitFindsOnlyModuleHeadings) {
  struct Case {
    QString text;
    QStringList titles;  // empty: no split
    QString head, tail;
  };
  const QString a = u("### 📌 企业底牌\n甲【有据】\n");
  const QString b = u("### 👤 决策人画像\n乙【推演】\n");
  const QString c = u("### 📸 视觉战术指令\n丙\n");
  const QString json = u("{ \"main_product\": \"车床\" }  \n");
  const Case cases[] = {
      {QString(), {}, {}, {}},
      // Two headings are not enough.
      {a + b, {}, {}, {}},
      {u("前言\n") + a + b + c + json, {u("### 📌 企业底牌"), u("### 👤 决策人画像"), u("### 📸 视觉战术指令")}, u("前言\n"), json},
      // Two or four hashes, a blank before the hashes or the mark: no heading; the text
      // belongs to the segment before it.
      {a + u("## 📱 微信推送文案\n#### 📞 电话\n 📞 电话\n 澜帆⛵预判剧本\n") + b + c,
       {u("### 📌 企业底牌"), u("### 👤 决策人画像"), u("### 📸 视觉战术指令")}, {}, {}},
      // Three hashes straight before the mark, a bare mark, 澜帆 and a heading without
      // hashes all start segments.
      {u("###📞 电话\n丁\n📱 微信\n戊\n澜帆⛵预判剧本\n己\n"), {u("###📞 电话"), u("📱 微信"), u("澜帆⛵预判剧本")}, {}, {}},
      // The shield needs its variation selector; other marks are no module marks.
      {a + u("### \U0001F6E1 合规\n### 🧠 思路\n### 💰 预算\n") + b + c,
       {u("### 📌 企业底牌"), u("### 👤 决策人画像"), u("### 📸 视觉战术指令")}, {}, {}},
      {a + u("### 🛡️ 合规预警\n庚【有据】\n") + c, {u("### 📌 企业底牌"), u("### 🛡️ 合规预警"), u("### 📸 视觉战术指令")}, {}, {}},
      // The white space after the hashes may cross a line break.
      {u("###\n📌 企业底牌\n甲\n") + b + c, {u("###\n📌 企业底牌"), u("### 👤 决策人画像"), u("### 📸 视觉战术指令")}, {}, {}},
      // A fenced object stays in the last segment; so does an object followed by more text.
      {a + b + c + u("```json\n") + json + u("```\n"), {u("### 📌 企业底牌"), u("### 👤 决策人画像"), u("### 📸 视觉战术指令")}, {}, {}},
      {a + b + c + json + u("完"), {u("### 📌 企业底牌"), u("### 👤 决策人画像"), u("### 📸 视觉战术指令")}, {}, {}},
      // Emoji, NUL and CR-only line ends inside the text.
      {a + u("🤝\r") + QString(QChar(0)) + u("\n") + b + c + json, {u("### 📌 企业底牌"), u("### 👤 决策人画像"), u("### 📸 视觉战术指令")}, {}, json},
  };
  for (const Case& cs : cases) {
    const auto split = _selfcheck_split_segments(cs.text);
    ASSERT_EQ(split.has_value(), !cs.titles.isEmpty()) << cs.text.toStdString();
    if (!split) continue;
    QStringList titles;
    QString joined = split->head;
    for (const ReportSegment& s : split->segments) {
      titles << s.title;
      joined += s.text;
    }
    joined += split->json_tail;
    EXPECT_EQ(titles, cs.titles) << cs.text.toStdString();
    EXPECT_EQ(split->head, cs.head) << cs.text.toStdString();
    EXPECT_EQ(split->json_tail, cs.tail) << cs.text.toStdString();
    EXPECT_EQ(joined, cs.text) << "the split gives the answer back";
  }
}

TEST_F(SelfCheck, CleanReportAndShortAnswersComeBackAsTheyAre) {
  LogCapture log;
  const Report r;
  EXPECT_EQ(_self_check_report(r.text()), r.text());
  EXPECT_EQ(_self_check_report(QString()), QString());
  // Two headings: unchanged, even with faults.
  const QString two = u("### 📌 企业底牌\n没有标记\n### 📞 电话\n明天上午十点我去您厂房。\n");
  EXPECT_EQ(_self_check_report(two), two);
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
}

TEST_F(SelfCheck, RewritesAtMostTwoSegments) {
  LogCapture log;
  Report r;
  r.bg = u("### 📌 企业底牌\n主营数控机床。\n\n");
  r.person = u("### 👤 决策人画像\n王总，技术出身。\n\n");
  r.attack = u("### 🎯 探迹战术切入\n主攻欧洲新客户。\n\n");
  const QString out = _self_check_report(r.text());
  const QString mark = u("缺少【有据/推演/未获取】标记");
  EXPECT_TRUE(out.startsWith(r.head + u("### 📌 企业底牌\n【推演】主营数控机床。\n\n### 👤 决策人画像\n【推演】王总，技术出身。\n\n")));
  // The third keeps its text; head and JSON tail stay.
  EXPECT_TRUE(out.contains(r.attack));
  EXPECT_TRUE(out.endsWith(r.visual + r.tail));
  EXPECT_EQ(log.lines(), QStringList{u("[出稿自检] 本地修正 2 段；问题：📌 企业底牌：") + mark + u("；已本地修正 ｜ 👤 决策人画像：") +
                                     mark + u("；已本地修正 ｜ 🎯 探迹战术切入：") + mark});
}

TEST_F(SelfCheck, ARewriteNotAppliedTakesNoShare) {
  LogCapture log;
  Report r;
  // A phone script of one annotation line: the closing is added, then the rewrite
  // drops the annotation and has nothing left.
  const QString phone = u("### 📞 电话实战脚本\n※内部备注\n\n");
  r.bg = phone + u("### 📌 企业底牌\n主营数控机床。\n\n");
  r.person = u("### 👤 决策人画像\n王总，技术出身。\n\n");
  r.phone = u("### 📞 电话实战脚本\n王总您好，资料我发您微信。\n\n");
  const QString out = _self_check_report(r.text());
  EXPECT_TRUE(out.contains(u("### 📞 电话实战脚本\n※内部备注资料我先发您，您看完回我一句；时间我确认后再跟您定。\n\n")));
  EXPECT_TRUE(out.contains(u("【推演】主营数控机床。")));
  EXPECT_TRUE(out.contains(u("【推演】王总，技术出身。")));
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].startsWith(u("[出稿自检] 本地修正 2 段；问题：📞 电话实战脚本：电话缺明确动作，已补安全收尾 ｜ 📌")));
}

TEST_F(SelfCheck, FailureReturnsTheAnswerAsPassedIn) {
  LogCapture log;
  Report r;
  r.bg = u("### 📌 企业底牌\n主营数控机床。\n\n");  // fixed before the failure
  int calls = 0;
  SelfCheckSteps steps;
  steps.basic = [&](const QString& title, const QString& seg) {
    if (++calls == 3) throw std::runtime_error("check broke");
    return _selfcheck_basic_problems(title, seg);
  };
  EXPECT_EQ(_self_check_report_with(r.text(), steps), r.text());
  EXPECT_EQ(log.lines(), QStringList{u("[出稿自检异常] check broke")});
}

// Faults seen on real reports: each segment in place of its clean one, with what the
// output must and must not hold. Every heading still starts a line afterwards.
TEST_F(SelfCheck, FaultsSeenOnReports) {
  struct Case {
    QString Report::*slot;
    const char* segment;
    QStringList present, absent;
  };
  const Case cases[] = {
      // A rewritten segment keeps its line end: the next heading is not glued to it.
      {&Report::compliance, "### 🛡️ 合规预警\n清真认证与本客户无关；出口需CE认证，与食品认证无关。\n",
       {u("### 🛡️ 合规预警\n【推演】出口需CE认证，与食品认证无关。\n### 🎯 探迹战术切入")}, {u("清真")}},
      // A flagged visit goes, although its day was softened first.
      {&Report::phone, "### 📞 电话实战脚本\n王总您好，我是澜帆的小李。明天下午三点我正好在您园区附近，方便见面聊聊吗？资料我先发您。\n\n",
       {u("### 📞 电话实战脚本\n王总您好，我是澜帆的小李。\n\n### ⚓")}, {u("园区"), u("明天下午三点")}},
      // 下 alone is no day word: nothing is softened, no word is lost.
      {&Report::phone, "### 📞 电话实战脚本\n王总，您看下资料，下午我再打给您。\n\n",
       {u("您看下资料，下午我再打给您。")}, {u("这两天")}},
      {&Report::phone, "### 📞 电话实战脚本\n我把资料发您一下，明天下午3点前回我一句。\n\n",
       {u("我把资料发您一下，这两天前回我一句。")}, {}},
      // The safe closing goes into the body, never into the heading.
      {&Report::phone, "### 📞 电话\n电话\n\n",
       {u("### 📞 电话\n电话资料我先发您，您看完回我一句；时间我确认后再跟您定。\n\n### ⚓")}, {u("### 📞 电话资料")}},
      // The product-line cap keeps the evidence tag of the line.
      {&Report::bg, "### 📌 企业底牌\n产品线：甲机床、乙机床、丙机床、丁机床、戊机床、己机床、庚机床【有据】官网\n\n",
       {u("产品线：甲机床、乙机床、丙机床、丁机床、戊机床【有据】官网\n\n### 👤")}, {u("己机床"), u("【推演】产品线")}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Report r;
    r.*c.slot = u(c.segment);
    const QString out = _self_check_report(r.text());
    for (const QString& p : c.present) EXPECT_TRUE(out.contains(p)) << c.segment << "\n---\n" << out.toStdString();
    for (const QString& a : c.absent) EXPECT_FALSE(out.contains(a)) << c.segment << "\n---\n" << out.toStdString();
    EXPECT_EQ(titles_of(out), titles_of(r.text())) << out.toStdString();
    EXPECT_TRUE(out.startsWith(r.head) && out.endsWith(r.tail));
  }
}

TEST_F(SelfCheck, BadInputEndsWithoutACrash) {
  LogCapture log;
  const Report r;
  QString big = r.head + r.bg;
  while (big.size() < 1'000'000) big += u("【有据】一行很长的企业背景资料 🤝 {未闭合 ```\r");
  big += r.person + r.wechat + r.phone + r.tail;
  QString many;
  for (int k = 0; k < 10000; ++k) many += u("### 📌 企业底牌\n第") + QString::number(k) + u("段【有据】\n");
  const QString inputs[] = {big,
                            many,
                            r.text() + QString(QChar(0)) + u("\n```\n{{{"),
                            QString(r.text()).replace(QLatin1Char('\n'), QLatin1Char('\r')),
                            r.head + r.bg + r.person + r.phone + u("[{\"main_product\": \"车床\"}]\n")};
  for (const QString& in : inputs) {
    const QString out = _self_check_report(in);
    EXPECT_EQ(titles_of(out).size(), titles_of(in).size());
  }
  EXPECT_EQ(_self_check_report(many), many);
}

TEST_F(SelfCheck, SegmentChecks) {
  struct Case {
    const char* title;
    QString seg;
    QStringList problems;
  };
  const QString mark = u("缺少【有据/推演/未获取】标记");
  const Case cases[] = {
      {"### 📱 微信推送文案", u("### 📱 微信推送文案\n") + QString(240, QChar(u'甲')), {}},
      {"### 📱 微信推送文案", u("### 📱 微信推送文案\n") + QString(241, QChar(u'甲')), {u("微信文案超过240字")}},
      {"### 📞 电话实战脚本", u("### 📞 电话实战脚本\n资料") + QString(138, QChar(u'甲')), {}},
      {"### 📞 电话实战脚本", u("### 📞 电话实战脚本\n发资料") + QString(147, QChar(u'甲')), {u("电话脚本超过140字")}},
      {"### 📞 电话实战脚本", u("### 📞 电话实战脚本\n"), {}},
      {"### 📞 电话实战脚本", u("### 📞 电话实战脚本\n周三我们见面聊，资料发您。"),
       {u("虚构了销售本人行程或时间承诺")}},
      {"### ⚓ 老舵手密令：", u("### ⚓ 老舵手密令：\n先别报价。"), {}},
      {"### 澜帆⛵预判剧本", u("### 澜帆⛵预判剧本\n[嫌贵]：算账。"), {}},
      {"### 📸 视觉战术指令", u("### 📸 视觉战术指令\n发照片。"), {}},
      {"### 📌 企业底牌", u("### 📌 企业底牌\n做机床。"), {mark}},
      {"### 📌 企业底牌", u("### 📌 企业底牌\n做机床（未获取年报）。"), {}},
      {"### 🛡️ 合规预警", u("### 🛡️ 合规预警\n需要食品认证【推演】"), {u("合规含不相关项已剔除")}},
      {"### 📌 企业底牌", u("### 📌 企业底牌\n产品线：甲机床、乙机床、丙机床、丁机床、戊机床、己机床、庚机床【推演】"),
       {u("产品线超过5个已截断（7→5）")}},
  };
  for (const Case& c : cases) {
    const SegmentCheck basic = _selfcheck_basic_problems(u(c.title), c.seg);
    const SegmentCheck phone = _selfcheck_phone_problems(u(c.title), basic.seg, basic.body, QString());
    EXPECT_EQ(basic.problems + phone.problems, c.problems) << c.seg.toStdString();
  }
  // A compliance clause on 清真 goes with its semicolon; the next keeps its place.
  EXPECT_EQ(_selfcheck_basic_problems(u("### 🛡️ 合规预警"), u("### 🛡️ 合规预警\n清真认证不需要；CE认证【有据】\n")).seg,
            u("### 🛡️ 合规预警\nCE认证【有据】\n"));
  // A heading-only phone segment at the very end takes the closing on its own line.
  const SegmentCheck end = _selfcheck_phone_problems(u("### 📞 电话"), u("### 📞 电话"), u("### 📞 电话"), QString());
  EXPECT_EQ(end.seg, u("### 📞 电话资料我先发您，您看完回我一句；时间我确认后再跟您定。"));
  // A script without an action is cut to whole sentences within 94 before the closing.
  const QString sentence = u("王总您好我是澜帆展览的小李。");  // 14 characters
  QString body;
  for (int k = 0; k < 7; ++k) body += sentence;
  const SegmentCheck cut = _selfcheck_phone_problems(u("### 📞 电话实战脚本"), u("### 📞 电话实战脚本\n") + body, body, QString());
  EXPECT_EQ(cut.body, body.left(14 * 6) + u("资料我先发您，您看完回我一句；时间我确认后再跟您定。"));
}

TEST_F(SelfCheck, PhoneLikenessUsesTheLastWeChatText) {
  const QString script = u("王总您好，我是澜帆展览的小李，今年机床展有两千家欧洲采购商，资料我发您。");
  const std::vector<ReportSegment> segs = {{u("### 📱 微信推送文案"), u("### 📱 微信推送文案\n无关的一段话而已。\n")},
                                           {u("### 📞 电话实战脚本"), u("### 📞 电话实战脚本\n") + script},
                                           {u("### 微信补充"), u("### 微信补充\n") + script + u("\n")}};
  const QString wechat = _selfcheck_wechat_text(segs);
  EXPECT_EQ(wechat, script);
  const SegmentCheck phone = _selfcheck_phone_problems(segs[1].title, segs[1].text, script, wechat);
  EXPECT_EQ(phone.problems, QStringList{u("电话脚本与微信高度雷同")});
}

TEST_F(SelfCheck, ProductLineCap) {
  const ojson families = ojson::parse(R"J({"加工中心": ["加工中心", "CNC"]})J");
  struct Case {
    const char* seg;
    const char* out;
    int count;
  };
  const Case cases[] = {
      {"产品线：车床、磨床、钻床", "产品线：车床、磨床、钻床", 0},
      {"产品线：车床，磨床,钻床、铣床、刨床、镗床、锯床", "产品线：车床、磨床、钻床、铣床、刨床", 7},
      {"**产品线**：立式加工中心、CNC加工中心、车床", "**产品线**：加工中心、车床", 3},
      {"产品线：\n车床、磨床、钻床、铣床、刨床、镗床", "产品线：\n车床、磨床、钻床、铣床、刨床", 6},
      {"主营产品线：车床、磨床、钻床、铣床、刨床、镗床。\n产品线：车床、磨床、钻床、铣床、刨床、镗床。",
       "主营产品线：车床、磨床、钻床、铣床、刨床\n产品线：车床、磨床、钻床、铣床、刨床", 6},
      {"产品线：【有据】车床、磨床、钻床、铣床、刨床、镗床", "产品线：【有据】车床、磨床、钻床、铣床、刨床", 6},
      // A tag inside the list is no item: the items after it count, the tag follows the list.
      {"产品线：甲机床、乙机床、丙机床【有据】、丁机床、戊机床、己机床、庚机床",
       "产品线：甲机床、乙机床、丙机床、丁机床、戊机床【有据】", 7},
      {"产品线：车床、磨床【有据】（官网）", "产品线：车床、磨床【有据】（官网）", 0},
      {"产品线：维修服务、租赁服务", "产品线：维修服务、租赁服务", 0},
      {"没有那一行", "没有那一行", 0},
  };
  for (const Case& c : cases) {
    const auto [text, count] = _cap_product_line(u(c.seg), 5, families);
    EXPECT_EQ(text, u(c.out)) << c.seg;
    EXPECT_EQ(count, c.count) << c.seg;
  }
  // No table given: the current industry's, here none.
  CONFIG.set("current_industry", "机床");
  EXPECT_EQ(_cap_product_line(u("产品线：车床、磨床")).second, 0);
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

// Past the two rewrites, a segment a check fixed keeps its own line end.
TEST_F(SelfCheck, AFixedSegmentPastTheRewritesKeepsItsLineEnd) {
  const QString report = u("### 📌 企业底牌\n主营：车床\n\n### 👤 决策人画像\n王总，技术出身\n\n"
                           "### 🛡️ 合规预警\n清真认证与本客户无关；出口需CE认证【推演】\n\n"
                           "### 📊 全网异动雷达\n新厂投产【有据】官网\n");
  const QString out = _self_check_report(report);
  EXPECT_FALSE(out.contains(u("清真")));
  EXPECT_TRUE(out.contains(u("出口需CE认证【推演】\n\n### 📊 全网异动雷达"))) << out.toStdString();

  // A compliance segment that the 清真 clause alone filled keeps its blank line.
  const QString emptied = _self_check_report(u("🛡️ 合规微信\n清真认证。\n📊 雷达\n乙\n💬 切入\n丙\n"));
  EXPECT_EQ(emptied, u("🛡️ 合规微信\n\n📊 雷达\n【推演】乙\n💬 切入\n【推演】丙\n")) << emptied.toStdString();
}

}  // namespace
}  // namespace vm
