// The chat page document with rendered rows in the real web view: the page scripts of
// the live skeleton, the status line, the stream and the bridge buttons.
#include <QFile>
#include <QWebEngineSettings>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_document.h"
#include "chat/chat_view.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "chat/reply_fixtures.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"

namespace vm {
namespace {

class ReplyPageTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium refuses to start its sandbox as root. The variable is set before the suite's first
    // fixture, and so before the first view, is built.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  ReplyPageTest() : sink(&view), ctl(state, sink) {
    view.resize(820, 900);
    QObject::connect(&view, &ChatView::action, [this](const QString& a, const QString& p) { actions.emplace_back(a, p); });
    QObject::connect(&view, &QWebEngineView::loadFinished, [this](bool ok) { loaded += ok ? 1 : 0; });
  }
  void show(const QString& body) {
    // Loads are counted, so a page loaded earlier cannot satisfy the wait for this one.
    const int before = loaded;
    view.set_html(build_chat_html(body));
    ASSERT_TRUE(test::wait_until([&] { return loaded > before; }, 30000));
  }
  // The value of a script in the page, once the scripts sent before it have run.
  QVariant eval(const QString& js) {
    QVariant out;
    bool done = false;
    // The result comes back asynchronously, so eval waits for `done` before it returns the value.
    view.page()->runJavaScript(js, [&](const QVariant& v) {
      out = v;
      done = true;
    });
    EXPECT_TRUE(test::wait_until([&] { return done; }, 10000));
    return out;
  }
  // The order of these members matters: the sink takes the view's address and the controller takes
  // the sink and the state.
  ChatView view;
  ChatViewSink sink;
  ChatLiveState state;
  ReplyController ctl;
  std::vector<std::pair<QString, QString>> actions;
  int loaded = 0;
};

TEST_F(ReplyPageTest, PickPayloadReachesTheBridgeWhole) {
  // Holds characters with a meaning in HTML, in a script string, in the "id|name" payload and in
  // the "__" separators of the button command.
  const QString name = QStringLiteral("甲\"乙'丙&丁<戊|己__庚\\辛 有限公司");
  ConfirmState st{QStringLiteral("AMBIGUOUS"), {}, {name}, {}};
  AiMessage m;
  m.msg_id = 42;
  m.content = test::chat_reply();
  show(_render_ai_msg(m) + confirm_card_html(12, st, {}, {}) + evidence_bar_html(12, name, QStringLiteral("high")));
  eval(QStringLiteral("document.querySelector('.cand-btn').click();"));
  ASSERT_TRUE(test::wait_until([&] { return !actions.empty(); }, 5000));
  // The payload is the id, a bar and the name; the name's own bar and underscores must not split
  // it.
  EXPECT_EQ(actions[0], std::make_pair(QStringLiteral("confirm_pick"), QStringLiteral("12|") + name));
  eval(QStringLiteral("document.querySelectorAll('#msg-42 .msg-action-btn')[0].click();"));
  eval(QStringLiteral("document.querySelector('.evidence-btn').click();"));
  // Both clicks reach the bridge asynchronously, so the test waits for three actions in all and
  // then checks their order.
  ASSERT_TRUE(test::wait_until([&] { return actions.size() >= 3; }, 5000));
  EXPECT_EQ(actions[1], std::make_pair(QStringLiteral("copy"), QStringLiteral("42")));
  EXPECT_EQ(actions[2], std::make_pair(QStringLiteral("deepdig"), QStringLiteral("12")));
}

