// A practice match against a fake chat vendor that answers by prompt marker, hangs or
// fails: the mode switch, the match start and its stored row, the opening, turns with
// the coach line and an interjection, the re-roll, a break-off, played cards and late
// answers of a match that is gone.
#include <QPushButton>
#include <gtest/gtest.h>

#include "chat/message_actions_fixture.h"
#include "chat/message_delete.h"
#include "core/config_store.h"
#include "roleplay/roleplay_controller.h"
#include "roleplay/roleplay_persona.h"
#include "roleplay/roleplay_rules.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/multi_line_input.h"

namespace vm {
namespace {

using test::wait_for;

const std::string OPENING = "说第一句";
const std::string CUSTOMER = "接话：只输出你要回的";
const std::string INTERJECT = "【抢话】";
const std::string COACH = "你是旁观教练";

class RoleplayControllerTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-roleplay-test-00001111");
    CONFIG.set("zhipu_api_key", "zp-roleplay-test-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", ds.base_url().toStdString());
    CONFIG.set("current_industry", "机械");
    ds.set_default_for("", OPENING, test::chat_reply("你们有CE认证吗？"));
    ds.set_default_for("", CUSTOMER, test::chat_reply("说重点。"));
    ds.set_default_for("", INTERJECT, test::chat_reply("交期呢？"));
    ds.set_default_for("", COACH, test::chat_reply("[裁判：没有对准痛点 | 分:30]"));
    btn_roleplay.setCheckable(true);
    btn_mode_intel.setCheckable(true);
    btn_think.setCheckable(true);
    btn_search.setCheckable(true);
    RoleplayHooks& h = c.hooks;
    h._on_mode_changed = [this](int id) { mode_changes << id; };
    h._show_welcome = [this] { ++welcomes; };
    h.show_toast = [this](const QString& t) { toasts << t; };
    h.current_customer = [] { return CustomerId(INTEL_MODE_CID); };
    h.show_page = [this](const QString& body) { page = body; };
    h.now = [] { return QDateTime(QDate(2026, 5, 20), QTime(9, 30), Qt::UTC); };
    h._generate_final_replay = [this](qint64 sid, bool notify) { reviews << qMakePair(sid, notify); };
  }
  void TearDown() override {
    ds.release();
    c.shut_down(20000);
    RecordsDbTest::TearDown();
    ds.stop();
  }
  void enter() {
    btn_roleplay.setChecked(true);
    c._toggle_roleplay_mode();
  }
  // The match's rows: (role, content, created_at).
  QStringList turns(qint64 sid) {
    return column(QStringLiteral("SELECT role || '|' || content || '|' || created_at FROM roleplay_messages "
                                 "WHERE session_id = ? ORDER BY id"),
                  {sid});
  }
  int bubbles(const QString& part) const { return int(c._roleplay_html_history.filter(part).size()); }

  test::FakeVendor ds;
  MultiLineInput input;
  QPushButton btn_send, btn_think, btn_search, btn_roleplay, btn_capsule, btn_mode_intel;
  bool is_roleplay = false;
  RoleplayController c{RoleplayWidgets{nullptr, &input, &btn_send, &btn_think, &btn_search, &btn_roleplay, &btn_capsule,
                                       &btn_mode_intel},
                       is_roleplay};
  QList<int> mode_changes;
  int welcomes = 0;
  QStringList toasts;
  QString page;
  QList<QPair<qint64, bool>> reviews;
};

TEST_F(RoleplayControllerTest, EnteringAndLeavingWithoutAMatchStartsNoReview) {
  enter();
  EXPECT_TRUE(is_roleplay);
  EXPECT_EQ(mode_changes, QList<int>{1});
  EXPECT_EQ(btn_roleplay.text(), QStringLiteral("✖ 取消对抗"));
  EXPECT_FALSE(btn_capsule.isEnabled());
  EXPECT_EQ(btn_capsule.text(), QStringLiteral("🎒 等待时机..."));
  EXPECT_EQ(welcomes, 1);

  btn_roleplay.setChecked(false);
  c._toggle_roleplay_mode();
  EXPECT_FALSE(is_roleplay);
  EXPECT_TRUE(reviews.isEmpty());
  EXPECT_EQ(welcomes, 2);
  EXPECT_TRUE(btn_send.isEnabled());
  EXPECT_EQ(input.placeholderText(), QStringLiteral("请输入您想查询的情报或市场问题（支持多语言检索）..."));
}

