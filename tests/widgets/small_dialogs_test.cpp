// The choice, message edit, send confirmation, duplicate company, full-name and
// tactical card dialogs.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

#include "core/text.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/choice_dialog.h"
#include "widgets/duplicate_company_dialog.h"
#include "widgets/edit_message_dialog.h"
#include "widgets/manual_full_name_dialog.h"
#include "widgets/msg_box.h"
#include "widgets/send_confirm_dialog.h"
#include "widgets/tactical_card_dialog.h"

namespace vm {
namespace {

// Covers what the box shows at the start and what get_value returns after a cancel and after OK.
TEST(ChoiceDialogTest, CurrentOptionsAndResult) {
  struct Case {
    QStringList options;
    QString current;
    QString shown;
  };
  // A current value that is missing from the options leaves the first option showing: 法语 against
  // 英语 and 日语 shows 英语. With no options the box is empty. The padded 日语 must match and come back
  // with its spaces.
  const Case cases[] = {
      {{"英语", " 日语 ", "越南语"}, " 日语 ", " 日语 "},
      {{"英语", "日语"}, "", "英语"},
      {{"英语", "日语"}, "法语", "英语"},
      {{}, "法语", ""},
  };
  for (const Case& c : cases) {
    ChoiceDialog dlg("翻译", "目标语言：", c.options, c.current);
    EXPECT_FALSE(dlg.combo->isEditable());
    EXPECT_EQ(dlg.combo->currentText(), c.shown);
    // Cancel comes first because get_value must still give the value passed in, even one the list
    // doesn't hold: 法语 is returned while the box shows 英语. The OK that follows on the same dialog
    // then switches the result to the shown text, which is empty for an empty list.
    dlg.reject();
    EXPECT_EQ(dlg.get_value(), c.current);  // cancelled: still `current`
    dlg._on_ok();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.get_value(), c.shown);  // unchanged, spaces kept
  }
}

// Checks the two variants by title and returned text, then which key presses accept the dialog.
TEST(EditMessageDialogTest, VariantsShortcutsAndValue) {
  // The outer blank lines and spaces are stripped from the result, while the empty line between
  // the two text lines stays.
  EditMessageDialog note(QStringLiteral("\n\n  第一行\n\n第二行 \n"), nullptr, true);
  EXPECT_EQ(note.windowTitle(), QStringLiteral("编辑信息"));
  EXPECT_EQ(note.get_value(), QStringLiteral("第一行\n\n第二行"));
  EditMessageDialog msg(QStringLiteral("<b>原话</b>"));
  EXPECT_EQ(msg.windowTitle(), QStringLiteral("编辑消息"));
  EXPECT_EQ(msg.get_value(), QStringLiteral("<b>原话</b>"));  // taken as plain text

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool accepts;
  };
  // Control is what makes Return accept; Shift or the keypad flag beside it changes nothing.
  // Return alone or with Shift belongs to the text box and leaves the dialog open.
  const Case cases[] = {
      {Qt::Key_Return, Qt::ControlModifier, true},
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
      {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true},
      {Qt::Key_Return, Qt::NoModifier, false},
      {Qt::Key_Return, Qt::ShiftModifier, false},
  };
  for (const Case& c : cases) {
    // A fresh dialog for every row, since an accepted result would carry over into the next row's
    // check.
    EditMessageDialog dlg(QStringLiteral("原话"));
    dlg.show();
    dlg.text_edit->setFocus();
    QKeyEvent ev(QEvent::KeyPress, c.key, c.mods);
    QApplication::sendEvent(dlg.text_edit, &ev);  // the box has the focus
    EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepts) << c.key << " " << int(c.mods);
    if (c.accepts) {
      EXPECT_EQ(dlg.text_edit->toPlainText(), QStringLiteral("原话"));  // the box inserted nothing
    }
  }
}

