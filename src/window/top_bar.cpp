/*
 * Lays out the bar from left to right in the constructor, with style sheets filled from the
 * current theme. The colours are copied into the sheets as text when the bar is built, so a later
 * theme change does not reach them by itself; only the fold icon is painted anew, at each
 * update_fold_icon call. The widgets are public members, and no signal is connected here, so a
 * button does nothing until its clicks are connected elsewhere.
 */
#include "window/top_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "core/themes.h"
#include "enrichment/enrich_controller.h"
#include "widgets/elided_label.h"
#include "window/window_style.h"

namespace vm {

namespace {
// The four colours go in with one arg call, which takes only strings; the second call then fills
// the lowest marker left, %5, with the number. With `font_px` 14 the sheet says "font-size: 14px".
// The radius of 16 px is half of round_tool's 32 px side, which makes the outline a circle.
QString round_tool_sheet(int font_px) {
  const Theme& t = T();
  return QStringLiteral(
             "QPushButton { background-color: transparent; color: %1; border: 1px solid %2; border-radius: 16px; "
             "font-size: %5px; padding: 0px; }\n"
             "QPushButton:hover { background-color: %3; color: %4; }\n"
             "QToolTip { color: white; background-color: #2D2D2D; border: 1px solid #555; padding: 4px; }")
      .arg(t["text_gray"], t["border"], t["bg_left"], t["primary"])
      .arg(font_px);
}

// The QToolTip rule sits in the button's own sheet because a tooltip takes its style from the
// widget it is shown for.
QString square_icon_sheet() {
  return QStringLiteral(
             "QPushButton { background-color: transparent; border: none; border-radius: 6px; }\n"
             "QPushButton:hover { background-color: %1; }\n"
             "QToolTip { color: white; background-color: #1A1D2E; border: 1px solid #333; border-radius: 4px; "
             "padding: 6px 10px; font-family: \"Microsoft YaHei\"; font-size: 12px; }")
      .arg(T()["hover"]);
}

// The position of an argument decides its marker, and a marker may occur more than once: %1
// colours both the closed field and the popup's rows, and %4 both the popup's border and the
// scroll bar's handle. A new colour belongs at the end of the list, or the later markers shift.
// The drop-down part has no width, so no arrow is shown.
QString combo_sheet() {
  const Theme& t = T();
  return QStringLiteral(
             "QComboBox { background: transparent; border: none; font-size: 14px; "
             "font-family: \"Microsoft YaHei\", \"PingFang SC\", sans-serif; color: %1; padding-left: 4px; }\n"
             "QComboBox:hover { background: %2; border-radius: 6px; }\n"
             "QComboBox:focus { background: transparent; border: none; outline: none; }\n"
             "QComboBox::drop-down { border: none; width: 0px; }\n"
             "QComboBox QAbstractItemView { background-color: %3; border: 1px solid %4; border-radius: 10px; "
             "padding: 6px; outline: none; selection-background-color: %5; selection-color: %6; font-size: 14px; "
             "font-family: \"Microsoft YaHei\", \"PingFang SC\", sans-serif; }\n"
             "QComboBox QAbstractItemView::item { min-height: 36px; padding-left: 10px; padding-right: 10px; "
             "border-radius: 6px; color: %1; }\n"
             "QComboBox QAbstractItemView::item:hover { background-color: %2; }\n"
             "QComboBox QAbstractItemView QScrollBar:vertical { background: transparent; width: 6px; margin: 0px; "
             "border: none; }\n"
             "QComboBox QAbstractItemView QScrollBar::handle:vertical { background: %4; border-radius: 3px; "
             "min-height: 20px; }\n"
             "QComboBox QAbstractItemView QScrollBar::handle:vertical:hover { background: %7; }\n"
             "QComboBox QAbstractItemView QScrollBar::add-line:vertical, "
             "QComboBox QAbstractItemView QScrollBar::sub-line:vertical { height: 0px; background: none; border: none; }\n"
             "QComboBox QAbstractItemView QScrollBar::add-page:vertical, "
             "QComboBox QAbstractItemView QScrollBar::sub-page:vertical { background: transparent; }")
      .arg(t["text_main"], t["hover"], t["bg_left"], t["border"], t["primary_light"], t["primary_dark"],
           t["text_light"]);
}

// The button is made without a parent; adding it to the bar's layout gives it one, and with that
// an owner.
QPushButton* round_tool(const QString& text, const QString& tip, int font_px) {
  auto* b = new QPushButton(text);
  b->setFixedSize(32, 32);
  b->setToolTip(tip);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(round_tool_sheet(font_px));
  return b;
}
}  // namespace

// The constructor does not put these items into the selector, which starts empty; whoever fills it
// asks for them here.
QStringList TopBar::fixed_view_items() { return {QStringLiteral("工业/机床展"), QStringLiteral("软装家具展")}; }

TopBar::TopBar(const QString& logo_file, bool left_visible, QWidget* parent) : QFrame(parent) {
  const Theme& t = T();
  // With no selector, the rule also reaches the child widgets; a child's own sheet overrides the
  // properties it sets itself.
  setStyleSheet(QStringLiteral("background-color: %1; border-bottom: 1px solid %2;").arg(t["bg_main"], t["border"]));
  setFixedHeight(56);
  // Installed on the bar, so each widget added to it becomes a child of the bar and is deleted
  // with it. The member pointers own nothing.
  top_bar_layout = new QHBoxLayout(this);
  top_bar_layout->setContentsMargins(16, 0, 16, 0);
  top_bar_layout->setSpacing(10);

  btn_fold = new QPushButton();
  btn_fold->setObjectName(QStringLiteral("btn_fold"));
  btn_fold->setFixedSize(34, 34);
  btn_fold->setToolTip(QStringLiteral("折叠 / 展开客户列表"));
  // Needs `btn_fold` to exist, since update_fold_icon uses the pointer without a test.
  update_fold_icon(left_visible);
  btn_fold->setStyleSheet(square_icon_sheet());
  top_bar_layout->addWidget(btn_fold);

  btn_settings = new QPushButton();
  btn_settings->setObjectName(QStringLiteral("btn_settings"));
  btn_settings->setIcon(QIcon(paint_gear_pixmap(t["text_gray"])));
  btn_settings->setFixedSize(34, 34);
  btn_settings->setToolTip(QStringLiteral("系统设置"));
  btn_settings->setCursor(Qt::PointingHandCursor);
  btn_settings->setStyleSheet(square_icon_sheet());
  top_bar_layout->addWidget(btn_settings);
  top_bar_layout->addSpacing(8);

  logo_label = new QLabel();
  // 28 by 28 is an upper bound: an icon made from a smaller picture is not enlarged. A file that
  // cannot be read leaves the label blank.
  logo_label->setPixmap(QIcon(logo_file).pixmap(28, 28));
  top_title_label = new QLabel(QStringLiteral("澜帆"));
  top_title_label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(t["primary_dark"]));
  top_customer_label = new ElidedLabel(QString());  // a long customer line ends in "…"
  // Customer text containing something like "<b>" is shown as typed; the label's default would
  // detect and format it.
  top_customer_label->setTextFormat(Qt::PlainText);
  top_customer_label->setStyleSheet(QStringLiteral("font-size: 14px; color: %1; margin-left: 20px;").arg(t["text_gray"]));
  top_bar_layout->addWidget(logo_label);
  top_bar_layout->addWidget(top_title_label);

