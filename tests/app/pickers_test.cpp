// The industry and market pickers of the first start.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include "widgets/click_frame.h"
#include "app/select_industry_dialog.h"
#include "app/select_markets_dialog.h"
#include "support/modal_helpers.h"
#include "widgets/simple_input_dialog.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::press;

// Drives the industry and market pickers with simulated presses and compares what they report as
// selected, so a wrong order fails as well as a wrong entry. Most tests never show the dialog:
// they press entries of its cards map and read the result. Where a call blocks, in exec, in the
// add-market prompt or in the row menu, the answer is queued beforehand through a ModalScript or a
// single-shot timer. The market tests share a work folder fixture, and one of them changes CONFIG.
// A circle counts as selected when its style sheet holds a 5px solid border.
bool circle_selected(QLabel* c) { return c->styleSheet().contains(QStringLiteral("5px solid")); }

// In this mode a press moves the selection instead of toggling it, so the list holds one entry
// after each press and an empty choice is never reached.
TEST(SelectIndustryDialogTest, ProjectModeKeepsExactlyOneShow) {
  SelectIndustryDialog dlg(QStringLiteral("project"));
  EXPECT_TRUE(dlg.is_single_choice);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("选择业务行业"));
  EXPECT_EQ(dlg.get_selected(), QStringList{QStringLiteral("居博会（建材家居）")});
  EXPECT_TRUE(dlg.btn_ok->isEnabled());
  press(dlg.cards.value(QStringLiteral("青车展（汽车汽配）")));
  EXPECT_EQ(dlg.get_selected(), QStringList{QStringLiteral("青车展（汽车汽配）")});
  press(dlg.cards.value(QStringLiteral("青车展（汽车汽配）")));  // pressing the selected one keeps it
  EXPECT_EQ(dlg.get_selected(), QStringList{QStringLiteral("青车展（汽车汽配）")});
  // The drawn circles are checked apart from get_selected, because state and picture could drift
  // apart: the new card must gain the thick border and the old one must lose it.
  EXPECT_TRUE(circle_selected(dlg.circle_labels.value(QStringLiteral("青车展（汽车汽配）"))));
  EXPECT_FALSE(circle_selected(dlg.circle_labels.value(QStringLiteral("居博会（建材家居）"))));
}

TEST(SelectIndustryDialogTest, IndustryModeSelectsSeveralInDisplayOrder) {
  SelectIndustryDialog dlg(QStringLiteral("industry"));
  EXPECT_FALSE(dlg.is_single_choice);
  // Eleven states exist while one entry is selected, so the container also holds the entries that
  // are off.
  EXPECT_EQ(dlg.selected_states.size(), 11u);
  EXPECT_EQ(dlg.get_selected(), QStringList{QStringLiteral("工业机械")});
  // Unlike project mode, pressing the selected card switches it off. An empty selection can
  // therefore be reached, and the confirm button has to follow it.
  press(dlg.cards.value(QStringLiteral("工业机械")));
  EXPECT_TRUE(dlg.get_selected().isEmpty());
  EXPECT_FALSE(dlg.btn_ok->isEnabled());
  EXPECT_TRUE(dlg.btn_ok->styleSheet().contains(QStringLiteral("#9CA3AF")));  // text_light: disabled look
  // A press on the label reaches the card once; right and middle presses do nothing.
  auto* label = dlg.cards.value(QStringLiteral("宠物用品"))->findChildren<QLabel*>().at(1);
  // The card was off before this press. If the event were handled by both label and card, the two
  // toggles would cancel out and the list below would be empty.
  press(label);
  press(dlg.cards.value(QStringLiteral("建材家装")), Qt::RightButton);
  press(dlg.cards.value(QStringLiteral("建材家装")), Qt::MiddleButton);
  EXPECT_EQ(dlg.get_selected(), QStringList{QStringLiteral("宠物用品")});
  press(dlg.cards.value(QStringLiteral("建材家装")));
  // 宠物用品 was pressed first and 建材家装 second, yet the result lists them the other way round: the
  // order is that of the entries, not of the presses.
  EXPECT_EQ(dlg.get_selected(), (QStringList{QStringLiteral("建材家装"), QStringLiteral("宠物用品")}));
  EXPECT_TRUE(dlg.btn_ok->isEnabled());
  // Only entries still off are pressed, since a press on a selected card would switch it off
  // again.
  for (const QString& e : SelectIndustryDialog::industry_entries())
    if (!dlg.get_selected().contains(e)) press(dlg.cards.value(e));
  EXPECT_EQ(dlg.get_selected(), SelectIndustryDialog::industry_entries());
  dlg._check_selection(1, QStringLiteral("any"), nullptr);  // takes any arguments
}

