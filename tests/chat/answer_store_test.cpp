// Answer bodies made ready and stored: the quick line, the report's stray code, the
// contact name and the message row with its screenshot, on a temporary database.
#include <gtest/gtest.h>

#include <QDir>

#include "ai/ai_worker.h"
#include "chat/answer_store.h"
#include "db/purge.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Checks the text cleaners through tables of input and expected output, and store_answer through
// the rows it leaves in a test database. The storing tests fill an AnswerStoreInput, call
// store_answer once per situation, then compare its result with the messages, customers and
// related tables. Where nothing may be stored, they also read the log, which has one prefix for a
// failed write and another for a skipped one.
struct Case {
  const char* name;
  QString in;
  QString out;
};

// What is kept depends on the headings. Under a WeChat heading the text up to the next heading is
// the message; with some other heading, the text before it is. Braces around the line, fenced JSON
// and a bare profile object go as well.
TEST(QuickCleaning, CutsTheAnswerToItsMessage) {
  // The limit and the cut length differ: 300 characters pass whole, while 301 are cut down to 200
  // plus the notice, not to 300.
  const QString cut = QString(200, QChar(u'字')) + QStringLiteral("\n\n(⚠️ 大模型输出过长，已强制截断)");
  const std::vector<Case> cases = {
      {"plain line trimmed", QStringLiteral("  `{王总您好，资料发您了}` \n"), QStringLiteral("王总您好，资料发您了")},
      {"wechat module rescued",
       QStringLiteral("### 📱 微信推送文案\n王总，平面图发您了。\n\n### 📞 电话实战脚本\n王总您好"),
       QStringLiteral("王总，平面图发您了。")},
      {"heading without wechat title", QStringLiteral("先说这个\n### 其它\n不要"), QStringLiteral("先说这个")},
      {"fenced json removed", QStringLiteral("好的王总\n```json\n{\"a\":1}\n```"), QStringLiteral("好的王总")},
      {"bare profile removed", QStringLiteral("好的王总 {\"main_product\": \"车床\"}"), QStringLiteral("好的王总")},
      {"exactly 300 stays", QString(300, QChar(u'字')), QString(300, QChar(u'字'))},
      {"301 is cut", QString(301, QChar(u'字')), cut},
  };
  for (const Case& c : cases) EXPECT_EQ(_clean_quick_mode_output(c.in), c.out) << c.name;
}

// The cut starts at the profile object and reaches the end of the text, nested object included. A
// notice takes its place only if some report text is left before it; an answer that starts with
// the object becomes empty. Bold marks and three heading marks go too, so four heading marks leave
// one.
TEST(ReportCleaning, CutsOnlyTheProfileObject) {
  const std::vector<Case> cases = {
      // A brace inside the report must not take the report text with it.
      {"brace before the tail", QStringLiteral("### 企业底牌\n规模{约200人}，出口越南\n{\"main_product\": \"车床\", \"x\": {\"y\": 1}}"),
       QStringLiteral("企业底牌\n规模{约200人}，出口越南\n\n(⚠️ 界面已为您自动拦截无效代码)")},
      {"object first leaves nothing", QStringLiteral("{\"main_product\": \"车床\"}"), QString()},
      {"marks removed", QStringLiteral("#### **标题**\n正文"), QStringLiteral("# 标题\n正文")},
  };
  for (const Case& c : cases) EXPECT_EQ(_finish_report_text(c.in), c.out) << c.name;
}

