// A stopped answer on the page of a real window: stopped mid-text or before any text, the
// page shows the stored answer with its stop mark as soon as it is stored, without the
// customer being opened again. A new card whose report fails shows the failure, not a
// run still in progress.
#include <QDeadlineTimer>
#include <QWebEnginePage>
#include <atomic>
#include <optional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/pipeline_worker.h"
#include "cards/prompt_context.h"
#include "core/text.h"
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
#include "window/left_column.h"
#include "window/main_window.h"
#include "window/send_wiring.h"
#include "widgets/msg_box.h"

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
    // The page drawn on the way has loaded: a page handed over while another still loads
    // starts no load of its own.
    ASSERT_TRUE(test::wait_until([&] { return !w->centre_column().chat_area->page_coming(); }, 30000));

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

// A card run that builds its customer, researches until `go` is set and then hands the
// research over for the report.
class CardRun : public PipelineWorker {
 public:
  CardRun(const PipelineTask& t, qint64 cid, const std::atomic<bool>& go)
      : PipelineWorker(t.pending_snapshot, t.text, t.current_customer_id, t.use_search, {}, {}), cid_(cid), go_(go) {}

 protected:
  void run() override {
    Q_EMIT customer_created(cid_, QStringLiteral("林晓东"), QStringLiteral("华拓电子"));
    for (QDeadlineTimer bound(30000); !go_ && !bound.hasExpired();) QThread::msleep(1);
    Q_EMIT finished_all(cid_, QStringLiteral("深圳市华拓电子科技有限公司，主营工业触摸屏与人机界面"),
                        QStringLiteral("多源检索"), QStringLiteral("深圳市华拓电子科技有限公司"));
  }

 private:
  qint64 cid_;
  const std::atomic<bool>& go_;
};

// A new card's page once its report has ended: the report in place of the empty page's
// note, or the failure, with no run left in progress on the page.
TEST_F(AnswerStopWindow, ANewCardsPageAfterItsReport) {
  const QString report = QStringLiteral("### 📌 企业底牌\n华拓电子做工业触摸屏，主通道位置还剩 3 个。");
  const std::string event = ojson{{"choices", ojson::array({{{"delta", {{"content", to_utf8(report)}}}}})}}.dump();
  test::ScriptedReply refused = test::json_reply(500, R"({"error":{"message":"busy"}})");
  refused.hang = true;
  struct Case {
    const char* what;
    test::ScriptedReply reply;
    bool at_load_start;  // the research ends (and a held reply comes) once the page begins to load; else once it has
    QStringList boxes;
    QString shown;  // on the page once it has settled
    bool note;      // the empty page's note stays
  };
  const Case cases[] = {
      // The report comes to the customer's page in place.
      {"the report comes", test::sse_reply({event, test::sse_finish(), "[DONE]"}), false, {},
       QStringLiteral("主通道位置还剩 3 个"), false},
      // The failure may come while the page, drawn with the run in progress, is loading.
      {"the report is refused", refused, true, {QStringLiteral("网络或接口异常")}, QStringLiteral("暂无聊天记录"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 cid = add_customer({{"name", "林晓东"}, {"company", "华拓电子"}});
    std::atomic<bool> go{false};
    w->window_send_tasks().queue.set_worker_factory(
        [cid, &go](const PipelineTask& t) { return new CardRun(t, cid, go); });
    ds.set_default("/chat/completions", c.reply);
    QWebEngineView* page = w->centre_column().chat_area;
    const auto l = c.at_load_start ? QObject::connect(page, &QWebEngineView::loadStarted, [&] { go = true, ds.release(); })
                                   : QObject::connect(page, &QWebEngineView::loadFinished, [&] { go = true; });
    int ended = 0;
    const auto e = QObject::connect(&w->window_answers().stream, &AnswerStream::completion_done,
                                    [&](qint64 id) { ended += id == cid; });
    QStringList boxes;
    test::ModalScript script;
    script.then([&](QWidget* box) {
      auto* b = qobject_cast<MsgBox*>(box);
      if (!b) return false;
      boxes << b->windowTitle();
      b->btn_ok->click();
      return true;
    });
    // From the new-card page, as the user starts a card; a picture of its own: the same one
    // again would open the card it made before.
    w->left_column().btn_new_customer->click();
    w->window_state().pending_files = {QStringLiteral("data/uploads/chat%1.png").arg(cid)};
    w->window_send_tasks().start._start_new_customer_pipeline(QString(), true);
    ASSERT_TRUE(test::wait_until([&] { return ended == 1 || !boxes.isEmpty(); }, 30000));
    QObject::disconnect(l);
    QObject::disconnect(e);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(w->window_state().current_customer_id, std::optional<qint64>(cid));
    QString shown;
    EXPECT_TRUE(test::wait_until(
        [&] {
          shown = page_text();
          return !w->centre_column().chat_area->page_loading() && shown.contains(c.shown) &&
                 shown.contains(QStringLiteral("暂无聊天记录")) == c.note && !shown.contains(QStringLiteral("进行中")) &&
                 !shown.contains(QStringLiteral("正在准备"));
        },
        30000))
        << shown.toStdString();
  }
}

}  // namespace
}  // namespace vm
