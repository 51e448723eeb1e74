// The auto-fit label of the profile panel, the eliding and the wrapped label of outside
// text, and the rows of the assistant's history.
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "support/modal_helpers.h"
#include "widgets/auto_fit_label.h"
#include "widgets/elided_label.h"
#include "widgets/history_item_widget.h"
#include "widgets/wrapped_label.h"

namespace vm {
namespace {

const QString Z = QString(QChar(0x200B));

TEST(AutoFitLabelTest, BreakPointsCutAndTooltip) {
  struct Case {
    QString text;
    int max_chars;
    QString shown;
    bool cut;
  };
  const QString emoji = QStringLiteral("😀");
  const Case cases[] = {
      {"ABCDEFGHIJKLMN", 0, "ABCDEF" + Z + "GHIJKL" + Z + "MN", false},
      {"ABCDEFGHIJKLMNOP", 10, "ABCDEF" + Z + "GHI…", true},
      {"abc.de", 0, "abc.de" + Z, false},         // a run of exactly six ends in a break point
      {"a_b-c@d.e", 0, "a_b-c@" + Z + "d.e", false},
      {"ABCDE/FGHIJ", 0, "ABCDE/FGHIJ", false},   // a slash ends the run
      {"ABCDE东FGHIJ", 0, "ABCDE东FGHIJ", false},
      {"1234567890", 10, "123456" + Z + "7890", false},  // exactly the limit: whole, no tooltip
      {"12345678901", 10, "123456" + Z + "789…", true},
      {"东莞市某某机械有限公司", 5, "东莞市某某…", true},
      {emoji + emoji + emoji + emoji, 3, emoji + emoji + emoji + "…", true},  // code points, not UTF-16 units
      {QString(40, QChar(u'长')), 0, QString(40, QChar(u'长')), false},
  };
  for (const Case& c : cases) {
    AutoFitLabel l(nullptr, {}, c.max_chars);
    l.setText(c.text);
    EXPECT_EQ(l.text(), c.shown) << c.text.toStdString();
    EXPECT_EQ(l.full_text(), c.text);
    EXPECT_EQ(l.toolTip(), c.cut ? c.text : QString()) << c.text.toStdString();
  }
}

TEST(AutoFitLabelTest, PlaceholderNullAndRepeatedTexts) {
  AutoFitLabel l(QStringLiteral("—"), 30);
  EXPECT_TRUE(l.wordWrap());
  EXPECT_EQ(l.text(), QStringLiteral("—"));
  EXPECT_EQ(l.full_text(), QString());
  l.setText(QString(""));  // equal to the empty full text: nothing changes
  EXPECT_EQ(l.text(), QStringLiteral("—"));

  const QString long_name = QString(31, QChar(u'名'));
  l.setText(long_name);
  EXPECT_EQ(l.toolTip(), long_name);
  l.setText(QString());  // null counts as empty
  EXPECT_EQ(l.text(), QString());
  EXPECT_EQ(l.toolTip(), QString());
  EXPECT_EQ(l.full_text(), QString());

  // Outside values are shown as written, also in the tooltip.
  const QString tagged = QStringLiteral("<b>东莞</b>") + QString(30, QChar(u'厂'));
  l.setText(tagged);
  EXPECT_EQ(l.textFormat(), Qt::PlainText);
  EXPECT_FALSE(l.toolTip().contains(QStringLiteral("<b>")));
  EXPECT_TRUE(l.toolTip().contains(QStringLiteral("&lt;b&gt;")));
}

TEST(ElidedLabelTest, FitsItsWidthWithAnEllipsisAndTheWholeTextInTheTooltip) {
  const QString text = QStringLiteral("<b>越南</b>胡志明市某大型钣金加工厂新增三条产线");
  ElidedLabel l(text);
  EXPECT_EQ(l.textFormat(), Qt::PlainText);
  EXPECT_EQ(l.minimumSizeHint().width(), 0);
  l.show();
  for (const int width : {60, 160, 2000}) {
    l.resize(width, 24);
    const QString shown = l.shown_text();
    EXPECT_LE(l.fontMetrics().horizontalAdvance(shown), l.contentsRect().width()) << width;
    if (width == 2000) {
      EXPECT_EQ(shown, text);
      EXPECT_EQ(l.toolTip(), QString());
    } else {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << width;
      EXPECT_TRUE(text.startsWith(shown.chopped(1))) << width;
      EXPECT_TRUE(l.toolTip().contains(QStringLiteral("&lt;b&gt;"))) << "shown as written";
    }
  }
}

// A word of a file name or an address sets the label's minimum width as with any wrapped
// label; an unbroken run wider than a third of the screen does not.
TEST(WrappedLabelTest, AWordSetsTheMinimumWidthUpToAThirdOfTheScreen) {
  struct Case {
    QString text;
    bool capped;
  };
  const Case cases[] = {
      {QStringLiteral("邮箱：wang.zong@haitian-machinery.com.cn"), false},
      {QStringLiteral("东莞市海天机械有限公司"), false},
      {QString(300, QChar(u'W')), true},
  };
  for (const Case& c : cases) {
    WrappedLabel l(c.text);
    QLabel plain(c.text);
    plain.setWordWrap(true);
    EXPECT_TRUE(l.wordWrap());
    EXPECT_EQ(l.textFormat(), Qt::PlainText);
    const int third = l.screen()->availableGeometry().width() / 3;
    EXPECT_EQ(l.minimumSizeHint().width(), c.capped ? third : plain.minimumSizeHint().width()) << c.text.toStdString();
    EXPECT_EQ(l.minimumSizeHint().height(), plain.minimumSizeHint().height()) << c.text.toStdString();
  }
}

TEST(HistoryItemTest, TitleCutAndPin) {
  struct Case {
    QString title;
    bool pinned;
    QString shown;
  };
  const QString fifteen = QString(15, QChar(u'情'));
  const Case cases[] = {
      {fifteen, false, fifteen},
      {fifteen + "报", false, fifteen + "..."},
      {QStringLiteral("ABCDEFGHIJKLMNOPQRST"), true, QStringLiteral("📌 ABCDEFGHIJKLMNO...")},
      {QStringLiteral("<b>x</b>"), false, QStringLiteral("<b>x</b>")},
  };
  for (const Case& c : cases) {
    HistoryItemWidget row(7, c.title, c.pinned);
    EXPECT_EQ(row.lbl->text(), c.shown);
    EXPECT_EQ(row.lbl->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.title_text, c.title);
  }
}

TEST(HistoryItemTest, HoverPressAndMenu) {
  HistoryItemWidget row(-3, QStringLiteral("询盘"), false);
  row.resize(200, 42);
  row.show();
  QList<int> clicked;
  QList<std::pair<int, QPoint>> menu;
  QObject::connect(&row, &HistoryItemWidget::clicked, [&](int id) { clicked << id; });
  QObject::connect(&row, &HistoryItemWidget::menu_requested, [&](int id, const QPoint& p) { menu << std::pair{id, p}; });
  EXPECT_TRUE(!row.btn_menu || !row.btn_menu->isVisible());
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(&row, &enter);
  EXPECT_TRUE(row.btn_menu->isVisible());
  EXPECT_TRUE(row.styleSheet().contains("border-radius: 6px"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&row, &leave);
  EXPECT_FALSE(row.btn_menu->isVisible());
  EXPECT_EQ(row.styleSheet(), QString()) << "the list's sheet gives the rest";

  test::press(&row, Qt::RightButton);
  test::press(&row, Qt::MiddleButton);
  EXPECT_EQ(clicked.count(), 0);
  test::press(&row);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0], -3);