TEST_F(RoleplayControllerTest, AColdMatchWaitsAndAPlayedMatchIsHandedToTheReview) {
  enter();
  c._start_roleplay_match(QStringLiteral("cold"));
  ASSERT_TRUE(c._current_session_id);
  const qint64 sid = *c._current_session_id;
  EXPECT_EQ(text(QStringLiteral("SELECT COALESCE(customer_id, 'NULL') || '|' || mode || '|' || created_at FROM roleplay_sessions")),
            QStringLiteral("NULL|cold|2026-05-20 09:30"));
  EXPECT_EQ(c._roleplay_messages.size(), 1u);
  EXPECT_EQ(btn_roleplay.text(), QStringLiteral("🛑 结束对抗"));
  EXPECT_TRUE(page.contains(QStringLiteral("当前战局：【冷启动破冰】高冷拒绝型老板")));
  EXPECT_TRUE(page.contains(QStringLiteral("- 行业来源：机械（不满意可输入「换一个」或「主营：xxx」）")));
  EXPECT_TRUE(c._rp_sys_base.startsWith(QStringLiteral("你是")));
  EXPECT_TRUE(c._rp_sys_base.contains(QStringLiteral("\n【当前时间状态】：展会还早，你目前不着急，态度慵懒。\n")));
  EXPECT_EQ(ds.count_for("", OPENING), 0);

  input.setPlainText(QStringLiteral("在吗"));
  c._handle_roleplay_chat(QStringLiteral("在吗"));
  EXPECT_TRUE(input.toPlainText().isEmpty());
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("说重点。")) == 1; }));
  EXPECT_EQ(bubbles(QStringLiteral("⚖️ 教练：没有对准痛点")), 1);
  EXPECT_EQ(bubbles(QStringLiteral("👤 老板")), 1);
  EXPECT_EQ(turns(sid), (QStringList{QStringLiteral("user|在吗|2026-05-20 09:30"),
                                     QStringLiteral("assistant|说重点。\n[裁判：没有对准痛点 | 分:30]|2026-05-20 09:30")}));
  EXPECT_EQ(c._roleplay_messages.back(), (RoleplayMessage{QStringLiteral("assistant"), QStringLiteral("说重点。")}));
  EXPECT_EQ(input.placeholderText(), QStringLiteral("请出招，用你的专业和战术说服他..."));

  btn_roleplay.setChecked(false);
  c._toggle_roleplay_mode();
  EXPECT_EQ(reviews, (QList<QPair<qint64, bool>>{{sid, true}}));
  EXPECT_FALSE(c._current_session_id);
  EXPECT_FALSE(btn_send.isEnabled());
  EXPECT_EQ(input.placeholderText(), QStringLiteral("📝 正在生成本局战报，马上就好..."));
}

