// Rows of stored messages in the real web view: hostile user text and marker paths stay
// text, and each button and tile reports exactly its own action.
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_document.h"
#include "chat/chat_view.h"
#include "chat/customer_page.h"
#include "chat/message_rows.h"
#include "chat/msg_html_cache.h"
#include "chat/send_controller.h"
#include "chat/thumb_cache.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Loads rendered rows into a real ChatView, reads the resulting page back by script, and compares
// the actions the view reports with the clicks made. show() has to come before eval(), because
// scripts run against the page that is loaded at that moment. Page loads, script values and
// actions arrive through callbacks, so the helpers and tests wait for them under a time limit.
// Actions collect in one list in order of arrival, unfiltered, so a stray or doubled one spoils
// the final comparison.
class MessageRowsPageTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium refuses to start its sandbox as root, so a root run would never get a page. The
    // variable is read when the web engine starts, so it is set before the first fixture builds a
    // ChatView.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  MessageRowsPageTest() {
    view.resize(820, 900);
    QObject::connect(&view, &ChatView::action, [this](const QString& a, const QString& p) { actions.emplace_back(a, p); });
    // Only successful loads count; a failed one leaves show() waiting until its time limit and
    // fails the test there.
    QObject::connect(&view, &QWebEngineView::loadFinished, [this](bool ok) { loaded += ok ? 1 : 0; });
  }
  void show(const QString& body) {
    // Taken before set_html() and compared with > so that a second show() in one test waits for
    // its own load, not an earlier one.
    const int before = loaded;
    view.set_html(build_chat_html(body));
    ASSERT_TRUE(test::wait_until([&] { return loaded > before; }, 30000));
  }
  QVariant eval(const QString& js) {
    QVariant out;
    // A script may yield no value, as the clicking ones do, so an invalid QVariant cannot mean "no
    // answer yet"; this flag does.
    bool done = false;
    view.page()->runJavaScript(js, [&](const QVariant& v) {
      out = v;
      done = true;
    });
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(test::wait_until([&] { return done; }, 10000));
    return out;
  }
  ChatView view;
  // Pairs of action and payload, for example view_img with "3|1" for message 3, tile index 1.
  std::vector<std::pair<QString, QString>> actions;
  int loaded = 0;
};

