// The intel assistant's thread record: questions and answers written and read as the
// assistant does, pruning that never takes the thread just written, and the look-ups
// by title and text whose prefixes take wildcards literally.
#include <gtest/gtest.h>

#include "ai/ai_worker.h"
#include "chat/message_actions_fixture.h"
#include "intel_assistant/intel_threads.h"

namespace vm {
namespace {

// Seeds thread, message and intel rows with plain SQL, runs the record's store and read functions
// on them, then checks the tables or what those functions return. Each seeding helper commits
// before it hands back the new row id, so the function under test starts from stored rows. Unless
// a test passes its own time, the rows share one created_at. Which row counts as older or newer in
// these tests therefore comes from the ids, that is, from the order of the helper calls.
class IntelThreads : public test::MessageActionsTest {
 protected:
  qint64 thread(const QString& title, bool pinned = false, const QString& at = QStringLiteral("2026-05-20 10:00")) {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO ai_history (title, created_at, is_pinned) VALUES (?,?,?)"),
                                 {title, at, pinned ? 1 : 0})
                          .lastrowid();
    c->commit();
    return id;
  }
  // Takes any history_id without checking that such a thread exists; the pruning test uses this to
  // plant a message that belongs to no thread.
  qint64 message(qint64 hid, const QString& role, const QString& content) {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO ai_messages (history_id, role, content, search_text, "
                                                "thinking, created_at) VALUES (?,?,?,'','','2026-05-20 10:00')"),
                                 {hid, role, content})
                          .lastrowid();
    c->commit();
    return id;
  }
  qint64 intel(const QString& content) {
    auto c = conn();
    const qint64 id =
        c->execute(QStringLiteral("INSERT INTO daily_intel (content) VALUES (?)"), {content}).lastrowid();
    c->commit();
    return id;
  }
  // Goes through text(), so a result that is not a number reads as 0.
  int count(const QString& sql, const DbParams& p = {}) { return text(sql, p).toInt(); }
};

TEST_F(IntelThreads, QuestionsOpenAThreadAndARepeatOfItsLatestQuestionWritesNothing) {
  // A title keeps 20 characters: 21 become the first 20 plus "...", while exactly 20 stay as they
  // are, without dots.
  const QString q20 = QString(20, QChar(0x95EE));  // 问 ×20
  const QString q21 = q20 + QStringLiteral("末");
  auto r = store_intel_question(std::nullopt, q21, QStringLiteral("2026-05-20 10:00"));
  ASSERT_TRUE(r.history_id);
  EXPECT_FALSE(r.is_duplicate);
  EXPECT_EQ(text(QStringLiteral("SELECT title FROM ai_history WHERE id=?"), {*r.history_id}), q20 + QStringLiteral("..."));
  EXPECT_EQ(intel_thread_title(q20), q20);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_messages WHERE history_id=? AND role='user'"), {*r.history_id}), 1);

  // The latest question again is a repeat while it is answered or still being answered.
  // Without an answer (its try failed or timed out) it stands on its own row again; after
  // an answer that was stopped or cut, it is asked anew below that answer.
  const QString q = QStringLiteral("越南机床展有什么补贴");
  using Rows = QStringList;  // "role:content", oldest first
  // "still being answered" and "no answer came" start from the same rows and end with the same
  // rows. Only the running flag separates them, so is_duplicate has to be checked as well as the
  // table.
  const struct {
    const char* what;
    Rows before;
    bool running;
    bool duplicate;
    Rows after;
  } cases[] = {
      {"answered", {"user:" + q, "assistant:答"}, false, true, {"user:" + q, "assistant:答"}},
      {"still being answered", {"user:" + q}, true, true, {"user:" + q}},
      {"no answer came", {"user:" + q}, false, false, {"user:" + q}},
      {"its answer was stopped", {"user:" + q, "assistant:答了一半\n\n（已停止）"}, false, false,
       {"user:" + q, "assistant:答了一半\n\n（已停止）", "user:" + q}},
      {"its answer broke off", {"user:" + q, "assistant:答了一半\n\n" + ANSWER_CUT_MARK}, false, false,
       {"user:" + q, "assistant:答了一半\n\n" + ANSWER_CUT_MARK, "user:" + q}},
      {"another question since", {"user:" + q, "assistant:答", "user:另一问"}, false, false,
       {"user:" + q, "assistant:答", "user:另一问", "user:" + q}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh thread for each case, because the verdict depends on the thread's latest rows and an
    // earlier case would change it.
    const qint64 hid = thread(QStringLiteral("对话"));
    // Splits at the first colon only: the role is the part before it, and the content keeps later
    // colons.
    for (const QString& row : c.before) message(hid, row.section(':', 0, 0), row.section(':', 1));
    r = store_intel_question(hid, q, QStringLiteral("2026-05-20 10:01"), c.running);
    EXPECT_EQ(r.is_duplicate, c.duplicate);
    EXPECT_EQ(r.history_id, hid);
    EXPECT_EQ(column(QStringLiteral("SELECT role || ':' || content FROM ai_messages WHERE history_id=? ORDER BY id"), {hid}),
              c.after);
  }
}

// With a thread id only the answer is written; without one the question is stored too, since there
// is no row for it yet, and it also gives the new thread its title.
TEST_F(IntelThreads, AnAnswerIsStoredIntoItsThreadOrOpensOne) {
  const qint64 hid = thread(QStringLiteral("旧"), false, QStringLiteral("2026-05-01 08:00"));
  auto r = store_intel_answer({hid, QStringLiteral("问"), QStringLiteral("答"), QString(), QString(),
                               QStringLiteral("2026-05-20 11:00")});
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.history_id, hid);
  // The answer moves the thread's time from 05-01 08:00 up to its own.
  EXPECT_EQ(text(QStringLiteral("SELECT created_at FROM ai_history WHERE id=?"), {hid}), QStringLiteral("2026-05-20 11:00"));
  // In SQL, joining anything to NULL gives NULL, so getting exactly "|" shows that the null
  // QStrings were stored as empty strings.
  EXPECT_EQ(text(QStringLiteral("SELECT search_text || '|' || thinking FROM ai_messages WHERE history_id=?"), {hid}),
            QStringLiteral("|"));

  r = store_intel_answer({std::nullopt, QStringLiteral("没存上的问题"), QStringLiteral("答二"), QStringLiteral("想"),
                          QStringLiteral("搜"), QStringLiteral("2026-05-20 11:05")});
  EXPECT_TRUE(r.opened);
  // Reads back oldest first, so the question that was written along with the answer must have the
  // lower id.
  const auto rows = read_intel_thread(r.history_id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].role + rows[0].content, QStringLiteral("user没存上的问题"));
  EXPECT_EQ(rows[1].content + rows[1].thinking, QStringLiteral("答二想"));
  EXPECT_EQ(read_intel_title(r.history_id), QStringLiteral("没存上的问题"));
}