// Back in the lobby after a match was reviewed: nothing of that match answers a line.
TEST_F(RoleplayControllerTest, ALineTypedInTheLobbyAfterAnEndedMatchAsksForAnOpponent) {
  enter();
  c._start_roleplay_match(QStringLiteral("pro"));
  ASSERT_TRUE(wait_for([&] { return c._roleplay_messages.size() == 3; }));
  btn_roleplay.setChecked(false);
  c._toggle_roleplay_mode();
  ASSERT_EQ(reviews.size(), 1);
  enter();
  page.clear();
  const int asked = int(ds.requests().size());
  const qint64 rows = scalar(QStringLiteral("SELECT COUNT(*) FROM roleplay_messages"));
  input.setPlainText(QStringLiteral("您好，我是展会的小王"));
  c._handle_roleplay_chat(QStringLiteral("您好，我是展会的小王"));
  EXPECT_TRUE(toasts.contains(QStringLiteral("🎭 请先在上方选择一位对手，再开始对抗")));
  EXPECT_EQ(input.toPlainText(), QStringLiteral("您好，我是展会的小王"));  // kept for the match
  EXPECT_TRUE(page.isEmpty());
  EXPECT_TRUE(c._roleplay_html_history.isEmpty());
  EXPECT_TRUE(c._rp_transcript.empty());
  c.shut_down(20000);
  EXPECT_EQ(int(ds.requests().size()), asked);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM roleplay_messages")), rows);

  // Asking for another opponent there starts a match that is stored like any other.
  const qint64 sessions = scalar(QStringLiteral("SELECT COUNT(*) FROM roleplay_sessions"));
  c._handle_roleplay_chat(QStringLiteral("换一个"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM roleplay_sessions")), sessions + 1);
  EXPECT_TRUE(c._current_session_id);
  EXPECT_TRUE(page.contains(QStringLiteral("当前战局：【冷启动破冰】")));
}

TEST_F(RoleplayControllerTest, AProMatchOpensWithItsLeadAndStoresTheOpeningAtTheMatchTime) {
  enter();
  c._start_roleplay_match(QStringLiteral("pro"));
  EXPECT_EQ(c._roleplay_messages.size(), 2u);
  ASSERT_TRUE(wait_for([&] { return c._roleplay_messages.size() == 3; }));
  EXPECT_EQ(bubbles(QStringLiteral("👤 技术</div>你们有CE认证吗？")), 1);
  EXPECT_EQ(c._rp_transcript, (std::vector<RpLine>{{QStringLiteral("技术"), QStringLiteral("你们有CE认证吗？")}}));
  const qint64 sid = *c._current_session_id;
  EXPECT_EQ(turns(sid), QStringList{QStringLiteral("assistant|你们有CE认证吗？|2026-05-20 09:30")});
  EXPECT_TRUE(ds.requests().back().prompt.find("现在轮到你（技术）说第一句") != std::string::npos);
  EXPECT_EQ(input.placeholderText(), QStringLiteral("请出招，用你的专业和战术说服他..."));
}

TEST_F(RoleplayControllerTest, ThePatienceRunsOutAndAnotherMemberCutsIn) {
  enter();
  c._start_roleplay_match(QStringLiteral("cold"));
  c._handle_roleplay_chat(QStringLiteral("好"));
  ASSERT_TRUE(wait_for([&] { return c._rp_transcript.size() == 2; }));
  EXPECT_EQ(ds.count_for("", INTERJECT), 0);
  EXPECT_EQ(ds.count_for("", COACH), 0);  // two characters, no trigger word
  c._handle_roleplay_chat(QStringLiteral("嗯"));
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("⚡抢话")) == 1; }));
  EXPECT_EQ(bubbles(QStringLiteral("👤 技术 ⚡抢话</div>交期呢？")), 1);
  EXPECT_EQ(c._rp_transcript.back(), (RpLine{QStringLiteral("技术"), QStringLiteral("交期呢？")}));
  EXPECT_EQ(c._rp_patience, (std::vector<std::pair<QString, int>>{
                                {QStringLiteral("老板"), 5}, {QStringLiteral("技术"), 3}, {QStringLiteral("采购"), 1}}));
  // The interjection is neither stored nor part of the message history.
  EXPECT_EQ(turns(*c._current_session_id).size(), 4);
  EXPECT_EQ(c._roleplay_messages.back().content, QStringLiteral("说重点。"));

  // A failure text from the gateway cutting in is dropped: 采购 stays impatient.
  ds.push_for("", INTERJECT, test::chat_reply("【AI服务繁忙】主备线路均超时，请稍后重试。"));
  c._handle_roleplay_chat(QStringLiteral("嗯"));
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("说重点。")) == 3; }));
  EXPECT_EQ(bubbles(QStringLiteral("⚡抢话")), 1);
  EXPECT_EQ(c._rp_patience[2].second, 0);
}

TEST_F(RoleplayControllerTest, SpeakerSwitchRoutingAndTheSearchReachTheCustomerCall) {
  enter();
  c._start_roleplay_match(QStringLiteral("cold"));
  btn_think.setChecked(true);
  ds.set_default_for("", "真实网搜", test::chat_reply("unused"));
  c._handle_roleplay_chat(QStringLiteral("我们的报价很实在"));
  EXPECT_EQ(c._rp_speaker, QStringLiteral("采购"));
  EXPECT_TRUE(c._rp_switched);
  EXPECT_EQ(c._rp_away_turns, 1);
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("👤 采购")) == 1; }));
  const auto sent = ds.requests();
  const auto customer = std::find_if(sent.begin(), sent.end(),
                                     [](const test::RecordedRequest& r) { return r.prompt.find(CUSTOMER) != std::string::npos; });
  ASSERT_NE(customer, sent.end());
  EXPECT_NE(customer->prompt.find("（刚刚换人：上一位是别人，现在换你【采购】接。"), std::string::npos);
  EXPECT_NE(customer->prompt.find("销售：我们的报价很实在"), std::string::npos);
}

