// Regenerating an answer and editing a sent message: the evidence carried, the old answer
// kept until the new one is stored, only the regeneration's own writer consuming its
// record, a stopped regeneration keeping the old answer, and the edit touching only the
// customer's later messages.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "ai/ai_worker.h"
#include "chat/message_edit.h"
#include "chat/message_actions_fixture.h"
#include "chat/quote_capture.h"
#include "chat/send_fakes.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::wait_for;

// Runs AnswerRegen and MessageEdit against a scripted local vendor and a test database, then reads
// back the rows, the streaming state and the calls recorded by the fakes. A click on regenerate
// sets a pending record at once, while the writer and the stored answer arrive later through
// signals. The fixture therefore collects writers and stored ids in lists, and the tests wait on
// those lists before they check. A reply with hang set stays open until ds.release(), which gives
// a test time to look at the state in mid-stream. The editing tests build on the same fixture, so
// their new requests show up in the same lists.
std::string piece(const char* field, const std::string& text) {
  // One stream chunk in the chat completions shape: piece("content", "x") gives
  // {"choices":[{"delta":{"content":"x"}}]}. The inner braces make the array hold one object, so
  // dropping a pair changes the JSON.
  return ojson{{"choices", ojson::array({{{"delta", {{field, text}}}}})}}.dump();
}

// Adds the vendor and the two signal recorders to the message actions fixture. The vendor starts
// before its address goes into CONFIG, because base_url() is read there once.
class Regen : public test::MessageActionsTest {
 protected:
  void SetUp() override {
    MessageActionsTest::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-regen-key-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    QObject::connect(&regen, &AnswerRegen::writer_started, [this](qint64, QObject* w) {
      writers << qobject_cast<AIWorker*>(w);
    });
    QObject::connect(&stream, &AnswerStream::completion_done, [this](qint64, qint64 m) { stored << m; });
  }
  // The held reply is released first, so that a worker still reading can end while the base
  // fixture takes its objects down. The vendor stops last, since requests may be open until then.
  void TearDown() override {
    ds.release();
    MessageActionsTest::TearDown();
    ds.stop();
  }
  test::FakeVendor ds;
  // QPointer turns null once its worker is destroyed, so a test should read a writer while its
  // answer is still running.
  QList<QPointer<AIWorker>> writers;
  // Message ids in the order completion_done reported them; the size tells how many answers have
  // ended.
  QList<qint64> stored;
};

// Follows one regeneration from click to delete. The reply hangs, so the old row can be checked
// between the request and the store.
TEST_F(Regen, TheOldAnswerGoesOnlyOnceTheNewOneIsStored) {
  test::ScriptedReply reply = test::sse_reply({piece("content", "### 📱 微信推送文案\n新的话术"), test::sse_finish(), "[DONE]"});
  reply.hang = true;
  ds.push("/chat/completions", reply);
  const qint64 cid = add_customer({{"name", "王总"}});
  add_message(cid, "user", "帮我写");
  // The three extra values are the evidence text, its source and the thinking text. The first two
  // must reach the new writer, and the third switches its thinking on.
  const qint64 old_id = add_message(cid, "assistant", "旧报告", {"证据甲", "来源甲", " 想过 "});
  // A message after the old answer, so that the new id can be shown to follow the whole
  // conversation and not to take the old answer's place.
  const qint64 later = add_message(cid, "user", "后来的话");
  open(cid);
  test::LogCapture log;

  regen._regenerate_from(old_id);
  // The record, the busy mark and the first redraw exist as soon as the call returns, before any
  // writer is waited for.
  ASSERT_TRUE(a._regen_pending);
  EXPECT_EQ(a._regen_pending->cid, cid);
  EXPECT_EQ(a._regen_pending->old_id, old_id);
  EXPECT_TRUE(s._streaming.count(cid)) << "busy from the click on";
  EXPECT_EQ(ops.selects, QList<qint64>{cid});
  // The writer starts only later, so the record's writer field can be compared from here on.
  ASSERT_TRUE(wait_for([&] { return !writers.isEmpty(); }));
  AIWorker* w = writers.first();
  EXPECT_EQ(a._regen_pending->writer, w);
  EXPECT_TRUE(w->use_thinking) << "the old answer had a thinking text";
  EXPECT_EQ(w->search_text, QStringLiteral("证据甲"));
  EXPECT_EQ(w->source, QStringLiteral("来源甲"));

  // Waits until the vendor has the request; checking the old row earlier would not prove that it
  // outlives the start of the stream.
  ASSERT_TRUE(wait_for([&] { return ds.count("/chat/completions") == 1; }));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old_id}), 1) << "kept while the new one streams";
  ds.release();
  ASSERT_TRUE(wait_for([&] { return !stored.isEmpty(); }));
  EXPECT_GT(stored.first(), later) << "the new answer stands at the end";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old_id}), 0);
  EXPECT_EQ(text("SELECT search_source FROM messages WHERE id=?", {stored.first()}), QStringLiteral("来源甲"));
  EXPECT_EQ(log.count(QStringLiteral("[重新生成] 新稿已出，删除旧消息 id=") + id(old_id)), 1);
  EXPECT_FALSE(a._regen_pending);
  // The first entry comes from the click, the second from the replacement.
  EXPECT_EQ(ops.selects, QList<qint64>({cid, cid})) << "redrawn once after the delete";
}

