// After a practice match: the pain detection with its radar card, the review's pieces
// (transcript, split, score, prompt), its store with the trim to 30 and the posting to a
// real customer, the review job against a fake vendor, and the report's rendering.
#include <gtest/gtest.h>

#include "chat/message_actions_fixture.h"
#include "chat/message_rows.h"
#include "chat/review_summary_html.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "db/purge.h"
#include "db/write_lock.h"
#include "roleplay/roleplay_review.h"
#include "roleplay/roleplay_rules.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

TEST(RoleplayReviewRules, SummaryRendering) {
  const QString p = S("<p style='margin:8px 0; line-height:1.75;'>");
  const QString li = S("<div style='margin:5px 0 5px 14px; line-height:1.7;'>");
  // The heading's border and text take the active theme's primary colour, so the expected string
  // is built from T() at run time and holds under whichever theme is loaded.
  const QString h = S("<div style='margin:18px 0 6px 0; padding-left:8px; border-left:3px solid ") + T()["primary"] +
                    S("; color:") + T()["primary"] + S("; font-size:15px; font-weight:bold;'>");
  // Each row pins the exact HTML. Neighbouring text lines join with <br>, a blank line starts a
  // new paragraph, and a heading or list row closes the paragraph before it. Up to four hashes go:
  // "##### 词" keeps one, "##" becomes a heading reading "#", and a lone "#" stays text, as does an
  // indented "###". List rows keep their marker, and a digit with a dot is enough, so "1.5 倍"
  // counts as one. Full-width digits match, a full-width bracket does not. Bold marks are left
  // alone and HTML characters are escaped.
  struct Case {
    const char* in;
    QString want;
  } cases[] = {
      {"", S("<p style='color:#999;'>暂无内容</p>")},
      {" \n\t", S("<p style='color:#999;'>暂无内容</p>")},
      {"一句话", p + S("一句话</p>")},
      {"甲\n乙", p + S("甲<br>乙</p>")},
      {"甲\n\n乙", p + S("甲</p>") + p + S("乙</p>")},
      {"### 总体评价", h + S("总体评价</div>")},
      {"###总体评价", h + S("总体评价</div>")},
      {"##### 词", h + S("# 词</div>")},
      {"##", h + S("#</div>")},
      {"#", p + S("#</p>")},
      {"x\n  ### 缩进", p + S("x<br>  ### 缩进</p>")},
      {"1. a\n2、b\n3) c\n第十一步 d\n- e\n• f\n· g\n1.5 倍",
       li + S("1. a</div>") + li + S("2、b</div>") + li + S("3) c</div>") + li + S("第十一步 d</div>") + li + S("- e</div>") +
           li + S("• f</div>") + li + S("· g</div>") + li + S("1.5 倍</div>")},
      {"１. 全角\n1） 全角括号\n(1) 括号\n—— 破折\n* 星", li + S("１. 全角</div>") + p + S("1） 全角括号<br>(1) 括号<br>—— 破折<br>* 星</p>")},
      {"甲\n1. a\n乙", p + S("甲</p>") + li + S("1. a</div>") + p + S("乙</p>")},
      {"**重点** <b>x</b> & \"'", p + S("**重点** &lt;b&gt;x&lt;/b&gt; &amp; &quot;&#x27;</p>")},
  };
  for (const Case& c : cases) EXPECT_EQ(replay_summary_to_html(S(c.in)), c.want) << c.in;
}