TEST_F(RoleplayControllerTest, APlayedCardTellsTheCustomerWhetherItHitButIsStoredWithoutTheCue) {
  enter();
  c._start_roleplay_match(QStringLiteral("cold"));
  c._current_roleplay_pain = QStringLiteral("【价格/预算】");
  const QString card = QStringLiteral("（销售甩出实锤底牌）：\n展位只剩 3 个");
  c._handle_roleplay_chat(card, true, QStringLiteral("ROI算账底牌"));
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("说重点。")) == 1; }));
  const std::string cue = roleplay_tactic_hint(QStringLiteral("ROI算账底牌"), QStringLiteral("【价格/预算】"))->toStdString();
  EXPECT_EQ(ds.count_for("", cue), 1);  // the customer call, and only it
  EXPECT_EQ(c._roleplay_messages.at(1).content, card + QStringLiteral("\n") + QString::fromStdString(cue));
  EXPECT_EQ(c._rp_transcript.front().text, card);
  EXPECT_EQ(turns(*c._current_session_id).front(), QStringLiteral("user|") + card + QStringLiteral("|2026-05-20 09:30"));
  EXPECT_EQ(bubbles(QStringLiteral("row user")), 0);  // the card shows its own bubble

  // A card played while no pain is known carries the generic cue; a card line that reads
  // like a re-roll is still a card.
  c._current_roleplay_pain.clear();
  c._handle_roleplay_chat(QStringLiteral("换一个"), true, QStringLiteral("ROI算账底牌"));
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("说重点。")) == 2; }));
  EXPECT_EQ(ds.count_for("", RP_FALLBACK_HINT.toStdString()), 1);
}

TEST_F(RoleplayControllerTest, ABreakOffEndsTheMatchAndStartsOneReview) {
  enter();
  c._start_roleplay_match(QStringLiteral("cold"));
  const qint64 sid = *c._current_session_id;
  ds.push_for("", CUSTOMER, test::chat_reply("别再发了，互删吧。"));
  c._handle_roleplay_chat(QStringLiteral("你好"));
  ASSERT_TRUE(wait_for([&] { return !reviews.isEmpty(); }));
  EXPECT_EQ(reviews, (QList<QPair<qint64, bool>>{{sid, false}}));
  EXPECT_FALSE(c._current_session_id);
  EXPECT_FALSE(input.isEnabled());
  EXPECT_FALSE(btn_send.isEnabled());
  EXPECT_EQ(input.placeholderText(), QStringLiteral("❌ 客户已拉黑你，战局结束。请点击上方重新复盘！"));
  EXPECT_TRUE(toasts.contains(QStringLiteral("💥 沟通彻底破裂，客户已消失！请点击重开练习。")));
  // A second break-off bubble shows the toast again but no second review; leaving starts none.
  c._update_roleplay_chat_ui(QStringLiteral("拉黑"), QString(), QString());
  EXPECT_EQ(reviews.size(), 1);
  btn_roleplay.setChecked(false);
  c._toggle_roleplay_mode();
  EXPECT_EQ(reviews.size(), 1);
  // A new match opens the composer again.
  enter();
  c._start_roleplay_match(QStringLiteral("cold"));
  EXPECT_TRUE(input.isEnabled());
  EXPECT_TRUE(btn_send.isEnabled());
}

// The turn whose reply breaks the match off ends there: no colleague cuts in, the composer
// and the capsule stay as the end shows them, and the capsule plays nothing more.
TEST_F(RoleplayControllerTest, ABrokenOffMatchStaysEnded) {
  ds.set_default_for("", "他真正卡住的是什么", test::chat_reply("【价格/预算】"));
  enter();
  c._start_roleplay_match(QStringLiteral("cold"));
  c._current_roleplay_tactic_content = QStringLiteral("展位只剩 3 个");
  c._handle_roleplay_chat(QStringLiteral("好"));
  ASSERT_TRUE(wait_for([&] { return btn_capsule.isEnabled(); }));  // the first reply lit it
  // The second line would let 技术 cut in (its patience has run out), but the customer goes.
  ds.push_for("", CUSTOMER, test::chat_reply("别再发了，互删吧。"));
  c._handle_roleplay_chat(QStringLiteral("嗯"));
  ASSERT_TRUE(wait_for([&] { return !reviews.isEmpty(); }));
  EXPECT_EQ(ds.count_for("", INTERJECT), 0);
  EXPECT_EQ(bubbles(QStringLiteral("⚡抢话")), 0);
  EXPECT_EQ(input.placeholderText(), QStringLiteral("❌ 客户已拉黑你，战局结束。请点击上方重新复盘！"));
  EXPECT_FALSE(input.isEnabled());
  EXPECT_FALSE(btn_capsule.isEnabled());
  EXPECT_EQ(btn_capsule.text(), QStringLiteral("🎒 等待时机..."));
  // A click that still reaches the capsule plays no card against the ended match.
  const std::size_t lines = c._rp_transcript.size();
  const int calls = int(ds.requests().size());
  c._on_roleplay_tactic_clicked();
  EXPECT_EQ(c._rp_transcript.size(), lines);
  c.shut_down(20000);
  EXPECT_EQ(int(ds.requests().size()), calls);
  EXPECT_FALSE(btn_capsule.isEnabled());
}