// Closing the window must read as a refusal, although a default entry is already selected. Each
// script is queued before exec, which does not return until the dialog ends.
TEST(SelectIndustryDialogTest, OnlyTheConfirmButtonAccepts) {
  SelectIndustryDialog a(QStringLiteral("industry"));
  test::ModalScript s1;
  s1.then([](QWidget* w) {
    static_cast<QDialog*>(w)->close();
    return true;
  });
  EXPECT_EQ(a.exec(), QDialog::Rejected);
  SelectIndustryDialog b(QStringLiteral("industry"));
  test::ModalScript s2;
  s2.then([](QWidget* w) {
    qobject_cast<SelectIndustryDialog*>(w)->btn_ok->click();
    return true;
  });
  EXPECT_EQ(b.exec(), QDialog::Accepted);
}

class SelectMarketsTest : public test::WorkFolderTest {};

TEST_F(SelectMarketsTest, InitialSelection) {
  const QStringList abc{"A", "B", "C"};
  // Without a given selection the first market is chosen; a given one replaces that default, as
  // the next line shows with B.
  EXPECT_EQ(SelectMarketsDialog(abc).get_result(), QStringList{"A"});
  EXPECT_EQ(SelectMarketsDialog(QStringList{"A", "B"}, QStringList{"B"}).get_result(), QStringList{"B"});
  SelectMarketsDialog empty(QStringList{});
  EXPECT_TRUE(empty.get_result().isEmpty());
  EXPECT_FALSE(empty.btn_ok->isEnabled());
  SelectMarketsDialog with_blank(QStringList{"A", "", "B"});
  // The blank name is dropped from the list itself, so three inputs leave two markets and two
  // cards.
  EXPECT_EQ(with_blank._markets, (QStringList{"A", "B"}));
  EXPECT_EQ(with_blank.cards.size(), 2);
}

TEST_F(SelectMarketsTest, DateLinesAndThePendingMark) {
  // The pending suffix has two triggers in this test: 上海展 gets it by being on this list, 深圳展
  // without being on it, its date reading 2027年待定. 越南展 shares its date with 上海展 but meets neither
  // condition and stays plain.
  CONFIG.set("exhibition_pending", ojson::array({"上海展"}));
  const ojson sched = {{"上海展", "2026.11.18-11.20"}, {"越南展", "2026.11.18-11.20"},
                       {"深圳展", "2027年待定"},        {"成都展", ""}};
  SelectMarketsDialog dlg(QStringList{"上海展", "越南展", "深圳展", "成都展", "青岛展"}, std::nullopt, nullptr, sched);
  const QString suffix = QStringLiteral("\u3000\u00B7\u3000档期待公布");
  EXPECT_EQ(dlg.date_line_text("上海展"), QStringLiteral("2026.11.18-11.20") + suffix);
  EXPECT_EQ(dlg.date_line_text("越南展"), QStringLiteral("2026.11.18-11.20"));
  EXPECT_EQ(dlg.date_line_text("深圳展"), QStringLiteral("2027年待定") + suffix);
  EXPECT_EQ(dlg.date_line_text("成都展"), QString());
  // An empty date (成都展) and a missing schedule entry (青岛展) must both leave the label out
  // altogether, not create one with no text.
  EXPECT_EQ(dlg.cards.value("成都展")->findChild<QLabel*>("date_line"), nullptr);
  EXPECT_EQ(dlg.cards.value("青岛展")->findChild<QLabel*>("date_line"), nullptr);
  auto* line = dlg.cards.value("越南展")->findChild<QLabel*>("date_line");
  ASSERT_NE(line, nullptr);
  // A press on the date line toggles the card once.
  press(line);
  // 上海展 is selected from the start as the first market, so one toggle of 越南展 gives two names. A
  // press counted twice would leave 上海展 alone.
  EXPECT_EQ(dlg.get_result(), (QStringList{"上海展", "越南展"}));
}

