// The timeline's digest: message cleaning, push extraction, report summaries, clipping,
// the sort and the read of the customer's rows.
#include <gtest/gtest.h>

#include "core/text.h"
#include "print_qstring.h"
#include "customers/timeline.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Checks how a customer's messages, radar items, sent texts and events become one sorted timeline.
// The lower steps are tested first on plain strings: cleaning a message, finding the push text and
// clipping a summary. Then whole messages go through the event builder, where cleaning comes
// before the push search and a push text wins over a report summary. The last tests read rows from
// a real database and pass the result to the same builder, as well as the empty and the failing
// read.
TimelineMessage ai(const QString& content, const QString& at = QStringLiteral("2026-03-01 10:00")) {
  return {QStringLiteral("assistant"), content, at};
}

// All other sources are empty, so each event in the result comes from a message.
std::vector<TimelineEvent> digest_messages(const std::vector<TimelineMessage>& msgs) {
  return _process_timeline_events(msgs, {}, QString(), QString(), {}, {});
}

TEST(TimelineDigest, CleaningKeepsTheTextAroundTheReportDataObject) {
  struct Case {
    const char* what;
    QString in;
    QString out;
  };
  const QString warn = QStringLiteral("(⚠️ 界面已为您自动拦截无效代码)");
  // The object holding the key is removed as a whole, from its own opening brace to the matching
  // closing one, even if another object is nested before the key. Whatever lacks its other half
  // stays as it is: an unclosed fence, an unclosed details block, or a key with no opening brace.
  const std::vector<Case> cases = {
      {"blocker note", QStringLiteral("甲") + warn + QStringLiteral("乙"), QStringLiteral("甲乙")},
      {"fenced json", QStringLiteral("甲```json\n{\"a\":1}\n```乙```x```丙"), QStringLiteral("甲乙丙")},
      {"unclosed fence stays", QStringLiteral("甲```json 乙"), QStringLiteral("甲```json 乙")},
      {"data object", QStringLiteral("结论\n{\"main_product\": \"泵\", \"x\": 1}尾"), QStringLiteral("结论\n尾")},
      {"nested object before the key", QStringLiteral("A{\"k\":{\"b\":1},\"main_product\":\"泵\"}B"), QStringLiteral("AB")},
      // A brace earlier in the reply does not take the text up to the object along.
      {"earlier brace", QStringLiteral("公式 {x} 与 { 说明\n正文{\"main_product\":\"泵\"}尾"),
       QStringLiteral("公式 {x} 与 { 说明\n正文尾")},
      {"key without an object", QStringLiteral("\"main_product\": 泵}"), QStringLiteral("\"main_product\": 泵}")},
      {"two objects", QStringLiteral("a{\"main_product\":1}b{\"main_product\":2}c"), QStringLiteral("abc")},
      {"folded section", QStringLiteral("甲<details><summary>x</summary>y</details>乙<details>未闭合"),
       QStringLiteral("甲乙<details>未闭合")},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_timeline_message(c.in), c.out) << c.what;
}

