// The chat page bridge and navigation policy, with the real web view.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "support/modal_helpers.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace test {
// Records the `action` pairs of a page or view.
struct ActionSpy {
  template <typename T>
  explicit ActionSpy(T* src) {
    QObject::connect(src, &T::action, [this](const QString& a, const QString& p) { got.emplace_back(a, p); });
  }
  int count() const { return static_cast<int>(got.size()); }
  const std::pair<QString, QString>& at(int i) const { return got.at(static_cast<size_t>(i)); }
  std::vector<std::pair<QString, QString>> got;
};
// Pages of the chat view count once they are in place.
struct LoadSpy {
  explicit LoadSpy(ChatView* v) {
    QObject::connect(v, &ChatView::page_loaded, [this](bool ok) { got.push_back(ok); });
  }
  int count() const { return static_cast<int>(got.size()); }
  bool at(int i) const { return got.at(static_cast<size_t>(i)); }
  std::vector<bool> got;
};
}  // namespace test
namespace {

class ChatViewTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium cannot sandbox itself when it runs as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    set_external_url_opener([this](const QUrl& u) { opened.push_back(u); });
  }
  void TearDown() override { set_external_url_opener(nullptr); }
  std::vector<QUrl> opened;
};

// Exposes the page's engine callbacks.
class TestPage : public ChatPage {
 public:
  using ChatPage::acceptNavigationRequest;
  using ChatPage::ChatPage;
  using ChatPage::javaScriptConsoleMessage;
  void console(const QString& text) { javaScriptConsoleMessage(InfoMessageLevel, text, 1, QString()); }
};

TEST(BridgeMessage, SplitsAtTheFirstSeparators) {
  struct Case {
    const char* text;
    bool delivered;
    const char* action;
    const char* payload;
  } cases[] = {
      {"__VM__copy__42", true, "copy", "42"},
      {"__VM__show_replay__", true, "show_replay", ""},
      {"__VM__confirm_pick__12|A__B公司", true, "confirm_pick", "12|A__B公司"},
      {"__VM__copy", false, "", ""},
      {"copy__42", false, "", ""},
      {" __VM__copy__42", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto m = parse_bridge_message(QString::fromUtf8(c.text));
    ASSERT_EQ(m.has_value(), c.delivered) << c.text;
    if (!m) continue;
    EXPECT_EQ(m->action, QString::fromUtf8(c.action));
    EXPECT_EQ(m->payload, QString::fromUtf8(c.payload));
  }
  EXPECT_TRUE(is_known_chat_action("regenerate"));
  EXPECT_TRUE(is_known_chat_action("trigger_pill"));
  EXPECT_FALSE(is_known_chat_action("eval"));
  EXPECT_FALSE(is_known_chat_action(""));
}

TEST_F(ChatViewTest, RepeatWithinHalfASecondIsDroppedAndUnknownActionsNeverArrive) {
  TestPage page;
  test::ActionSpy spy(&page);
  test::LogCapture log;
  page.console("__VM__copy__1");
  page.console("__VM__copy__1");  // repeat: dropped
  page.console("__VM__translate__1");
  page.console("__VM__copy__1");  // A, B, A: all delivered
  page.console("__VM__run_shell__rm");
  page.console("hello");
  page.console("__VM__copy");
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.at(1).first, QStringLiteral("translate"));
  QThread::msleep(600);
  page.console("__VM__copy__1");
  EXPECT_EQ(spy.count(), 4);
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ChatViewTest, NavigationPolicy) {
  TestPage page;
  const QUrl inside = QUrl::fromLocalFile(QDir::current().absoluteFilePath("data/report.pdf"));
  wf.write("data/report.pdf", "x");
  wf.write(wf.root() + "/outside.pdf", "x");
  const QUrl outside = QUrl::fromLocalFile(wf.root() + "/outside.pdf");
  using P = QWebEnginePage;
  EXPECT_FALSE(page.acceptNavigationRequest(QUrl("https://example.com/a"), P::NavigationTypeLinkClicked, true));
  EXPECT_FALSE(page.acceptNavigationRequest(QUrl("http://example.com/"), P::NavigationTypeLinkClicked, false));
  EXPECT_FALSE(page.acceptNavigationRequest(inside, P::NavigationTypeLinkClicked, true));
  EXPECT_FALSE(page.acceptNavigationRequest(outside, P::NavigationTypeLinkClicked, true));
  EXPECT_FALSE(page.acceptNavigationRequest(QUrl("javascript:alert(1)"), P::NavigationTypeLinkClicked, true));
  ASSERT_EQ(opened.size(), 3u);  // the two web links and the file inside the working folder
  EXPECT_EQ(opened[2], inside);
  // Loads that are not clicks: only the page's own documents.
  EXPECT_TRUE(page.acceptNavigationRequest(QUrl("about:blank"), P::NavigationTypeTyped, true));
  EXPECT_TRUE(page.acceptNavigationRequest(QUrl("data:text/html;charset=UTF-8,%3Cp%3E"), P::NavigationTypeTyped, true));
  EXPECT_FALSE(page.acceptNavigationRequest(QUrl("https://evil.example/"), P::NavigationTypeOther, true));
  EXPECT_FALSE(page.acceptNavigationRequest(QUrl("https://evil.example/"), P::NavigationTypeRedirect, false));
  EXPECT_FALSE(page.acceptNavigationRequest(outside, P::NavigationTypeOther, true));
  EXPECT_EQ(opened.size(), 3u);
}

