// Style rules learned from batches of edited scripts against a fake model that answers
// the learning prompt by its marker.
#include <gtest/gtest.h>

#include <thread>

#include "ai/ai_gateway.h"
#include "chat/chat_print.h"
#include "chat/style_learning.h"
#include "core/config_store.h"
#include "core/timings.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
// The fake vendor picks the scripted answer by finding this text in the prompt, so a reworded
// learning prompt would leave the queued answers unused.
const std::string MARKER = "你是一个顶级的销售风格提炼专家。";

class Learning : public test::RecordsDbTest {
 protected:
  // Timings are global to the process. The error pause is cut to 1 ms so that failing cases don't
  // slow the run, and TearDown puts the defaults back for the tests that follow.
  void SetUp() override {
    test::RecordsDbTest::SetUp();
    Timings t;
    t.ds_error_pause = 1ms;
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-learning-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  }
  // release() comes before stop() so that a reply still held by a hanging script is let go before
  // the vendor ends.
  void TearDown() override {
    ds.release();
    ds.stop();
    set_timings(Timings{});
    test::RecordsDbTest::TearDown();
  }
  // processed is left out of the INSERT, and such rows count as waiting. The commit makes them
  // visible to the connection the learning run opens for itself.
  void samples(int n, const QString& situation = "ice") {
    auto c = conn();
    for (int i = 0; i < n; ++i)
      c->execute("INSERT INTO style_samples (orig, edit, created_at, situation) VALUES (?, ?, '', ?)",
                 {QStringLiteral("初稿%1").arg(i), QStringLiteral("终稿%1").arg(i), situation});
    c->commit();
  }
  void answer(const std::string& text) { ds.push_for("", MARKER, test::chat_reply(text)); }
  int asked() const { return ds.count_for("", MARKER); }
  QString last_prompt() const {
    const auto r = ds.requests();
    return r.empty() ? QString() : QString::fromStdString(r.back().prompt);
  }
  // One string per rule, such as "开场先问预算再报价|专业|ice|2": rule, dimension, situation and state, where
  // 2 is a rule still pending.
  QStringList rules() {
    return column("SELECT rule || '|' || dimension || '|' || situation || '|' || is_active FROM style_preferences ORDER BY id");
  }
  qint64 waiting() { return scalar("SELECT COUNT(*) FROM style_samples WHERE COALESCE(processed, 0) = 0"); }
  test::FakeVendor ds;
};

TEST_F(Learning, EveryAnswerShape) {
  struct Case {
    const char* name;
    int samples;
    std::string answer;
    QStringList rules;
    qint64 waiting_after, rows_after;
    QString log;
  };
  // %1 is the number of elements in the model's array, not of rows stored: the case with three
  // rules logs 3 and stores two, and [5, null, {...}] logs 3 and stores none.
  const QString ok = "[高速驯化] 触发开智！成功提炼并入库 %1 条四维规则。";
  // The two counts tell three outcomes apart. An array with elements deletes the batch (0 waiting,
  // 0 rows), even if no rule passed. No pattern marks it processed but keeps the rows (0 waiting,
  // 4 rows). A failed parse or write leaves it waiting (3 and 3) for a later run. A rule without a
  // dimension is stored as 意图.
  const std::vector<Case> cases = {
      {"no common pattern", 4, "[]", {}, 0, 4, "[高速驯化] 本批 4 条无共性，已标记处理。"},
      {"fenced array", 3, "```json\n[{\"rule\": \"开场先问预算再报价\", \"dimension\": \"专业\"}]\n```",
       {"开场先问预算再报价|专业|ice|2"}, 0, 0, ok.arg(1)},
      {"prose around the array", 3, "规则如下：[{\"rule\": \"开场先问预算再报价\"}]", {}, 3, 3, "[高速驯化提取失败] "},
      {"one object", 3, "{\"rule\": \"开场先问预算再报价\"}", {}, 0, 3, "[高速驯化] 本批 3 条无共性，已标记处理。"},
      {"three rules, two stored", 3,
       "[{\"rule\": \"开场先问预算再报价\"}, \"多用短句少寒暄客套\", {\"rule\": \"周五前必须确认展位\", \"dimension\": \"避坑\"}]",
       {"开场先问预算再报价|意图|ice|2", "多用短句少寒暄客套|意图|ice|2"}, 0, 0, ok.arg(3)},
      {"a rule of three characters", 3, "[{\"rule\": \"用短句\", \"dimension\": \"表达\"}]", {}, 0, 0, ok.arg(1)},
      {"an element that names no rule", 3, "[5, null, {\"rule\": [\"x\"]}]", {}, 0, 0, ok.arg(3)},
      {"a rule that is a number", 3, "[{\"rule\": 12345}]", {}, 3, 3, "[高速驯化写库失败] "},
      {"empty answer", 3, "", {}, 3, 3, "[高速驯化提取失败] "},
  };
  // Both tables are emptied for each case: samples left waiting by a failed case would join the
  // next batch, and an earlier rule could absorb a similar new one.
  for (const Case& c : cases) {
    conn()->execute("DELETE FROM style_samples");
    conn()->execute("DELETE FROM style_preferences");
    conn()->commit();
    samples(c.samples);
    answer(c.answer);
    test::LogCapture log;
    // Called directly, without the engine's thread, so the tables and the log can be read as soon
    // as it returns.
    _do_consolidate();
    EXPECT_EQ(rules(), c.rules) << c.name;
    EXPECT_EQ(waiting(), c.waiting_after) << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM style_samples"), c.rows_after) << c.name;
    EXPECT_TRUE(log.contains(c.log)) << c.name;
  }
}

