// The window's enrichment: the pill opens the archive centre, the answer operations
// reach the enrichment, a run whose real deep dig never starts (its full-name question
// cancelled) ends at once as a failed run, and a run never takes the page the user is on.
#include <QApplication>
#include <QButtonGroup>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTcpServer>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "chat/chat_view.h"
#include "enrichment/archive_centre.h"
#include "enrichment/enrich_controller.h"
#include "records/current_customer.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/manual_full_name_dialog.h"
#include "widgets/multi_line_input.h"
#include "window/answer_wiring.h"
#include "window/centre_column.h"
#include "window/left_column.h"
#include "window/main_window.h"
#include "window/send_wiring.h"

namespace vm {
namespace {

// Runs the window's enrichment against a local server, with the queue filled straight in the
// database and the clock fixed so the time of day cannot change the outcome. In the run tests a
// tick is started by hand, tick_done marks its end, and the results are read from the queue table,
// the log and the window's state. tick_done does not mean that a started run is over, so the full
// run waits for more. A separate test checks which events count as typing.
QString S(const char* s) { return QString::fromUtf8(s); }

class EnrichmentWindowTest : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void exec(const QString& sql, const DbParams& params = {}) {
    // Committed at once, so that other connections to the database see the change.
    auto c = get_connection();
    c->execute(sql, params);
    c->commit();
  }
};

// What the chat page shows as text now.
QString page_text(MainWindow& w) {
  QString text;
  bool got = false;
  // The web page hands over its text through a callback, so events must run until got is set.
  w.centre_column().chat_area->page()->toPlainText([&](const QString& t) {
    text = t;
    got = true;
  });
  EXPECT_TRUE(test::wait_until([&] { return got; }, 20000));
  return text;
}

std::string piece(const std::string& text) {
  // Builds one chunk of a streamed chat reply: piece("x") gives
  // {"choices":[{"delta":{"content":"x"}}]}.
  return ojson{{"choices", ojson::array({{{"delta", {{"content", text}}}}})}}.dump();
}

TEST_F(EnrichmentWindowTest, PillOpensTheCentreAndACancelledQuestionEndsTheRun) {
  QTcpServer server;
  // Listens on a free local port and answers nothing, so a request sent to the configured base
  // stays on this machine.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  CONFIG.set("deepseek_api_base", ("http://127.0.0.1:" + QString::number(server.serverPort())).toStdString());
  CONFIG.set("deepseek_api_key", "sk-test");
  // Has a company but no full_name, which is what makes the run ask for the full name.
  const qint64 cid = add_customer({{S("name"), S("王总")}, {S("company"), S("海达")}});
  {
    auto c = get_connection();
    c->execute(S("INSERT OR IGNORE INTO enrich_queue (customer_id, priority, status) VALUES (?, 1, 'pending')"), {cid});
    c->commit();
  }
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  ASSERT_NE(w.findChild<EnrichController*>(), nullptr);
  w.enrich_controller().set_clock({[] { return QDateTime(QDate(2026, 12, 16), QTime(12, 30), Qt::UTC); }, {}});
  EXPECT_EQ(w.window_answers().ops._enrich_quota(), 0);

  bool opened = false;
  test::ModalScript centre;
  // Armed before the click, because the dialog is opened and closed within it; opened is checked
  // straight afterwards.
  centre.then([&](QWidget* d) {
    if (!qobject_cast<ArchiveCentre*>(d)) return false;
    opened = true;
    qobject_cast<QDialog*>(d)->reject();
    return true;
  });
  w.top_row().btn_enrich->click();
  EXPECT_TRUE(opened);

  test::LogCapture log;
  test::ModalScript question;
  question.then([](QWidget* d) {
    auto* dlg = qobject_cast<ManualFullNameDialog*>(d);
    if (!dlg) return false;
    // Cancelling leaves the dig without a full name, so the run has to end by itself rather than
    // wait for a result.
    dlg->reject();
    return true;
  });
  bool done = false;
  QObject::connect(&w.enrich_controller(), &EnrichController::tick_done, [&] { done = true; });
  w._enrich_tick();
  ASSERT_TRUE(test::wait_until([&] { return done; }, 20000));
  EXPECT_TRUE(question.done());
  EXPECT_FALSE(w.window_answers().answers._enrich_running);
  EXPECT_TRUE(log.contains(S("[自动补全] 失败 id=") + QString::number(cid) + S("，已重新排队")));
  // The cancelled run counts as one try, and the customer goes back in the queue: tries is 1 and
  // the tooltip below still shows one waiting.
  EXPECT_EQ(scalar(S("SELECT tries FROM enrich_queue WHERE customer_id = ?"), {cid}), 1);
  EXPECT_EQ(w.top_row().btn_enrich->toolTip(), S("档案中心 · 空闲，待跑 1"));
  // The tick_done handler writes to done, which is declared after the window and so destroyed
  // before it. The background work is stopped while done still exists.
  w.stop_and_wait_for_threads();
}

// A queued customer without a registered full name is asked for over the welcome page
// only: on a customer's page the tick opens no box over the user's work.
TEST_F(EnrichmentWindowTest, NoFullNameQuestionOverTheUsersPage) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  CONFIG.set("deepseek_api_base", ("http://127.0.0.1:" + QString::number(server.serverPort())).toStdString());
  CONFIG.set("deepseek_api_key", "sk-test");
  const qint64 own = add_customer({{S("name"), S("张38")}, {S("full_name"), S("青岛某精密机械有限公司")}});
  // This customer lacks a full name while the one whose page is open has it, so any box that
  // appears would be about the queued one.
  const qint64 queued = add_customer({{S("name"), S("王总")}, {S("company"), S("海达")}});
  exec(S("INSERT INTO enrich_queue (customer_id, priority, status) VALUES (?, 1, 'pending')"), {queued});
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  w.enrich_controller().set_clock({[] { return QDateTime(QDate(2026, 12, 19), QTime(15, 0), Qt::UTC); }, {}});
  w.select_customer_by_id(own);