TEST(RoleplayReviewRules, TranscriptSplitScoreAndPrompt) {
  // Only the user role is labelled as the salesperson. Any other role here, system included, gets
  // the customer/judge label, and a newline inside a turn is kept.
  EXPECT_EQ(rp_review_transcript({{S("user"), S("你好")}, {S("assistant"), S("说\n重点")}, {S("system"), S("x")}}),
            S("销售: 你好\n客户/裁判: 说\n重点\n客户/裁判: x"));
  // The first line, without its hashes, is the title and the rest is the body. A bare "###" falls
  // back to the placeholder title, a single line serves as both title and body with its outer
  // spaces trimmed, and the 25-character line is cut to a 24-character title.
  struct Split {
    const char* answer;
    const char* title;
    const char* body;
  } splits[] = {
      {"### 印尼清关遭追问\n### 总体评价\n一般", "印尼清关遭追问", "### 总体评价\n一般"},
      {"###\n正文", "未命名复盘", "正文"},
      {"  只有一行  ", "只有一行", "只有一行"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五\n正文", "一二三四五六七八九十一二三四五六七八九十一二三四", "正文"},
  };
  for (const Split& s : splits) {
    const ReviewSplit r = rp_split_review(S(s.answer));
    EXPECT_EQ(r.title, S(s.title)) << s.answer;
    EXPECT_EQ(r.body, S(s.body)) << s.answer;
  }
  // With several judge lines the last one counts, so 85 beats 60. The full-width bar and colon in
  // that line are accepted too.
  EXPECT_EQ(rp_review_score(S("[裁判：a | 分:60]\n[裁判：b ｜ 分：85]")), 85);
  // An explicit "打分" takes precedence over a judge line, even one that comes later.
  EXPECT_EQ(rp_review_score(S("打分：70\n[裁判：b | 分:85]")), 70);
  // The number is passed on as read: 150 is not clamped to 100.
  EXPECT_EQ(rp_review_score(S("[裁判：b | 分:150]")), 150);
  EXPECT_EQ(rp_review_score(S("[裁判：b | 分:８５]")), 85);
  // No score gives nullopt rather than 0, which lets the store write NULL.
  EXPECT_EQ(rp_review_score(S("没有分数")), std::nullopt);

  const QString big = QString(100000, QChar(0x597D));
  const QString prompt = rp_review_prompt(big);
  // Because the header must stand directly before the run, this fixes the kept length at exactly
  // 8000 of the 100000 characters; one more or one less would fail.
  EXPECT_TRUE(prompt.endsWith(S("\n\n【对抗记录】\n") + QString(8000, QChar(0x597D))));
  // The brackets are dropped and the text is cut, here to 12 characters. The dots are added even
  // when nothing was cut, as the next case shows.
  EXPECT_EQ(rp_radar_card(S("【展会动态】印尼买家团确认到场，采购清单已发布")), S("雷达：展会动态印尼买家团确认到..."));
  EXPECT_EQ(rp_radar_card(S("[短]")), S("雷达：短..."));
}

class RoleplayReviewTest : public test::RecordsDbTest {
 protected:
  // The fake vendor has to be running before its base URL is copied into the config. Both
  // providers point at the same fake, so a request that falls over from one to the other takes its
  // next queued reply from there.
  void SetUp() override {
    RecordsDbTest::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-review-test-00001111");
    CONFIG.set("zhipu_api_key", "zp-review-test-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", ds.base_url().toStdString());
  }
  void TearDown() override {
    RecordsDbTest::TearDown();
    ds.stop();
  }
  // Writes one practice session holding exactly one turn, so session and message counts can be
  // compared directly. A null QVariant as cid stands for an invented opponent.
  qint64 session(const QVariant& cid, int starred = 0) {
    auto c = conn();
    const qint64 id = c->execute(S("INSERT INTO roleplay_sessions (customer_id, mode, created_at, is_starred) VALUES (?, 'cold', "
                                   "'2026-05-20 09:00', ?)"),
                                 {cid, starred})
                          .lastrowid();
    c->execute(S("INSERT INTO roleplay_messages (session_id, role, content) VALUES (?, 'user', '你好')"), {id});
    c->commit();
    return id;
  }
  test::FakeVendor ds;
};

TEST_F(RoleplayReviewTest, TheStoreCompletesTheRowPostsToARealCustomerAndTrimsWithTheTurns) {
  std::vector<qint64> starred;
  // Sessions 0, 10, 20 and 30 are starred, which leaves 36 unstarred ones. The real customer's
  // session below makes 37, seven more than the trim keeps.
  for (int i = 0; i < 40; ++i) {
    const qint64 id = session(QVariant(), i % 10 == 0 ? 1 : 0);
    if (i % 10 == 0) starred.push_back(id);
  }
  const qint64 cid = add_customer({{"name", S("王总")}, {"history_summary", S("老摘要")}});
  const qint64 sid = session(cid);
  store_roleplay_review(sid, {S("标题"), S("### 总体评价\n一般")}, 72, S("2026-05-20 10:00"));
  // In SQL, joining with a NULL gives NULL, so this one string also proves that all four columns
  // were filled.
  EXPECT_EQ(text(S("SELECT title || '|' || summary || '|' || score || '|' || result FROM roleplay_sessions WHERE id = ?"), {sid}),
            S("标题|### 总体评价\n一般|72|已复盘"));
  const QString posted = text(S("SELECT content FROM messages WHERE customer_id = ? AND role = 'system'"), {cid});
  EXPECT_EQ(posted, S("【🎭 模拟对抗复盘战报】\n标题：标题\n得分：72分\n\n### 总体评价\n一般"));
  // The customer's chat draws it as the review box does: headings, not "###".
  const QString row = _render_system_msg(posted);
  EXPECT_TRUE(row.contains(replay_summary_to_html(S("### 总体评价\n一般")))) << row.toStdString();
  // Title and score are separated by a single newline in the posted text, so they land in one
  // paragraph with a <br> between them.
  EXPECT_TRUE(row.contains(S("标题：标题<br>得分：72分"))) << row.toStdString();
  EXPECT_FALSE(row.contains(S("###")));
  // The lesson is appended on a new line and the old summary survives. The trailing dots appear
  // although this body is short.
  EXPECT_EQ(text(S("SELECT history_summary FROM customers WHERE id = ?"), {cid}),
            S("老摘要\n[对抗复盘领悟]：标题 - ### 总体评价\n一般..."));
  // The limit of 30 applies to unstarred sessions only. The four starred ones come on top,
  // although they are among the oldest.
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_sessions WHERE is_starred = 0")), 30);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_sessions WHERE is_starred = 1")), 4);
  for (qint64 id : starred) EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_sessions WHERE id = ?"), {id}), 1);
  // Trimming a session must take its turns along. With one turn per session, 30 + 4 sessions leave
  // 34 messages and no orphans.
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_messages WHERE session_id NOT IN (SELECT id FROM roleplay_sessions)")), 0);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_messages")), 34);

  // An invented opponent: only the row and the trim; no score reads NULL.
  const qint64 generic = session(QVariant());
  store_roleplay_review(generic, {S("t"), S("b")}, std::nullopt, S("2026-05-20 10:00"));
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_sessions WHERE id = ? AND score IS NULL"), {generic}), 1);
  // Still the one message posted for the real customer above; the review of an invented opponent
  // adds none.
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM messages")), 1);
}