TEST_F(IntelThreads, PruningKeepsPinnedThreadsAndTheThreadJustWritten) {
  // Made first, so it has the lowest id of all and would be the first to go if pinned threads were
  // not exempt.
  const qint64 pinned = thread(QStringLiteral("置顶"), true);
  message(pinned, QStringLiteral("user"), QStringLiteral("置顶问"));
  QList<qint64> ids;
  // One more than the 100 unpinned threads that are kept, so the next store has to remove exactly
  // one.
  for (int i = 0; i < 101; ++i) ids << thread(QStringLiteral("t") + QString::number(i));
  message(ids.first(), QStringLiteral("user"), QStringLiteral("最老的问题"));
  // A message whose thread does not exist; pruning clears such rows as well.
  message(987654, QStringLiteral("user"), QStringLiteral("没有线程的消息"));

  // Continuing the oldest thread keeps it, with its answer.
  auto r = store_intel_answer({ids.first(), QStringLiteral("q"), QStringLiteral("老线程的新答"), QString(), QString(),
                               QStringLiteral("2026-05-20 12:00")});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history WHERE id=?"), {ids.first()}), 1);
  // The seeded question plus the new answer. The question text passed with the answer is not
  // written again.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_messages WHERE history_id=?"), {ids.first()}), 2);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history WHERE id=?"), {ids[1]}), 0)
      << "the next oldest goes instead";
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_messages WHERE history_id=987654")), 0);

  // A new thread's first answer takes the lowest unpinned id; the pinned one stays.
  r = store_intel_answer({std::nullopt, QStringLiteral("新问"), QStringLiteral("新答"), QString(), QString(),
                          QStringLiteral("2026-05-20 12:01")});
  ASSERT_TRUE(r.ok);
  // The new thread made 101 unpinned ones again, so one went. This time the first thread is not
  // the one being written, and its low id decides against it although its last answer is only a
  // minute older. ids[2] is the next in line and stays.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history WHERE is_pinned=0")), 100);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history WHERE id=?"), {pinned}), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history WHERE id=?"), {ids.first()}), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history WHERE id=?"), {ids[2]}), 1);
}

