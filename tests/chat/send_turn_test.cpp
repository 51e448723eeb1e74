// A chat text turn with an open customer, an offline note, the quote capture and the
// radar feedback row, on a temporary database.
#include <QCoreApplication>
#include <QPushButton>
#include <gtest/gtest.h>

#include "ai/ai_worker.h"
#include "cards/prompt_jobs.h"
#include "chat/answer_stream.h"
#include "chat/follow_up_notes.h"
#include "chat/message_delete.h"
#include "chat/quote_capture.h"
#include "chat/reply_controller.h"
#include "chat/send_controller.h"
#include "chat/send_fakes.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "intel/radar_feedback.h"
#include "records/current_customer.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

using test::SendCalls;
using test::SendSink;
using test::SendWindowOps;

// Runs the handlers of SendController directly against a temporary database, with a fake page,
// window and call recorder. A chat turn stores the line, draws it, marks the customer as streaming
// and asks for a prompt list; the tests play the list's arrival or failure by emitting the signals
// of PromptListJobs themselves. Quote capture runs in the background, so tests that look at its
// result wait for capture_done. The remaining tests cover stored quotes, offline notes and radar
// feedback rows, partly by calling the free functions without a turn.
class SendTurn : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // No AI service is reachable: a writer that starts fails at once.
    CONFIG.set("deepseek_api_base", "http://127.0.0.1:9");
    CONFIG.set("zhipu_api_base", "http://127.0.0.1:9");
    // The old interaction time is a marker: a turn that is stored must change it, and one that
    // fails must leave it.
    cid = add_customer({{"name", QStringLiteral("王总")}, {"last_interaction", QStringLiteral("2020-01-01 10:00")}});
    state.current_customer_id = cid;
    ctl = std::make_unique<SendController>(state, answers, page, ops, calls, stream, quotes, &jobs, pending, &btn);
  }
  // Everything that may still be running ends before the base class takes the database away: first
  // the writers, then the controller, then the quote capture, which writes to customer rows.
  void TearDown() override {
    for (const QPointer<QThread>& t : state.answer_ai_workers)
      if (t) {
        stop_worker_and_wait(t.data());
      }
    ctl.reset();
    quotes.shut_down(5000);
    RecordsDbTest::TearDown();
  }
  static void stop_worker_and_wait(QThread* t) {
    // Interruption is only a request, so the wait gives the thread up to ten seconds to notice it.
    t->requestInterruption();
    t->wait(10000);
  }
  QStringList messages(const QString& role) {
    return column("SELECT content FROM messages WHERE customer_id=? AND role=? ORDER BY id", {cid, role});
  }

  qint64 cid = 0;
  ChatLiveState state;
  AnswerState answers;
  SendSink page;
  SendWindowOps ops;
  SendCalls calls;
  // Members are built in declaration order and destroyed in reverse. ReplyController takes state
  // and page, and AnswerStream takes reply and ops, so these lines must stay below what they refer
  // to.
  ReplyController reply{state, page};
  AnswerStream stream{state, answers, page, reply, ops};
  QuoteCapture quotes{ops, calls};
  PromptListJobs jobs;
  QStringList pending;
  QPushButton btn;
  std::unique_ptr<SendController> ctl;
};