TEST_F(RoleplayReviewTest, AFailedAnswerIsNoReviewAndAFailedStoreRollsBack) {
  test::LogCapture log;
  // Both lines overloaded: nothing is stored, the reason comes back.
  ds.push_for("", "【对抗记录】", test::json_reply(500, "{}"));
  // The second reply answers the fallback provider. Both have to fail before the job gives up.
  ds.push_for("", "【对抗记录】", test::json_reply(500, "{}"));
  const qint64 sid = session(QVariant());
  // The transcript carries a judge score of 20, yet the row's score must stay NULL, because a
  // score is stored only together with a review.
  const ReviewOutcome busy = run_roleplay_review({sid, S("销售: 你好\n客户/裁判: 说重点。\n[裁判：太客套 | 分:20]"), S("2026-05-20 10:00"), nullptr});
  EXPECT_FALSE(busy.stored);
  EXPECT_TRUE(busy.failure.startsWith(S("【AI服务繁忙】"))) << busy.failure.toStdString();
  // COALESCE keeps a NULL column from blanking the whole string: an empty result and a missing
  // score read as "|none".
  EXPECT_EQ(text(S("SELECT COALESCE(result, '') || '|' || COALESCE(score, 'none') FROM roleplay_sessions WHERE id = ?"), {sid}),
            S("|none"));
  EXPECT_TRUE(log.contains(S("[终局复盘] 模型未返回有效战报：【AI服务繁忙】")));
  // A review that opens with a bracketed title is a review.
  ds.push_for("", "【对抗记录】", test::chat_reply("【开场太软】\n### 总体评价\n一般"));
  const qint64 bracketed = session(QVariant());
  // Failure texts such as 【AI服务繁忙】 also open with a bracket, so a leading bracket alone must not
  // mark an answer as failed. The title keeps its brackets.
  EXPECT_TRUE(run_roleplay_review({bracketed, S("销售: 你好"), S("2026-05-20 10:00"), nullptr}).stored);
  EXPECT_EQ(text(S("SELECT title FROM roleplay_sessions WHERE id = ?"), {bracketed}), S("【开场太软】"));
  // A review the vendor cut is no review either, and no fault of the balance or the
  // network: the reason names what ended it.
  const struct {
    const char* finish;
    const char* named;
  } cuts[] = {{"length", "长度上限"}, {"content_filter", "内容审核"}};
  for (const auto& c : cuts) {
    // The reply is HTTP 200 with usable-looking text, and only finish_reason shows that it was
    // cut. The raw JSON is written out here to set that field.
    ds.push_for("", "【对抗记录】",
                test::json_reply(200, std::string(R"({"choices":[{"message":{"content":"开场太软\n### 总体评价\n一"},)"
                                                  R"("finish_reason":")") + c.finish + R"("}]})"));
    const qint64 cut = session(QVariant());
    const ReviewOutcome o = run_roleplay_review({cut, S("销售: 你好"), S("2026-05-20 10:00"), nullptr});
    EXPECT_FALSE(o.stored);
    EXPECT_TRUE(o.failure.contains(S(c.named))) << o.failure.toStdString();
    EXPECT_FALSE(o.failure.contains(S("余额"))) << o.failure.toStdString();
    // The partial text is discarded, not saved as a shorter review.
    EXPECT_EQ(text(S("SELECT COALESCE(result, '') || COALESCE(summary, '') FROM roleplay_sessions WHERE id = ?"), {cut}),
              QString());
  }

  auto c = conn();
  // Without this table, posting the review to the customer fails inside the store. The session
  // therefore needs a real customer, since an invented opponent posts nothing and would never
  // reach the missing table.
  c->execute(S("DROP TABLE messages"));
  c->commit();
  const qint64 cid = add_customer({{"name", S("王总")}});
  const qint64 real = session(cid);
  ds.push_for("", "【对抗记录】", test::chat_reply("开场太软\n### 总体评价\n一般"));
  const ReviewOutcome unstored = run_roleplay_review({real, S("销售: 你好"), S("2026-05-20 10:00"), nullptr});
  EXPECT_FALSE(unstored.stored);
  EXPECT_TRUE(unstored.failure.startsWith(S("战报入库失败："))) << unstored.failure.toStdString();
  // The result is still empty after the failed post, so the session row was not left half
  // completed.
  EXPECT_EQ(text(S("SELECT COALESCE(result, '') FROM roleplay_sessions WHERE id = ?"), {real}), QString());
  EXPECT_TRUE(log.contains(S("[终局复盘] 战报入库失败，已回滚：")));
}

// A review that comes back after its customer was deleted, the practice going with it,
// is filed nowhere: nothing is stored, and neither the log nor the user hears that it was.
TEST_F(RoleplayReviewTest, AReviewOfACustomerDeletedMeanwhileStoresNothing) {
  const qint64 cid = add_customer({{"name", S("王总")}});
  const qint64 sid = session(cid);
  {
    // The guard is held until the commit, and the customer and its dependent rows go in one
    // transaction.
    WriteGuard guard;
    DbCursor cur = conn()->cursor();
    cur.execute(S("DELETE FROM customers WHERE id = ?"), {cid});
    purge_customer_rows(cur, cid);
    conn()->commit();
  }
  ds.push_for("", "【对抗记录】", test::chat_reply("开场太软\n### 总体评价\n一般"));
  test::LogCapture log;
  const ReviewOutcome o = run_roleplay_review({sid, S("销售: 你好"), S("2026-05-20 10:00"), nullptr});
  EXPECT_FALSE(o.stored);
  // A vanished session is reported through its own flag, with an empty failure text, so callers
  // must not take "not stored" to mean there is an error to show.
  EXPECT_TRUE(o.session_gone);
  EXPECT_TRUE(o.failure.isEmpty());
  EXPECT_FALSE(log.contains(S("战报已生成并入库"))) << log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(S("[终局复盘] 本局记录已被删除（客户已删除或已从历史中移除），战报未入库：开场太软")));
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM messages")), 0);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_sessions")), 0);
}