TEST_F(RoleplayControllerTest, ARerollReplacesTheMatchAndItsLateOpeningIsDropped) {
  enter();
  ds.push_for("", OPENING, [] {
    test::ScriptedReply r = test::chat_reply("迟到的开场白");
    r.hang = true;
    return r;
  }());
  c._start_roleplay_match(QStringLiteral("price"));
  const qint64 first = *c._current_session_id;
  ASSERT_TRUE(wait_for([&] { return ds.count_for("", OPENING) >= 1; }));
  c._handle_roleplay_chat(QStringLiteral(" 主营：五轴机床 "));
  EXPECT_TRUE(toasts.contains(QStringLiteral("🎲 换人：五轴机床")));
  EXPECT_EQ(c._roleplay_forced_desc, QStringLiteral("某工厂老板（主营：五轴机床）"));
  EXPECT_EQ(c._roleplay_role_desc, c._roleplay_forced_desc);
  ASSERT_TRUE(c._current_session_id);
  EXPECT_NE(*c._current_session_id, first);
  ds.release();
  const quint64 match = c.match_number();
  // A result of the replaced match that still arrives changes nothing.
  c.apply_opening(OpeningResult{match - 1, true, QStringLiteral("迟到的开场白"), QString()});
  ASSERT_TRUE(wait_for([&] { return c._rp_transcript.size() == 1; }));  // the new match's opening
  c.shut_down(20000);
  QCoreApplication::processEvents();
  EXPECT_EQ(bubbles(QStringLiteral("迟到的开场白")), 0);
  EXPECT_TRUE(turns(first).isEmpty());

  // "主营：" with nothing after it: a random opponent again.
  c._handle_roleplay_chat(QStringLiteral("主营："));
  EXPECT_TRUE(toasts.contains(QStringLiteral("🎲 换人：重新抽一个")));
  EXPECT_TRUE(c._roleplay_forced_desc.isEmpty());
  EXPECT_EQ(c._current_roleplay_mode, QStringLiteral("price"));
}

TEST_F(RoleplayControllerTest, ARealCustomerTargetGivesItsDossierAndOwnsTheMatchRow) {
  const qint64 cid = add_customer({{"name", QString()},
                                   {"company", QString()},
                                   {"product_line", QStringLiteral("机床")},
                                   {"status", QStringLiteral("跟进中")},
                                   {"customer_grade", QStringLiteral(" B ")},
                                   {"last_interaction", QStringLiteral("2026-05-10 12:00")}});
  auto conn = this->conn();
  for (int i = 1; i <= 3; ++i)
    conn->execute(QStringLiteral("INSERT INTO roleplay_sessions (customer_id, mode, summary, score, result) VALUES (?, 'cold', ?, ?, '已复盘')"),
                  {cid, QStringLiteral("教训%1").arg(i), i * 10});
  conn->commit();
  c._current_roleplay_tactic_content = QStringLiteral("上一个对手的底牌");
  c._start_customer_roleplay(cid);
  EXPECT_EQ(c._roleplay_target_name, QStringLiteral("该客户"));
  EXPECT_TRUE(is_roleplay);
  EXPECT_EQ(c._roleplay_target_cid, cid);
  c._start_roleplay_match(QStringLiteral("cold"));
  EXPECT_TRUE(c._current_roleplay_tactic_content.isEmpty());
  EXPECT_EQ(scalar(QStringLiteral("SELECT customer_id FROM roleplay_sessions WHERE id = ?"), {*c._current_session_id}), cid);
  const QString p = c._rp_sys_base;
  EXPECT_TRUE(p.startsWith(QStringLiteral("你是【】的老板（或高管 ）。你们的主营业务是：机床。\n你目前在展会系统里的状态是：跟进中。\n")));
  EXPECT_TRUE(p.contains(QStringLiteral("客户态度基调：冰｜")));
  EXPECT_TRUE(p.contains(QStringLiteral("- 第2次交手，销售得分30分。复盘教训：教训3...\n- 第1次交手，销售得分20分。复盘教训：教训2...\n")));
  EXPECT_FALSE(p.contains(QStringLiteral("2. 严禁凭空捏造")));

  // The target deleted meanwhile: the remembered name, the record still filed under it.
  conn->execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {cid});
  conn->commit();
  c._start_roleplay_match(QStringLiteral("cold"));
  EXPECT_TRUE(c._rp_sys_base.startsWith(QStringLiteral("你是该客户。\n【当前时间状态】：")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT customer_id FROM roleplay_sessions WHERE id = ?"), {*c._current_session_id}), cid);
}

TEST_F(RoleplayControllerTest, OddAnswersAndLinesShowAsTheyAre) {
  ds.push_for("", OPENING, test::chat_reply("【AI服务繁忙】主备线路均超时，请稍后重试。"));
  enter();
  c._start_roleplay_match(QStringLiteral("price"));
  ASSERT_TRUE(wait_for([&] { return c._rp_transcript.size() == 1; }));
  EXPECT_EQ(bubbles(QStringLiteral("👤 采购</div>【AI服务繁忙】")), 1);

  const QString long_line = QStringLiteral("<b>价</b> & \n") + QString(10000, QChar(0x597D));
  ds.push_for("", CUSTOMER, test::chat_reply("<script>x</script> & 好\n再见"));
  c._handle_roleplay_chat(long_line);
  EXPECT_EQ(bubbles(QStringLiteral("&lt;b&gt;价&lt;/b&gt; &amp; <br>")), 1);
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("&lt;script&gt;x&lt;/script&gt; &amp; 好<br>再见")) == 1; }));
  EXPECT_EQ(bubbles(QStringLiteral("<script>")), 0);
  EXPECT_EQ(turns(*c._current_session_id).size(), 3);

  c._update_roleplay_chat_ui(QString(), QStringLiteral("[裁判："), QString());
  EXPECT_TRUE(c._roleplay_html_history.last().contains(QStringLiteral("（对方已读，没有回复）")));
  EXPECT_FALSE(c._roleplay_html_history.last().contains(QStringLiteral("教练")));
}