TEST_F(SendTurn, StoresShowsAndStreamsOnceTheListArrives) {
  // Markup, an ampersand and a line break in one text: the database must hold it raw, while the
  // page must get it escaped with the break turned into a br tag.
  const QString text = QStringLiteral("报价 <b>&</b>\n第二行");
  ctl->_handle_customer_chat_text(text);
  EXPECT_EQ(messages("user"), QStringList{text});
  EXPECT_NE(this->text("SELECT last_interaction FROM customers WHERE id=?", {cid}), "2020-01-01 10:00");
  EXPECT_EQ(ops.composer, QString());
  // An assertion rather than an expectation, because the next lines index the first two scripts.
  ASSERT_GE(page.scripts.size(), 2);
  EXPECT_TRUE(page.scripts[0].contains("bubble user"));
  EXPECT_FALSE(page.scripts[0].contains("<b>"));  // escaped, then written as a JSON literal
  // Both spellings are accepted, since a JSON literal may write angle brackets as unicode escapes.
  EXPECT_TRUE(page.scripts[0].contains("\\u003cbr\\u003e") || page.scripts[0].contains("<br>"));
  EXPECT_TRUE(page.scripts[1].contains("ai-placeholder"));
  EXPECT_TRUE(page.scripts[1].contains("streaming-cursor"));
  EXPECT_TRUE(calls.calls.contains(QStringLiteral("messages:%1::default:chat").arg(cid)));
  EXPECT_TRUE(calls.calls.contains("pain:" + text));
  // Busy before any writer exists: the record waits for the list.
  ASSERT_TRUE(state._streaming.count(cid));
  EXPECT_FALSE(state._streaming[cid].writer);
  EXPECT_GE(ops.busy_refreshes, 1);

  int started = 0;
  QObject::connect(ctl.get(), &SendController::writer_started, [&](qint64, QObject*) { ++started; });
  PromptMessages list;
  list.list = ojson::array({{{"role", "user"}, {"content", "hi"}}});
  // The list is matched to the waiting turn by its job number; the writer then goes into the
  // record that already exists for the customer.
  Q_EMIT jobs.messages_ready(calls.next_job, list);
  ASSERT_EQ(started, 1);
  EXPECT_TRUE(state._streaming[cid].writer);
  EXPECT_EQ(state.answer_ai_workers.size(), 1);
}

TEST_F(SendTurn, TheChatTurnsWriterGivesNoSlowNotice) {
  ctl->_handle_customer_chat_text(QStringLiteral("在吗"));
  AIWorker* writer = nullptr;
  // The cast gives null for anything but an AIWorker, so the assertion below also checks the
  // writer's type.
  QObject::connect(ctl.get(), &SendController::writer_started,
                   [&](qint64, QObject* w) { writer = qobject_cast<AIWorker*>(w); });
  PromptMessages list;
  list.list = ojson::array({{{"role", "user"}, {"content", "hi"}}});
  Q_EMIT jobs.messages_ready(calls.next_job, list);
  ASSERT_TRUE(writer);
  // Emitted by hand from the test's thread, so a directly connected receiver would have shown its
  // toast before the check.
  Q_EMIT writer->slow_notice(static_cast<int>(cid), QStringLiteral("还在写"));
  EXPECT_FALSE(ops.toasts.contains(QStringLiteral("还在写")));
}

TEST_F(SendTurn, AStopOrAFailedAssemblyBeforeTheListEndsTheTurnWithoutAWriter) {
  int started = 0;
  QObject::connect(ctl.get(), &SendController::writer_started, [&](qint64, QObject*) { ++started; });
  ctl->_handle_customer_chat_text(QStringLiteral("第一句"));
  // A stop both drops the streaming record and cancels the awaited list. The list emitted
  // afterwards carries the cancelled job's number and must neither start a writer nor bring the
  // record back.
  state._streaming.clear();  // the stop
  ctl->cancel_pending_lists();
  Q_EMIT jobs.messages_ready(calls.next_job, PromptMessages{});
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(state._streaming.empty());

  ctl->_handle_customer_chat_text(QStringLiteral("第二句"));
  // A failed assembly must remove the busy record itself, or the customer would stay marked as
  // streaming with no writer to end it; the error text reaches the user in a warning.
  Q_EMIT jobs.messages_failed(calls.next_job, QStringLiteral("boom"));
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(state._streaming.empty());
  EXPECT_TRUE(ops.warnings.join("").contains("boom"));
}

TEST_F(SendTurn, AFailedStoreKeepsTheTextAndAsksNothing) {
  // Without the table the insert fails, and the turn has to end there: no bubble, no streaming
  // record, no prompt request and no new interaction time.
  conn()->execute("DROP TABLE messages");
  conn()->commit();
  test::LogCapture log;
  ctl->_handle_customer_chat_text(QStringLiteral("不会丢"));
  EXPECT_EQ(ops.composer_sets, 0);  // the composer keeps the text
  EXPECT_FALSE(ops.toasts.isEmpty());
  EXPECT_TRUE(state._streaming.empty());
  EXPECT_TRUE(page.scripts.isEmpty());
  EXPECT_EQ(calls.calls.filter("messages:").size(), 0);
  EXPECT_EQ(log.count("[保存用户消息失败] cid=" + QString::number(cid)), 1);
  EXPECT_EQ(text("SELECT last_interaction FROM customers WHERE id=?", {cid}), "2020-01-01 10:00");
}