TEST_F(IntelThreads, ReadsBoundTheirRows) {
  const qint64 hid = thread(QStringLiteral("长"));
  QList<qint64> mids;
  // Odd numbers are questions and even ones answers, so row 31, the newest, is a question.
  for (int i = 1; i <= 31; ++i)
    mids << message(hid, i % 2 ? QStringLiteral("user") : QStringLiteral("assistant"), QString::number(i));
  // A page holds the newest 30 rows, oldest first: of 1 to 31 only "1" is left out.
  const auto page = read_intel_page(hid);
  ASSERT_EQ(page.size(), 30u);
  EXPECT_EQ(page.front().content, QStringLiteral("2"));
  EXPECT_EQ(page.back().id, mids.last());

  // The newest row is the question: the six before it go, oldest first.
  auto turns = read_intel_turns(hid);
  ASSERT_EQ(turns.size(), 6);
  EXPECT_EQ(turns.first().second, QStringLiteral("25"));
  EXPECT_EQ(turns.last().second, QStringLiteral("30"));
  // Here the newest row is an answer, so nothing is set aside: of eight rows the last six go, "3"
  // to "7" and the long one. That one has 501 characters and is cut to 500 plus "...".
  const qint64 other = thread(QStringLiteral("答在最后"));
  for (int i = 1; i <= 7; ++i) message(other, i == 7 ? QStringLiteral("assistant") : QStringLiteral("user"), QString::number(i));
  message(other, QStringLiteral("assistant"), QString(501, QLatin1Char('a')));
  turns = read_intel_turns(other);
  ASSERT_EQ(turns.size(), 6);
  EXPECT_EQ(turns.first().second, QStringLiteral("3"));
  EXPECT_EQ(turns.last().second, QString(500, QLatin1Char('a')) + QStringLiteral("..."));
}

TEST_F(IntelThreads, LookUpsPreferTheExactTextAndTakeWildcardsLiterally) {
  // The headline is the first line that is not blank, trimmed. It has 23 characters; the titles
  // below share its first 20, up to 三, and differ after that.
  const qint64 item = intel(QStringLiteral("\n\n  越南_胡志明%机床展新增展馆，规模扩大三成以上 \n第二行"));
  EXPECT_EQ(intel_headline(item), QStringLiteral("越南_胡志明%机床展新增展馆，规模扩大三成以上"));
  EXPECT_EQ(find_history_for_intel(item), 0);
  // Has X and Y where the headline has '_' and '%', so an unescaped LIKE pattern would find it.
  const qint64 wild = thread(QStringLiteral("越南X胡志明Y机床展新增展馆，规模扩大三后来的"));
  EXPECT_EQ(find_history_for_intel(item), 0) << "'_' and '%' match only themselves";
  const qint64 prefix = thread(QStringLiteral("越南_胡志明%机床展新增展馆，规模扩大三月"));
  const qint64 newer_prefix = thread(QStringLiteral("越南_胡志明%机床展新增展馆，规模扩大三天"));
  // With no exact title, the newest of the matching prefixes wins.
  EXPECT_EQ(find_history_for_intel(item), newer_prefix);
  const qint64 exact = thread(QStringLiteral("越南_胡志明%机床展新增展馆，规模扩大三成以上"));
  // Newer than the exact title and equal in the prefix, so the look-up must try the whole headline
  // before it falls back to the prefix.
  thread(QStringLiteral("越南_胡志明%机床展新增展馆，规模扩大三年"));
  EXPECT_EQ(find_history_for_intel(item), exact);
  // Without a headline the look-up must stop at 0, as an empty prefix would match every title.
  EXPECT_EQ(find_history_for_intel(intel(QString())), 0);
  (void)wild;
  (void)prefix;

  // Both items agree up to 百分之. The whole text finds a although b is newer. The text with a stray
  // space after 百分 equals neither, so its prefix decides and the newer b is returned. The last
  // query's '%' is literal and finds nothing.
  const qint64 a = intel(QStringLiteral("泰国注塑机需求回升，二季度订单环比增长百分之二十"));
  const qint64 b = intel(QStringLiteral("泰国注塑机需求回升，二季度订单环比增长百分之三十"));
  EXPECT_EQ(find_intel_by_text(QStringLiteral("泰国注塑机需求回升，二季度订单环比增长百分之二十")), a);
  EXPECT_EQ(find_intel_by_text(QStringLiteral("泰国注塑机需求回升，二季度订单环比增长百分 之")), b);
  EXPECT_EQ(find_intel_by_text(QStringLiteral("泰国注塑机需求回升%")), 0);
}

TEST_F(IntelThreads, TheMenuWritesRenamePinAndDeleteWithItsMessages) {
  const qint64 hid = thread(QStringLiteral("旧名"));
  message(hid, QStringLiteral("user"), QStringLiteral("问"));
  EXPECT_EQ(read_intel_pin_and_title(hid), std::make_pair(false, QStringLiteral("旧名")));
  EXPECT_TRUE(rename_intel_thread(hid, QStringLiteral("新名")));
  EXPECT_TRUE(set_intel_thread_pinned(hid, true));
  EXPECT_EQ(read_intel_pin_and_title(hid), std::make_pair(true, QStringLiteral("新名")));
  EXPECT_TRUE(delete_intel_thread(hid));
  // A deleted thread reads as unpinned with an empty title, not as an error.
  EXPECT_EQ(read_intel_pin_and_title(hid), std::make_pair(false, QString()));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_messages WHERE history_id=?"), {hid}), 0);
}

}  // namespace
}  // namespace vm