TEST_F(ChatViewTest, RealPageBridgeDeliversOnlyKnownActionsAndRefusesRemoteNavigation) {
  ChatView view;
  view.resize(600, 400);
  test::ActionSpy actions(&view);
  test::LoadSpy loads(&view);
  view.set_html(QStringLiteral(
      "<html><body><p id='t'>桥接测试</p><a id='l' href='https://example.com/x'>link</a><script>"
      "console.log('__VM__copy__42');"
      "console.log('__VM__format_disk__1');"
      "console.log('VM__copy__43');"
      "console.log('__vm__copy__44');"
      "setTimeout(function(){ window.location.href = 'http://127.0.0.1:9/steal'; }, 50);"
      "setTimeout(function(){ document.getElementById('l').click(); }, 100);"
      "setTimeout(function(){ console.log('__VM__done__'); console.log('__VM__show_replay__'); }, 400);"
      "</script></body></html>"));
  ASSERT_TRUE(test::wait_until([&] { return actions.count() >= 2; }, 20000));
  test::wait_until([] { return false; }, 200);
  ASSERT_GE(loads.count(), 1);
  EXPECT_TRUE(loads.at(0));
  ASSERT_EQ(actions.count(), 2);
  EXPECT_EQ(actions.at(0).first, QStringLiteral("copy"));
  EXPECT_EQ(actions.at(0).second, QStringLiteral("42"));
  EXPECT_EQ(actions.at(1).first, QStringLiteral("show_replay"));
  // The page is still ours: the remote address was never loaded.
  EXPECT_NE(view.url().host(), QStringLiteral("127.0.0.1"));
  QString text;
  view.page()->toPlainText([&](const QString& t) { text = t; });
  ASSERT_TRUE(test::wait_until([&] { return !text.isEmpty(); }));
  EXPECT_TRUE(text.contains(QStringLiteral("桥接测试")));
  // Script navigations, the remote address and the script's own link click included,
  // neither load in the view nor leave for the browser.
  EXPECT_TRUE(opened.empty());
  // A user's click on the link goes to the system browser, not into the view.
  view.show();
  QRect rect;
  view.page()->runJavaScript("var r = document.getElementById('l').getBoundingClientRect(); [r.x, r.y, r.width, r.height];",
                             [&](const QVariant& v) {
                               const QVariantList l = v.toList();
                               if (l.size() == 4)
                                 rect = QRect(l[0].toInt(), l[1].toInt(), l[2].toInt(), l[3].toInt());
                             });
  ASSERT_TRUE(test::wait_until([&] { return !rect.isNull(); }));
  ASSERT_TRUE(test::wait_until([&] { return view.focusProxy() != nullptr; }));
  QWidget* target = view.focusProxy();
  const QPointF at = rect.center();
  QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &down);
  QApplication::sendEvent(target, &up);
  ASSERT_TRUE(test::wait_until([&] { return !opened.empty(); }, 5000));
  EXPECT_EQ(opened.front(), QUrl("https://example.com/x"));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_NE(view.url().host(), QStringLiteral("example.com"));
}