// Four customers cover the order of choice: the answer's own evidence, then the latest message
// that has some, then the same for an id without a row, then none at all.
TEST_F(Regen, EvidenceComesFromTheAnswerElseTheLatestMessageWithSome) {
  // Each case starts a request of its own and must find its writer still running, so the hanging
  // reply is set as the default.
  test::ScriptedReply hang = test::sse_reply({"[DONE]"});
  hang.hang = true;
  ds.set_default("/chat/completions", hang);
  struct Case {
    qint64 cid, msg;
    QString text, source;
  };
  std::vector<Case> cases;
  qint64 c = add_customer({{"name", "甲"}});
  cases.push_back({c, add_message(c, "assistant", "有证据", {"证据早", "来源早", QVariant()}), "证据早", "来源早"});
  c = add_customer({{"name", "乙"}});
  const qint64 bare = add_message(c, "assistant", "无证据", {"", QVariant(), "   "});  // blank thinking: none
  add_message(c, "assistant", "最新", {"证据新", QVariant(), QVariant()});
  // The pressed answer has a blank text and a null source, so the later message supplies both: its
  // evidence, and a null source that arrives as an empty string.
  cases.push_back({c, bare, "证据新", ""});
  c = add_customer({{"name", "丙"}});
  add_message(c, "assistant", "最新", {"证据丙", "来源丙", QVariant()});
  cases.push_back({c, 999999, "证据丙", "来源丙"});  // no such row
  c = add_customer({{"name", "丁"}});
  cases.push_back({c, add_message(c, "assistant", "孤答", {}), "", ""});
  // The loop's c hides the customer id of the same name above; here it is the whole case.
  for (const Case& c : cases) {
    // Without this, writers.first() would be the previous case's worker.
    writers.clear();
    open(c.cid);
    regen._regenerate_from(c.msg);
    ASSERT_TRUE(wait_for([&] { return !writers.isEmpty(); }));
    AIWorker* w = writers.first();
    EXPECT_EQ(w->search_text, c.text) << c.msg;
    EXPECT_EQ(w->source, c.source) << c.msg;
    EXPECT_FALSE(w->use_thinking) << c.msg;
    // Stopped: the cut answer is stored beside the old one, which stays.
    w->stop();
    // Both marks must be gone before the next customer opens, or the cut answer of this case could
    // still be landing during the next.
    ASSERT_TRUE(wait_for([&] { return !s._streaming.count(c.cid) && !a._regen_pending; }));
    // The made-up id has no row, so its count would be 0 with nothing lost.
    if (c.msg != 999999) {
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {c.msg}), 1);
    }
  }
}

// The refusal rests on the customer's entry in _streaming alone: an empty record without a worker
// is enough. The first call finds no open customer and ends before the notice.
TEST_F(Regen, RefusedWhileTheCustomersAnswerStreams) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 old_id = add_message(cid, "assistant", "旧报告");
  s._streaming[cid] = StreamRecord{};
  regen._regenerate_from(old_id);
  EXPECT_EQ(ops.toasts, QStringList{});  // no customer open: nothing at all
  open(cid);
  regen._regenerate_from(old_id);
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("⏳ 正在生成中，请稍候...")});
  EXPECT_FALSE(a._regen_pending);
  EXPECT_TRUE(ops.selects.isEmpty());
}

