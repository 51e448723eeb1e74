// The toast notice: colours, place, fades and self-deletion.
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/toast_widget.h"

namespace vm {
namespace {

// The theme a test picks outlives it, so the destructor puts a fixed one back, also when an ASSERT
// has ended the test early.
class ToastTest : public test::WorkFolderTest {
 protected:
  ~ToastTest() override { pick_theme(QStringLiteral("classic_blue")); }
};

TEST_F(ToastTest, ColoursFollowTheTheme) {
  struct Case {
    const char* theme;
    const char* bg;
    const char* border;
    const char* text;
  };
  const Case cases[] = {
      {"classic_blue", "#F5F7FA", "#E8EAF0", "#1A1D2E"},
      {"dark", "#1A1B20", "#2A2C33", "#FFFFFF"},
      {"forest_green", "#F4EDE5", "#E8DFD3", "#2D2620"},
  };
  for (const Case& c : cases) {
    // The setting and the picked theme are changed together so that the two agree when the toast
    // is built.
    CONFIG.set("theme", c.theme);
    pick_theme(QString::fromLatin1(c.theme));
    ToastWidget toast(QStringLiteral("已复制"));
    EXPECT_EQ(toast.bg_color.name(QColor::HexRgb).toUpper(), QString::fromLatin1(c.bg));
    // Checked on its own because the HexRgb name leaves the alpha out; 250 of 255 is almost
    // opaque.
    EXPECT_EQ(toast.bg_color.alpha(), 250);
    EXPECT_EQ(toast.border_color.name().toUpper(), QString::fromLatin1(c.border));
    EXPECT_EQ(toast.text_color, QString::fromLatin1(c.text)) << c.theme;
  }
}

TEST_F(ToastTest, PlacedCentredAboveTheParentsBottom) {
  QWidget window;
  window.resize(900, 700);
  // Short, two-line and very long texts: the top edge must stay 180 above the window's bottom, at
  // y = 520, whatever size the text gives the toast.
  for (const QString& text : {QStringLiteral("已保存"), QStringLiteral("第一行\n第二行"), QString(300, QChar(u'长'))}) {
    auto* toast = new ToastWidget(text, &window);
    EXPECT_EQ(toast->label->textFormat(), Qt::PlainText);
    EXPECT_EQ(toast->y(), 700 - 180);
    // The half is cut off and not rounded: a toast 101 wide would be at 450 - 50.5 = 399.5, so x =
    // 399.
    EXPECT_EQ(toast->x(), static_cast<int>(900 / 2.0 - toast->width() / 2.0));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    delete toast;
  }
  ToastWidget free_toast(QStringLiteral("无父窗口"));
  EXPECT_EQ(free_toast.pos(), QPoint(0, 0));  // not moved
}

TEST_F(ToastTest, ParentedToastFadesThroughAnOpacityEffect) {
  // windowOpacity does nothing to a child widget: the fade must act on what is drawn.
  QWidget window;
  window.resize(600, 400);
  window.show();
  // The toast deletes itself after closing, and QPointer turns null when that happens. The effect
  // belongs to the toast, so the raw pointer below may be used only while the toast lives.
  QPointer<ToastWidget> toast = new ToastWidget(QStringLiteral("任务已开始"), &window);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(toast->anim->targetObject(), effect);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
  toast->show_toast();
  ASSERT_TRUE(test::wait_until([&] { return effect->opacity() >= 1.0; }));
  toast->close_toast();
  EXPECT_EQ(toast->anim->startValue().toDouble(), 1.0);
  EXPECT_EQ(toast->anim->endValue().toDouble(), 0.0);
  ASSERT_TRUE(test::wait_until([&] { return toast.isNull(); }));

  // Without a parent the toast is a window of its own, where windowOpacity works, so the animation
  // drives the toast directly.
  ToastWidget top(QStringLiteral("顶层"));
  EXPECT_EQ(top.anim->targetObject(), &top);
  EXPECT_EQ(top.anim->propertyName(), QByteArray("windowOpacity"));
}

TEST_F(ToastTest, ClosesOnceAndLetsClicksThrough) {
  QWidget window;
  window.resize(600, 400);
  auto* button = new QPushButton(QStringLiteral("下面的按钮"), &window);
  // The button fills the window, so it is under the toast wherever that is placed.
  button->setGeometry(0, 0, 600, 400);
  window.show();
  QPointer<ToastWidget> first = new ToastWidget(QStringLiteral("第一条"), &window);
  first->show_toast();
  int destroyed = 0;
  QObject::connect(first, &QObject::destroyed, [&] { ++destroyed; });
  QPointer<ToastWidget> second = new ToastWidget(QStringLiteral("第二条"), &window);
  // The second call must change nothing: the destroyed count below stays at 1.
  first->close_toast();  // a newer notice closes the old one
  first->close_toast();
  EXPECT_TRUE(first->is_closing);
  EXPECT_EQ(first->anim->startValue().toDouble(), 1.0);  // from full opacity, mid fade-in
  second->show_toast();

  // childAt passes over widgets that are transparent for the mouse, so it finds what a real click
  // would reach.
  QWidget* at = window.childAt(second->geometry().center());
  EXPECT_EQ(at, button);  // the toast is transparent for the mouse
  // The old toast has to go while the newer one is still up, which shows that closing one leaves
  // the other's timing alone.
  ASSERT_TRUE(test::wait_until([&] { return first.isNull(); }));
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(second.isNull());
  ASSERT_TRUE(test::wait_until([&] { return second.isNull(); }));  // its own 2000 ms close
}

}  // namespace
}  // namespace vm
