// The wrapping flow layout: where items go at a width, the height it asks for, its
// minimum size, the wrap indent and the item list's bounds.
#include <QSpacerItem>
#include <gtest/gtest.h>

#include "public_hub/flow_layout.h"

namespace vm::test {
namespace {

using hub::FlowLayout;

// Items of fixed sizes; `geo` gives where each ended up.
struct Flow {
  explicit Flow(std::initializer_list<QSize> sizes, int h = 10, int v = 0) : lay(nullptr, h, v) {
    for (const QSize& s : sizes) {
      auto* item = new QSpacerItem(s.width(), s.height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
      items.push_back(item);
      lay.addItem(item);
    }
  }
  QPoint at(int i) const { return items[size_t(i)]->geometry().topLeft(); }
  FlowLayout lay;
  std::vector<QSpacerItem*> items;
};

TEST(FlowLayoutTest, ItemsWrapWhenTheyLeaveNoFreeColumnAndTheHeightFollows) {
  const QSize s(50, 20);
  struct Case {
    int width;
    QPoint third;
    int height;
  };
  for (const Case& c : {Case{170, {0, 20}, 40}, Case{171, {120, 0}, 20}}) {
    Flow f({s, s, s});
    f.lay.setGeometry(QRect(0, 0, c.width, 100));
    EXPECT_EQ(f.at(1), QPoint(60, 0)) << c.width;
    EXPECT_EQ(f.at(2), c.third) << c.width;
    EXPECT_EQ(f.lay.heightForWidth(c.width), c.height) << c.width;
  }
  // Lines are as tall as their tallest item.
  Flow tall({{50, 20}, {50, 30}, {50, 20}}, 10, 8);
  tall.lay.setGeometry(QRect(0, 0, 120, 100));
  EXPECT_EQ(tall.at(2), QPoint(0, 38));
  EXPECT_EQ(tall.lay.heightForWidth(120), 58);
  // An item wider than the rectangle stands alone on the first line and overflows.
  Flow wide({{300, 20}, {50, 20}});
  wide.lay.setGeometry(QRect(0, 0, 100, 100));
  EXPECT_EQ(wide.at(0), QPoint(0, 0));
  EXPECT_EQ(wide.at(1), QPoint(0, 20));
}

TEST(FlowLayoutTest, MarginsIndentAndMinimumSize) {
  FlowLayout plain;
  EXPECT_EQ(plain.hspacing(), 8);
  EXPECT_EQ(plain.vspacing(), 8);
  EXPECT_EQ(plain.contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(plain.heightForWidth(100), 0);
  EXPECT_EQ(plain.minimumSize(), QSize(-1, -1));
  EXPECT_EQ(plain.sizeHint(), QSize(-1, -1));
  EXPECT_TRUE(plain.hasHeightForWidth());
  EXPECT_EQ(plain.expandingDirections(), Qt::Orientations());

  Flow m({{40, 30}, {60, 20}});
  EXPECT_EQ(m.lay.minimumSize(), QSize(60, 30));
  m.lay.setContentsMargins(4, 4, 4, 4);
  EXPECT_EQ(m.lay.minimumSize(), QSize(68, 38));
  // Right edge at w - 4 - 1: 4 + 40 + 10 + 60 = 114 fits in 119, not in 118.
  EXPECT_EQ(m.lay.heightForWidth(119), 4 + 30 + 4);
  EXPECT_EQ(m.lay.heightForWidth(118), 4 + 30 + 20 + 4);
  m.lay.setGeometry(QRect(0, 0, 118, 100));
  EXPECT_EQ(m.at(0), QPoint(4, 4));
  EXPECT_EQ(m.at(1), QPoint(4, 34));

  Flow ind({{50, 20}, {50, 20}, {50, 20}});
  ind.lay.set_wrap_indent(-5);
  EXPECT_EQ(ind.lay.wrap_indent(), 0);
  ind.lay.set_wrap_indent(12.7);
  EXPECT_EQ(ind.lay.wrap_indent(), 12);
  ind.lay.setGeometry(QRect(0, 0, 80, 100));
  EXPECT_EQ(ind.at(0), QPoint(0, 0));
  EXPECT_EQ(ind.at(1), QPoint(12, 20));
  EXPECT_EQ(ind.at(2), QPoint(12, 40));
}

TEST(FlowLayoutTest, ItemLookUpsOutsideTheListGiveNothing) {
  Flow f({{10, 10}, {20, 10}});
  EXPECT_EQ(f.lay.count(), 2);
  EXPECT_EQ(f.lay.itemAt(-1), nullptr);
  EXPECT_EQ(f.lay.itemAt(2), nullptr);
  EXPECT_EQ(f.lay.takeAt(2), nullptr);
  EXPECT_EQ(f.lay.count(), 2);
  QLayoutItem* first = f.lay.takeAt(0);
  ASSERT_EQ(first, f.items[0]);
  EXPECT_EQ(f.lay.itemAt(0), f.items[1]);
  delete first;
}

}  // namespace
}  // namespace vm::test