TEST_F(SendTurn, TodaysPushedIntelIsMarkedSentAndOnePendingLinkPromoted) {
  CONFIG.set("current_exhibition", "2026越南工业展");
  CONFIG.set("current_industry", "机械");
  const QString today = get_beijing_time().toString("yyyy-MM-dd");
  const QString old = get_beijing_time().addDays(-3).toString("yyyy-MM-dd");
  // Each link carries the exhibition and industry set in CONFIG above, so the links differ only in
  // date and status.
  const auto link = [&](qint64 iid, const QString& date, const QString& status) {
    conn()->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                    {cid, iid, date, status, QStringLiteral("2026越南工业展"), QStringLiteral("机械")});
  };
  link(1, old, "unread");    // the banner's item, from an earlier day
  link(2, today, "read");    // pushed today
  link(3, old, "unread");    // an earlier day, not shown
  link(4, today, "pending");
  link(5, today, "pending");
  link(6, today, "sent");
  conn()->commit();
  // Link 1 is the item on the banner. It is marked sent despite its earlier date, while link 3,
  // just as old but not shown, stays unread.
  calls.intel_id = 1;
  ctl->_handle_customer_chat_text(QStringLiteral("好的"));
  const auto status = [&](qint64 iid) {
    return text("SELECT status FROM customer_intel WHERE customer_id=? AND intel_id=?", {cid, iid});
  };
  EXPECT_EQ(status(1), "sent");
  EXPECT_EQ(status(2), "sent");
  EXPECT_EQ(status(3), "unread");
  // Joining the two states checks the order as well: link 4 is promoted to unread and link 5 stays
  // pending, so one turn promotes one link.
  EXPECT_EQ(status(4) + status(5), "unreadpending");
  EXPECT_EQ(status(6), "sent");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_feedback WHERE customer_id=? AND intel_id=1 AND action='sent'", {cid}), 1);

  calls.intel_id = 0;
  state._streaming.clear();
  ctl->_handle_customer_chat_text(QStringLiteral("再说"));
  // The count covers the whole table and is still 1. Link 2 was marked sent without a feedback
  // row, and a turn with no banner item adds none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_feedback"), 1);
}

