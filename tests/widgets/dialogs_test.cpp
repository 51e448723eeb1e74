// The dialog theme, the themed message box and the one-line input dialog.
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "widgets/dialog_theme.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"
#include "core/themes.h"

namespace vm {
namespace {

// The picked theme is shared by the whole process, so a test that changes it holds one of these.
// The destructor also runs when a failed ASSERT leaves the test early, and later tests start from
// classic_blue again.
struct ThemeGuard {
  ~ThemeGuard() { pick_theme(QStringLiteral("classic_blue")); }
};

TEST(DialogTheme, SheetFollowsTheCurrentTheme) {
  ThemeGuard g;
  pick_theme(QStringLiteral("classic_blue"));
  // The sheet is a plain string built for the theme picked at the time of the call. It does not
  // change with a later pick, so callers have to fetch and apply it anew.
  const QString blue = dialog_theme_sheet();
  EXPECT_TRUE(blue.startsWith(QLatin1Char('\n')));
  EXPECT_TRUE(blue.contains("QDialog { background-color: #FAFBFF; }"));
  EXPECT_TRUE(blue.contains("QLabel { color: #1A1D2E; font-size: 13px; background: transparent; }"));
  EXPECT_TRUE(blue.contains("QPushButton:hover { background-color: #3D5BE8; }"));
  EXPECT_TRUE(blue.contains("QListWidget::item:selected { background-color: #EAEEFF; color: #3D5BE8; }"));
  EXPECT_TRUE(blue.contains("padding: 6px 20px"));  // buttons of a button box
  // Counts the rules that close at the end of a line. Adding or removing such a rule in the sheet
  // means changing this number.
  EXPECT_EQ(blue.count(QStringLiteral("; }\n")), 15);
  pick_theme(QStringLiteral("dark"));
  const QString dark = dialog_theme_sheet();
  EXPECT_TRUE(dark.contains("QDialog { background-color: #121316; }"));
  EXPECT_TRUE(dark.contains("QPushButton { background-color: #81AAFF; color: white;"));

  QDialog d;
  d.setStyleSheet("QDialog { color: red; }");
  apply_dialog_theme(&d);
  EXPECT_EQ(d.styleSheet(), dark);  // replaces what the dialog had
}

TEST(MsgBoxTest, InfoAndWarningAnswerOkHoweverClosed) {
  // The steps are registered first because each MsgBox call blocks until its box is closed. They
  // are used in order, one per box: the first answers info, the second warning.
  test::ModalScript script;
  script.then([](QWidget* w) {
          // Something done is not a warning.
          EXPECT_EQ(qobject_cast<MsgBox*>(w)->icon_lbl->text(), QStringLiteral("\u2139\uFE0F"));
          // Rejecting stands for Escape or the close button. The answer is still Ok, since a box
          // without a choice has nothing to refuse.
          static_cast<QDialog*>(w)->reject();
          return true;
        })
      .then([](QWidget* w) {
        auto* box = qobject_cast<MsgBox*>(w);
        EXPECT_EQ(box->icon_lbl->text(), QStringLiteral("\u26A0\uFE0F"));
        EXPECT_EQ(box->btn_cancel, nullptr);
        box->btn_ok->click();
        return true;
      });
  EXPECT_EQ(MsgBox::info(nullptr, "t", "x"), QMessageBox::Ok);
  EXPECT_EQ(MsgBox::warning(nullptr, "t", "x"), QMessageBox::Ok);
  EXPECT_TRUE(script.done());
}

// The three steps pair with the three calls at the end: cancel button gives No, rejecting gives
// No, and only the confirm button gives Yes. Closing a question must never count as consent.
TEST(MsgBoxTest, QuestionIsYesOnlyThroughConfirm) {
  test::ModalScript script;
  script.then([](QWidget* w) {
          auto* box = qobject_cast<MsgBox*>(w);
          EXPECT_EQ(box->icon_lbl->text(), QStringLiteral("\u2753"));
          EXPECT_EQ(box->btn_cancel->text(), QStringLiteral("取消"));
          EXPECT_EQ(box->btn_cancel->size(), QSize(80, 32));
          box->btn_cancel->click();
          return true;
        })
      .then([](QWidget* w) {
        static_cast<QDialog*>(w)->reject();  // Escape, close button
        return true;
      })
      .then([](QWidget* w) {
        qobject_cast<MsgBox*>(w)->btn_ok->click();
        return true;
      });
  EXPECT_EQ(MsgBox::question(nullptr, "t", "q"), QMessageBox::No);
  EXPECT_EQ(MsgBox::question(nullptr, "t", "q", QMessageBox::Yes | QMessageBox::No), QMessageBox::No);
  EXPECT_EQ(MsgBox::question(nullptr, "t", "q"), QMessageBox::Yes);
}

TEST(MsgBoxTest, GrowsToItsWrappedTextWithinTheScreenInEveryTheme) {
  ThemeGuard g;
  const QString reset = QStringLiteral(
      "确认要重新选择业务模式吗？\n\n🛡️ 您的【客户数据、聊天记录、弹药】绝对不会丢失。\n⚠️ "
      "但重置后，左侧树的分类会改变，所有老客户将被暂时移入【未分类】。\n\n软件即将重启，是否继续？");
  // Too tall at the first width: the box widens before it stops at the screen's edge.
  const QString long_error = QStringLiteral("上游服务返回了一段很长的错误说明，").repeated(40);
  // The repeated phrase has 17 characters, so long_error holds 680 and endless 6800. The first
  // must still fit by widening; the second is meant to exceed the screen.
  const QString endless = QStringLiteral("上游服务返回了一段很长的错误说明，").repeated(400);
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    for (const auto& [text, question] : {std::pair{QStringLiteral("客户资料已保存。"), false}, std::pair{reset, true},
                                         std::pair{long_error, false}, std::pair{endless, false}}) {
      MsgBox box(nullptr, QStringLiteral("t"), text, question);
      box.show();
      // Forces the pending layout to run now, so the sizes read below are final and not those from
      // before the text was wrapped.
      box.layout()->activate();
      const std::string what = (theme + QLatin1Char(' ') + text.left(12)).toStdString();
      const QRect avail = box.screen()->availableGeometry();
      EXPECT_GE(box.width(), 420) << what;
      EXPECT_LE(box.width(), avail.width()) << what;
      EXPECT_LE(box.height(), avail.height()) << what;
      // Only the short saved message, 8 characters long, gets here. It must keep the minimum width
      // of 420 and not reserve height for text it does not have.
      if (text.size() < 20) {
        EXPECT_EQ(box.width(), 420) << what;
        EXPECT_LT(box.height(), 220) << what;  // one line: no tall empty body
      }
      // Every wrapped line has its room and the box is no taller than its content, unless
      // the text is longer than the screen holds.
      if (text != endless) {
        // A wrapped label needs more height the narrower it is, so the needed height is asked for
        // at the width it really got. Less would cut off the last lines.
        EXPECT_GE(box.text_lbl->height(), box.text_lbl->heightForWidth(box.text_lbl->width())) << what;
        EXPECT_EQ(box.height(), box.heightForWidth(box.width())) << what;
      }
      // Checked for endless too: overlong text must not squeeze the button out of its size.
      EXPECT_EQ(box.btn_ok->size(), QSize(80, 32));
    }
  }
}

TEST(MsgBoxTest, TextIsShownAsWrittenNeverAsMarkup) {
  // An error text of a service may be a whole HTML page; a name may hold tags.
  for (const QString& text : {QStringLiteral("<b>保存失败</b>：<img src='x'>"),
                              QStringLiteral("<html><body>502 Bad Gateway</body></html>")}) {
    MsgBox box(nullptr, "t", text);
    // The format is checked along with the text because text() returns the same string even when
    // the label renders it as markup.
    EXPECT_EQ(box.text_lbl->textFormat(), Qt::PlainText) << text.toStdString();
    EXPECT_EQ(box.text_lbl->text(), text);
  }
}

TEST(SimpleInputDialogTest, OkStripsAndCancelKeepsEmpty) {
  // The initial text is wrapped in an ideographic space, ordinary spaces and a newline. Stripping
  // has to remove all of them, not just the ASCII ones.
  SimpleInputDialog dlg("新增市场", "名称：", QStringLiteral("\u3000 上海展 \n"));
  // The prefilled text is no value yet: get_value stays empty until OK is taken, so callers can
  // treat an empty result as nothing entered.
  EXPECT_EQ(dlg.get_value(), QString());
  dlg._on_ok();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.get_value(), QStringLiteral("上海展"));
  SimpleInputDialog other("t", "l", "x");
  // Cancelling leaves the value empty even though the field held "x".
  other.reject();
  EXPECT_EQ(other.get_value(), QString());
}

}  // namespace
}  // namespace vm