// A frame inside the page, whatever its source, never reaches the bridge.
TEST_F(ChatViewTest, SubFramesCannotReachTheBridge) {
  ChatView view;
  test::ActionSpy actions(&view);
  view.set_html(QStringLiteral(
      "<html><body><p>frames</p>"
      "<iframe src=\"data:text/html,<script>console.log('__VM__delete_user__1')</script>\"></iframe>"
      "<iframe srcdoc=\"<script>console.log('__VM__delete_user__2')</script>\"></iframe>"
      "<script>setTimeout(function(){ console.log('__VM__copy__done'); }, 500);</script>"
      "</body></html>"));
  ASSERT_TRUE(test::wait_until([&] { return actions.count() >= 1 && actions.got.back().first == "copy"; }, 20000));
  for (const auto& [name, payload] : actions.got) EXPECT_NE(name, QStringLiteral("delete_user")) << payload.toStdString();
}

TEST_F(ChatViewTest, WholePageRenderIsDebouncedAndDroppedAfterAnAppend) {
  ChatView view;
  test::LoadSpy loads(&view);
  test::LogCapture log;
  view.set_html("<p>one</p>");
  view.set_html("<p>two</p>");
  ASSERT_TRUE(test::wait_until([&] { return loads.count() >= 1; }, 20000));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_EQ(loads.count(), 1);
  QString text;
  view.page()->toPlainText([&](const QString& t) { text = t; });
  ASSERT_TRUE(test::wait_until([&] { return !text.isEmpty(); }));
  EXPECT_EQ(text.trimmed(), QStringLiteral("two"));

  view.set_html("<p>stale</p>");
  EXPECT_TRUE(view.page_coming());
  view.mark_dom_dirty();
  EXPECT_FALSE(view.page_coming()) << "an append made it out of date: it will not come";
  test::wait_until([] { return false; }, 150);
  EXPECT_EQ(log.count(QStringLiteral("[渲染] 丢弃过期整页快照（期间有增量追加）")), 1);
  EXPECT_EQ(loads.count(), 1);

  view.set_html("<p>fresh</p>");
  ASSERT_TRUE(test::wait_until([&] { return loads.count() >= 2; }, 20000));
}

// From the moment a whole page goes to the engine until it has loaded, a script would act
// on the page that is going away: the view says so, and no longer once it has loaded.
TEST_F(ChatViewTest, APageIsLoadingUntilItHasLoaded) {
  ChatView view;
  test::LoadSpy loads(&view);
  std::vector<bool> loading_at_start;
  QObject::connect(&view, &QWebEngineView::loadStarted, [&] { loading_at_start.push_back(view.page_loading()); });
  for (const char* page : {"<p>one</p>", "<p>two</p>"}) {
    SCOPED_TRACE(page);
    const int before = loads.count();
    view.set_html(page);
    EXPECT_FALSE(view.page_loading()) << "a page still waiting is dropped by an append, not loaded";
    EXPECT_TRUE(view.page_coming()) << "but it is on its way";
    ASSERT_TRUE(test::wait_until([&] { return loads.count() == before + 1; }, 20000));
    EXPECT_FALSE(view.page_loading());
    EXPECT_FALSE(view.page_coming());
  }
  EXPECT_EQ(loading_at_start, (std::vector<bool>{true, true}));
}

