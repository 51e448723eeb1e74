// The first-start consent dialog and the legal information it links to.
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "support/modal_helpers.h"
#include "settings/legal_dialogs.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// The toggle is clicked on and off again, since the button has to follow it in both directions and
// not just unlock once.
TEST(LegalConsentDialogTest, ContinueFollowsTheToggleAndOnlyItAccepts) {
  LegalConsentDialog dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("欢迎使用澜帆"));
  EXPECT_EQ(dlg.size(), QSize(500, 340));
  EXPECT_EQ(dlg.btn_agree->text(), QStringLiteral("我已阅读并同意"));
  EXPECT_EQ(dlg.btn_exit->text(), QStringLiteral("暂不同意"));
  EXPECT_EQ(dlg.btn_continue->text(), QStringLiteral("同意并继续"));
  // The layout settles the sizes of the buttons when the dialog is shown, so they are read between
  // show() and hide().
  dlg.show();
  EXPECT_EQ(dlg.btn_continue->size(), QSize(120, 32));
  EXPECT_EQ(dlg.btn_exit->size(), QSize(96, 32));
  dlg.hide();
  EXPECT_FALSE(dlg.btn_agree->isChecked());
  EXPECT_FALSE(dlg.btn_continue->isEnabled());
  dlg.btn_agree->click();
  EXPECT_TRUE(dlg.btn_continue->isEnabled());
  dlg.btn_agree->click();
  EXPECT_FALSE(dlg.btn_continue->isEnabled());

  // Refusing, in any of its ways, rejects.
  for (int way = 0; way < 2; ++way) {
    LegalConsentDialog d;
    // exec() blocks until the dialog closes, so the clicks are scripted beforehand and run inside
    // it.
    test::ModalScript script;
    script.then([way](QWidget* w) {
      auto* c = qobject_cast<LegalConsentDialog*>(w);
      if (way == 0) c->btn_exit->click();
      else c->close();
      return true;
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected) << way;
  }
  LegalConsentDialog d;
  test::ModalScript script;
  script.then([](QWidget* w) {
    auto* c = qobject_cast<LegalConsentDialog*>(w);
    c->btn_continue->click();  // disabled: nothing happens
    // Switching the toggle on enables the button, so the next click is the one that accepts.
    c->btn_agree->click();
    c->btn_continue->click();
    return true;
  });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
}

TEST(LegalConsentDialogTest, BothLinksOpenTheLegalDialogAndLeaveTheToggle) {
  LegalConsentDialog dlg;
  // Switched on first, so that a link which reset the toggle would be noticed at the end.
  dlg.btn_agree->setChecked(true);
  int legal_seen = 0;
  test::ModalScript script;
  auto close_legal = [&legal_seen](QWidget* w) {
    // Returning false says that this window is not the one waited for; nothing is closed or
    // counted.
    if (!qobject_cast<LegalDialog*>(w)) return false;
    ++legal_seen;
    static_cast<QDialog*>(w)->accept();
    return true;
  };
  // One step for each link, both set up before the first click, because a click returns only after
  // its dialog has closed.
  script.then(close_legal).then(close_legal);
  dlg.link_terms->click();
  dlg.link_privacy->click();
  EXPECT_EQ(legal_seen, 2);
  EXPECT_EQ(dlg.link_terms->text(), QStringLiteral("《用户协议》要点"));
  EXPECT_EQ(dlg.link_privacy->text(), QStringLiteral("《隐私政策》要点"));
  EXPECT_TRUE(dlg.btn_agree->isChecked());
  EXPECT_TRUE(dlg.btn_continue->isEnabled());
}

TEST(LegalDialogTest, ReadOnlyTextWithThreeSectionsAndTheNoteInOrder) {
  LegalDialog dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("关于 · 法律信息"));
  EXPECT_EQ(dlg.size(), QSize(560, 460));
  // Looked up by object name, so renaming the widget breaks this test. The checks below use the
  // pointer, hence the ASSERT.
  auto* body = dlg.findChild<QTextBrowser*>(QStringLiteral("legal_body"));
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->isReadOnly());
  EXPECT_FALSE(body->openExternalLinks());
  EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
  const QString text = body->toPlainText();
  // indexOf gives -1 for a missing heading. The chain catches that for all four: a is tested
  // against 0, and a later -1 cannot be greater than the one before it.
  const qsizetype a = text.indexOf(QStringLiteral("一、用户协议要点"));
  const qsizetype b = text.indexOf(QStringLiteral("二、隐私政策要点"));
  const qsizetype c = text.indexOf(QStringLiteral("三、数据来源与抓取边界"));
  const qsizetype d = text.indexOf(QStringLiteral("（草稿，待律师审核后替换为正式条款）"));
  EXPECT_TRUE(a >= 0 && a < b && b < c && c < d) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("软件方不接收客户数据，不转售、不用于模型训练。")));
}

TEST(LegalDialogTest, OpenLegalDialogRunsModallyOverItsParent) {
  QWidget parent;
  QWidget* seen_parent = nullptr;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    // The dialog exists only while the call below runs, so its parent is noted here and compared
    // afterwards.
    seen_parent = w->parentWidget();
    static_cast<QDialog*>(w)->reject();
    return true;
  });
  test::LogCapture log;
  open_legal_dialog(&parent);
  EXPECT_EQ(seen_parent, &parent);
  // A failure inside the call would show up in the log, so the absence of that line is checked as
  // well.
  EXPECT_FALSE(log.contains(QStringLiteral("[法律信息弹窗异常]")));
}

}  // namespace
}  // namespace vm