// A failing vendor is told as a failure on the practice page: nothing of it is taken for
// the customer's words, stored, scored or written into the match, and the line that got no
// answer comes back to the composer to be sent again.
TEST_F(RoleplayControllerTest, AFailingVendorIsToldAsAFailureAndTheLineCanBeSentAgain) {
  const std::string pain = "他真正卡住的是什么";
  const QString busy = QStringLiteral("【AI服务繁忙】主备线路均无可用回答，请稍后重试。");
  ds.set_default_for("", OPENING, test::json_reply(500, "{}"));
  enter();
  c._start_roleplay_match(QStringLiteral("price"));
  const qint64 sid = *c._current_session_id;
  ASSERT_TRUE(wait_for([&] { return bubbles(busy) == 1; }));
  EXPECT_EQ(bubbles(QStringLiteral("👤 采购")), 0) << "the failure is nobody's line";
  EXPECT_TRUE(c._rp_transcript.empty());
  EXPECT_EQ(c._roleplay_messages.size(), 2u);
  EXPECT_TRUE(turns(sid).isEmpty());
  EXPECT_EQ(input.placeholderText(), QStringLiteral("请出招，用你的专业和战术说服他..."));

  ds.set_default_for("", CUSTOMER, test::json_reply(500, "{}"));
  const QString line = QStringLiteral("我们的报价很实在，您看下这份合同");
  input.setPlainText(line);
  c._handle_roleplay_chat(line);
  ASSERT_TRUE(wait_for([&] { return bubbles(busy) == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(bubbles(QStringLiteral("row user")), 0) << "the line is back in the composer, not on the page";
  EXPECT_EQ(input.toPlainText(), line);
  EXPECT_TRUE(c._rp_transcript.empty());
  EXPECT_EQ(c._roleplay_messages.size(), 2u);
  EXPECT_TRUE(turns(sid).isEmpty());
  EXPECT_EQ(ds.count_for("", COACH), 0) << "no score for a reply that never came";
  EXPECT_EQ(ds.count_for("", pain), 0);

  // The vendor is back: the line sent again is one turn, stored once.
  ds.set_default_for("", CUSTOMER, test::chat_reply("说重点。"));
  c._handle_roleplay_chat(input.toPlainText());
  ASSERT_TRUE(wait_for([&] { return bubbles(QStringLiteral("说重点。")) == 1; }));
  EXPECT_EQ(bubbles(QStringLiteral("row user")), 1);
  EXPECT_EQ(c._rp_transcript.size(), 2u);
  EXPECT_EQ(turns(sid), (QStringList{QStringLiteral("user|") + line + QStringLiteral("|2026-05-20 09:30"),
                                     QStringLiteral("assistant|说重点。\n[裁判：没有对准痛点 | 分:30]|2026-05-20 09:30")}));
}

TEST_F(RoleplayControllerTest, AFailedStoreOfTheReplyKeepsTheStateButShowsNoBubble) {
  test::LogCapture log;
  enter();
  c._start_roleplay_match(QStringLiteral("cold"));
  c._current_session_id = 999999;  // a session whose turns cannot be written
  auto conn = this->conn();
  conn->execute(QStringLiteral("DROP TABLE roleplay_messages"));
  conn->commit();
  c._handle_roleplay_chat(QStringLiteral("你好"));
  ASSERT_TRUE(wait_for([&] { return log.contains(QStringLiteral("[模拟对抗接招失败] ")); }));
  QCoreApplication::processEvents();
  ASSERT_TRUE(wait_for([&] { return c._rp_transcript.size() == 2; }));
  EXPECT_TRUE(log.contains(QStringLiteral("[销售话术落库失败] ")));
  EXPECT_EQ(bubbles(QStringLiteral("说重点。")), 0);
  EXPECT_EQ(c._roleplay_messages.back().content, QStringLiteral("说重点。"));
}

// A review the vendor failed is no review: the failure is told, the match is not marked
// reviewed, nothing reaches the customer's chat or history, the next practice against
// the customer remembers nothing of it, and no review opens.
TEST_F(RoleplayControllerTest, AFailedReviewIsToldAndStoresNothingAsReviewed) {
  const std::string REVIEW = "【对抗记录】";
  const struct {
    const char* name;
    test::ScriptedReply reply;
    const char* told;  // a piece of the failure toast
  } cases[] = {
      {"both lines down", test::json_reply(500, R"({"error":"busy"})"), "【AI服务繁忙】"},
      {"cut at the cap", test::ended_reply("开场太软\n### 总体评价\n一", "length"), "长度上限"},
      {"empty answer", test::chat_reply(""), "未返回"},
  };
  c.hooks._generate_final_replay = nullptr;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ds.set_default_for("", REVIEW, k.reply);
    const qint64 cid = add_customer({{"name", QStringLiteral("王总")}, {"history_summary", QStringLiteral("老摘要")}});
    auto db = conn();
    const qint64 sid = db->execute(QStringLiteral("INSERT INTO roleplay_sessions (customer_id, mode, created_at) "
                                                  "VALUES (?, 'cold', '2026-05-20 09:30')"),
                                   {cid})
                           .lastrowid();
    db->execute(QStringLiteral("INSERT INTO roleplay_messages (session_id, role, content) VALUES (?, 'user', '在吗')"), {sid});
    db->commit();
    toasts.clear();
    const int welcomed = welcomes;
    QStringList opened;
    test::ModalScript dialogs;
    dialogs.then([&](QWidget* w) {
      opened << w->objectName();
      w->close();
      return true;
    });
    c._generate_final_replay(sid, true);  // as on leaving practice mode: the review would open
    ASSERT_TRUE(wait_for([&] { return !toasts.isEmpty() && welcomes > welcomed; }));
    EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("❌ 本局战报生成失败"))) << toasts.last().toStdString();
    EXPECT_TRUE(toasts.last().contains(QString::fromUtf8(k.told))) << toasts.last().toStdString();
    EXPECT_FALSE(c._is_generating_replay);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(text(QStringLiteral("SELECT COALESCE(result, '') FROM roleplay_sessions WHERE id = ?"), {sid}), QString());
    EXPECT_EQ(text(QStringLiteral("SELECT COUNT(*) FROM messages WHERE customer_id = ?"), {cid}), QStringLiteral("0"));
    EXPECT_EQ(text(QStringLiteral("SELECT history_summary FROM customers WHERE id = ?"), {cid}), QStringLiteral("老摘要"));
    PersonaInput next;
    next.mode = QStringLiteral("cold");
    next.target_cid = cid;
    next.today = QDate(2026, 5, 20);
    const QString persona = build_roleplay_persona(next);
    EXPECT_FALSE(persona.contains(QStringLiteral("对抗记忆"))) << persona.toStdString();
    EXPECT_FALSE(persona.contains(QStringLiteral("复盘生成失败")));
  }

  // The match's turns cannot be read: no review is asked for, the failure is told.
  auto db = conn();
  const qint64 sid = db->execute(QStringLiteral("INSERT INTO roleplay_sessions (mode, created_at) VALUES ('cold', '2026-05-20 09:30')"))
                         .lastrowid();
  db->execute(QStringLiteral("DROP TABLE roleplay_messages"));
  db->commit();
  toasts.clear();
  const int welcomed = welcomes, asked = ds.count_for("", REVIEW);
  QStringList opened;
  test::ModalScript dialogs;
  dialogs.then([&](QWidget* w) {
    opened << w->objectName();
    w->close();
    return true;
  });
  c._generate_final_replay(sid, true);
  ASSERT_TRUE(wait_for([&] { return welcomes > welcomed; }));
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("❌ 本局战报生成失败：读取本局对话失败"))) << toasts.last().toStdString();
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(ds.count_for("", REVIEW), asked);
}