// The record is bound to a writer, not just to a customer. Two workers of one customer are
// connected but not started, and the test emits their signals by hand to fix the order in which
// they end.
TEST_F(Regen, OnlyTheRegenerationsOwnWriterConsumesTheRecord) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 old_id = add_message(cid, "assistant", "旧报告");
  open(cid);
  AIWorker own(int(cid), ojson::array(), false), deep_dig(int(cid), ojson::array(), false);
  stream.connect_writer(&own);
  stream.connect_writer(&deep_dig);
  // Set by hand in place of a click, naming own as the writer whose end may consume it.
  a._regen_pending = RegenPending{cid, old_id, &own};

  // Another answer of the customer ends first, stored or failed: the record stays.
  Q_EMIT deep_dig.finished(int(cid), QStringLiteral("深挖报告"), {}, {}, {}, 1.0);
  // The store after finished is waited for, whereas the effects of failed are checked right after
  // the emit.
  ASSERT_TRUE(wait_for([&] { return stored.size() == 1; }));
  Q_EMIT deep_dig.failed(int(cid), QStringLiteral("网络错误"));
  ASSERT_TRUE(a._regen_pending);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old_id}), 1);
  EXPECT_FALSE(ops.toasts.contains(QStringLiteral("重新生成失败，已保留原内容")));

  Q_EMIT own.finished(int(cid), QStringLiteral("新报告"), {}, {}, {}, 1.0);
  // Two answers are stored by now, but only this one came from the named writer, so only now does
  // the old row go.
  ASSERT_TRUE(wait_for([&] { return stored.size() == 2; }));
  EXPECT_FALSE(a._regen_pending);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old_id}), 0);

  // Its own failure clears it with the notice; the old answer stays.
  const qint64 old2 = add_message(cid, "assistant", "另一份");
  // The first record is used up, so a new one is needed for a new old answer; the same worker can
  // stand for it.
  a._regen_pending = RegenPending{cid, old2, &own};
  Q_EMIT own.failed(int(cid), QStringLiteral("网络错误"));
  EXPECT_FALSE(a._regen_pending);
  EXPECT_TRUE(ops.toasts.contains(QStringLiteral("重新生成失败，已保留原内容")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old2}), 1);

  // Its own answer that did not finish replaces nothing either: both are kept.
  AIWorker stopped(int(cid), ojson::array(), false);
  stream.connect_writer(&stopped);
  a._regen_pending = RegenPending{cid, old2, &stopped};
  // The text ends with the stop mark, which tells a cut answer from a whole one although both
  // arrive through finished.
  Q_EMIT stopped.finished(int(cid), QStringLiteral("新报告写到一半\n\n（已停止）"), {}, {}, {}, 1.0);
  // The third id is the cut answer itself: it is stored, the record is cleared, and old2 stays
  // beside it.
  ASSERT_TRUE(wait_for([&] { return stored.size() == 3; }));
  EXPECT_FALSE(a._regen_pending);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old2}), 1);
}

// Calls the consuming step directly, without a store before it. The right writer with the wrong
// customer leaves the record in place; with both matching, the old row goes.
TEST_F(Regen, TheReplacementOfACustomerOffScreenRedrawsNothing) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 old_id = add_message(cid, "assistant", "旧报告");
  AIWorker own(int(cid), ojson::array(), false);
  // An id other than cid, so the replaced answer's customer is not on screen and a redraw would
  // hit the wrong page.
  s.current_customer_id = cid + 100;
  a._regen_pending = RegenPending{cid, old_id, &own};
  regen._consume_regen_pending(cid + 1, &own);
  EXPECT_TRUE(a._regen_pending) << "another customer";
  regen._consume_regen_pending(cid, &own);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old_id}), 0);
  EXPECT_TRUE(ops.selects.isEmpty());
}