TEST_F(Learning, AGatewayFailureLeavesTheSamplesWaiting) {
  samples(3);
  CONFIG.set("deepseek_balance", 0.1);  // the gateway refuses: the balance guard's text
  test::LogCapture log;
  _do_consolidate();
  EXPECT_TRUE(log.contains("[高速驯化提取失败] "));
  EXPECT_EQ(ds.count(), 0);
  EXPECT_EQ(waiting(), 3);
  EXPECT_TRUE(rules().isEmpty());
}

// Two ways to have nothing to do: an empty table, then two rows that are all processed. The log
// capture spans both runs, so neither may write a learning line.
TEST_F(Learning, NoRequestWithoutWaitingSamples) {
  test::LogCapture log;
  _do_consolidate();
  samples(2);
  auto c = conn();
  c->execute("UPDATE style_samples SET processed = 1");
  c->commit();
  _do_consolidate();
  EXPECT_EQ(ds.count(), 0);
  EXPECT_FALSE(log.contains("高速驯化"));
}

TEST_F(Learning, ThePromptShowsTheFiveOldestAndTheRuleLists) {
  auto c = conn();
  // The oldest sample, 90 characters on each side, is there to show the cut: the prompt must hold
  // a run of 80 and no run of 81.
  c->execute("INSERT INTO style_samples (orig, edit, created_at, situation) VALUES (?, ?, '', 'ice')",
             {QString(90, QChar(0x7532)), QString(90, QChar(0x4E59))});
  c->commit();
  // Seven samples now wait and a batch takes five: the ice one and four of partner. That is why
  // 样本5 is partner, 样本6 is missing and two still wait afterwards.
  samples(6, "partner");
  answer("[{\"rule\": \"开场先问预算再报价\"}]");
  _do_consolidate();
  QString p = last_prompt();
  EXPECT_TRUE(p.contains("样本1【场景=ice】：\n初稿=" + QString(80, QChar(0x7532)) + "\n终稿=" + QString(80, QChar(0x4E59)) + "\n\n"));
  EXPECT_FALSE(p.contains(QString(81, QChar(0x7532))));
  EXPECT_TRUE(p.contains("样本5【场景=partner】"));
  EXPECT_FALSE(p.contains("样本6"));
  EXPECT_FALSE(p.contains("【系统已存在的旧规则"));
  EXPECT_FALSE(p.contains("【🚨系统黑名单"));
  // With no rules stored, both list sections are empty strings and leave just the blank lines
  // between the two fixed parts.
  EXPECT_TRUE(p.contains("绝对禁止假大空！最多提炼 2 条规则。如果找不到明显共性，必须返回空数组 []。\n\n\n⚠️【核心防爆与防复活死律】："));
  EXPECT_EQ(rules(), QStringList{"开场先问预算再报价|意图|all|2"}) << "two situations: all";
  EXPECT_EQ(waiting(), 2);

  // The state decides the list: 1 goes under the existing rules, 0 and -1 under the blacklist. The
  // rule learned above has state 2 and shows up in neither.
  c->execute("INSERT INTO style_preferences (rule, is_active) VALUES ('在用规则', 1), ('停用规则', 0), ('隐藏规则', -1)");
  c->commit();
  answer("[]");
  _do_consolidate();
  p = last_prompt();
  EXPECT_TRUE(p.contains("【系统已存在的旧规则（绝不准重复提炼）】：\n- 在用规则\n"));
  EXPECT_TRUE(p.contains("【🚨系统黑名单（销售明确禁用或废弃过的规则，绝对不准再次生成）】：\n- 停用规则\n- 隐藏规则\n⚠️"));
  EXPECT_FALSE(p.contains("开场先问预算再报价")) << "pending rules are in neither list";
}

TEST_F(Learning, OneRunAtATimeAndAStartMeanwhileRunsOnceAfter) {
  // Ten samples make exactly two batches of five, so the second run still has something to ask
  // about.
  samples(10);
  test::ScriptedReply held = test::chat_reply("[]");
  held.hang = true;
  ds.push_for("", MARKER, held);
  answer("[]");
  answer("[]");
  StyleLearning learning;
  learning._async_consolidate_engine();
  // Waits up to about a second (200 times 5 ms) for the first request to arrive; the two starts
  // below must fall while that run is held by the vendor.
  for (int i = 0; i < 200 && asked() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(asked(), 1);
  learning._async_consolidate_engine();
  learning._async_consolidate_engine();
  ds.release();
  ASSERT_TRUE(learning.wait_for_done(20000));
  EXPECT_EQ(asked(), 2) << "the two starts asked for meanwhile make one run";
  EXPECT_EQ(waiting(), 0) << "the second run took the next batch";
  // Both answers are "[]", which marks samples and deletes none, so all ten rows are still there
  // to be counted.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM style_samples WHERE processed = 1"), 10);
}

TEST_F(Learning, AShutDownCancelsTheModelCall) {
  samples(3);
  test::ScriptedReply held = test::chat_reply("[]");
  held.hang = true;
  ds.push_for("", MARKER, held);
  test::LogCapture log;
  {
    // The inner block destroys the engine before the checks. The held reply is not released in
    // here, so shut_down can return true only by cancelling the call, and the cancelled batch
    // stays waiting.
    StyleLearning learning;
    learning._async_consolidate_engine();
    for (int i = 0; i < 400 && asked() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(learning.shut_down(20000));
  }
  EXPECT_EQ(waiting(), 3);
  EXPECT_TRUE(log.contains("[高速驯化提取失败] "));
}

}  // namespace
}  // namespace vm
