// The tactic capsule lit after each reply and played as a card, the review requests and
// their ends, and the review history with its menu and the detail dialog.
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include "chat/message_actions_fixture.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "db/purge.h"
#include "db/write_lock.h"
#include "roleplay/roleplay_controller.h"
#include "roleplay/roleplay_rules.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/multi_line_input.h"

namespace vm {
namespace {

using test::wait_for;

// Drives one RoleplayController against a fake AI server that picks its answer by a marker in the
// prompt, and checks the outcome in the widgets, the toasts, the controller's own state and the
// database. Replies arrive asynchronously, so a test acts, waits until a button or the transcript
// shows that the reply has landed, and only then asserts. Dialogs are answered by a ModalScript
// whose steps must be queued before the call that opens them. The fixture stands in for the
// window: it owns the buttons and input the controller works on and supplies its hooks.
QString S(const char* s) { return QString::fromUtf8(s); }

// Matches the exact caption and returns the first hit. Callers in script steps turn the nullptr of
// a miss into false, so a dialog without that button is not taken for the expected one.
QPushButton* button(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

class RoleplayCapsuleTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-capsule-test-00001111");
    CONFIG.set("zhipu_api_key", "zp-capsule-test-00001111");
    // Both vendors get the same base address, so a request meant for either one lands in ds and is
    // seen by count_for.
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", ds.base_url().toStdString());
    CONFIG.set("current_exhibition", "越南机床展");
    CONFIG.set("current_industry", "机械");
    ds.set_default_for("", "接话：只输出你要回的", test::chat_reply("太贵了。"));
    ds.set_default_for("", "他真正卡住的是什么", test::chat_reply("【价格/预算】"));
    // The first heading of this canned review is what a test below expects as the stored session
    // title, so the two must change together.
    ds.set_default_for("", "【对抗记录】", test::chat_reply("### 价格谈崩\n### 总体评价\n一般\n### 致命失误\n1. 报价太早"));
    btn_roleplay.setCheckable(true);
    RoleplayHooks& h = c.hooks;
    h._show_welcome = [this] { ++welcomes; };
    h.show_toast = [this](const QString& t) { toasts << t; };
    h.current_customer = [this] { return current; };
    h.show_page = [](const QString&) {};
  }
  // The controller is shut down first, while the database and the fake server are still up,
  // because work still running may need either of them.
  void TearDown() override {
    c.shut_down(20000);
    RecordsDbTest::TearDown();
    ds.stop();
  }
  // The checked state is set before the call, as a real click would do it; leaving is the same
  // call with the button unchecked.
  void enter() {
    btn_roleplay.setChecked(true);
    c._toggle_roleplay_mode();
  }
  test::FakeVendor ds;
  MultiLineInput input;
  QPushButton btn_send, btn_roleplay, capsule;
  bool is_roleplay = false;
  // Declared after the widgets and is_roleplay, which it points and refers to: members are
  // destroyed in reverse order, so the controller goes before them. The null entries are widgets
  // these tests do without.
  RoleplayController c{RoleplayWidgets{nullptr, &input, &btn_send, nullptr, nullptr, &btn_roleplay, &capsule, nullptr},
                       is_roleplay};
  CustomerId current = INTEL_MODE_CID;
  int welcomes = 0;
  QStringList toasts;
};

TEST_F(RoleplayCapsuleTest, AReplyLightsTheCapsuleWithTheRadarCardAndAClickPlaysIt) {
  const qint64 cid = add_customer({{"name", S("王总")}});
  const QString today = get_beijing_time().toString(S("yyyy-MM-dd"));
  auto conn = this->conn();
  const qint64 item = conn->execute(S("INSERT INTO daily_intel (content, intel_date) VALUES (?, ?)"),
                                    {S("越南新增关税减免 <名单> & 细则"), today})
                          .lastrowid();
  // The exhibition and industry repeat the CONFIG values from SetUp, and the date is today in
  // Beijing time, so the row fits the current setting.
  conn->execute(S("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition, industry) VALUES (?,?,?,?,?)"),
                {cid, item, today, S("越南机床展"), S("机械")});
  conn->commit();

  // Off practice mode a lighting call changes nothing.
  c._current_roleplay_tactic_content = S("x");
  c._activate_roleplay_tactic(S("ROI算账底牌"));
  EXPECT_EQ(capsule.text(), QString());
  // Content of blanks only counts as nothing to play: even in practice mode and with a title
  // given, the capsule reports no card and stays disabled.
  c._current_roleplay_tactic_content = S("  ");
  enter();
  c._activate_roleplay_tactic(S("ROI算账底牌"));
  EXPECT_EQ(capsule.text(), S("🎒 暂无弹药"));
  EXPECT_FALSE(capsule.isEnabled());

  // Set before the match starts, so that the hook already names the customer who owns the intel
  // row.
  current = cid;
  c._start_roleplay_match(S("cold"));
  c._handle_roleplay_chat(S("您好，展位还有"));
  ASSERT_TRUE(wait_for([&] { return capsule.isEnabled(); }));
  EXPECT_EQ(c._current_roleplay_pain, S("【价格/预算】"));
  // The caption keeps the first 12 characters of the content and adds "...", which here cuts just
  // before the closing bracket. The content itself stays whole, as the next check shows.
  EXPECT_EQ(capsule.text(), S("🎒 甩出【雷达：越南新增关税减免 <名单...】"));
  EXPECT_EQ(c._current_roleplay_tactic_content, S("越南新增关税减免 <名单> & 细则"));

  c._on_roleplay_tactic_clicked();  // the window connects the capsule's click
  EXPECT_EQ(capsule.text(), S("🎒 战术冷却中..."));
  EXPECT_FALSE(capsule.isEnabled());
  EXPECT_TRUE(toasts.contains(S("🎒 已向客户甩出底牌：雷达：越南新增关税减免 <名单...")));
  EXPECT_EQ(c._roleplay_html_history.filter(S("📄 销售发送了一份绝密底牌：")).size(), 1);
  // The history is HTML, so the brackets and the ampersand must arrive escaped there, while the
  // caption, the toast and the transcript carry them raw.
  EXPECT_EQ(c._roleplay_html_history.filter(S("越南新增关税减免 &lt;名单&gt; &amp; 细则...")).size(), 1);
  // A radar card is none of the five pain cards: the generic cue.
  EXPECT_TRUE(c._roleplay_messages.back().content.endsWith(RP_FALLBACK_HINT));
  // The transcript holds the card without the cue that was appended to the message history for the
  // AI.
  EXPECT_EQ(c._rp_transcript.back().text, S("（销售甩出实锤底牌）：\n越南新增关税减免 <名单> & 细则"));
  ASSERT_TRUE(wait_for([&] { return capsule.isEnabled(); }));  // the next reply lights it again

  // Nothing to play: the toast, no bubble, no turn.
  c._current_roleplay_tactic_content.clear();
  // Counted only after the reply to the played card has lit the capsule, so the comparison below
  // sees just what the empty click does.
  const qsizetype lines = c._rp_transcript.size();
  c._on_roleplay_tactic_clicked();
  EXPECT_TRUE(toasts.contains(S("🎒 当前没有可用的底牌情报，请继续用话术交锋！")));
  EXPECT_EQ(qsizetype(c._rp_transcript.size()), lines);
}

TEST_F(RoleplayCapsuleTest, EveryEndOfAWaitingReviewRequestReleasesTheWait) {
  test::LogCapture log;
  // The guard drops a second request; the first one's wait ends all the same.
  c._is_generating_replay = true;
  // A disabled send button is how the wait shows, so the test sets that state by hand instead of
  // playing and leaving a match.
  btn_send.setEnabled(false);
  c._generate_final_replay(424242, true);
  EXPECT_TRUE(log.contains(S("[终局复盘] 已有战报在生成中，跳过本次")));
  ASSERT_TRUE(wait_for([&] { return btn_send.isEnabled(); }));
  EXPECT_EQ(welcomes, 1);
  // No turns: no AI request, the wait ends.
  c._is_generating_replay = false;
  // Disabled again because the first half enabled it; otherwise the wait below would pass at once
  // and prove nothing.
  btn_send.setEnabled(false);
  c._generate_final_replay(424242, true);
  EXPECT_TRUE(log.contains(S("[终局复盘] 本局没有对话记录（session=424242），跳过")));
  ASSERT_TRUE(wait_for([&] { return btn_send.isEnabled(); }));
  EXPECT_FALSE(c._is_generating_replay);
  EXPECT_EQ(ds.count_for("", "【对抗记录】"), 0);
}

TEST_F(RoleplayCapsuleTest, LeavingAPlayedMatchStoresItsReviewAndShowsIt) {
  enter();
  c._start_roleplay_match(S("cold"));
  // Copied now because leaving the match clears _current_session_id, and the id is needed for the
  // title query at the end.
  const qint64 sid = *c._current_session_id;
  c._handle_roleplay_chat(S("您好"));
  // Two lines are the salesperson's and the customer's reply; leaving earlier would hand over a
  // match still waiting for its answer.
  ASSERT_TRUE(wait_for([&] { return c._rp_transcript.size() == 2; }));
  test::ModalScript script;
  QString shown;
  script.then([&](QWidget* w) {
    auto* b = w->findChild<QTextBrowser*>();
    if (!b) return false;
    shown = b->toPlainText();
    // The text is read before this, since accepting ends the dialog. Without it the modal loop
    // would keep the review from finishing and the send button from coming back.
    qobject_cast<QDialog*>(w)->accept();
    return true;
  });
  btn_roleplay.setChecked(false);
  c._toggle_roleplay_mode();
  EXPECT_FALSE(btn_send.isEnabled());
  ASSERT_TRUE(wait_for([&] { return btn_send.isEnabled(); }, 30000));
  EXPECT_TRUE(shown.contains(S("致命失误")));
  EXPECT_TRUE(toasts.contains(S("✅ 本局战报已生成，可在历史复盘中查看！")));
  EXPECT_EQ(text(S("SELECT title FROM roleplay_sessions WHERE id = ?"), {sid}), S("价格谈崩"));
  EXPECT_EQ(input.placeholderText(), S("请输入您想查询的情报或市场问题（支持多语言检索）..."));
}

// The customer practised against is deleted before the match is left: the review it
// brings back has no history to go to, and the user is told so, not where to find it.
TEST_F(RoleplayCapsuleTest, LeavingAMatchWhoseCustomerWasDeletedTellsThatNoReviewWasKept) {
  const qint64 cid = add_customer({{"name", S("王总")}});
  current = cid;
  enter();
  c._start_roleplay_match(S("cold"));
  c._handle_roleplay_chat(S("您好"));
  ASSERT_TRUE(wait_for([&] { return c._rp_transcript.size() == 2; }));
  test::ScriptedReply held = test::chat_reply("### 价格谈崩\n### 总体评价\n一般");
  // The reply is held back until ds.release(), which pins the deletion between the sending of the
  // review request and its answer.
  held.hang = true;
  ds.set_default_for("", "【对抗记录】", held);
  bool opened = false;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    opened = true;
    qobject_cast<QDialog*>(w)->accept();
    return true;
  });
  btn_roleplay.setChecked(false);
  c._toggle_roleplay_mode();
  // The user deletes the customer while the review is being written.
  ASSERT_TRUE(wait_for([&] { return ds.count_for("", "【对抗记录】") == 1; }));
  {
    // The block ends the guard before the held reply is released, so the review's own database
    // work does not meet a lock kept by the test.
    WriteGuard guard;
    DbCursor cur = conn()->cursor();
    cur.execute(S("DELETE FROM customers WHERE id = ?"), {cid});
    purge_customer_rows(cur, cid);
    conn()->commit();
  }
  ds.release();
  ASSERT_TRUE(wait_for([&] { return btn_send.isEnabled(); }, 30000));
  EXPECT_TRUE(toasts.contains(S("本局记录已被删除，战报未保存。"))) << toasts.join(u'|').toStdString();
  EXPECT_FALSE(toasts.contains(S("✅ 本局战报已生成，可在历史复盘中查看！")));
  EXPECT_FALSE(opened) << "no review to show";
  // Zero rows shows both that the purge removed the session and that the late review did not bring
  // it back.
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_sessions")), 0);
}