// A review that comes back finds the page the user is on. Over the practice's page it
// opens and the window returns to its welcome page, as before; over a page the user
// opened while it was written (a customer's, a new match) that page stays with its
// customer, so the page's 🗑 still finds him, and the review's toast is all that is told.
class ReviewBack : public test::MessageActionsTest {
 protected:
  void SetUp() override {
    MessageActionsTest::SetUp();
    btn_roleplay.setCheckable(true);
    btn_mode_intel.setCheckable(true);
    // As the window: practice runs in intel mode, and every page but a customer's has
    // no customer of its own.
    RoleplayHooks& h = c.hooks;
    h._on_mode_changed = [this](int) {
      s.current_customer_id = INTEL_MODE_CID;
      s.page_customer_id.reset();
      s.new_card_page = false;
    };
    h._show_welcome = [this] {
      ++welcomes;
      s.page_customer_id.reset();
      s.new_card_page = false;
    };
    h.show_toast = [this](const QString& t) { toasts << t; };
    h.current_customer = [this] { return s.current_customer_id; };
    h.page_on_screen = [this] { return page_on_screen(s); };
    h.show_page = [this](const QString&) { s.page_customer_id.reset(); };
    h._generate_final_replay = [this](qint64 sid, bool notify) {
      if (notify) asked << sid;
    };
  }
  void TearDown() override {
    c.shut_down(20000);
    MessageActionsTest::TearDown();
  }
  void toggle(bool on) {
    btn_roleplay.setChecked(on);
    c._toggle_roleplay_mode();
  }
  // A match played and left: its review is asked for, its page stays on screen.
  qint64 play_and_leave() {
    toggle(true);
    c._start_roleplay_match(QStringLiteral("cold"));
    EXPECT_TRUE(c._current_session_id);
    const qint64 sid = c._current_session_id.value_or(0);
    c._roleplay_messages.push_back({QStringLiteral("user"), QStringLiteral("在吗")});
    toggle(false);
    EXPECT_EQ(asked, QList<qint64>{sid});
    return sid;
  }