// Guards against taking a repeated text for a duplicate. Skipping the second store would leave no
// new id to replace the old answer with.
TEST_F(Regen, AnAnswerEqualToTheOldOneCompletesLikeAnyOther) {
  const std::string same = "### 📱 微信推送文案\n同样的话术";
  // The default reply serves both the first request and the regeneration, which makes the two
  // texts equal.
  ds.set_default("/chat/completions", test::sse_reply({piece("content", same), test::sse_finish(), "[DONE]"}));
  const qint64 cid = add_customer({{"name", "王总"}});
  add_message(cid, "user", "帮我写");
  open(cid);
  regen._start_new_ai_request(cid);
  ASSERT_TRUE(wait_for([&] { return stored.size() == 1; }));
  const qint64 old_id = stored.first();
  ASSERT_GT(old_id, 0);

  regen._regenerate_from(old_id);
  ASSERT_TRUE(wait_for([&] { return stored.size() == 2; }));
  EXPECT_GT(stored[1], old_id) << "the same text is stored again";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {old_id}), 0);
  // Counts the answers by customer and role, so a leftover copy under some other id would show as
  // 2.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id=? AND role='assistant'", {cid}), 1);
  EXPECT_FALSE(a._regen_pending);
  EXPECT_TRUE(s._streaming.empty());
}

// ---- editing a sent message ----

class Edit : public Regen {
 protected:
  // Quote capture is shut down while the objects of the base fixtures still stand. The vendor is
  // released before it, so nothing is left waiting on a held reply; the second release in
  // Regen::TearDown follows later.
  void TearDown() override {
    ds.release();
    quotes.shut_down(10000);
    Regen::TearDown();
  }
  // Members are built in the order they are declared: calls goes into quotes, and quotes goes into
  // edit, so moving one up would pass on an object not yet built.
  test::SendCalls calls;
  QuoteCapture quotes{ops, calls};
  MessageEdit edit{s, ops, acts, regen, quotes};
};

// The two customers' messages are interleaved by id. A delete by id alone would take o1 and o2 as
// well, since both were added after u1.
TEST_F(Edit, TheEditTouchesOnlyThisCustomersLaterMessages) {
  test::ScriptedReply hang = test::sse_reply({"[DONE]"});
  hang.hang = true;
  ds.set_default("/chat/completions", hang);
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 other = add_customer({{"name", "李总"}});
  const qint64 first = add_message(cid, "user", "第一句");
  const qint64 u1 = add_message(cid, "user", "  原话  ");
  const qint64 o1 = add_message(other, "user", "别人的");
  add_message(cid, "assistant", "AI 回复");
  add_message(cid, "system", "系统");
  add_message(cid, "user", "再说一句");
  const qint64 o2 = add_message(other, "assistant", "别人的回复");
  open(cid);
  // Another customer opens while the dialog is up.
  acts.during_dialog = [&] { open(other); };
  acts.edited = QStringLiteral("原话");  // the dialog strips: counts as changed

  edit._on_edit_user_message(u1);
  EXPECT_EQ(acts.edit_initials, QStringList{QStringLiteral("  原话  ")});
  EXPECT_EQ(ids_of(cid), QStringList({id(first), id(u1)}));
  EXPECT_EQ(ids_of(other), QStringList({id(o1), id(o2)}));
  EXPECT_EQ(text("SELECT content FROM messages WHERE id=?", {u1}), QStringLiteral("原话"));
  // Although the other customer was opened during the dialog, the redraw and the new request go to
  // the customer whose message was edited.
  EXPECT_EQ(ops.selects, QList<qint64>{cid});
  ASSERT_TRUE(wait_for([&] { return !writers.isEmpty(); }));
  EXPECT_EQ(writers.first()->customer_id, cid);
  EXPECT_TRUE(writers.first()->search_text.isEmpty());
  EXPECT_FALSE(a._regen_pending) << "an edit replaces no answer";
}