// The engine says a page has loaded once, for the page before, when the next one is
// handed over just as the first one has been read; the next one then arrives with no
// signal. The view says it has loaded only once the last page is in place, so that what is
// written into the page at that moment is not lost with a page that is going away.
TEST_F(ChatViewTest, APageHandedOverAsTheOneBeforeIsReadIsInPlaceWhenTheViewSaysSo) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ChatView view;
    test::LoadSpy loads(&view);
    QObject::connect(&view, &ChatView::action, [&](const QString&, const QString& payload) {
      if (payload != QStringLiteral("first")) return;
      view.set_html(QStringLiteral("<p>second</p>"));
      QMetaObject::invokeMethod(&view, "_do_actual_set_html", Qt::DirectConnection);  // at once, not after the pause
    });
    view.set_html(QStringLiteral("<p>first</p><script>console.log('__VM__copy__first')</script>"));
    ASSERT_TRUE(test::wait_until([&] { return loads.count() >= 1; }, 20000));
    EXPECT_FALSE(view.page_loading());
    QString text;
    bool got = false;
    view.page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), [&](const QVariant& v) {
      text = v.toString();
      got = true;
    });
    ASSERT_TRUE(test::wait_until([&] { return got; }, 20000));
    EXPECT_EQ(text.trimmed(), QStringLiteral("second"));
    EXPECT_EQ(loads.got, std::vector<bool>{true});
  }
}

TEST_F(ChatViewTest, LargePageIsShownThroughAFileOfTheWorkingFolder) {
  ChatView view;
  test::LoadSpy loads(&view);
  QString big = QStringLiteral("<html><body><p>大页面</p>");
  big += QString(ChatView::kInlinePageLimit, QLatin1Char('x'));
  big += QStringLiteral("<script>console.log('__VM__copy__7');</script></body></html>");
  test::ActionSpy actions(&view);
  view.set_html(big);
  // The file holds a customer's conversation: nobody else may read it while it exists.
  bool private_file = false;
  QObject::connect(view.page(), &QWebEnginePage::loadStarted, [&] {
    private_file = QFile::exists("data/tmp/chat_page.html") &&
                   !(QFile::permissions("data/tmp/chat_page.html") & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                                       QFileDevice::WriteGroup | QFileDevice::WriteOther));
  });
  ASSERT_TRUE(test::wait_until([&] { return loads.count() >= 1; }, 20000));
  EXPECT_TRUE(loads.at(0));
  EXPECT_TRUE(private_file);
  EXPECT_FALSE(QFileInfo("data/tmp").permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther));
  // Once shown, the conversation is not left on disk in clear text.
  EXPECT_FALSE(QFile::exists("data/tmp/chat_page.html"));
  ASSERT_TRUE(test::wait_until([&] { return actions.count() >= 1; }, 5000));
  QString text;
  view.page()->toPlainText([&](const QString& t) { text = t; });
  ASSERT_TRUE(test::wait_until([&] { return !text.isEmpty(); }, 5000));
  EXPECT_TRUE(text.startsWith(QStringLiteral("大页面")));
}

// setHtml sends the page as a percent-encoded data URL, which may not pass 2 MB:
// Chinese text and markup triple in that form, so such a page goes through the file
// long before its UTF-8 size reaches the limit.
TEST_F(ChatViewTest, ChinesePageThatTriplesWhenEncodedStillShows) {
  ChatView view;
  test::LoadSpy loads(&view);
  QString page = QStringLiteral("<html><body><p>开头</p><p>");
  page += QString(300 * 1024, QChar(0x5BA2));  // 900 KB of UTF-8, 2.7 MB percent-encoded
  page += QStringLiteral("</p><p id='end'>结尾标记</p></body></html>");
  ASSERT_LT(page.toUtf8().size(), ChatView::kInlinePageLimit);
  view.set_html(page);
  ASSERT_TRUE(test::wait_until([&] { return loads.count() >= 1; }, 20000));
  EXPECT_TRUE(loads.at(0));
  QString text;
  view.page()->toPlainText([&](const QString& t) { text = t; });
  ASSERT_TRUE(test::wait_until([&] { return !text.isEmpty(); }, 5000));
  EXPECT_TRUE(text.contains(QStringLiteral("结尾标记")));
  EXPECT_TRUE(view.url().isLocalFile());  // shown through the file, which is gone again
  EXPECT_FALSE(QFile::exists("data/tmp/chat_page.html"));
  // The measure is the encoded form: letters and digits stay, everything else triples.
  EXPECT_EQ(ChatView::encoded_page_size("aZ09-._~"), 8);
  EXPECT_EQ(ChatView::encoded_page_size("<p> x"), 3 + 1 + 3 + 3 + 1);
  EXPECT_EQ(ChatView::encoded_page_size(QStringLiteral("客").toUtf8()), 9);
}

}  // namespace
}  // namespace vm