  cmb_view_mode = new QComboBox();
  cmb_view_mode->setFixedWidth(180);
  cmb_view_mode->setCursor(Qt::PointingHandCursor);
  cmb_view_mode->setStyleSheet(combo_sheet());
  // The popup's rows take the sheet's item height and corners only through a styled delegate.
  cmb_view_mode->setItemDelegate(new QStyledItemDelegate(cmb_view_mode));
  // A right click now only emits customContextMenuRequested, so a menu appears only if a slot
  // opens one.
  cmb_view_mode->setContextMenuPolicy(Qt::CustomContextMenu);
  top_bar_layout->addWidget(cmb_view_mode);
  top_bar_layout->addWidget(top_customer_label);
  // Takes up the spare width, which keeps the tools below at the right edge.
  top_bar_layout->addStretch();

  btn_enrich = new QPushButton(QStringLiteral("🤖"));
  btn_enrich->setFixedSize(32, 32);
  btn_enrich->setToolTip(QStringLiteral("自动补全队列（点击查看）"));
  btn_enrich->setCursor(Qt::PointingHandCursor);
  btn_enrich->setStyleSheet(enrich_pill_sheet(QStringLiteral("idle")));
  // A child of the button and outside any layout, so its place is set by hand. It spans x 18 to 34
  // and y -2 to 14 on a 32 px button, and a child is drawn only inside its parent, so 14 by 14 px
  // of it can show.
  lbl_enrich_badge = new QLabel(QString(), btn_enrich);
  lbl_enrich_badge->setAlignment(Qt::AlignCenter);
  lbl_enrich_badge->setFixedSize(16, 16);
  lbl_enrich_badge->move(18, -2);
  lbl_enrich_badge->setStyleSheet(QStringLiteral(
      "QLabel { background-color: #D9534F; color: white; border: none; border-radius: 8px; font-size: 10px; "
      "font-weight: bold; }"));
  // Hidden and without text at first; showing it takes both a text and a show().
  lbl_enrich_badge->hide();
  top_bar_layout->addWidget(btn_enrich);

  btn_radar_sync = round_tool(QStringLiteral("📡"), QStringLiteral("雷达中枢"), 14);
  btn_tungee = round_tool(QStringLiteral("🔍"), QStringLiteral("查探迹核企查底牌"), 14);
  btn_public_hub = round_tool(QStringLiteral("📚"), QStringLiteral("公共资源库"), 15);
  btn_ammo = new QPushButton(QStringLiteral("弹药库"));
  btn_ammo->setFixedSize(72, 30);
  _set_pill_small_style(btn_ammo);
  btn_toggle_right = new QPushButton(QStringLiteral("客户档案"));
  // A click flips the checked state by itself. When the panel is shown or hidden by other means,
  // the state has to be set to match.
  btn_toggle_right->setCheckable(true);
  btn_toggle_right->setFixedSize(76, 30);
  _set_pill_small_style(btn_toggle_right);
  // The order of this list is the order on screen, from left to right.
  for (QPushButton* b : {btn_radar_sync, btn_tungee, btn_public_hub, btn_ammo, btn_toggle_right})
    top_bar_layout->addWidget(b);
}

void TopBar::update_fold_icon(bool left_visible) {
  const QPixmap pm = paint_fold_pixmap(left_visible, T()["text_main"]);
  btn_fold->setIcon(QIcon(pm));
  // The icon size follows the painted picture; otherwise the style's default size would apply and
  // could shrink it.
  btn_fold->setIconSize(pm.size());
}

}  // namespace vm