TEST_F(ReplyPageTest, LargePageOfReportsRunsTheSkeletonStatusAndStreamScripts) {
  QString body;
  for (int i = 1; i <= 8; ++i) {
    AiMessage m;
    m.msg_id = i;
    m.content = test::full_report();
    m.search_text = QString(30000, QChar(0x7F51));
    m.thinking = QString(8000, QChar(0x60F3));
    body += _render_ai_msg(m);
  }
  // Stands for the hint of an empty chat, which must be gone once the skeleton is inserted.
  body += QStringLiteral("<div class=\"placeholder\">暂无聊天记录</div>");
  // Guards the premise of the file check below. A three-byte character takes nine bytes when
  // percent-encoded, so the filler alone gives 8 x 38000 x 9 = 2,736,000, above the 2,097,152
  // required.
  ASSERT_GT(ChatView::encoded_page_size(build_chat_html(body).toUtf8()), 2 * 1024 * 1024);
  show(body);
  // Loaded from the working folder's page file, which goes once the page is up.
  EXPECT_TRUE(view.url().isLocalFile()) << view.url().toString().toStdString();
  // The page from the file may read no other file.
  EXPECT_FALSE(view.settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('.row.ai').length")).toInt(), 8);

  state.current_customer_id = 7;
  ctl._set_live_status(QStringLiteral("正在识别截图、核验公司全称…"));  // buffered
  ctl._show_live_skeleton(7);
  ctl._show_live_skeleton(7);  // a second insertion adds nothing
  ctl._set_live_status(QStringLiteral("✍️ 正在撰写 <报告> \"引号\" \\"));  // shown while nothing streams
  ctl._fill_live_progress(QStringLiteral("✍️ 正在撰写 <报告> \"引号\" \\"));  // equal to the last line
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('#vm-live-msg').length")).toInt(), 1);
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('.placeholder').length")).toInt(), 0);
  // Two lines: the replayed buffer and the live text. The repeated last line added none, and
  // quotes, brackets and backslash arrive as typed.
  EXPECT_EQ(eval(QStringLiteral("Array.from(document.querySelectorAll('#vm-live-search-body div')).map(function(d){return d.textContent}).join('|')"))
                .toString(),
            QStringLiteral("正在识别截图、核验公司全称…|✍️ 正在撰写 <报告> \"引号\" \\"));

  // The stream record must exist before the append below; without one no bubble is written.
  state._streaming[7] = StreamRecord{};
  ctl._start_think_block();
  EXPECT_EQ(eval(QStringLiteral("document.getElementById('vm-live-think-sum').textContent")).toString(),
            QStringLiteral("已思考（0 秒）"));
  // Heading and bold marks are removed, and the line break is an element, so textContent runs 标题
  // and 好的 together.
  ctl._append_stream_to_dom(7, QStringLiteral("## 标题\n**好的**，王总"));
  EXPECT_EQ(eval(QStringLiteral("document.getElementById('streaming-bubble-7').textContent")).toString(),
            QStringLiteral("标题好的，王总"));
  // Once the report streams, later status texts stay out of the record.
  ctl._set_live_status(QStringLiteral("晚到的状态"));
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('#vm-live-search-body div').length")).toInt(), 2);

  ctl._show_early_facts(QStringLiteral("注册资本：5000万\n参保人数：132人"));
  // A second call replaces the card: still one element, now with the new figure.
  ctl._show_early_facts(QStringLiteral("注册资本：6000万"));
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('#vm-early-facts').length")).toInt(), 1);
  EXPECT_TRUE(eval(QStringLiteral("document.getElementById('vm-early-facts').textContent")).toString().contains(
      QStringLiteral("6000万")));

  // Adds two more elements with the id of a report already on the page, marked by a class so that
  // the survivor can be told apart.
  eval(QStringLiteral("var c=document.querySelector('.container');for(var i=0;i<2;i++){var d=document.createElement('div');"
                      "d.id='msg-3';d.className='dup';c.appendChild(d);}"));
  ctl._cleanup_chat_after_finish(7, 3);
  // An attribute selector finds every element with the id. "1,1,0" means that one is left, that it
  // is an added one rather than the original report, and that skeleton and stream row are gone.
  EXPECT_EQ(eval(QStringLiteral("[document.querySelectorAll('[id=\"msg-3\"]').length,"
                                "document.querySelectorAll('[id=\"msg-3\"].dup').length,"
                                "document.querySelectorAll('#vm-live-msg,#streaming-row-7').length].join()"))
                .toString(),
            QStringLiteral("1,1,0"));
  EXPECT_FALSE(ctl.think_timer_running());
}

}  // namespace
}  // namespace vm