// The customer shown on the page and the current customer are set apart, to prove that edit and
// regenerate go by the page. Acting on the current customer would delete or answer in the wrong
// conversation.
TEST_F(Edit, ThePagesActionsActOnThePagesCustomerOnly) {
  ds.set_default("/chat/completions", test::sse_reply({piece("content", "### 📱 微信推送文案\n编辑后的回答"), test::sse_finish(), "[DONE]"}));
  const qint64 a_cid = add_customer({{"name", "王总"}});
  const qint64 b_cid = add_customer({{"name", "李总"}});
  const qint64 a_first = add_message(a_cid, "user", "第一句");
  const qint64 a_answer = add_message(a_cid, "assistant", "A 的回复");
  const qint64 b_user = add_message(b_cid, "user", "B 的话");
  const qint64 b_answer = add_message(b_cid, "assistant", "B 的回复");
  const QStringList b_ids = {id(b_user), id(b_answer)};
  // A's page shows while B became the current customer without a redraw.
  s.page_customer_id = a_cid;
  s.current_customer_id = b_cid;
  acts.edited = QStringLiteral("改过的话");

  // A message of another customer's is none of this page's.
  edit._on_edit_user_message(b_user);
  regen._regenerate_from(b_answer);
  // The foreign message is turned away before the dialog opens, not after the user has typed.
  EXPECT_TRUE(acts.edit_initials.isEmpty());
  EXPECT_FALSE(a._regen_pending);
  EXPECT_TRUE(s._streaming.empty());
  EXPECT_EQ(ids_of(b_cid), b_ids);

  edit._on_edit_user_message(a_first);
  // The edited message stays under its own id and only what follows it goes, here a_answer.
  EXPECT_EQ(ids_of(a_cid), QStringList{id(a_first)});
  EXPECT_EQ(ids_of(b_cid), b_ids) << "the open customer keeps its messages";
  ASSERT_TRUE(wait_for([&] { return writers.size() == 1; }));
  EXPECT_EQ(writers.first()->customer_id, a_cid);
  ASSERT_TRUE(wait_for([&] { return stored.size() == 1; }));
  EXPECT_EQ(scalar("SELECT customer_id FROM messages WHERE id=?", {stored.first()}), a_cid);

  // Regenerating A's answer while B is current again.
  ds.set_default("/chat/completions", test::sse_reply({piece("content", "### 📱 微信推送文案\n新稿"), test::sse_finish(), "[DONE]"}));
  const qint64 a_old = stored.first();
  // Both ids are set again, because the edit and its stored answer ran in between and may have
  // moved them.
  s.page_customer_id = a_cid;
  s.current_customer_id = b_cid;
  regen._regenerate_from(a_old);
  ASSERT_TRUE(a._regen_pending);
  EXPECT_EQ(a._regen_pending->cid, a_cid);
  ASSERT_TRUE(wait_for([&] { return stored.size() == 2; }));
  EXPECT_EQ(scalar("SELECT customer_id FROM messages WHERE id=?", {stored[1]}), a_cid);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {a_old}), 0);
  EXPECT_EQ(ids_of(b_cid), b_ids);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE id=?", {a_answer}), 0) << "gone with the edit";
}

// An edit that would take more than the AI's answers asks first, naming how many go;
// declined, nothing changes; accepted, what it counted goes and nothing that came later.
TEST_F(Edit, AnEditThatTakesMoreThanAnswersSaysSoFirst) {
  test::ScriptedReply hang = test::sse_reply({"[DONE]"});
  hang.hang = true;
  ds.set_default("/chat/completions", hang);
  const QString asked = QStringLiteral("确认修改|修改后会删除这条消息下方的 3 条消息并重新生成回复。\n"
                                       "其中 2 条不是 AI 回复（截图、聊天记录、已发送的话术等），也会一起删除。\n"
                                       "确定修改吗？");
  // The column what names the case in failure output, and cut says whether the rows below the
  // edited message are expected to go.
  const struct {
    const char* what;
    bool with_others;
    bool yes;
    QStringList questions;
    bool cut;
  } cases[] = {
      {"answers only: no question", false, true, {}, true},
      {"others, declined", true, false, {asked}, false},
      {"others, accepted", true, true, {asked}, true},
  };
  QDir().mkpath("data/uploads");
  QFile(QStringLiteral("data/uploads/x.png")).open(QIODevice::WriteOnly);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 cid = add_customer({{"name", "王总"}});
    const qint64 u1 = add_message(cid, "user", "原话");
    // Adds a row below the edited message. An AI answer is marked by its thinking_time, not by its
    // role: the quoted customer line also has the role assistant but a null time, so it counts
    // among the others. With the image that makes 2 of 3, the numbers in the question.
    const auto later = [&](const char* role, const char* content, bool ai) {
      const qint64 id = conn()->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, thinking_time) "
                                                       "VALUES (?, ?, ?, ?)"),
                                        {cid, QString::fromUtf8(role), QString::fromUtf8(content), ai ? QVariant(1.0) : QVariant()})
                            .lastrowid();
      conn()->commit();
      return id;
    };
    later("assistant", "AI 回复", true);
    if (c.with_others) {
      later("user", "[IMAGE]data/uploads/x.png[/IMAGE]", false);
      later("assistant", "【客户】下周三前报价", false);
    }
    const QStringList before = ids_of(cid);
    open(cid);
    ops.questions.clear();
    ops.answer_yes = c.yes;
    // Stays 0 when no question is asked, because the row is added only from inside the dialog; the
    // check below uses that to decide whether to expect it.
    qint64 late = 0;
    ops.during_dialog = [&] { late = later("assistant", "问的时候才到的聊天记录", false); };
    acts.edited = QStringLiteral("新话");
    edit._on_edit_user_message(u1);
    EXPECT_EQ(ops.questions, c.questions);
    if (!c.cut) {
      // Declined: the rows from before are all there, plus the one that arrived during the
      // question.
      EXPECT_EQ(ids_of(cid), QStringList(before) << id(late));
      EXPECT_EQ(text("SELECT content FROM messages WHERE id=?", {u1}), QStringLiteral("原话"));
      continue;
    }
    EXPECT_EQ(text("SELECT content FROM messages WHERE id=?", {u1}), QStringLiteral("新话"));
    QStringList left{id(u1)};
    if (late) left << id(late);
    EXPECT_EQ(ids_of(cid), left) << "what arrived after the question stays";
    EXPECT_TRUE(QFile::exists("data/uploads/x.png")) << "an edit removes rows only, never a file";
  }
  ops.answer_yes = true;
  // The callback refers to variables of the loop body, which are gone by now, so it must not stay
  // set.
  ops.during_dialog = nullptr;
}