// Follows the dialog's exits: confirmed edit, refused blank edit, sent without an edit, and
// Escape. The choice starts as cancel, so closing without a decision reads as a cancel.
TEST(SendConfirmDialogTest, WaysOut) {
  {
    SendConfirmDialog dlg(nullptr, QStringLiteral("  您好，\n报价见附件  \n"));
    EXPECT_EQ(dlg.choice, QStringLiteral("cancel"));
    // isHidden reads the widget's own flag. isVisible would be no use here, because the dialog is
    // never shown and it would be false for both panes.
    EXPECT_TRUE(dlg.edit_widget->isHidden());
    dlg._show_edit_ui();
    EXPECT_TRUE(dlg.btn_widget->isHidden());
    EXPECT_EQ(dlg.lbl_title->text(), QStringLiteral("把你实际发出去的话术贴进来（用来训练 AI）："));
    // Confirming stores the stripped text: the two leading spaces and the trailing spaces and
    // newline go, and the inner line break stays.
    dlg._on_edit_confirm();
    EXPECT_EQ(dlg.choice, QStringLiteral("edited"));
    EXPECT_EQ(dlg.edited_text, QStringLiteral("您好，\n报价见附件"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
  {
    SendConfirmDialog dlg;
    dlg._show_edit_ui();
    // Blank means empty after stripping, and the full-width space U+3000 counts as blank too.
    // Confirming such text must leave the choice at cancel and the dialog unaccepted.
    for (const QString& blank : {QString(), QStringLiteral(" \n\u3000 ")}) {
      dlg.text_edit->setPlainText(blank);
      dlg._on_edit_confirm();
      EXPECT_EQ(dlg.choice, QStringLiteral("cancel"));
      EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    // Going back to the buttons and into the edit pane again must not refill the box, or the
    // user's typing would be lost.
    dlg.text_edit->setPlainText(QStringLiteral("改过的"));
    dlg._show_buttons_ui();
    EXPECT_EQ(dlg.lbl_title->text(), QStringLiteral("话术已复制到剪贴板，你发出去了吗？"));
    dlg._show_edit_ui();
    EXPECT_EQ(dlg.text_edit->toPlainText(), QStringLiteral("改过的"));  // not reset
    dlg._show_buttons_ui();
    // The box still holds the changed text, yet edited_text stays empty: it is filled by the edit
    // confirmation and not by the sent choice.
    dlg._pick(QStringLiteral("sent"));
    EXPECT_EQ(dlg.choice, QStringLiteral("sent"));
    EXPECT_EQ(dlg.edited_text, QString());
  }
  {
    SendConfirmDialog dlg(nullptr, QStringLiteral("话术"));
    dlg._show_edit_ui();
    // QDialog turns Escape into reject(), so the prefilled text must not be taken as an edit.
    dlg.reject();  // Escape with text typed
    EXPECT_EQ(dlg.choice, QStringLiteral("cancel"));
    EXPECT_EQ(dlg.edited_text, QString());
  }
}

// The lines of a dialog's word-wrapped labels, top to bottom.
QStringList label_texts(QWidget* w) {
  // findChildren returns the labels in the order of the parent's child list. The indices used in
  // the test below rest on that order, so adding a label to the dialog shifts them.
  QStringList out;
  for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
  return out;
}

// First checks the texts for several contact lists, then the value behind every radio button, and
// last that a rejected dialog has no choice.
TEST(DuplicateCompanyDialogTest, ListAndChoice) {
  QVariantList seven;
  for (int i = 1; i <= 7; ++i) seven << QVariant(QVariantList{i, QStringLiteral("联系人%1").arg(i), "某公司"});
  // Malformed rows on purpose: an empty name, a row without a company, and a value that is no
  // list. These three show as a dash but keep their line; the fourth has a well-formed row whose
  // name looks like markup.
  QVariantList odd{QVariant(QVariantList{1, "", "某公司"}), QVariant(QVariantList{2, "张三"}), QVariant(42),
                   QVariant(QVariantList{3, "<b>李四</b>", "某公司"})};
  struct Case {
    QString new_name;
    QVariantList list;
    QString list_text;  // empty: no list label
    QString hint;
  };
  // From seven contacts the first five are listed, and the other two are left out without a note.
  // An empty new name shows as a dash in the question.
  const Case cases[] = {
      {"王五", {}, "", "这张截图是「王五」，你要怎么处理？"},
      {"", seven,
       "已有联系人：\n  · 联系人1\n  · 联系人2\n  · 联系人3\n  · 联系人4\n  · 联系人5",
       "这张截图是「—」，你要怎么处理？"},
      {"王五", odd, "已有联系人：\n  · —\n  · —\n  · —\n  · <b>李四</b>", "这张截图是「王五」，你要怎么处理？"},
  };
  for (const Case& c : cases) {
    DuplicateCompanyDialog dlg(c.new_name, "", QVariant(), c.list);
    const QStringList texts = label_texts(&dlg);
    EXPECT_EQ(texts.value(0), QStringLiteral("公司「」已建档过"));
    // Without contacts the list label is missing, so there are three labels and the question is at
    // index 2. With contacts the list takes index 1 and the question moves to index 3.
    if (c.list_text.isEmpty()) {
      EXPECT_EQ(texts.size(), 3);
      EXPECT_EQ(texts.value(2), c.hint);
    } else {
      EXPECT_EQ(texts.value(1), c.list_text);
      EXPECT_EQ(texts.value(3), c.hint);
    }
    // Names and companies come from outside, so every label with text must be plain text; empty
    // labels are left out of the check.
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
      if (!l->text().isEmpty()) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
      }
    }
    EXPECT_FALSE(dlg.choice.has_value());
  }

  // Pointers to members let one loop drive all four buttons, each paired with the value it must
  // return.
  const std::pair<QRadioButton* DuplicateCompanyDialog::*, QString> options[] = {
      {&DuplicateCompanyDialog::radio_reuse, "reuse"},
      {&DuplicateCompanyDialog::radio_append, "append"},
      {&DuplicateCompanyDialog::radio_research, "research"},
      {&DuplicateCompanyDialog::radio_cancel, "cancel"},
  };
  for (const auto& [radio, value] : options) {
    DuplicateCompanyDialog dlg("王五", "某某有限公司", QVariant(), seven);
    // Reuse is preselected, so pressing OK without touching the buttons means reuse.
    EXPECT_TRUE(dlg.radio_reuse->isChecked());
    (dlg.*radio)->setChecked(true);
    // OK with the cancel button checked still accepts the dialog and returns the word cancel.
    // Rejecting it, as below, leaves the optional empty, so a caller has to handle both.
    dlg._on_ok();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.choice, std::optional<QString>(value));
  }
  DuplicateCompanyDialog dlg("王五", "某某有限公司", QVariant(), seven);
  dlg.reject();
  EXPECT_FALSE(dlg.choice.has_value());
}

// Runs names through the three refusals (blank, no accepted suffix, already filed) and through two
// acceptances, pressing the real OK button every time.
TEST(ManualFullNameDialogTest, RefusalsKeepTheDialogOpen) {
  const QString suffix_msg = QStringLiteral(
      "您输入的名称不包含合法工商后缀（如：有限公司、厂、集团等）。\n\n澜帆必须依赖完整全称才能启动雷达和建档，请补全后再提交！");
  struct Case {
    QString typed;
    QString title;  // of the warning; empty: accepted
    QString text;
  };
  // The suffix has to end the name: a bracketed place after 有限公司 is refused. An empty title marks
  // a row that must be accepted without a warning.
  const Case cases[] = {
      {"   ", "提示", "全称不能为空"},
      {"某某厂", "校验未通过", suffix_msg},
      {"某某有限公司（深圳）", "校验未通过", suffix_msg},
      {"东莞已有机械有限公司", "查重拦截",
       "系统中已存在该客户：\n姓名：张三\n全称：东莞已有机械有限公司\n\n请勿重复建档！"},
      {"  东莞市某某机械有限公司 \u3000", "", ""},
      {"某某五金店", "", ""},
  };
  // Declared outside the loop so it gathers the names from all the dialogs; the check after the
  // loop uses it to see what the lookup was given.
  QStringList looked_up;
  // Gives the stored contact's name when the full name is taken, and nullopt when it is free.
  const FullNameLookup lookup = [&](const QString& name) -> std::optional<QString> {
    looked_up << name;
    if (name == QStringLiteral("东莞已有机械有限公司")) return QStringLiteral("张三");
    return std::nullopt;
  };
  for (const Case& c : cases) {
    ManualFullNameDialog dlg(c.typed, nullptr, lookup);
    dlg.show();
    // Both stay empty when no warning opens, which is just what the accepted rows expect.
    QString seen_title, seen_text;
    test::ModalScript script;
    // Armed before the click, because the warning blocks inside it. The step returns false for a
    // window that is not a MsgBox, and otherwise records the texts and closes the box.
    script.then([&](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      seen_title = box->windowTitle();
      seen_text = box->text_lbl->text();
      box->btn_ok->click();
      return true;
    });
    auto* ok = dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ok->click();
    EXPECT_EQ(seen_title, c.title) << c.typed.toStdString();
    EXPECT_EQ(seen_text, c.text);
    if (c.title.isEmpty()) {
      EXPECT_EQ(dlg.result(), QDialog::Accepted);
      // py_strip removes the full-width space as well as the ordinary ones, so the padded name
      // comes back bare.
      EXPECT_EQ(dlg.get_value(), py_strip(c.typed));
    } else {
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_NE(dlg.result(), QDialog::Accepted);
      // The input stays for a correction; a stored customer's name is not offered again.
      EXPECT_EQ(dlg.input->text(), c.title == QStringLiteral("查重拦截") ? QString() : c.typed);
    }
  }
  EXPECT_TRUE(looked_up.contains(QStringLiteral("东莞市某某机械有限公司")));  // the stripped name
}

// A lookup that throws must not stop the user: the error goes to the log and the name is accepted
// as if it were free. The capture is created before _on_ok so that it sees the line.
TEST(ManualFullNameDialogTest, FailedLookupLogsAndPasses) {
  test::LogCapture log;
  ManualFullNameDialog dlg(QStringLiteral("某某机械有限公司"), nullptr,
                           [](const QString&) -> std::optional<QString> { throw std::runtime_error("database is locked"); });
  dlg._on_ok();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(log.contains(QStringLiteral("[查重异常] database is locked")));
  // With no arguments the dialog has no text and no parent, and still its usual size.
  ManualFullNameDialog empty;
  EXPECT_EQ(empty.input->text(), QString());
  EXPECT_EQ(empty.parent(), nullptr);
  EXPECT_EQ(empty.size(), QSize(520, 180));
}

TEST(TacticalCardDialogTest, TextsEscapingAndCopy) {
  // The defaults give the unknown-customer title. The card is inset by 10 on all sides: 540 - 20 =
  // 520 wide and 460 - 20 = 440 high.
  TacticalCardDialog dflt;
  EXPECT_EQ(dflt.title->text(), QStringLiteral("🎯 作战目标：未知客户"));
  EXPECT_EQ(dflt.size(), QSize(540, 460));
  EXPECT_EQ(dflt.card->geometry(), QRect(10, 10, 520, 440));

  // The title is a plain-text label and needs no escaping. The reason and tactic labels have a
  // bold heading and so are rich text, which means the values must be escaped: a & b becomes a
  // &amp; b.
  TacticalCardDialog card(nullptr, QStringLiteral("<i>王</i>"), QStringLiteral("<img src=x>三天未回复\n报价"),
                          QStringLiteral("a & b"), QStringLiteral("<b>您好</b>\n第二行"));
  EXPECT_EQ(card.title->textFormat(), Qt::PlainText);
  EXPECT_EQ(card.lbl_reason->text(),
            QStringLiteral("🔥 <b>触发理由：</b>&lt;img src=x&gt;三天未回复\n报价"));  // heading ours, value escaped
  EXPECT_EQ(card.lbl_tactic->text(), QStringLiteral("💡 <b>老舵手战术：</b>a &amp; b"));
  EXPECT_EQ(card.txt_saying->toPlainText(), QStringLiteral("<b>您好</b>\n第二行"));
  EXPECT_TRUE(card.txt_saying->isReadOnly());

  // Cleared first, so text left on the clipboard by something else can't satisfy the check below.
  QApplication::clipboard()->clear();
  card.show();
  // Counts how often the dialog accepts: two clicks may copy twice but must close it once.
  int accepted = 0;
  QObject::connect(&card, &QDialog::accepted, [&] { ++accepted; });
  card.btn_copy->click();
  card.btn_copy->click();  // a second click in the wait copies again
  // A timer armed after both clicks fires after any 600 ms wait they started.
  bool sentinel = false;
  QTimer::singleShot(600, [&] { sentinel = true; });
  // Checked before the event loop runs, so the copy and the new button text must happen within the
  // click itself.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("<b>您好</b>\n第二行"));
  EXPECT_EQ(card.btn_copy->text(), QStringLiteral("✓ 已复制"));
  ASSERT_TRUE(test::wait_until([&] { return sentinel; }));
  EXPECT_EQ(accepted, 1);
}

// The offset is half the difference in size, rounded down. Across, (301 - 540) / 2 = -119.5 gives
// -120, where C++ integer division would give -119. Down, (200 - 460) / 2 is exactly -130.
TEST(TacticalCardDialogTest, CentredOnItsParent) {
  QWidget parent;
  parent.setGeometry(100, 50, 301, 200);  // smaller than the card: floor division
  TacticalCardDialog card(&parent);
  EXPECT_EQ(card.pos(), QPoint(100 - 120, 50 - 130));
}

}  // namespace
}  // namespace vm