  QApplication::sendEvent(&row, &enter);
  row.btn_menu->click();
  ASSERT_EQ(menu.count(), 1);
  EXPECT_EQ(menu[0].first, -3);
  EXPECT_EQ(menu[0].second, row.btn_menu->mapToGlobal(QPoint(0, row.btn_menu->height())));
  EXPECT_EQ(clicked.count(), 1);
}

// The title fills the row inside its margins (12 left, 8 right); while hovered the menu
// button sits at the right edge, centred, 4 pixels after the title; a resize follows.
TEST(HistoryItemTest, TitleAndMenuButtonPlaces) {
  HistoryItemWidget row(5, QStringLiteral("越南机床展买家"), true);
  row.resize(200, 42);
  row.show();
  QCoreApplication::processEvents();
  QEvent leave(QEvent::Leave);  // the pointer may rest on the new window
  QApplication::sendEvent(&row, &leave);
  QCoreApplication::processEvents();
  EXPECT_EQ(row.lbl->geometry(), QRect(12, 0, 180, 42));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(&row, &enter);
  QCoreApplication::processEvents();
  EXPECT_EQ(row.lbl->geometry(), QRect(12, 0, 156, 42));
  EXPECT_EQ(row.btn_menu->geometry(), QRect(172, 11, 20, 20));
  row.resize(300, 50);
  QCoreApplication::processEvents();
  EXPECT_EQ(row.lbl->geometry(), QRect(12, 0, 256, 50));
  EXPECT_EQ(row.btn_menu->geometry(), QRect(272, 15, 20, 20));
  QApplication::sendEvent(&row, &leave);
  QCoreApplication::processEvents();
  EXPECT_EQ(row.lbl->geometry(), QRect(12, 0, 280, 50));
}

}  // namespace
}  // namespace vm