// The first three cases open the dialog and end in a cancel, an empty text and an unchanged text.
// The last two offer a changed text, but for an AI answer and for an id without a row.
TEST_F(Edit, NothingChangesWithoutAnAcceptedNewText) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 u1 = add_message(cid, "user", "原话");
  const qint64 ai = add_message(cid, "assistant", "AI 回复");
  open(cid);
  const std::vector<std::pair<qint64, std::optional<QString>>> cases = {
      {u1, std::nullopt}, {u1, QString()}, {u1, QStringLiteral("原话")}, {ai, QStringLiteral("改")}, {999999, QStringLiteral("改")}};
  for (const auto& [msg, answer] : cases) {
    acts.edited = answer;
    edit._on_edit_user_message(msg);
  }
  EXPECT_EQ(acts.edit_initials.size(), 3) << "no dialog for an AI answer or a missing message";
  EXPECT_EQ(ids_of(cid), QStringList({id(u1), id(ai)}));
  EXPECT_TRUE(ops.selects.isEmpty());
  EXPECT_TRUE(s._streaming.empty());

  s._streaming[cid] = StreamRecord{};
  edit._on_edit_user_message(u1);
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("⏳ 正在生成中，请稍候...")});
  // Still 3: while an answer streams, the refusal comes before the dialog.
  EXPECT_EQ(acts.edit_initials.size(), 3);
}

// The trigger blocks only deletes, so an update of the text could succeed by itself. The old text
// must still be there, which shows that the update and the delete stand or fall together.
TEST_F(Edit, AFailedStoreChangesNothingAndSaysSo) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 u1 = add_message(cid, "user", "原话");
  const qint64 ai = add_message(cid, "assistant", "AI 回复");
  conn()->execute(QStringLiteral("CREATE TRIGGER no_delete BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, '磁盘只读'); END"));
  conn()->commit();
  open(cid);
  acts.edited = QStringLiteral("新话");
  test::LogCapture log;
  edit._on_edit_user_message(u1);
  EXPECT_EQ(text("SELECT content FROM messages WHERE id=?", {u1}), QStringLiteral("原话"));
  EXPECT_EQ(ids_of(cid), QStringList({id(u1), id(ai)}));
  EXPECT_EQ(log.count(QStringLiteral("[编辑消息落库失败] ")), 1);
  EXPECT_EQ(ops.warnings, QStringList{QStringLiteral("操作失败|修改消息失败，请检查数据库状态或稍后重试。")});
  // No request has started, so the customer is not left busy after the failure.
  EXPECT_TRUE(s._streaming.empty());
}

}  // namespace
}  // namespace vm