TEST(TimelineDigest, PushTextIsTheParagraphAfterTheHeading) {
  const QString head = QStringLiteral("### 📱 微信推送文案\n\n");
  struct Case {
    const char* what;
    QString in;
    std::optional<QString> push;
  };
  // The text needs an end: a phone script, a heading, a remark or at least a line break. "文案" at
  // the very end of the input therefore gives nullopt, while "文案\n" gives "文案". A heading without
  // a line break after it is passed over and a later one is tried.
  const std::vector<Case> cases = {
      {"phone script after", head + QStringLiteral("您好，展位还有。\n\n📞 电话"), QStringLiteral("您好，展位还有。")},
      {"next heading", head + QStringLiteral("第一段\n第二段\n### 下一节"), QStringLiteral("第一段\n第二段")},
      {"remark", head + QStringLiteral("文案\n**老舵手点评**"), QStringLiteral("文案")},
      {"line break at the end", head + QStringLiteral("文案\n"), QStringLiteral("文案")},
      {"no line break at the end", head + QStringLiteral("文案"), std::nullopt},
      {"heading alone", QStringLiteral("### 📱 微信推送文案"), std::nullopt},
      {"heading with its breaks at the end", QStringLiteral("### 📱 微信推送文案\n\n"), QStringLiteral("")},
      {"first-touch heading", QStringLiteral("📱 微信推送（首触文案）\n嗨\n电话实战脚本"), QStringLiteral("嗨")},
      {"a later heading with an end", QStringLiteral("📱 微信推送 无尾📱微信推送\n甲\n###"), QStringLiteral("甲")},
  };
  // nullopt and an empty text are different results here: no push section was found, or one was
  // found with nothing in it.
  for (const Case& c : cases) EXPECT_EQ(extract_push_text(c.in), c.push) << c.what;
}

