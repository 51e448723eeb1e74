// The learned style rules tab, the hidden rules and the privacy dialog.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

#include "core/themes.h"
#include "db/write_lock.h"
#include "settings/privacy_dialog.h"
#include "settings/settings_dialog.h"
#include "settings_fixture.h"
#include "support/log_capture.h"
#include "widgets/toast_widget.h"

namespace vm {
namespace {

// Checks the tab of learned style rules, the window of hidden rules and the privacy dialog against
// the style_preferences and style_samples tables. A rule's is_active holds its state: 1 on, 0 off,
// 2 waiting for confirmation, -1 hidden. A test inserts its rows, opens a dialog, reads the cards
// through cards_of or presses their buttons through card_button, and then compares the redrawn
// list with the stored row. Menus and modal windows are answered while the call that opened them
// is still running, by a timer or a script set up beforehand.
struct Card {
  QString tag, text, glyph, tooltip;
  QString text_colour;  // "main" or "light"
  QString tag_kind;     // the colour pair the list's sheet gives the tag
};

std::vector<Card> cards_of(SettingsDialog& dlg) {
  std::vector<Card> out;
  for (int i = 0; i < dlg.rule_list->count(); ++i) {
    QWidget* card = dlg.rule_card_at(i);
    // findChildren returns the widgets in child order: the tag is label 0 and the rule's text
    // label 1, the switch is button 0 and the hide button is button 1. Reordering the card's
    // children breaks these indexes.
    const auto labels = card->findChildren<QLabel*>();
    const auto buttons = card->findChildren<QPushButton*>();
    out.push_back({labels[0]->text(), labels[1]->text(), buttons[0]->text(), buttons[0]->toolTip(),
                   labels[1]->property("active").toBool() ? "main" : "light", labels[0]->property("kind").toString()});
  }
  return out;
}

// Finds the button anew for each click, because a rule change redraws the list and a pointer kept
// from before may be stale. Pass 0 for the switch and 1 for hiding.
QPushButton* card_button(SettingsDialog& dlg, int row, int which) {
  return dlg.rule_card_at(row)->findChildren<QPushButton*>()[which];
}

class RulesTest : public test::SettingsTest {};

TEST_F(RulesTest, CardsListTheRulesNewestFirstWithTheirStates) {
  // Newest first turns the insertion order round: the last rule becomes cards[0] and this one
  // cards[3]. The hidden rule gets no card, so five rows give four cards.
  add_rule(QStringLiteral("不要一上来就报价"), QStringLiteral("避坑"), 0);
  add_rule(QStringLiteral("先问展位需求"), QStringLiteral("意图"), 2);
  add_rule(QStringLiteral("称呼用“您”"), QStringLiteral("表达"), 1);
  add_rule(QStringLiteral("已隐藏"), QStringLiteral("专业"), -1);
  add_rule(QStringLiteral("没有维度"), QString(), 1);
  SettingsDialog dlg;
  const std::vector<Card> cards = cards_of(dlg);
  ASSERT_EQ(cards.size(), 4u);
  const Theme& t = T();
  // A rule with no dimension still gets a tag, two blanks around nothing, and takes the pitfall
  // colours.
  EXPECT_EQ(cards[0].tag, QStringLiteral("  "));
  EXPECT_EQ(cards[0].tag_kind, QStringLiteral("pitfall"));
  EXPECT_EQ(cards[1].tag, QStringLiteral(" 表达 "));
  EXPECT_EQ(cards[1].tag_kind, QStringLiteral("wording"));
  EXPECT_EQ(cards[1].glyph, QStringLiteral("🟢"));
  EXPECT_EQ(cards[1].text_colour, QStringLiteral("main"));
  EXPECT_EQ(cards[2].glyph, QStringLiteral("🟡"));
  EXPECT_EQ(cards[2].tooltip, QStringLiteral("待确认：点一下启用这条规则"));
  EXPECT_EQ(cards[2].text_colour, QStringLiteral("light"));
  EXPECT_EQ(cards[2].tag_kind, QStringLiteral("intent"));
  EXPECT_EQ(cards[3].glyph, QStringLiteral("⚪"));
  EXPECT_EQ(cards[3].tooltip, QStringLiteral("点击启用/禁用该规则"));
  EXPECT_EQ(cards[3].tag_kind, QStringLiteral("pitfall"));
  // The sheet that draws them: each kind in the theme's colours.
  const QString sheet = dlg.rule_list->styleSheet();
  EXPECT_TRUE(sheet.contains(QStringLiteral("QLabel#rule_tag[kind=\"wording\"] { color: ") + t["warn_border"] +
                             QStringLiteral("; background: ") + t["warn_bg"]));
  EXPECT_TRUE(sheet.contains(QStringLiteral("QLabel#rule_text[active=\"true\"] { color: ") + t["text_main"]));
  // Two rules are on, the 表达 one and the one without a dimension, and one is waiting; those in
  // states 0 and -1 are in neither number.
  EXPECT_EQ(dlg.lbl_rule_count->text(),
            QStringLiteral("AI 已启用 2 条专属战术意图（意图/表达/专业/避坑），另有 1 条待你确认；确认后才会进入话术。"));
}

TEST_F(RulesTest, ARuleChangeRedrawsTheListAndKeepsUnsavedEditsInTheOtherTabs) {
  const qint64 pending = add_rule(QStringLiteral("先问展位需求"), QStringLiteral("意图"), 2);
  SettingsDialog dlg;
  // These edits are never saved, so reloading the other tabs along with the list would wipe them.
  dlg.ammo_input->setText(QStringLiteral("data/typed.json"));
  dlg.zhipu_input->setText(QStringLiteral("typed-zhipu-key"));
  dlg.theme_combo->setCurrentIndex(2);
  card_button(dlg, 0, 0)->click();  // confirm the pending rule
  EXPECT_EQ(scalar(QStringLiteral("SELECT is_active FROM style_preferences WHERE id = ?"), {pending}), 1);
  EXPECT_EQ(cards_of(dlg)[0].glyph, QStringLiteral("🟢"));
  EXPECT_EQ(dlg.lbl_rule_count->text(),
            QStringLiteral("AI 已提取您的 1 个专属战术意图（意图/表达/专业/避坑）。每次生成话术，它都会严格遵守您的规矩。"));
  EXPECT_EQ(dlg.ammo_input->text(), QStringLiteral("data/typed.json"));
  EXPECT_EQ(dlg.zhipu_input->text(), QStringLiteral("typed-zhipu-key"));
  EXPECT_EQ(dlg.theme_combo->currentIndex(), 2);
  card_button(dlg, 0, 0)->click();  // and off again
  // The switch goes from 2 to 1 and then from 1 to 0; it does not return to pending.
  EXPECT_EQ(scalar(QStringLiteral("SELECT is_active FROM style_preferences WHERE id = ?"), {pending}), 0);
}

TEST_F(RulesTest, HidingWaitsForTheWriteLockThenShowsTheNotice) {
  Timings tm = timings();
  // A limit of 20 ms gets the warning about a long wait logged soon after the hide starts waiting.
  tm.db_lock_stall_warn = ms(20);
  set_timings(tm);
  const qint64 id = add_rule(QStringLiteral("先问展位需求"), QStringLiteral("意图"), 1);
  SettingsDialog dlg;
  test::LogCapture log;
  // Tells the test that the other thread has the lock; clicking earlier could let the hide through
  // with nothing to wait for.
  std::atomic<bool> held{false};
  std::thread holder([&] {
    WriteGuard g;
    held = true;
    // Released once the hide is seen waiting (bounded, so a hide that skips the lock
    // still ends the test).
    for (int i = 0; i < 500 && !log.contains(QStringLiteral("疑似假死")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  while (!held) std::this_thread::yield();
  // The click is stuck until the holder lets go, which happens when the warning shows up in the
  // log or after 500 rounds of 10 ms, about 5 s.
  card_button(dlg, 0, 1)->click();
  holder.join();
  EXPECT_TRUE(log.contains(QStringLiteral("疑似假死")));
  // Hiding keeps the row and marks it -1, which is what lets it be restored later.
  EXPECT_EQ(scalar(QStringLiteral("SELECT is_active FROM style_preferences WHERE id = ?"), {id}), -1);
  EXPECT_EQ(dlg.rule_list->count(), 0);
  const auto toasts = dlg.findChildren<ToastWidget*>();
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0]->label->text(), QStringLiteral("已移至隐藏区，点击右上角「查看已隐藏」可恢复"));
}

TEST_F(RulesTest, HardDeleteAsksFirstAndOnlyFromACard) {
  const qint64 id = add_rule(QStringLiteral("先问展位需求"), QStringLiteral("意图"), 1);
  SettingsDialog dlg;
  dlg.resize(650, 600);
  // Item rectangles and the viewport's height are of use only after layout, so the dialog is shown
  // and the rules tab brought to the front.
  dlg.show();
  dlg.tabs->setCurrentIndex(2);
  // A click below the last card opens no menu.
  const QPoint empty(10, dlg.rule_list->viewport()->height() - 5);
  int menus = 0;
  // _del_rule does not return while its menu is open, so a timer firing inside the menu's event
  // loop does the picking. Return triggers the active action, and menus counts the menus seen.
  QTimer pick;
  pick.setInterval(15);
  QObject::connect(&pick, &QTimer::timeout, [&] {
    if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      ++menus;
      EXPECT_EQ(m->actions().size(), 1);
      EXPECT_EQ(m->actions()[0]->text(), QStringLiteral("🗑 彻底删除此规则"));
      m->setActiveAction(m->actions()[0]);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(m, &enter);
    }
  });
  pick.start();
  dlg._del_rule(empty);
  EXPECT_EQ(menus, 0);
  const QPoint on_card = dlg.rule_list->visualItemRect(dlg.rule_list->item(0)).center();
  test::ModalScript script;
  // The first round declines and the row must survive; the second confirms, and the row is deleted
  // instead of being marked -1.
  answer_box(script, /*yes=*/false);
  dlg._del_rule(on_card);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM style_preferences WHERE id = ?"), {id}), 1);
  answer_box(script);
  dlg._del_rule(on_card);
  EXPECT_EQ(boxes.last(), QStringLiteral("确认删除|彻底删除后，AI 将永久遗忘该习惯，且无法恢复。\n\n确定要删除吗？"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM style_preferences WHERE id = ?"), {id}), 0);
  EXPECT_EQ(dlg.rule_list->count(), 0);
}

TEST_F(RulesTest, HiddenRulesListRestoreAndAFailedRead) {
  SettingsDialog dlg;
  test::ModalScript script;
  answer_box(script);
  dlg.btn_show_hidden->click();
  EXPECT_EQ(boxes, (QStringList{"提示|暂无已隐藏的规则。"}));

  add_rule(QStringLiteral("旧的"), QStringLiteral("专业"), -1);
  const qint64 newer = add_rule(QStringLiteral("新的"), QStringLiteral("表达"), -1);
  QStringList texts, left;
  script.then([&](QWidget* w) {
    if (w->objectName() != QLatin1String("hidden_rules_dialog")) return false;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("已隐藏的战术规则"));
    QWidget* content = w->findChild<QWidget*>(QStringLiteral("hidden_rules_content"));
    for (QLabel* l : content->findChildren<QLabel*>()) texts << l->text();
    QPushButton* restore = content->findChildren<QPushButton*>()[0];
    // Restoring takes effect while the window is open. The labels are searched again with
    // isVisibleTo, since a card taken out of view may still be among the content's children.
    restore->click();
    // The restored card leaves the view; the other stays.
    for (QLabel* l : content->findChildren<QLabel*>())
      if (l->isVisibleTo(content)) left << l->text();
    qobject_cast<QDialog*>(w)->accept();
    return true;
  });
  dlg.btn_show_hidden->click();
  EXPECT_EQ(texts, (QStringList{"[表达] 新的", "[专业] 旧的"}));
  EXPECT_EQ(left, QStringList{"[专业] 旧的"});
  EXPECT_EQ(scalar(QStringLiteral("SELECT is_active FROM style_preferences WHERE id = ?"), {newer}), 1);
  // The restored rule is back in the list behind without the settings window being reopened.
  ASSERT_EQ(dlg.rule_list->count(), 1);

  // The table cannot be read: a line in the log and a warning, and the dialog goes on.
  exec(QStringLiteral("DROP TABLE style_preferences"));
  test::LogCapture log;
  answer_box(script);
  dlg.btn_show_hidden->click();
  EXPECT_TRUE(log.contains(QStringLiteral("[读取隐藏规则失败] ")));
  EXPECT_EQ(boxes.last(), QStringLiteral("失败|读取已隐藏规则时发生数据库异常。"));
}

// Cards are made as their rows come into view; a row is sized before its card exists, and
// its card then fills exactly that size.
TEST_F(RulesTest, RowsTakeTheirCardsSizeAndCardsComeAsTheRowsScrollIntoView) {
  const QString texts[] = {QStringLiteral("短"), QStringLiteral("报价前先确认客户的展位面积、预算和往届参展效果，").repeated(8),
                           QStringLiteral("第一行\n第二行\n第三行"), QString(10000, QLatin1Char('w')),
                           QStringLiteral("word ").repeated(60)};
  // The rules cycle through five texts, so rows 55 to 59 cover one of each: row 59 is the first
  // insert, i = 0, and row 55 is i = 4. The states cycle through 0, 1 and 2, each of which gets a
  // card.
  for (int i = 0; i < 60; ++i) add_rule(texts[i % 5], QStringLiteral("表达"), i % 3);
  SettingsDialog dlg;
  dlg.resize(760, 620);
  dlg.show();
  dlg.tabs->setCurrentIndex(dlg.tabs->count() - 1);
  QListWidget* list = dlg.rule_list;
  ASSERT_TRUE(test::wait_until([&] { return list->isVisible() && list->itemWidget(list->item(0)); }));
  EXPECT_EQ(list->itemWidget(list->item(59)), nullptr) << "a row far out of view has no card yet";
  list->scrollToBottom();
  ASSERT_TRUE(test::wait_until([&] { return list->itemWidget(list->item(59)) != nullptr; }));
  // One row of each text: a short one, wrapped lines, line breaks, one unbroken word.
  for (int row = 55; row < 60; ++row) {
    QWidget* card = dlg.rule_card_at(row);
    ASSERT_TRUE(card);
    EXPECT_EQ(list->item(row)->sizeHint(), card->sizeHint()) << "row " << row;
  }
}

TEST_F(RulesTest, LongMarkupRulesShowAsPlainTextAndManyRulesLoad) {
  const QString markup = QStringLiteral("<b>粗体</b><img src=x onerror=alert(1)>") + QString(10000, QLatin1Char('a'));
  add_rule(markup, QStringLiteral("意图"), 1);
  for (int i = 0; i < 499; ++i) add_rule(QStringLiteral("规则 %1").arg(i), QStringLiteral("表达"), i % 3);
  SettingsDialog dlg;
  ASSERT_EQ(dlg.rule_list->count(), 500);
  const std::vector<Card> cards = cards_of(dlg);
  // The markup rule was inserted first, so it comes last, in row 499 of 500.
  EXPECT_EQ(cards.back().text, markup);
  QLabel* text = dlg.rule_card_at(499)->findChildren<QLabel*>()[1];
  // Left to detect the format, a QLabel would take this text for rich text and render the tags;
  // plain text shows them as typed.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

TEST_F(RulesTest, PrivacySwitchStoresAtOnceAndClearingAsksFirst) {
  for (int i = 0; i < 3; ++i)
    exec(QStringLiteral("INSERT INTO style_samples (orig, edit, created_at) VALUES ('a', 'b', '2026-01-01')"));
  add_rule(QStringLiteral("r1"), QStringLiteral("意图"), 1);
  add_rule(QStringLiteral("r2"), QStringLiteral("意图"), 2);
  {
    // The block ends this dialog, so the one opened later from the settings window has to take the
    // switch's state from what was stored.
    PrivacyDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("隐私与学习"));
    EXPECT_EQ(dlg.size(), QSize(470, 300));
    EXPECT_TRUE(dlg.btn_switch->isChecked());  // a missing key counts as on
    EXPECT_EQ(dlg.btn_switch->text(), QStringLiteral("已开启"));
    EXPECT_EQ(dlg.lbl_count->text(), QStringLiteral("已学习的改稿样本：3 条"));
    dlg.btn_switch->click();
    EXPECT_EQ(dlg.btn_switch->text(), QStringLiteral("已关闭"));
    EXPECT_EQ(CONFIG.get("style_learning_enabled"), ojson(false));
    EXPECT_TRUE(wf.read(QStringLiteral("config/config.json")).contains("\"style_learning_enabled\": false"));
    test::ModalScript script;
    answer_box(script, /*yes=*/false);
    dlg.btn_clear->click();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM style_samples")), 3);
    test::LogCapture log;
    answer_box(script);
    dlg.btn_clear->click();
    EXPECT_EQ(boxes.last(), QStringLiteral("清除确认|将删除全部已学习的改稿样本，且不可恢复。确定清除吗？"));
    EXPECT_EQ(dlg.lbl_count->text(), QStringLiteral("已学习的改稿样本：0 条"));
    EXPECT_TRUE(log.contains(QStringLiteral("[隐私] 已清除全部改稿样本")));
    // Clearing empties style_samples and leaves both rules in style_preferences.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM style_preferences")), 2);
  }
  // Reopened from the rules tab: a stored false opens it off; closing rewrites the summary.
  SettingsDialog settings;
  test::ModalScript script;
  script.then([](QWidget* w) {
    auto* p = qobject_cast<PrivacyDialog*>(w);
    if (!p) return false;
    EXPECT_FALSE(p->btn_switch->isChecked());
    p->close();
    return true;
  });
  // The click returns after the script has closed the privacy dialog, so the summary can be read
  // at once.
  settings.btn_privacy->click();
  // r1 is on, r2 is pending and the three samples were cleared above, which gives 1, 1 and 0.
  EXPECT_EQ(settings.lbl_rule_count->text(),
            QStringLiteral("AI 已提取您的 1 个专属战术意图（意图/表达/专业/避坑），另有 1 条待你确认；另有 0 条改稿样例正在学习。"));
}

}  // namespace
}  // namespace vm