TEST_F(RoleplayCapsuleTest, TheHistoryListsStarsAndDeletesWithTheTurns) {
  auto conn = this->conn();
  // Each session gets one turn, so the deletion can be checked in roleplay_messages as well as in
  // roleplay_sessions.
  const auto add = [&](const QString& title, const QVariant& score, const QString& at, int starred) {
    const qint64 id = conn->execute(S("INSERT INTO roleplay_sessions (title, score, created_at, is_starred, summary) VALUES "
                                      "(?,?,?,?, '### 总体评价\n好')"),
                                    {title, score, at, starred})
                          .lastrowid();
    conn->execute(S("INSERT INTO roleplay_messages (session_id, role, content) VALUES (?, 'user', 'x')"), {id});
    return id;
  };
  const qint64 a = add(S("未命名复盘"), QVariant(), QString(), 1);
  // A score of 0 must be listed as 0, unlike the missing score of the other row, which reads 未评分.
  // The markup in the title must show as plain text.
  const qint64 b = add(S("<b>价格</b>"), 0, S("2026-05-20 09:30:00"), 0);
  conn->commit();
  QStringList texts, offered;
  QListWidget* list = nullptr;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    list = w->findChild<QListWidget*>();
    if (!list) return false;
    for (int i = 0; i < list->count(); ++i)
      texts << list->item(i)->text() << list->item(i)->data(Qt::UserRole + 1).toString();
    // The later, unstarred session comes first, so a star does not lift a row to the top. UserRole
    // carries the session id.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toLongLong(), b);
    // The menu of the starred row, answered with the star: it reopens the list.
    c.hooks.menu_choice = [&](QWidget*, const QStringList& entries, const QPoint&) {
      offered = entries;
      return entries.first();
    };
    // The timer lambda takes this copy by value, because list is assigned again by later steps.
    QListWidget* l = list;
    // Posted with a zero delay so the step returns before the menu handler runs, as that handler
    // opens further dialogs which the next steps must answer. With l as context, the call is
    // dropped if the list is destroyed first.
    QTimer::singleShot(0, l, [this, l] { c._show_replay_context_menu(l->visualItemRect(l->item(1)).center(), l); });
    return true;
  });
  script.then([&](QWidget* w) {
    list = w->findChild<QListWidget*>();
    if (!list) return false;
    c.hooks.menu_choice = [](QWidget*, const QStringList& entries, const QPoint&) { return entries.last(); };
    QListWidget* l = list;  // the delete asks first
    QTimer::singleShot(0, l, [this, l] { c._show_replay_context_menu(l->visualItemRect(l->item(0)).center(), l); });
    return true;
  });
  script.then([](QWidget* w) {
    QPushButton* yes = button(w, S("确定"));
    if (!yes) return false;
    yes->click();
    return true;
  });
  script.then([&](QWidget* w) {
    list = w->findChild<QListWidget*>();
    if (!list) return false;
    EXPECT_EQ(list->count(), 1);
    qobject_cast<QDialog*>(w)->accept();
    return true;
  });
  c._show_replay_history_dialog();
  ASSERT_TRUE(wait_for([&] { return script.done(); }));
  EXPECT_EQ(offered, (QStringList{S("取消收藏"), QString(), S("彻底删除")}));
  EXPECT_EQ(texts, (QStringList{S("<b>价格</b>"), S("2026-05-20 09:30 | 得分: 0"), S("[已收藏] 未命名复盘"), S(" | 得分: 未评分")}));
  EXPECT_EQ(scalar(S("SELECT is_starred FROM roleplay_sessions WHERE id = ?"), {a}), 0);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_sessions WHERE id = ?"), {b}), 0);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM roleplay_messages WHERE session_id = ?"), {b}), 0);
}