TEST(TimelineDigest, MessagesBecomeEventsByTheirKind) {
  const QString head = QStringLiteral("### 📱 微信推送文案\n\n");
  struct Case {
    const char* what;
    TimelineMessage msg;
    // An empty list means the message leaves no event at all, as when cleaning takes away its
    // whole content.
    std::vector<std::pair<QString, QString>> events;  // type, content
  };
  // No line break follows the 200 characters, so no push text is found and the message is shown as
  // an ordinary reply, cut after 150 characters. The heading counts towards those 150.
  const QString long_text = head + QString(200, QChar(u'字'));
  // In the case with the trailing object, cleaning removes the object but keeps the line break
  // before it, and that line break then ends the push text. Searching the uncleaned message would
  // carry the object along.
  const std::vector<Case> cases = {
      {"screenshot", {QStringLiteral("user"), QStringLiteral("[IMAGE]data/a.png[/IMAGE]"), QStringLiteral("2026-03-01 10:00")},
       {{QStringLiteral("截图导入"), QStringLiteral("导入了客户截图（资料卡或聊天记录）")}}},
      {"sales", {QStringLiteral("user"), QStringLiteral("  你好  "), QStringLiteral("2026-03-01 10:00")},
       {{QStringLiteral("销售"), QStringLiteral("你好")}}},
      {"only a fenced block", ai(QStringLiteral("```json\n{\"main_product\":1}\n```")), {}},
      {"only the blocker note", ai(QStringLiteral("(⚠️ 界面已为您自动拦截无效代码)")), {}},
      {"null content", {QStringLiteral("user"), QString(), QStringLiteral("2026-03-01 10:00")}, {}},
      {"null role is the assistant", {QString(), QStringLiteral("好"), QStringLiteral("2026-03-01 10:00")},
       {{QStringLiteral("AI助理"), QStringLiteral("好")}}},
      {"push", ai(head + QStringLiteral("展位还有\n\n📞 打电话")), {{QStringLiteral("AI助理"), QStringLiteral("[微信话术] 展位还有")}}},
      {"push without an end", ai(long_text), {{QStringLiteral("AI助理"), cp_left(long_text, 150) + QStringLiteral("...")}}},
      {"push found after a trailing object",
       ai(head + QStringLiteral("展位还有\n{\"main_product\":\"泵\"}")), {{QStringLiteral("AI助理"), QStringLiteral("[微信话术] 展位还有")}}},
      {"report with a push section",
       ai(QStringLiteral("## 企业底牌\n全称：甲公司\n") + head + QStringLiteral("您好\n\n📞 电话")),
       {{QStringLiteral("AI助理"), QStringLiteral("[微信话术] 您好")}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<QString, QString>> got;
    // Only type and content are compared; the time is left to the sort test.
    for (const TimelineEvent& e : digest_messages({c.msg})) got.emplace_back(e.type, e.content);
    EXPECT_EQ(got, c.events) << c.what;
  }
}

TEST(TimelineDigest, ReportSummaryListsAttackPointNameProductsAndEvidence) {
  struct Case {
    QString report;
    QString summary;
  };
  // The parts of a summary have a fixed order, whatever their order in the report: the products
  // come first in the text and third in the summary. A part that is not found is left out with its
  // separator. The evidence count takes closed brackets containing 有据, so 【有据】 and 【来源有据可查】 make
  // 2, while 【无】 and an unclosed bracket add nothing.
  const std::vector<Case> cases = {
      {QStringLiteral("企业底牌\n产品线：数控机床、刀具\n【主攻点】 交期快\n全称：宁波甲机械有限公司\n【有据】一\n【来源有据可查】二\n【无】"),
       QStringLiteral("已生成建档报告｜主攻点：交期快｜主体：宁波甲机械有限公司｜主营：数控机床、刀具｜有据证据 2 处")},
      {QStringLiteral("决策人画像\n全称：乙公司"), QStringLiteral("已生成建档报告｜主体：乙公司")},
      {QStringLiteral("企业底牌 什么都没有"), QStringLiteral("已生成建档报告")},
      {QStringLiteral("企业底牌【有据"), QStringLiteral("已生成建档报告")},
  };
  for (const Case& c : cases) {
    const std::vector<TimelineEvent> ev = digest_messages({ai(c.report)});
    // Has to be an ASSERT, as the next lines index the first element.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, QStringLiteral("AI建档报告"));
    EXPECT_EQ(ev[0].content, c.summary);
  }
}

TEST(TimelineDigest, ClipSumCutsAtTheFirstSeparatorInItsOrder) {
  struct Case {
    QString in;
    int n;
    QString out;
  };
  // Exactly twenty characters, the limit used below, so it must come back uncut and without an
  // ellipsis.
  const QString twenty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
  // Surrounding spaces are dropped before the length is measured. A separator counts from the
  // midpoint on: with a limit of 20, "(" at index 10 cuts there, but "、" at index 3 does not, and
  // the text is then cut at the full 20.
  const std::vector<Case> cases = {
      {twenty, 20, twenty},
      {QStringLiteral("  ") + twenty + QStringLiteral("  "), 20, twenty},
      {twenty + twenty.left(10), 20, twenty + QStringLiteral("…")},
      // "、" at 12 wins over "，" at 17: the order decides, not the place.
      {QStringLiteral("一二三四五六七八九十一二、四五六七，九十一二三四五"), 20, QStringLiteral("一二三四五六七八九十一二…")},
      // Before the midpoint a separator does not count.
      {QStringLiteral("一二三、五六七八九十一二三四五六七八九十一二"), 20, QStringLiteral("一二三、五六七八九十一二三四五六七八九十…")},
      {QStringLiteral("一二三四五六七八九十(二三四五六七八九十一二"), 20, QStringLiteral("一二三四五六七八九十…")},
      // Emoji count one each.
      {QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀·😀😀😀😀😀😀😀😀😀😀"), 20, QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀…")},
  };
  for (const Case& c : cases) EXPECT_EQ(_clip_sum(c.in, c.n), c.out) << c.in.toStdString();
}

TEST(TimelineDigest, SortIsNewestFirstAndStableWithUndatedLast) {
  // The two messages of the same minute must keep their given order, although the list as a whole
  // is turned newest first.
  const std::vector<TimelineMessage> msgs = {
      {QStringLiteral("user"), QStringLiteral("早"), QStringLiteral("2026-03-01 10:00")},
      {QStringLiteral("user"), QStringLiteral("同分钟一"), QStringLiteral("2026-03-02 09:00")},
      {QStringLiteral("user"), QStringLiteral("同分钟二"), QStringLiteral("2026-03-02 09:00")},
      {QStringLiteral("user"), QStringLiteral("无时间"), QString()},
  };
  // A date without a time is a prefix of the same date with one, so as text it is smaller and
  // lands below the 09:00 entries of that day.
  const std::vector<TimelineIntel> intels = {{QStringLiteral("2026-03-02"), QStringLiteral("展会加场"), QStringLiteral("政策")}};
  // The blank saying gives no event, and the long one is cut to 120 characters after its label.
  const std::vector<TimelineAmmo> ammos = {{QStringLiteral("2026-03-02 09:00"), QStringLiteral(" 话术 ")},
                                           {QStringLiteral("2026-03-03 09:00"), QStringLiteral("   ")},
                                           {QStringLiteral("2026-02-01 09:00"), QString(300, QChar(u'话'))}};
  // A null type becomes 事件 and a null content an empty text; neither drops the event.
  const std::vector<TimelineCustomerEvent> evs = {{QString(), QStringLiteral("无类型"), QStringLiteral("2026-03-04 08:00")},
                                                  {QStringLiteral("客户表态"), QString(), QStringLiteral("近期")}};
  const std::vector<TimelineEvent> got =
      _process_timeline_events(msgs, intels, QStringLiteral("总结"), QStringLiteral("不是日期"), ammos, evs);
  // The last four entries have no usable date and so count as equal. Their order is the one in
  // which the sources are added: first record, summary, messages, customer events.
  const std::vector<TimelineEvent> want = {
      {QStringLiteral("2026-03-04 08:00"), QStringLiteral("事件"), QStringLiteral("无类型")},
      {QStringLiteral("2026-03-02 09:00"), QStringLiteral("销售"), QStringLiteral("同分钟一")},
      {QStringLiteral("2026-03-02 09:00"), QStringLiteral("销售"), QStringLiteral("同分钟二")},
      {QStringLiteral("2026-03-02 09:00"), QStringLiteral("话术发送"), QStringLiteral("[已发送话术] 话术")},
      {QStringLiteral("2026-03-02"), QStringLiteral("雷达"), QStringLiteral("【政策】展会加场")},
      {QStringLiteral("2026-03-01 10:00"), QStringLiteral("销售"), QStringLiteral("早")},
      {QStringLiteral("2026-02-01 09:00"), QStringLiteral("话术发送"), QStringLiteral("[已发送话术] ") + QString(120, QChar(u'话'))},
      {QStringLiteral("不是日期"), QStringLiteral("建档"), QStringLiteral("客户首次建档")},
      {QStringLiteral("近期"), QStringLiteral("系统"), QStringLiteral("【AI战局总结】总结")},
      {QString(), QStringLiteral("销售"), QStringLiteral("无时间")},
      {QStringLiteral("近期"), QStringLiteral("客户表态"), QStringLiteral("")},
  };
  EXPECT_EQ(got, want);
  // Full-width digits pass as a date, and the key is the text unchanged.
  EXPECT_EQ(_tkey({QStringLiteral("２０２６-０３-０１"), {}, {}}), QStringLiteral("２０２６-０３-０１"));
  // The substitute key is smaller than any real date, which puts undated events last.
  EXPECT_EQ(_tkey({QString(), {}, {}}), QStringLiteral("0000-00-00"));
}

class TimelineReadTest : public test::RecordsDbTest {};

TEST_F(TimelineReadTest, ReadsTheNewestRowsOfEachTableForTheCustomer) {
  const qint64 cid = add_customer({{QStringLiteral("name"), QStringLiteral("王")},
                                   {QStringLiteral("created_at"), QStringLiteral("2026-01-01 08:00")},
                                   {QStringLiteral("chat_digest"), QStringLiteral("抗拒点：价格")}});
  const qint64 other = add_customer({{QStringLiteral("name"), QStringLiteral("李")}});
  auto c = conn();
  // One row more than the read returns, all with the same time, so the date alone cannot tell
  // which are newest; the order of insertion has to decide.
  for (int i = 1; i <= 16; ++i)
    c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'user', ?, '2026-01-02 08:00')"),
               {cid, QString::number(i)});
  // Belongs to another customer and would push out one of the expected rows if the read did not
  // filter.
  c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', 'x')"), {other});
  // The item and its link to the customer carry different dates on purpose: the text must come
  // from this row, the date from the link.
  c->execute(QStringLiteral("INSERT INTO daily_intel (id, content, tags, intel_date) VALUES (7, '加场', '政策', '2026-01-03')"));
  c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date) VALUES (?, 7, '2026-01-04')"), {cid});
  c->execute(QStringLiteral("INSERT INTO ammo_usage (customer_id, sent_at, saying) VALUES (?, '2026-01-05 08:00', '新'), (?, '2026-01-01 08:00', '旧')"),
             {cid, cid});
  // Every optional column is null, and the event still has to be read.
  c->execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, NULL, NULL, NULL)"), {cid});
  c->commit();

  const TimelineData d = _fetch_timeline_data(cid);
  ASSERT_EQ(d.msgs.size(), 15u);
  // Message 1 fell out as the oldest. The rest is handed over oldest first, unlike the sent texts
  // below, where the newest comes first.
  EXPECT_EQ(d.msgs.front().content, QStringLiteral("2"));
  EXPECT_EQ(d.msgs.back().content, QStringLiteral("16"));
  ASSERT_EQ(d.intels.size(), 1u);
  EXPECT_EQ(d.intels[0].intel_date, QStringLiteral("2026-01-04"));
  EXPECT_EQ(d.intels[0].content, QStringLiteral("加场"));
  ASSERT_EQ(d.ammos.size(), 2u);
  EXPECT_EQ(d.ammos[0].saying, QStringLiteral("新"));
  ASSERT_EQ(d.evs.size(), 1u);
  EXPECT_EQ(d.created_at, QStringLiteral("2026-01-01 08:00"));
  EXPECT_EQ(d.c_digest, QStringLiteral("抗拒点：价格"));
  EXPECT_EQ(d.c_status, QStringLiteral("待破冰"));  // the column's default
  // A transaction left open by the read would still be held by this thread's connection.
  EXPECT_FALSE(conn()->in_transaction());

  const std::vector<TimelineEvent> ev = _process_timeline_events(d.msgs, d.intels, d.history_summary, d.created_at, d.ammos, d.evs);
  // First record, 15 messages, one radar item, two sent texts and one event. There is no summary
  // entry, because the customer has no history_summary.
  EXPECT_EQ(ev.size(), 1u + 15u + 1u + 2u + 1u);
}