  int boxes = 0;
  test::ModalScript any_box;
  // Accepts whatever dialog comes up, counts it and closes it, so an unwanted question shows as a
  // wrong count instead of blocking the test.
  any_box.then([&](QWidget* d) {
    ++boxes;
    if (auto* dlg = qobject_cast<QDialog*>(d)) dlg->reject();
    return true;
  });
  test::LogCapture log;
  bool done = false;
  QObject::connect(&w.enrich_controller(), &EnrichController::tick_done, [&] { done = true; });
  w._enrich_tick();
  ASSERT_TRUE(test::wait_until([&] { return done; }, 20000));
  // Gives a box that was only posted to the event loop a chance to open before the count is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes, 0);
  EXPECT_FALSE(log.contains(S("[自动补全] 开始 id=") + QString::number(queued)));
  EXPECT_FALSE(w.window_answers().answers._enrich_running);
  // The row was inserted without tries, so a NULL there is read as 0.
  EXPECT_EQ(scalar(S("SELECT COALESCE(tries, 0) FROM enrich_queue WHERE customer_id = ?"), {queued}), 0);
  EXPECT_EQ(w.window_state().current_customer_id, std::optional<qint64>(own));
  w.stop_and_wait_for_threads();
}

// Typing is what the application's filter sees of it: plain key presses, and the text an
// input method composes or commits (its key presses never reach the widget as such).
TEST_F(EnrichmentWindowTest, KeysTakenByAnInputMethodCountAsTyping) {
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  // sendEvent passes through the application's event filters, so the window sees events addressed
  // to the composer once it is installed here.
  qApp->installEventFilter(&w);
  MultiLineInput* composer = w.centre_column().input_area;
  const auto last_key = [&] { return w.enrich_controller().host().last_key_ts(); };
  // The order matters: the cases that are not typing come first. A key at 100.0 s followed by a
  // mouse press at 100.1 s would be compared with 99.1 s, and the old key would pass for a new
  // one.
  const struct {
    const char* name;
    std::function<void()> send;
    bool typing;
  } cases[] = {
      {"a mouse press",
       [&] {
         QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
         QApplication::sendEvent(composer, &e);
       },
       false},
      {"an input method's query",
       [&] {
         QInputMethodQueryEvent e(Qt::ImEnabled);
         QApplication::sendEvent(composer, &e);
       },
       false},
      {"pinyin being composed",
       [&] {
         // Only preedit text, with nothing committed yet; composing alone must already count.
         QInputMethodEvent e(QStringLiteral("hao"), {});
         QApplication::sendEvent(composer, &e);
       },
       true},
      {"a word committed",
       [&] {
         QInputMethodEvent e;
         // The opposite case: committed text with an empty preedit.
         e.setCommitString(S("好的"));
         QApplication::sendEvent(composer, &e);
       },
       true},
      {"a key press",
       [&] {
         QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
         QApplication::sendEvent(composer, &e);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In seconds, like the key timestamp, with one second of slack so a slightly earlier or
    // rounded stamp still counts as new.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 1;
    c.send();
    EXPECT_EQ(last_key() >= before, c.typing);
  }
  qApp->removeEventFilter(&w);
  w.stop_and_wait_for_threads();
}

// A whole automatic run (the tick, the dig, its hand-off, the report and its intake)
// against the fake vendor, started with the window on each kind of page; then the user
// sends the line in the composer.
TEST_F(EnrichmentWindowTest, ARunNeverTakesThePageTheUserIsOn) {
  _reset_prompt_jobs_stop();
  test::FakeVendor ds;
  ds.start();
  // Both vendors' addresses point at the fake, and they are set before any window is built.
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  CONFIG.set("zhipu_api_base", ds.base_url().toStdString());
  CONFIG.set("deepseek_api_key", "sk-test-enrich-0000111122223333");
  // The investigation request gets a company profile as its answer, while the default chat reply
  // below is a streamed report. Search and fetch return empty results, so the profile is the only
  // finding.
  ds.set_default_for("", "请帮我调查企业【", test::chat_reply("青岛海达机械有限公司，主营数控机床，2025 年参展上海机床展。"));
  ds.set_default("/chat/completions",
                 test::sse_reply({piece("### 跟进建议\n先确认展位需求。"), test::sse_finish(), "[DONE]"}));
  ds.set_default("/v1/tools/search", test::json_reply(200, R"({"data":[]})"));
  ds.set_default("/v1/tools/fetch", test::json_reply(200, R"({"content":""})"));

  enum class Page { CustomerNoDraft, CustomerDraft, IntelQuestion, Welcome };
  const QString line = S("好的王总，主通道位置周五前给您确认报价");
  const struct {
    const char* name;
    Page page;
  } cases[] = {
      {"a customer's page, nothing typed", Page::CustomerNoDraft},
      {"a customer's page with a draft", Page::CustomerDraft},
      {"the assistant's tab with a question typed", Page::IntelQuestion},
      {"the welcome page", Page::Welcome},
  };
  // Every case gets its own customers, queue row and window, and clears the tables at the end. The
  // typed line is the same each time, so leftovers would spoil the counts below.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 own = add_customer({{S("name"), S("张38")}, {S("full_name"), S("青岛某精密机械有限公司")}});
    // Both customers have a full name, so no question can hold up the run.
    const qint64 queued = add_customer({{S("name"), S("张2")}, {S("full_name"), S("青岛海达机械有限公司")}});
    // An old message gives the user's page a text to recognise after the run.
    exec(S("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'user', '张38 的旧话', "
           "'2026-03-01 09:30')"),
         {own});
    exec(S("INSERT INTO enrich_queue (customer_id, priority, status) VALUES (?, 1, 'pending')"), {queued});
    auto w = std::make_unique<MainWindow>();
    ASSERT_TRUE(test::wait_until([&] { return !w->db_setup_running(); }, 20000));
    w->enrich_controller().set_clock({[] { return QDateTime(QDate(2026, 12, 19), QTime(15, 0), Qt::UTC); }, {}});
    MultiLineInput* composer = w->centre_column().input_area;
    // The welcome case matches none of these branches: the window stays on the page it starts
    // with.
    if (c.page == Page::CustomerNoDraft || c.page == Page::CustomerDraft) w->select_customer_by_id(own);
    if (c.page == Page::CustomerDraft) composer->setPlainText(line);
    if (c.page == Page::IntelQuestion) {
      w->left_column().btn_mode_intel->click();
      composer->setPlainText(line);
    }
    // Taken after the page is set up and before the tick, as the state the run must leave alone.
    const std::optional<qint64> before = w->window_state().current_customer_id;

    test::LogCapture log;
    bool done = false;
    QObject::connect(&w->enrich_controller(), &EnrichController::tick_done, [&] { done = true; });
    w->_enrich_tick();
    ASSERT_TRUE(test::wait_until([&] { return done; }, 20000));
    // Proves that a run really started; without it, a tick that did nothing would pass the checks
    // on an untouched page.
    ASSERT_TRUE(log.contains(S("[自动补全] 开始 id=") + QString::number(queued)));
    ASSERT_TRUE(test::wait_until([&] { return !w->window_answers().answers._enrich_running; }, 60000));
    // A click on a disabled button does nothing, so the send further down needs the button
    // enabled.
    ASSERT_TRUE(test::wait_until([&] { return w->centre_column().btn_send->isEnabled(); }, 60000));

    const bool welcome = c.page == Page::Welcome;
    // On the welcome page there is no work to disturb, so the run may open the customer it
    // enriches. Elsewhere the current customer must be the one from before.
    const std::optional<qint64> expected = welcome ? std::optional<qint64>(queued) : before;
    EXPECT_EQ(w->window_state().current_customer_id, expected);
    if (c.page == Page::IntelQuestion) {
      EXPECT_EQ(w->window_state().current_customer_id, std::optional<qint64>(INTEL_MODE_CID));
      EXPECT_EQ(w->left_column().mode_group->checkedId(), 1);
    } else {
      EXPECT_EQ(w->window_state().page_customer_id, expected) << "the page drawn is the window's customer's";
    }
    // A draft has to survive the run unchanged, and an empty composer has to stay empty.
    EXPECT_EQ(composer->toPlainText(), c.page == Page::CustomerDraft || c.page == Page::IntelQuestion ? line : QString());
    if (c.page == Page::CustomerNoDraft || c.page == Page::CustomerDraft) {
      // The page is the user's as they left it: no skeleton of the other customer's run.
      const QString shown = page_text(*w);
      EXPECT_TRUE(shown.contains(S("张38 的旧话"))) << shown.toStdString();
      EXPECT_FALSE(shown.contains(S("已思考"))) << shown.toStdString();
    }

    // The user sends the line in the composer.
    if (composer->toPlainText().isEmpty()) composer->setPlainText(line);
    w->centre_column().btn_send->click();
    // Read straight after the click with no wait, so the message must be stored by the time click
    // returns. Expected counts for queued, own and assistant are 1, 0, 0 from the welcome page, 0,
    // 1, 0 from a customer's page and 0, 0, 1 from the assistant's tab.
    const qint64 in_queued = scalar(S("SELECT COUNT(*) FROM messages WHERE customer_id = ? AND content = ?"), {queued, line});
    const qint64 in_own = scalar(S("SELECT COUNT(*) FROM messages WHERE customer_id = ? AND content = ?"), {own, line});
    const qint64 asked = scalar(S("SELECT COUNT(*) FROM ai_messages WHERE role = 'user' AND content = ?"), {line});
    EXPECT_EQ(in_queued, welcome ? 1 : 0);
    EXPECT_EQ(in_own, welcome || c.page == Page::IntelQuestion ? 0 : 1);
    EXPECT_EQ(asked, c.page == Page::IntelQuestion ? 1 : 0);
    // The assistant must not have picked up the enriched customer as context for the user's
    // question.
    EXPECT_FALSE(log.contains(S("[智囊] 已带上客户 ") + QString::number(queued)));
    w->stop_and_wait_for_threads();
    // The window goes before the tables are emptied, so it does not work on rows that are being
    // removed.
    w.reset();
    exec(S("DELETE FROM messages"));
    exec(S("DELETE FROM ai_messages"));
    exec(S("DELETE FROM enrich_queue"));
    exec(S("DELETE FROM customers"));
  }
  // The fake vendor is stopped only after the last window is gone, since requests are addressed to
  // it until then.
  ds.release();
  ds.stop();
}

}  // namespace
}  // namespace vm
