// The two paste-in windows: which text the company page hands on (its HTML rendered to
// field lines or the plain text), the tests before a hand-off and their order, the
// article's button hold, and the shared frame.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

#include "core/text.h"
#include "core/timings.h"
#include "imports/paste_window.h"
#include "records/company_page.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "intel_assistant/source_dialogs_fixture.h"

namespace vm {
namespace {

// A page whose flat rendering is `n` characters of 字.
QString page_of(int n) { return QStringLiteral("<table><tr><td>") + QString(n, QChar(0x5B57)) + QStringLiteral("</td></tr></table>"); }

// Pastes through the real clipboard, so the box's own paste handling runs and can keep the HTML.
// The clipboard takes ownership of the mime data. Without html no HTML format is set at all, which
// differs from offering an empty one.
void paste(QTextEdit* box, const QString& text, const QString& html = {}) {
  auto* m = new QMimeData();
  m->setText(text);
  if (!html.isEmpty()) m->setHtml(html);
  QApplication::clipboard()->setMimeData(m);
  box->paste();
}

class PasteDialogs : public test::WorkFolderTest {
 protected:
  // The dialogs keep a pointer to this recorder; as a fixture member it outlives those built
  // inside a test body.
  test::RecordingDialogOps ops;
  test::LogCapture log;
};

TEST_F(PasteDialogs, BothFramesCentreOverTheMainWindowOnceAndHaveOnlyACloseButton) {
  // A logo that cannot be loaded must not keep the windows from being built.
  ops.logo = QStringLiteral(":/no-such-logo.png");
  TungeeDialog tungee(&ops);
  ManualIntelDialog manual(&ops);
  EXPECT_EQ(tungee.windowTitle(), QStringLiteral("探迹一键建档"));
  EXPECT_EQ(manual.windowTitle(), QStringLiteral("📥 外部情报解析"));
  for (QDialog* d : {static_cast<QDialog*>(&tungee), static_cast<QDialog*>(&manual)}) {
    EXPECT_EQ(d->size(), QSize(600, 450));
    // The recorder's main window starts at (101, 51), and the offsets are half of what its size
    // leaves over: 300 is (1200 - 600) / 2 and 175 is (800 - 450) / 2. The position is already set
    // before the dialog is shown.
    EXPECT_EQ(d->pos(), QPoint(101 + 300, 51 + 175));
    EXPECT_FALSE(d->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(d->parent(), nullptr);
  }
  ops.w = 501;  // narrower than the dialog: the half is floored
  TungeeDialog narrow(&ops);
  // (501 - 600) / 2 is -49.5, which floors to -50; plain integer division in C++ would give -49.
  EXPECT_EQ(narrow.pos().x(), 101 - 50);

  TungeeDialog alone(nullptr);  // no main window: nothing to centre on, nothing handed on
  // Thirty characters pass the length test, so the window closes and empties itself although there
  // is no one to receive the text.
  alone.text_edit->setPlainText(QString(30, QChar(0x5B57)));
  alone.show();
  alone._on_ok();
  EXPECT_FALSE(alone.isVisible());
  EXPECT_TRUE(alone.text_edit->toPlainText().isEmpty());
}

TEST_F(PasteDialogs, TheCompanyPageHandsOnItsRenderingFromTwoHundredCharactersElseThePlainText) {
  // Confirms that the helper's markup adds no characters, so the cases of 200 and 199 below sit
  // exactly on the two sides of the limit.
  ASSERT_EQ(cp_len(html_to_tungee_text(page_of(200))), 200);
  // Blanks at both ends and line breaks inside: only the ends may be trimmed. Trimmed it has 28
  // characters, enough to be handed on when the rendering is too short.
  const QString plain = QStringLiteral("  登\n记\n机\n关 ") + QString(20, QChar(0x5B57)) + QStringLiteral("  ");
  const QString plain_trimmed = py_strip(plain);
  struct Case {
    const char* what;
    QString text, html;
    bool busy;
    // An empty toast means that none is expected, and an empty handed that nothing may reach the
    // main window.
    QString toast, handed;
    bool html_line;
  };
  // The text is chosen first and tested afterwards, so two characters in the box pass when the
  // page renders to 250. The tests then run empty, too short, busy: an empty or short text gets
  // its own message even while another page is being parsed. The article window below asks about
  // busy first.
  const std::vector<Case> cases = {
      {"rendering of 200", plain, page_of(200), false, {}, QString(200, QChar(0x5B57)), true},
      {"rendering of 199", plain, page_of(199), false, {}, plain_trimmed, false},
      {"short box, long rendering", QStringLiteral("登记"), page_of(250), false, {}, QString(250, QChar(0x5B57)), true},
      {"plain of 20", QString(20, QChar(0x5B57)), {}, false, {}, QString(20, QChar(0x5B57)), false},
      {"plain of 19", QString(19, QChar(0x5B57)), {}, false, QStringLiteral("内容太短，无法有效提取。"), {}, false},
      {"blanks only", QStringLiteral(" \n\t \n"), {}, false, QStringLiteral("内容不能为空，请先粘贴纯文本。"), {}, false},
      {"busy", plain, {}, true, QStringLiteral("⏳ 上一条探迹数据正在深度解析中，请稍候..."), {}, false},
      {"empty while busy", QString(), {}, true, QStringLiteral("内容不能为空，请先粘贴纯文本。"), {}, false},
      {"short while busy", QStringLiteral("很短"), {}, true, QStringLiteral("内容太短，无法有效提取。"), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own recorder, so its lists hold that case alone; the log is shared by the
    // fixture and has to be cleared.
    test::RecordingDialogOps o;
    o.tungee_busy = c.busy;
    log.clear();
    TungeeDialog d(&o);
    d.show();
    paste(d.text_edit, c.text, c.html);
    d._on_ok();
    EXPECT_EQ(o.toasts, c.toast.isEmpty() ? QStringList() : QStringList{c.toast});
    EXPECT_EQ(o.tungee, c.handed.isEmpty() ? QStringList() : QStringList{c.handed});
    EXPECT_EQ(log.contains(QStringLiteral("[探迹] 走 HTML 解析（HTML ")), c.html_line);
    if (c.html_line) {
      // Both counts are characters, not UTF-16 units: the HTML source first, then the text made
      // from it.
      EXPECT_TRUE(log.contains(QStringLiteral("[探迹] 走 HTML 解析（HTML %1 字符 → 文本 %2 字符）")
                                   .arg(cp_len(c.html))
                                   .arg(cp_len(c.handed))));
    }
    // A refusal leaves the window open with the text as it was, so the user can correct it or try
    // again later.
    if (c.handed.isEmpty()) {
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(d.text_edit->toPlainText(), c.text);
    } else {
      // After a hand-off the kept HTML has to go along with the text, or the next company could be
      // handed on with the previous page.
      EXPECT_FALSE(d.isVisible());
      EXPECT_TRUE(d.text_edit->toPlainText().isEmpty());
      EXPECT_TRUE(d.text_edit->html_payload.isEmpty());
    }
  }
}

TEST_F(PasteDialogs, ThePastedHtmlBelongsOnlyToTheTextItCameWith) {
  TungeeDialog d(&ops);
  d.show();
  paste(d.text_edit, QStringLiteral("旧公司"), page_of(300));
  ASSERT_FALSE(d.text_edit->html_payload.isEmpty());
  d.text_edit->insertPlainText(QStringLiteral("改"));  // typed after the paste
  EXPECT_TRUE(d.text_edit->html_payload.isEmpty());

  paste(d.text_edit, QStringLiteral("旧公司"), page_of(300));
  // Nothing is selected, so this is added to the text already in the box. The text handed on
  // therefore still starts with 旧公司, but the 300 characters of the earlier page must not be in it.
  paste(d.text_edit, QStringLiteral("新公司的纯文本，没有表格，也足够二十个字符长了吧"));
  EXPECT_TRUE(d.text_edit->html_payload.isEmpty());
  d._on_ok();
  ASSERT_EQ(ops.tungee.size(), 1);
  EXPECT_TRUE(ops.tungee[0].startsWith(QStringLiteral("旧公司")));
  EXPECT_FALSE(ops.tungee[0].contains(QString(300, QChar(0x5B57))));

  paste(d.text_edit, QStringLiteral("x"), page_of(300));
  d.text_edit->clear();  // the box emptied
  EXPECT_TRUE(d.text_edit->html_payload.isEmpty());
}

// A paste from a clipboard that holds nothing (on X one without an owner, as after a
// log-in or once the copier quit): the box keeps its text and its page; text pasted next lands.
TEST_F(PasteDialogs, APasteOfNothingKeepsTheBoxAndItsPageAndTextStillLands) {
  const std::pair<const char*, std::function<void()>> empty_clipboards[] = {
      {"no owner", [] { QApplication::clipboard()->clear(); }},
      {"data without formats", [] { QApplication::clipboard()->setMimeData(new QMimeData()); }},
  };
  // Real key presses are sent instead of calling paste(), so the path from the shortcut to the box
  // is tested as well.
  const std::pair<int, Qt::KeyboardModifiers> paste_keys[] = {{Qt::Key_V, Qt::ControlModifier},
                                                               {Qt::Key_Insert, Qt::ShiftModifier}};
  for (const auto& [clipboard, empty] : empty_clipboards) {
    for (const auto& [k, mods] : paste_keys) {
      SCOPED_TRACE(std::string(clipboard) + ", key " + std::to_string(k));
      TungeeDialog page(&ops);
      ManualIntelDialog article(&ops);
      page.show();
      paste(page.text_edit, QStringLiteral("公司页面"), page_of(300));
      // Kept for an exact comparison, since a payload that is merely not empty could still have
      // been changed.
      const QString html = page.text_edit->html_payload;
      article.text_edit->setPlainText(QStringLiteral("长文"));
      for (QTextEdit* box : {static_cast<QTextEdit*>(page.text_edit), article.text_edit}) {
        // setPlainText leaves the cursor at the start; without this move the later paste would
        // land in front of 长文.
        box->moveCursor(QTextCursor::End);
        empty();
        QKeyEvent press(QEvent::KeyPress, k, mods);
        // sendEvent delivers the event before it returns, so an event on the stack is fine and the
        // result can be checked at once.
        QApplication::sendEvent(box, &press);
      }
      EXPECT_EQ(page.text_edit->toPlainText(), QStringLiteral("公司页面"));
      EXPECT_EQ(page.text_edit->html_payload, html);
      EXPECT_EQ(article.text_edit->toPlainText(), QStringLiteral("长文"));
      for (QTextEdit* box : {static_cast<QTextEdit*>(page.text_edit), article.text_edit}) {
        // Offers plain text only. The same two boxes are used again, which shows that the empty
        // paste did not leave them unable to take the next one.
        QApplication::clipboard()->setText(QStringLiteral("，粘贴的字"));
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(box, &press);
      }
      EXPECT_EQ(page.text_edit->toPlainText(), QStringLiteral("公司页面，粘贴的字"));
      EXPECT_TRUE(page.text_edit->html_payload.isEmpty());  // the paste without HTML replaced the page
      EXPECT_EQ(article.text_edit->toPlainText(), QStringLiteral("长文，粘贴的字"));
    }
  }
}

TEST_F(PasteDialogs, ACancelledPageStaysAndAHugePasteIsHandledWithoutTrouble) {
  TungeeDialog d(&ops);
  d.show();
  paste(d.text_edit, QStringLiteral("保留的公司页面文本，二十个字符以上，取消后还在这里"), page_of(220));
  // Cancel only hides the window: text and HTML both stay, so showing it again and confirming
  // hands on the 220 characters of the page.
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("取消")) b->click();
  EXPECT_FALSE(d.isVisible());
  d.show();
  EXPECT_FALSE(d.text_edit->html_payload.isEmpty());
  d._on_ok();
  EXPECT_EQ(ops.tungee, QStringList{QString(220, QChar(0x5B57))});

  // Ten megabytes of clipboard HTML.
  QString huge = QStringLiteral("<table>");
  // A QString holds two bytes per unit, hence the doubled size in the loop's test.
  const QString row = QStringLiteral("<tr><td>登记机关</td><td>上海市市场监督管理局</td></tr>");
  while (huge.size() * 2 < 10 * 1024 * 1024) huge += row;
  huge += QStringLiteral("</table>");
  d.show();
  paste(d.text_edit, QStringLiteral("登记机关"), huge);
  d._on_ok();
  ASSERT_EQ(ops.tungee.size(), 2);
  // The box itself holds just the four characters 登记机关, so this text can only come from the HTML.
  // A row of two cells is rendered as label：value.
  EXPECT_TRUE(ops.tungee[1].startsWith(QStringLiteral("登记机关：上海市市场监督管理局")));
}

TEST_F(PasteDialogs, TheArticleIsTestedBusyFirstThenHandedOnWithItsButtonHeld) {
  Timings t = timings();
  // A short hold lets the test wait for the real timer; it is set before the windows are built.
  t.manual_ok_hold = std::chrono::milliseconds(50);
  set_timings(t);
  struct Case {
    const char* what;
    QString text;
    bool busy;
    QString toast;
  };
  const QString fifty(50, QChar(0x6587));
  // Busy is asked before the text is looked at, so even an empty box gets the busy message. Length
  // counts after trimming: the case of 49 has 51 characters with its blanks and is still refused,
  // and the case of 50 is handed on without them.
  const std::vector<Case> cases = {
      {"busy and empty", QString(), true, QStringLiteral("⏳ 正在深度解析中，请勿重复点击...")},
      {"busy and short", QStringLiteral("短"), true, QStringLiteral("⏳ 正在深度解析中，请勿重复点击...")},
      {"blanks", QStringLiteral("  \n\n  "), false, QStringLiteral("内容不能为空，请先粘贴长文。")},
      {"49", QStringLiteral(" ") + QString(49, QChar(0x6587)) + QStringLiteral("\n"), false,
       QStringLiteral("内容太短，无法有效提取情报，请全选复制完整文章。")},
      {"50", QStringLiteral("\n") + fifty + QStringLiteral("  "), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RecordingDialogOps o;
    o.manual_busy = c.busy;
    ManualIntelDialog d(&o);
    d.show();
    d.text_edit->setPlainText(c.text);
    d._on_ok();
    if (!c.toast.isEmpty()) {
      EXPECT_EQ(o.toasts, QStringList{c.toast});
      EXPECT_TRUE(o.manual.isEmpty());
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(d.text_edit->toPlainText(), c.text);
      // A refusal must not start the hold, or the user could not confirm the corrected text
      // straight away.
      EXPECT_TRUE(d.btn_ok->isEnabled());
      continue;
    }
    EXPECT_EQ(o.manual, QStringList{fifty});
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(d.text_edit->toPlainText().isEmpty());
    // The window is already hidden here; the held button matters if it is opened again before the
    // time is up.
    EXPECT_FALSE(d.btn_ok->isEnabled());
    EXPECT_EQ(d.btn_ok->text(), QStringLiteral("解析中..."));
    // The button comes back by its timer alone, even while the parse still runs.
    o.manual_busy = true;
    // The limit of 20 seconds only bounds a slow machine; the wait ends as soon as the button is
    // enabled.
    ASSERT_TRUE(test::wait_until([&] { return d.btn_ok->isEnabled(); }, 20000));
    EXPECT_EQ(d.btn_ok->text(), QStringLiteral("开始智能解析"));
    d.show();
    d.text_edit->setPlainText(fifty);
    d._on_ok();
    // An enabled button does not mean that a hand-off is allowed: the busy test still refuses.
    // This is the only toast of the case, so the first hand-off gave none.
    EXPECT_EQ(o.toasts, QStringList{QStringLiteral("⏳ 正在深度解析中，请勿重复点击...")});
    o.manual_busy = false;  // the first parse ended: a second article goes at once
    // The refusal left the article in the box, so the same text goes through without being pasted
    // again.
    d._on_ok();
    EXPECT_EQ(o.manual.size(), 2);
  }
}

}  // namespace
}  // namespace vm