TEST_F(SelectMarketsTest, AddRemoveAndResultOrder) {
  SelectMarketsDialog dlg(QStringList{"A", "B", "C"}, QStringList{"A"});
  press(dlg.cards.value("C"));
  // Builds one script step. Text and ok are captured by value because the step runs after this
  // lambda has returned; false is returned for a widget that is not the input dialog.
  auto answer = [](const QString& text, bool ok) {
    return [text, ok](QWidget* w) {
      auto* in = qobject_cast<SimpleInputDialog*>(w);
      if (!in) return false;
      EXPECT_EQ(in->windowTitle(), QStringLiteral("新增市场"));
      in->input->setText(text);
      if (ok) in->_on_ok();
      else in->reject();
      return true;
    };
  };
  test::ModalScript script;
  // The answers in turn: "  D  " is trimmed, added and selected; "B" already exists, so it is
  // neither doubled nor selected; blanks add nothing; "E" is typed but cancelled. That leaves A,
  // B, C, D as markets and A, C, D as the result.
  script.then(answer("  D  ", true)).then(answer("B", true)).then(answer("   ", true)).then(answer("E", false));
  for (int i = 0; i < 4; ++i) dlg._add_market();
  EXPECT_TRUE(script.done());
  EXPECT_EQ(dlg._markets, (QStringList{"A", "B", "C", "D"}));
  EXPECT_EQ(dlg.get_result(), (QStringList{"A", "C", "D"}));
  // The row menu removes a market; removing every selected one disables the confirm button.
  dlg._remove_market("A");
  dlg._remove_market("C");
  dlg._remove_market("D");
  EXPECT_EQ(dlg._markets, QStringList{"B"});
  EXPECT_FALSE(dlg.btn_ok->isEnabled());
  // Calls the slot directly, past the disabled button: with nothing selected it must still not
  // accept.
  dlg._on_ok();
  EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST_F(SelectMarketsTest, RowMenuRemovesTheMarketAndARightClickDoesNotToggle) {
  SelectMarketsDialog dlg(QStringList{"A", "B"}, QStringList{"A"});
  dlg.show();
  press(dlg.cards.value("B"), Qt::RightButton);
  EXPECT_EQ(dlg.get_result(), QStringList{"A"});
  bool menu_seen = false;
  // Must be set before _row_menu, which has to stay in the menu's event loop until this fires. The
  // lambda uses menu_seen by reference, and the check after the call relies on that order.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu_seen = true;
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("从这个列表移除"));
    menu->actions().first()->trigger();
    menu->close();
  });
  dlg._row_menu("A", QPoint(5, 5));
  EXPECT_TRUE(menu_seen);
  // Handles events still pending after the menu has closed, so a removal that is posted instead of
  // done at once also counts below.
  QCoreApplication::processEvents();
  EXPECT_EQ(dlg._markets, QStringList{"B"});
  EXPECT_TRUE(dlg.get_result().isEmpty());
  EXPECT_FALSE(dlg.btn_ok->isEnabled());
}

}  // namespace
}  // namespace vm