// A label alone is not enough: placeholders, a heading on the next line, a lone dash and plain
// digits give an empty name. Ten characters are the longest name accepted; eleven give nothing
// instead of a shortened name. The rare characters take two UTF-16 units each, so a test of single
// units for letters would miss them.
TEST(ContactName, TakesOnlyARealName) {
  const std::vector<Case> cases = {
      {"full-width colon", QStringLiteral("对接人：王总（总经理）"), QStringLiteral("王总")},
      {"ascii colon", QStringLiteral("姓名:李娜，采购"), QStringLiteral("李娜")},
      {"name on the next line", QStringLiteral("核心人物：\n张伟"), QStringLiteral("张伟")},
      {"placeholder", QStringLiteral("对接人：待确认"), QString()},
      {"placeholder in bold", QStringLiteral("对接人：**未知**"), QString()},
      {"heading after an empty label", QStringLiteral("姓名：\n### 决策人"), QString()},
      {"marks around a name", QStringLiteral("对接人：**王总**"), QStringLiteral("王总")},
      {"ten characters", QStringLiteral("姓名：") + QString(10, QChar(u'名')), QString(10, QChar(u'名'))},
      {"eleven characters", QStringLiteral("姓名：") + QString(11, QChar(u'名')), QString()},
      {"dash only", QStringLiteral("对接人：—"), QString()},
      {"letters outside the basic plane", QStringLiteral("姓名：𠀋𠀋"), QStringLiteral("𠀋𠀋")},
      {"digits only", QStringLiteral("姓名：1234"), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(contact_name_from_answer(c.in), c.out) << c.name;
}

class Store : public test::RecordsDbTest {};

// Stores three answers for one customer with the same input object, changing only the fields that
// matter for each step.
TEST_F(Store, WritesTheRowAndTheCustomerInOneTransaction) {
  const qint64 cid = add_customer({{"name", "旧名"}, {"company", "青岛机械"}, {"product_line", "机床"}});
  AnswerStoreInput in;
  in.customer_id = cid;
  in.answer = QStringLiteral("### 决策人\n对接人：王总（总经理）\n正文");
  in.now = QStringLiteral("2026-03-01 10:00");
  in.duration = 12.5;
  // Given with backslashes, but expected in the customer row with forward slashes.
  in.draft_img_path = QStringLiteral("data\\uploads\\a.png");
  const AnswerStoreResult r = store_answer(in);
  ASSERT_TRUE(r.new_msg_id);
  // The answer names no product line, so the customer's own one is returned.
  EXPECT_EQ(r.final_pl.toString(), QStringLiteral("机床"));
  EXPECT_EQ(text("SELECT name FROM customers WHERE id=?", {cid}), QStringLiteral("王总"));
  EXPECT_EQ(text("SELECT image_path FROM customers WHERE id=?", {cid}), QStringLiteral("data/uploads/a.png"))
      << "relative to the working folder, as the message markers";
  EXPECT_EQ(text("SELECT thinking_time FROM messages WHERE id=?", {*r.new_msg_id}), QStringLiteral("12.5"));
  // For a report the caller leaves msg_to_save unset; the result carries the text that was put in
  // the row.
  EXPECT_EQ(text("SELECT content FROM messages WHERE id=?", {*r.new_msg_id}), r.msg_to_save);

  // A quick answer leaves the name alone.
  in.is_quick_mode = true;
  in.answer = QStringLiteral("对接人：李四");
  // In quick mode the caller supplies the text to save itself.
  in.msg_to_save = in.answer;
  in.draft_img_path.clear();
  in.duration.reset();
  const AnswerStoreResult q = store_answer(in);
  ASSERT_TRUE(q.new_msg_id);
  EXPECT_EQ(text("SELECT name FROM customers WHERE id=?", {cid}), QStringLiteral("王总"));
  EXPECT_EQ(text("SELECT thinking_time FROM messages WHERE id=?", {*q.new_msg_id}).toDouble(), 0.0);

  // An absolute path inside the working folder is stored relative too.
  in.draft_img_path = QDir::current().absoluteFilePath(QStringLiteral("data/uploads/b.png"));
  ASSERT_TRUE(store_answer(in).new_msg_id);
  EXPECT_EQ(text("SELECT image_path FROM customers WHERE id=?", {cid}), QStringLiteral("data/uploads/b.png"));
}

// Without the messages table the insert must fail. The answer names 王总, so a name update outside
// the transaction would show up in the customer row.
TEST_F(Store, AFailedWriteLeavesNoRow) {
  const qint64 cid = add_customer({{"name", "旧名"}});
  conn()->execute(QStringLiteral("DROP TABLE messages"));
  conn()->commit();
  test::LogCapture log;
  AnswerStoreInput in;
  in.customer_id = cid;
  in.answer = QStringLiteral("对接人：王总");
  const AnswerStoreResult r = store_answer(in);
  // The failure is reported by the missing id and a log line, not by an exception reaching the
  // caller.
  EXPECT_FALSE(r.new_msg_id);
  EXPECT_TRUE(log.contains(QStringLiteral("[AI生成落库失败] ")));
  EXPECT_EQ(text("SELECT name FROM customers WHERE id=?", {cid}), QStringLiteral("旧名"));
}

// A customer deleted while its card report, its paste import's report or a reply was
// still coming gets nothing of it afterwards: no message, no fact, no timeline entry, no
// cached research, and no customer row comes back.
TEST_F(Store, ACustomerDeletedWhileItsAnswerCameGetsNoLateRows) {
  // Each kind of answer would leave other traces: the report has a name, a profile and facts, the
  // reply is a plain quick message, and the cut answer ends with the cut mark.
  const struct {
    const char* what;
    bool quick;
    QString answer;
  } cases[] = {
      {"card report", false,
       QStringLiteral("### 企业底牌\n对接人：王总（总经理）\n主营产品：数控车床、加工中心\n```json\n{\"main_product\": \"数控车床\", "
                      "\"product_line\": \"机床\", \"role\": \"总经理\"}\n```")},
      {"reply", true, QStringLiteral("王总，展位图发您了")},
      {"cut answer", false, QStringLiteral("### 企业底牌\n对接人：王总") + QStringLiteral("\n\n") + ANSWER_CUT_MARK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 cid = add_customer({{"name", "旧名"}, {"company", "青岛机械"}, {"full_name", "青岛机械有限公司"}});
    {
      // The deletion, as it takes a customer's rows.
      WriteGuard guard;
      DbCursor cur = conn()->cursor();
      cur.execute(QStringLiteral("DELETE FROM messages WHERE customer_id = ?"), {cid});
      cur.execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {cid});
      purge_customer_rows(cur, cid);
      conn()->commit();
    }
    test::LogCapture log;
    AnswerStoreInput in;
    in.customer_id = cid;
    in.answer = c.answer;
    in.msg_to_save = c.quick ? c.answer : QString();
    in.is_quick_mode = c.quick;
    in.now = QStringLiteral("2026-03-01 10:00");
    in.duration = 3.0;
    // Search text is given so that there is research to cache; without it the empty search_cache
    // below would prove nothing.
    in.search_text = QStringLiteral("青岛机械有限公司 官网");
    const AnswerStoreResult r = store_answer(in);
    EXPECT_FALSE(r.new_msg_id);
    for (const char* table : {"messages", "customer_facts", "customer_events", "message_events", "customers"}) {
      // The customers table is keyed by id, the others by customer_id.
      const QString column = QString::fromLatin1(table) == QLatin1String("customers") ? QStringLiteral("id") : QStringLiteral("customer_id");
      EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(QLatin1String(table), column), {cid}), 0) << table;
    }
    // The cache row would be filed under the customer's id and not under a company name: customer
    // 7 gives the key cid_7.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM search_cache WHERE company = ?"), {QStringLiteral("cid_%1").arg(cid)}), 0);
    // The skip prefix, not the failure one: a deleted customer is an expected outcome.
    EXPECT_TRUE(log.contains(QStringLiteral("[AI生成落库跳过] "))) << log.lines().join(u'\n').toStdString();
  }
}