  MultiLineInput input;
  QPushButton btn_send, btn_think, btn_search, btn_roleplay, btn_capsule, btn_mode_intel;
  bool is_roleplay = false;
  RoleplayController c{RoleplayWidgets{nullptr, &input, &btn_send, &btn_think, &btn_search, &btn_roleplay, &btn_capsule,
                                       &btn_mode_intel},
                       is_roleplay};
  MessageDelete del{s, ops, stream};
  QList<qint64> asked;
  int welcomes = 0;
  QStringList toasts;
};

TEST_F(ReviewBack, TheReviewReplacesOnlyThePracticesOwnPage) {
  const qint64 cid = add_customer({{"name", QStringLiteral("王建国")}});
  const struct {
    const char* what;
    std::function<void()> meanwhile;
    bool opens;  // the review opens and the welcome page follows
    std::optional<qint64> page_after;
  } cases[] = {
      {"still on the practice's page", [] {}, true, std::nullopt},
      {"a customer opened", [&] { open(cid); }, false, cid},
      {"nothing open (the welcome page)", [&] { s.current_customer_id.reset(); }, true, std::nullopt},
      {"the new-card page", [&] {
         s.current_customer_id.reset();
         s.new_card_page = true;
       },
       false, std::nullopt},
      {"a new match started", [&] {
         toggle(true);
         c._start_roleplay_match(QStringLiteral("cold"));
       },
       false, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (is_roleplay) toggle(false);
    const qint64 sid = play_and_leave();
    asked.clear();
    EXPECT_FALSE(btn_send.isEnabled());
    k.meanwhile();
    const int welcomed = welcomes;
    QStringList opened;
    test::ModalScript dialogs;
    dialogs.then([&](QWidget* w) {
      opened << w->objectName();
      w->close();
      return true;
    });
    c._on_replay_ready(sid, true);
    EXPECT_EQ(opened, k.opens ? QStringList{QStringLiteral("replay_detail")} : QStringList{});
    EXPECT_EQ(welcomes, welcomed + (k.opens ? 1 : 0));
    EXPECT_EQ(s.page_customer_id, k.page_after);
    EXPECT_TRUE(btn_send.isEnabled()) << "the wait is over wherever the user is";
    EXPECT_NE(input.placeholderText(), QStringLiteral("📝 正在生成本局战报，马上就好..."));
  }

  // On the customer's page the review left alone, his line's 🗑 still reaches him.
  toggle(false);
  const qint64 sid = play_and_leave();
  open(cid);
  const qint64 line = add_message(cid, "user", QStringLiteral("下周报价"));
  c._on_replay_ready(sid, false);
  del._on_delete_user_message(line);
  EXPECT_EQ(ops.questions.size(), 1);
  EXPECT_TRUE(ids_of(cid).isEmpty());
  ASSERT_TRUE(del.wait_for_files(15000));
}

}  // namespace
}  // namespace vm