TEST_F(MessageRowsPageTest, HostileTextStaysTextAndEveryControlReportsItsOwnAction) {
  QDir().mkpath(QStringLiteral("data/uploads"));
  // The name holds both kinds of quote, so a path written raw into an attribute would end it
  // whichever quote encloses it.
  const QString quoted = QStringLiteral("data/uploads/a\"b'c.png");
  QImage img(300, 300, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(quoted, "PNG"));
  const QString marker = QStringLiteral("[IMAGE]") + quoted + QStringLiteral("[/IMAGE]");
  // The third text has four markers: two good, one whose path is no file, one good. Tiles 0 and 1
  // become pictures, tile 2 the missing tile, and the fourth is not shown.
  const QString hostile[] = {
      QStringLiteral("'><img src=x onerror=console.log('__VM__delete_user__1')>"),
      QStringLiteral("</div><script>console.log('__VM__delete_user__2')</script>"),
      marker + marker + QStringLiteral("[IMAGE]x' onerror='console.log(1)[/IMAGE]") + marker +
          QStringLiteral("\"><script>console.log('__VM__copy__3')</script>"),
  };
  QList<ChatMessage> msgs;
  for (int i = 0; i < 3; ++i) msgs << ChatMessage{i + 1, QStringLiteral("user"), hostile[i], {}, {}, {}, {}, {}};
  msgs << ChatMessage{4, QStringLiteral("system"), QStringLiteral("<b onclick=x>注</b>"), {}, {}, {}, {}, {}};
  MsgHtmlCache rows;
  ThumbCache thumbs;
  show(render_message_rows(msgs, rows, thumbs).join(QString()));

  // Picture tiles carry a title, so an img without one inside a bubble can only have come from
  // message text.
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('.container script, .bubble img:not([title])').length")).toInt(), 0);
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('.container > .row').length")).toInt(), 4);
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('.row.user .bubble.user').length")).toInt(), 3);
  // textContent gives back the decoded text, so equality shows that nothing was parsed as markup
  // or lost. The third row is checked apart because its markers turn into tiles.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('.row.user')[%1].querySelector('.bubble').textContent").arg(i))
                  .toString(),
              hostile[i]);
  }
  // The third tile stands for the marker whose path names no file: the missing tile.
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('.row.user')[2].querySelector('.bubble').textContent")).toString(),
            QStringLiteral("图片丢失\"><script>console.log('__VM__copy__3')</script>"));
  EXPECT_EQ(eval(QStringLiteral("document.querySelector('.row.ai').textContent")).toString(), QStringLiteral("📝 <b onclick=x>注</b>"));
  EXPECT_EQ(eval(QStringLiteral("getComputedStyle(document.querySelector('.row.user .msg-actions')).justifyContent")).toString(),
            QStringLiteral("flex-end"));

  // Every button and tile, one after another.
  eval(QStringLiteral("var r=document.querySelectorAll('.row.user');"
                      "r[0].querySelectorAll('.msg-action-btn').forEach(function(b){b.click();});"
                      "r[2].querySelectorAll('img').forEach(function(i){i.click();});"
                      "r[2].querySelectorAll('div').forEach(function(d){d.click();});"));
  // Row 1 gives its three buttons in page order, then message 3 gives its two pictures. The clicks
  // on the div elements, the missing tile among them, must add nothing.
  const std::vector<std::pair<QString, QString>> expected = {
      {"copy", "1"}, {"edit_user", "1"}, {"delete_user", "1"}, {"view_img", "3|0"}, {"view_img", "3|1"}};
  ASSERT_TRUE(test::wait_until([&] { return actions.size() >= expected.size(); }, 5000));
  // This click acts as an end mark: a late action from the clicks before it would land ahead of
  // copy 2 and break the comparison of the whole list.
  eval(QStringLiteral("document.querySelectorAll('.row.user')[1].querySelector('.msg-action-btn').click();"));
  ASSERT_TRUE(test::wait_until([&] { return actions.size() > expected.size(); }, 5000));
  std::vector<std::pair<QString, QString>> all = expected;
  all.emplace_back("copy", "2");
  EXPECT_EQ(actions, all);
}


// A message just sent stands on the page with the buttons a redraw gives it, at once, in
// place of the empty page's note.
TEST_F(MessageRowsPageTest, AJustSentBubbleHasItsButtonsAtOnce) {
  show(EMPTY_CHAT_PLACEHOLDER);  // a customer with no message yet
  const QString text = QStringLiteral("交期多久？<b>含税</b>吗");
  view.run_js(user_bubble_script(text, StoredMessage{42, QStringLiteral("2026-03-01 09:30")}));
  // run_js() is given no callback here, so the page is polled until the new row exists; the checks
  // below would otherwise race with the script.
  ASSERT_TRUE(test::wait_until(
      [&] { return eval(QStringLiteral("document.querySelectorAll('.row.user').length")).toInt() == 1; }, 10000));
  EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('.placeholder').length")).toInt(), 0);
  const QString buttons = QStringLiteral(
      "Array.from(document.querySelectorAll('.row.user .msg-actions button')).map(function(b){"
      "return b.textContent+'='+b.getAttribute('onclick');}).join('|')");
  // Reads labels and onclick text instead of clicking, which checks order, wording and the stored
  // id 42 in one string.
  EXPECT_EQ(eval(buttons).toString(), QStringLiteral("📋 复制=console.log('__VM__copy__42')|✏️ 编辑=console.log("
                                                     "'__VM__edit_user__42')|🗑 删除=console.log('__VM__delete_user__42')"));
  EXPECT_EQ(eval(QStringLiteral("document.querySelector('.row.user .bubble').textContent")).toString(), text);
  EXPECT_EQ(eval(QStringLiteral("document.querySelector('.row.user .meta').textContent")).toString(),
            QStringLiteral("2026-03-01 09:30"));
}

}  // namespace
}  // namespace vm
