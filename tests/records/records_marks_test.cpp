// Chat de-duplication against the stored messages, and the card-building resume marks.
#include <gtest/gtest.h>

#include "records/chat_history_dedupe.h"
#include "records/resume_marks.h"
#include "db/write_lock.h"
#include "records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

// Stores chat messages through the fixture and compares them with pasted text via
// deduplicate_chat, then writes and reads back resume marks. The two halves treat a broken
// database differently: the chat lookup lets DbError through, while a failed mark write is logged
// and swallowed. The lookup must leave a caller's open transaction alone, and a mark write must
// end with none open.
class RecordsChatDedupe : public test::RecordsDbTest {
 protected:
  void message(qint64 cid, const QVariant& content) {
    conn()->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
                    {cid, content});
    conn()->commit();
  }
};

TEST_F(RecordsChatDedupe, DropsLinesTheHistoryHolds) {
  message(1, QStringLiteral("2024-03-09 10:30 我们下周去看展位\n好的\n  客户说价格有点高  "));
  message(1, QVariant());
  message(1, QString());
  // A leading date and time is ignored in the comparison, so the first line goes although its
  // stamp differs from the stored one. A line as short as 好的 stays even though the history holds
  // it, the new line stays twice because the input is not compared with itself, and a bare 10:30
  // is not taken for a stamp.
  const QString out = deduplicate_chat(
      1, QStringLiteral("\n 24/3/10 9:05 我们下周去看展位\n好的\n客户说价格有点高\r\n新的一句话在这里\n新的一句话在这里\n\n"
                        "10:30 我们下周去看展位\n   "));
  EXPECT_EQ(out, QStringLiteral("好的\n新的一句话在这里\n新的一句话在这里\n10:30 我们下周去看展位"));
}

TEST_F(RecordsChatDedupe, EmptyInputsAndNoHistory) {
  EXPECT_EQ(deduplicate_chat(1, QString()), QString());
  EXPECT_EQ(deduplicate_chat(1, QStringLiteral(" \n \n")), QString());
  EXPECT_EQ(deduplicate_chat(0, QStringLiteral("  甲乙丙丁戊\n\t 己庚辛壬癸 \r")), QStringLiteral("甲乙丙丁戊\n己庚辛壬癸"));
}

TEST_F(RecordsChatDedupe, OnlyTheTenNewestMessagesCount) {
  message(2, QStringLiteral("第十一条里的一句话"));
  // These ten push the first message to eleventh place, so its sentence counts as new again.
  for (int i = 0; i < 10; ++i) message(2, QStringLiteral("较新的消息 %1").arg(i));
  EXPECT_EQ(deduplicate_chat(2, QStringLiteral("第十一条里的一句话\n较新的消息 3")), QStringLiteral("第十一条里的一句话"));
}

TEST_F(RecordsChatDedupe, LeavesTheCallersTransactionOpen) {
  WriteGuard g;
  conn()->execute(QStringLiteral("INSERT INTO messages (customer_id, content) VALUES (3, '未提交的一句话')"));
  // The row above is uncommitted, so the line is dropped only if the lookup reads through the same
  // connection.
  EXPECT_EQ(deduplicate_chat(3, QStringLiteral("未提交的一句话")), QString());
  ASSERT_TRUE(conn()->in_transaction());
  conn()->commit();
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM messages")), 1);
}

TEST_F(RecordsChatDedupe, DatabaseFailureReachesTheCaller) {
  conn()->execute(QStringLiteral("DROP TABLE messages"));
  conn()->commit();
  EXPECT_THROW(deduplicate_chat(1, QStringLiteral("一句话而已啊")), DbError);
}

class RecordsMarks : public test::RecordsDbTest {};

TEST_F(RecordsMarks, WriteReplaceAndRead) {
  const QString key(40, QChar(u'a'));
  LogCapture log;
  EXPECT_FALSE(build_task_get(QString()));
  build_task_set(QString(), QStringLiteral("saved"), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM build_tasks")), 0);
  EXPECT_FALSE(build_task_get(key));

  build_task_set(key, QStringLiteral("saved"), 12);
  // The id may come as text: "12" is stored as 12, and the same key replaces its row instead of
  // adding one.
  build_task_set(key, QStringLiteral("reported"), "12");
  EXPECT_EQ(build_task_get(key), (BuildMark{"reported", 12}));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM build_tasks")), 1);
  EXPECT_EQ(text(QStringLiteral("SELECT updated_at FROM build_tasks")).size(), 16);
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_FALSE(conn()->in_transaction());

  // "x" is no number, so the write fails as a whole and the earlier mark survives with both its
  // stage and its id.
  build_task_set(key, QStringLiteral("saved"), "x");
  EXPECT_TRUE(log.contains(QStringLiteral("[任务状态写入失败] ")));
  EXPECT_EQ(build_task_get(key), (BuildMark{"reported", 12}));

  build_task_set(QStringLiteral("k2"), QString(), nullptr);
  EXPECT_EQ(build_task_get(QStringLiteral("k2")), (BuildMark{"", 0}));
  conn()->execute(QStringLiteral("INSERT INTO build_tasks (task_key, stage, cid) VALUES ('k3', NULL, NULL)"));
  conn()->commit();
  EXPECT_EQ(build_task_get(QStringLiteral("k3")), (BuildMark{"", 0}));
}

TEST_F(RecordsMarks, FailuresLeaveNothing) {
  conn()->execute(QStringLiteral("DROP TABLE build_tasks"));
  conn()->commit();
  LogCapture log;
  EXPECT_FALSE(build_task_get(QStringLiteral("k")));
  build_task_set(QStringLiteral("k"), QStringLiteral("saved"), 1);
  // One line for two failures: the failed read just returns nothing and does not log under this
  // prefix.
  EXPECT_EQ(log.count(QStringLiteral("[任务状态写入失败] ")), 1);
  EXPECT_FALSE(conn()->in_transaction());
}

}  // namespace
}  // namespace vm