// An answer whose question the user deleted while it was written or stored stores
// nothing of the report: no message, no profile field, no fact; one whose question
// stays is stored as any other.
TEST_F(Store, AnAnswerToADeletedMessageStoresNothing) {
  const QString report = QStringLiteral(
      "### 企业底牌\n对接人：王总（总经理）\n主营产品：数控车床、加工中心\n```json\n{\"main_product\": \"数控车床\", "
      "\"product_line\": \"机床\", \"role\": \"总经理\"}\n```");
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "question deleted" : "question stays");
    const qint64 cid = add_customer({{"name", "旧名"}, {"company", "青岛机械"}, {"product_line", "未分类"}});
    auto c = conn();
    const qint64 question =
        c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', '帮我写')"), {cid})
            .lastrowid();
    // Removed before the commit, so the id stays in hand but no row has it.
    if (deleted) c->execute(QStringLiteral("DELETE FROM messages WHERE id = ?"), {question});
    c->commit();
    test::LogCapture log;
    AnswerStoreInput in;
    in.customer_id = cid;
    in.answer = report;
    in.now = QStringLiteral("2026-03-01 10:00");
    in.duration = 3.0;
    // Ties the answer to its question.
    in.follows = question;
    const AnswerStoreResult r = store_answer(in);
    EXPECT_EQ(r.new_msg_id.has_value(), !deleted);
    // The dropped flag lets a caller tell an answer given up on purpose from a failed write; both
    // come back without an id.
    EXPECT_EQ(r.dropped, deleted);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id = ? AND role = 'assistant'", {cid}), deleted ? 0 : 1);
    EXPECT_EQ(text("SELECT name FROM customers WHERE id = ?", {cid}), deleted ? QStringLiteral("旧名") : QStringLiteral("王总"));
    if (deleted) {
      // The report's profile says 机床, so a profile update that slipped through would replace this
      // value.
      EXPECT_EQ(text("SELECT product_line FROM customers WHERE id = ?", {cid}), QStringLiteral("未分类"));
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_facts WHERE customer_id = ?", {cid}), 0);
      EXPECT_TRUE(log.contains(QStringLiteral("[AI生成落库跳过] "))) << log.lines().join(u'\n').toStdString();
    }
  }
}

// Zero, null and a negative id are passed over without a log line, as they name no stored
// customer. A text that is not wholly a number is logged as skipped; reading only its leading
// digits would book the facts to customer 42.
TEST(ReportFacts, SkipsIdsThatAreNoStoredCustomer) {
  test::LogCapture log;
  for (const QVariant& id : {QVariant(0), QVariant(), QVariant(-3)}) _record_report_facts_safe(id, QStringLiteral("产品线：车床"));
  EXPECT_FALSE(log.contains(QStringLiteral("[报告事实入账跳过]")));
  _record_report_facts_safe(QVariant(QStringLiteral("42abc")), QStringLiteral("产品线：车床"));
  EXPECT_TRUE(log.contains(QStringLiteral("[报告事实入账跳过] ")));
}

}  // namespace
}  // namespace vm