TEST_F(RoleplayCapsuleTest, TheDetailDialogStarsAndUnstarsAndAGoneSessionOpensNothing) {
  auto conn = this->conn();
  const qint64 id = conn->execute(S("INSERT INTO roleplay_sessions (summary, is_starred) VALUES (NULL, 0)")).lastrowid();
  conn->commit();
  c._show_replay_detail(id + 100);  // no dialog: returns at once
  QString body;
  test::ModalScript script;
  // Builds a step that checks the star's caption before clicking it. The caption pointer is
  // captured by value since the parameter is gone when the step runs; body is a local of the test
  // and outlives it.
  const auto click_star = [&](const char* before) {
    return [&, before](QWidget* w) {
      QPushButton* star = w->findChild<QPushButton*>(S("replay_star"));
      if (!star) return false;
      EXPECT_EQ(star->text(), S(before));
      if (auto* b = w->findChild<QTextBrowser*>()) body = b->toPlainText();
      QTimer::singleShot(0, star, [star] { star->click(); });  // its box runs a loop of its own
      return true;
    };
  };
  const auto ok_box = [](QWidget* w) {
    QPushButton* ok = button(w, S("确定"));
    // The detail dialog is told apart by its star button and refused, so only the message box
    // above it gets the click.
    if (!ok || w->findChild<QPushButton*>(S("replay_star"))) return false;
    ok->click();
    return true;
  };
  // The captions trace the toggle: 收藏此战报, after one click 取消收藏, after the second 收藏此战报 again,
  // which is why is_starred ends at 0.
  script.then(click_star("收藏此战报")).then(ok_box).then(click_star("取消收藏")).then(ok_box).then([](QWidget* w) {
    QPushButton* star = w->findChild<QPushButton*>(S("replay_star"));
    if (!star) return false;
    EXPECT_EQ(star->text(), S("收藏此战报"));
    qobject_cast<QDialog*>(w)->accept();
    return true;
  });
  c._show_replay_detail(id);
  // Checked without waiting, because _show_replay_detail returns only once its dialog has closed.
  EXPECT_TRUE(script.done());
  EXPECT_EQ(body, S("暂无内容"));
  EXPECT_EQ(scalar(S("SELECT is_starred FROM roleplay_sessions WHERE id = ?"), {id}), 0);
}

}  // namespace
}  // namespace vm