TEST_F(TimelineReadTest, NoRowGivesEmptyTextsAndAFailingReadTheFallback) {
  // No customer row has this id. That is no failure: the status stays empty instead of taking the
  // fallback used further down.
  const TimelineData none = _fetch_timeline_data(CustomerId(INTEL_MODE_CID));
  EXPECT_TRUE(none.c_status.isEmpty());
  EXPECT_TRUE(none.msgs.empty());
  // An empty creation time adds no first-record entry, so the timeline is really empty.
  EXPECT_TRUE(_process_timeline_events(none.msgs, none.intels, none.history_summary, none.created_at, none.ammos, none.evs).empty());

  test::LogCapture log;
  // The second argument supplies the connection, which lets the test fail the read before any
  // query. The lambda must name its return type, since a body that only throws would be deduced as
  // void.
  const TimelineData failed = _fetch_timeline_data(CustomerId(1), []() -> PooledConnectionPtr { throw DbError(5, QStringLiteral("database is locked")); });
  EXPECT_TRUE(log.contains(QStringLiteral("[时间轴查库异常] ")));
  // The exception does not reach the caller; the result has the default status and nothing else,
  // so it can be shown like any other.
  EXPECT_EQ(failed.c_status, QStringLiteral("待破冰"));
  EXPECT_TRUE(failed.msgs.empty() && failed.evs.empty() && failed.created_at.isEmpty());
}

}  // namespace
}  // namespace vm
