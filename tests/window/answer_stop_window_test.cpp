// A stopped answer on the page of a real window: stopped mid-text or before any text, the
// page shows the stored answer with its stop mark as soon as it is stored, without the
// customer being opened again.
#include <QWebEnginePage>
#include <optional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "chat/answer_stream.h"
#include "chat/chat_view.h"
#include "db/write_lock.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "widgets/multi_line_input.h"
#include "window/answer_wiring.h"
#include "window/centre_column.h"
#include "window/composer_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

std::string piece(const std::string& text) {
  return "data: " + ojson{{"choices", ojson::array({{{"delta", {{"content", text}}}}})}}.dump() + "\n\n";
}

class AnswerStopWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-stop-page-key-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    ds.set_default("/chat/completions", test::chat_reply("NO"));  // the window's other requests
    WindowHooks h;
    h._show_welcome = [] {};
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
  }
  void TearDown() override {
    ds.release();
    w.reset();
    ds.stop();
    RecordsDbTest::TearDown();
  }
  // What the chat page shows as text now.
  QString page_text() {
    QString text;
    bool got = false;
    w->centre_column().chat_area->page()->toPlainText([&](const QString& t) {
      text = t;
      got = true;
    });
    EXPECT_TRUE(test::wait_until([&] { return got; }, 20000));
    return text;
  }
  test::FakeVendor ds;
  std::unique_ptr<MainWindow> w;
};

TEST_F(AnswerStopWindow, AStoppedAnswerStaysOnThePageWithItsMark) {
  for (const bool text_first : {true, false}) {
    SCOPED_TRACE(text_first ? "stopped mid-text" : "stopped before any text");
    const std::string line = text_first ? "展位还有吗" : "价格多少";
    test::ScriptedReply reply;
    reply.streamed = true;
    reply.content_type = "text/event-stream";
    if (text_first) {
      reply.pieces = {{0ms, piece("王总，转角位给您留着")}, {120s, piece("，周五前定。")}};
    } else {
      reply.hang = true;
    }
    ds.push_for("deepseek-reasoner", line, reply);
    const qint64 cid = add_customer({{"name", text_first ? "王总" : "李总"}});
    w->select_customer_by_id(cid);
    int ended = 0;
    const auto c = QObject::connect(&w->window_answers().stream, &AnswerStream::completion_done,
                                    [&](qint64 id) { ended += id == cid; });
    w->centre_column().input_area->setPlainText(QString::fromStdString(line));
    w->window_sending().send.on_send_clicked();
    if (text_first)
      ASSERT_TRUE(test::wait_until([&] { return page_text().contains(QStringLiteral("王总，转角位给您留着")); }, 30000));
    else
      ASSERT_TRUE(test::wait_until([&] { return ds.count_for("deepseek-reasoner", line) == 1; }, 30000));

    // The stored answer comes while the stop's redraw of the page is loading: the store
    // waits for the write lock until the page has begun to load.
    std::optional<WriteGuard> store_waits;
    store_waits.emplace();
    const auto l = QObject::connect(w->centre_column().chat_area, &QWebEngineView::loadStarted,
                                    [&] { store_waits.reset(); });
    w->window_sending().busy.on_stop_clicked();
    ASSERT_TRUE(test::wait_until([&] { return !store_waits; }, 30000));
    ASSERT_TRUE(test::wait_until([&] { return ended == 1; }, 30000));
    QObject::disconnect(c);
    QObject::disconnect(l);
    const QString stored = text(QStringLiteral("SELECT content FROM messages WHERE customer_id=? AND role='assistant'"), {cid});
    EXPECT_EQ(stored, text_first ? QStringLiteral("王总，转角位给您留着\n\n（已停止）") : QStringLiteral("（已停止）"));
    // The page follows the store by itself; nothing opens the customer again.
    EXPECT_TRUE(test::wait_until(
        [&] {
          const QString shown = page_text();
          return shown.contains(QStringLiteral("（已停止）")) &&
                 (!text_first || shown.contains(QStringLiteral("王总，转角位给您留着")));
        },
        30000))
        << page_text().toStdString();
  }
}

}  // namespace
}  // namespace vm