TEST_F(SendTurn, TheRuleQuoteIsStoredInTheBackgroundAndTheTemperatureFollows) {
  int done = 0;
  // Connected before the turn starts, so a fast capture cannot finish unnoticed.
  QObject::connect(&quotes, &QuoteCapture::capture_done, [&](qint64, const QString&) { ++done; });
  test::LogCapture log;
  ctl->_handle_customer_chat_text(QStringLiteral("客户说：价格太高了，要再想想。"));
  ASSERT_TRUE(test::wait_until([&] { return done == 1; }, 20000));
  const QString digest = text("SELECT chat_digest FROM customers WHERE id=?", {cid});
  EXPECT_TRUE(digest.startsWith("客户原话（销售转述）：")) << digest.toStdString();
  // The lists hold the customer exactly once: one stored quote causes one recalculation and one
  // sync.
  EXPECT_EQ(calls.recalcs, QList<qint64>{cid});
  EXPECT_EQ(ops.synced, QList<qint64>{cid});
  EXPECT_TRUE(log.contains("[客户表态] id=" + QString::number(cid) + "｜销售转述｜"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_events WHERE customer_id=? AND event_type='客户表态'", {cid}), 1);
}

// The quote is tied to the line the turn stored: deleting that line takes it back.
TEST_F(SendTurn, TheQuoteBelongsToTheStoredLine) {
  int done = 0;
  QObject::connect(&quotes, &QuoteCapture::capture_done, [&](qint64, const QString&) { ++done; });
  ctl->_handle_customer_chat_text(QStringLiteral("客户说下周三来看展位"));
  ASSERT_TRUE(test::wait_until([&] { return done == 1; }, 20000));
  // The leading 客户说 is cut off and the source label put in front, so the digest holds the bare
  // statement.
  ASSERT_EQ(text("SELECT chat_digest FROM customers WHERE id=?", {cid}), "客户原话（销售转述）：下周三来看展位");
  const qint64 line = scalar("SELECT id FROM messages WHERE customer_id=? AND role='user'", {cid});
  _delete_messages_and_collect_files(cid, line);
  // Both traces of the quote must go with the line: its digest entry, here the only one, and its
  // event row.
  EXPECT_EQ(text("SELECT chat_digest FROM customers WHERE id=?", {cid}), QString());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_events WHERE customer_id=? AND event_type='客户表态'", {cid}), 0);
}

TEST_F(SendTurn, TheDigestKeepsItsNewestEightHundredCharacters) {
  // A quote of 150 characters is cut to 120, and the return value is the text as cut.
  EXPECT_EQ(store_customer_quote(cid, QString(150, QChar(u'甲')), QStringLiteral("截图")), QString(120, QChar(u'甲')));
  EXPECT_EQ(text("SELECT chat_digest FROM customers WHERE id=?", {cid}), "客户原话（截图）：" + QString(120, QChar(u'甲')));
  // Each quote has 103 characters, 3 for its number and 100 of filler. Eight make 824 even without
  // labels, so the limit of 800 must push out the older 甲 entry completely.
  for (int i = 0; i < 8; ++i) store_customer_quote(cid, QStringLiteral("第%1句").arg(i) + QString(100, QChar(u'乙')));
  const QString digest = text("SELECT chat_digest FROM customers WHERE id=?", {cid});
  EXPECT_EQ(digest.size(), 800);
  EXPECT_TRUE(digest.endsWith(QString(100, QChar(u'乙'))));
  EXPECT_FALSE(digest.contains(QChar(u'甲')));
  // No customer and a blank quote both give nullopt, which differs from an empty string.
  EXPECT_EQ(store_customer_quote(0, "x"), std::nullopt);
  EXPECT_EQ(store_customer_quote(cid, "  "), std::nullopt);
}

TEST(QuoteAnswer, CleanedAndRefusedAsTheRulesSay) {
  // NO refuses in any case, but only as a whole word: "No，没有" ends the word at the comma and is
  // dropped, while "Not now" and "NOBODY cares" go on with letters and are kept. Surrounding
  // spaces and quotation marks come off first, a single character is too short to count, and 150
  // characters are cut to 120.
  const std::vector<std::pair<QString, QString>> rows = {
      {"NO", ""},
      {"no.", ""},
      {"No，没有", ""},
      {"  \"NO\"  ", ""},
      {"Not now, maybe next year", "Not now, maybe next year"},  // an English statement is kept
      {"NOBODY cares", "NOBODY cares"},
      {"\"太贵了\"", "太贵了"},
      {"“下个月再说”", "下个月再说"},
      {"好", ""},
      {"", ""},
      {QString(150, QChar(u'丙')), QString(120, QChar(u'丙'))},
  };
  for (const auto& [answer, want] : rows) EXPECT_EQ(clean_quote_answer(answer), want) << answer.toStdString();
}

TEST(QuoteAnswer, ShortAndLongTextsAskNobody) {
  CONFIG.set("deepseek_api_base", "http://127.0.0.1:9");
  EXPECT_EQ(_ai_detect_customer_quote(QStringLiteral("好的")), QString());
  EXPECT_EQ(_ai_detect_customer_quote(QString(401, QChar(u'字'))), QString());
  EXPECT_TRUE(quote_question(QStringLiteral("他说贵")).endsWith("文字：他说贵"));
}

TEST_F(SendTurn, OfflineNotesAreStoredAsSystemMessagesAndAFailureKeepsTheNote) {
  // Tags are removed wherever they stand, even with no space behind them. In the second row,
  // taking out #拜访 leaves the spaces from both its sides, hence two between 上午 and 聊了, while the
  // outer ends are trimmed. The last two rows come to the same text and must both be stored.
  const std::vector<std::pair<QString, QString>> rows = {
      {"#跟进", "【线下跟进记录】"},
      {"#电话 上午 #拜访 聊了 ", "【线下跟进记录】上午  聊了"},
      {"#拜访客户工厂", "【线下跟进记录】客户工厂"},
      {"#跟进 同一句", "【线下跟进记录】同一句"},
      {"#电话 同一句", "【线下跟进记录】同一句"},
  };
  for (const auto& [text, _] : rows) ctl->_handle_offline_note(text);
  QStringList want;
  for (const auto& [_, stored] : rows) want << stored;
  EXPECT_EQ(messages("system"), want);
  EXPECT_EQ(ops.opened.size(), static_cast<int>(rows.size()));
  EXPECT_EQ(ops.toasts.count("已记录线下触点，AI明日跟进将优先参考！"), static_cast<int>(rows.size()));

  state.current_customer_id = INTEL_MODE_CID;
  // The notes stored above may have set the composer, so the counter restarts; from here on it
  // must stay 0, which means the typed note was not cleared.
  ops.composer_sets = 0;
  ctl->_handle_offline_note("#跟进 无客户");
  EXPECT_EQ(ops.toasts.last(), "请先选择一个客户再进行记录");
  EXPECT_EQ(ops.composer_sets, 0);

  state.current_customer_id = cid;
  conn()->execute("DROP TABLE messages");
  conn()->commit();
  test::LogCapture log;
  ctl->_handle_offline_note("#电话 会丢吗");
  EXPECT_EQ(ops.composer_sets, 0);
  EXPECT_TRUE(log.contains("[线下跟进记录保存失败] "));
}

TEST_F(SendTurn, RadarFeedbackRowsCarryTheContextAndReplaceTheirOwnAction) {
  CONFIG.set("sales_name", "小李");
  conn()->execute("UPDATE customers SET segment_key='seg1', industry='机械' WHERE id=?", {cid});
  // The link has an exhibition but an empty industry, so the feedback row must take 机械 from the
  // customer.
  conn()->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry) "
                  "VALUES (?, 9, '2026-01-01', 'sent', '越南展', '')",
                  {cid});
  conn()->commit();
  auto c = conn()->cursor();
  // The explicit old time is a marker: the repeated call below gives none, and the changed
  // created_at proves that the row was replaced.
  EXPECT_EQ(record_radar_feedback(c, cid, 9, "sent", QStringLiteral("2026-01-02 10:00:00")), 1);
  EXPECT_EQ(record_radar_feedback(c, cid, 9, "sent"), 1);
  EXPECT_EQ(record_radar_feedback(c, cid, 9, "ignored"), 1);
  // An unknown action, customer 0 and intel id 0 each write nothing and report 0 rows.
  EXPECT_EQ(record_radar_feedback(c, cid, 9, "whatever"), 0);
  EXPECT_EQ(record_radar_feedback(c, 0, 9, "sent"), 0);
  EXPECT_EQ(record_radar_feedback(c, cid, 0, "sent"), 0);
  conn()->commit();
  // One row per action: the two sent calls share one, and ignored has its own.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radar_feedback"), 2);
  EXPECT_EQ(text("SELECT segment_key || '|' || sales_name || '|' || target_exhibition || '|' || industry FROM "
                 "radar_feedback WHERE action='sent'"),
            "seg1|小李|越南展|机械");
  EXPECT_NE(text("SELECT created_at FROM radar_feedback WHERE action='sent'"), "2026-01-02 10:00:00");
  conn()->execute("DROP TABLE radar_feedback");
  conn()->commit();
  test::LogCapture log;
  auto c2 = conn()->cursor();
  // The missing table must not throw into the caller: the result is 0 and the log names the
  // customer and the item.
  EXPECT_EQ(record_radar_feedback(c2, cid, 9, "done"), 0);
  EXPECT_TRUE(log.contains("[雷达反馈] 回写跳过 cid=" + QString::number(cid) + " iid=9: "));
}

}  // namespace
}  // namespace vm