TEST_F(RoleplayReviewTest, PainDetectionPicksTheClassAndTheNewestFittingRadarItem) {
  CONFIG.set("current_exhibition", "越南机床展");
  CONFIG.set("current_industry", "机械");
  const qint64 cid = add_customer({{"name", S("王总")}});
  // Dates come from Beijing time rather than the machine's own zone, so "today" does not shift
  // with where the test runs.
  const QString today = get_beijing_time().toString(S("yyyy-MM-dd"));
  const QString old = get_beijing_time().addDays(-10).toString(S("yyyy-MM-dd"));
  auto c = conn();
  // An intel item takes two rows: the text in daily_intel, and a link that ties it to the customer
  // with its exhibition and industry.
  const auto push = [&](const QString& content, const QString& date, const QString& ex, const QString& ind) {
    const qint64 id = c->execute(S("INSERT INTO daily_intel (content, intel_date) VALUES (?, ?)"), {content, date}).lastrowid();
    c->execute(S("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition, industry) VALUES (?,?,?,?,?)"),
               {cid, id, date, ex, ind});
  };
  // Each of the first three items misses on one point: too old, wrong exhibition, wrong industry.
  // Only the fourth fits on all of them, so the card shows which item was picked.
  push(S("旧的情报"), old, S("越南机床展"), S("机械"));
  push(S("别的展"), today, S("泰国展"), S("机械"));
  push(S("别的行业"), today, S("越南机床展"), S("食品"));
  push(S("【展会动态】印尼买家团确认到场，采购清单已发布"), today, S("越南机床展"), S("机械"));
  c->commit();

  // An answer without the bracketed class is matched by its words, and price wins when it names
  // both price and expertise. An unknown answer and a vendor error both end as an empty class,
  // with ok still true.
  const struct {
    const char* name;
    test::ScriptedReply vendor;
    const char* pain;
  } answers[] = {{"a class", test::chat_reply("【专业度考验】"), "【专业度考验】"},
                 {"a class by its words", test::chat_reply("价格和专业"), "【价格/预算】"},
                 {"no class", test::chat_reply("不知道"), ""},
                 {"vendor out of balance", test::json_reply(402, "{}"), ""}};
  for (const auto& a : answers) {
    // Each round starts without a recorded balance, so the outcome of one call cannot influence
    // the next.
    CONFIG.erase("deepseek_balance");
    ds.push_for("", "他真正卡住的是什么", a.vendor);
    const PainResult r = run_pain_detection({7, S("太贵了"), std::nullopt, S("越南机床展"), S("机械"), nullptr});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pain, S(a.pain)) << a.name;
    EXPECT_EQ(r.card, rp_pain_blade(S(a.pain))) << a.name;  // no customer: no radar item
  }
  CONFIG.erase("deepseek_balance");
  ds.push_for("", "他真正卡住的是什么", test::chat_reply("【价格/预算】"));
  // With a customer given, the radar item takes the place of the class's standard card. The card
  // shows the shortened text while content carries the item in full.
  const PainResult r = run_pain_detection({7, S("太贵了"), cid, S("越南机床展"), S("机械"), nullptr});
  EXPECT_EQ(r.card, S("雷达：展会动态印尼买家团确认到..."));
  EXPECT_EQ(r.content, S("【展会动态】印尼买家团确认到场，采购清单已发布"));
  // Exhibition and industry must match within one item. 泰国展 and 食品 both occur, but in different
  // rows, so nothing is found.
  EXPECT_EQ(rp_radar_tactic_content(cid, S("泰国展"), S("食品")), QString());
}

}  // namespace
}  // namespace vm
