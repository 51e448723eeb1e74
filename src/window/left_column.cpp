/*
 * Builds the left side of the window: a two-way mode switch above two panes, one for customers and
 * one for intel chats, which share a single vertical layout. The constructor makes the switch
 * first and then calls the two build methods, which append their panes to that layout. The intel
 * pane starts hidden, and nothing here swaps the panes when the mode changes. The small widget
 * classes at the top let outside code handle mouse and drag events through callbacks, without
 * further subclassing.
 */
#include "window/left_column.h"

#include <QButtonGroup>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/themes.h"
#include "widgets/history_item_widget.h"
#include "window/window_style.h"

namespace vm {

// The callback gets the first say. Returning true means it has dealt with the drop, and Qt's own
// move of the items is skipped; false or no callback leaves the drop to the tree.
void CustomerTree::dropEvent(QDropEvent* event) {
  if (on_drop && on_drop(event)) return;
  QTreeWidget::dropEvent(event);
}

// Follows the same rule as dropEvent. A callback that returns true must accept or ignore the event
// itself, as the base class does not see it.
void CustomerTree::dragMoveEvent(QDragMoveEvent* event) {
  if (on_drag_move && on_drag_move(event)) return;
  QTreeWidget::dragMoveEvent(event);
}

// Unlike the tree's callbacks, this one returns nothing: once set, it takes the press entirely and
// QLabel's handling does not run.
void PressLabel::mousePressEvent(QMouseEvent* event) {
  if (on_press) {
    on_press(event);
    return;
  }
  QLabel::mousePressEvent(event);
}

void PressLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Press and release are checked separately, so setting one callback leaves the other event with
  // QLabel.
  if (on_release) {
    on_release(event);
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

namespace {
// Shared by both search boxes so that they look alike. It has no selector, so the rules apply to
// the widget it is set on.
QString search_sheet() {
  const Theme& t = T();
  return QStringLiteral(
             "background-color: %1; border: none; border-radius: 6px; padding: 8px 12px; font-size: 13px; color: %2;")
      .arg(t["bg_main"], t["text_main"]);
}

}  // namespace

LeftColumn::LeftColumn(QWidget* parent) : QWidget(parent) {
  const Theme& t = T();
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("background-color: %1;").arg(t["bg_left"]));
  // Must be set before the build methods run, since they append their panes to it.
  ll = new QVBoxLayout(this);
  ll->setContentsMargins(0, 8, 0, 8);
  ll->setSpacing(6);
  auto* mode_layout = new QHBoxLayout();
  mode_layout->setContentsMargins(10, 6, 10, 6);
  mode_layout->setSpacing(0);

  mode_group = new QButtonGroup(this);
  // Exclusive, so checking one mode unchecks the other and a click on the checked button cannot
  // leave both off.
  mode_group->setExclusive(true);
  btn_mode_customer = new QPushButton(QStringLiteral("专属客户"));
  btn_mode_intel = new QPushButton(QStringLiteral("AI 智囊"));
  btn_mode_customer->setCheckable(true);
  btn_mode_intel->setCheckable(true);
  // One button has to start checked; otherwise the group's checkedId() would be -1 until the first
  // click.
  btn_mode_customer->setChecked(true);
  btn_mode_customer->setCursor(Qt::PointingHandCursor);
  btn_mode_intel->setCursor(Qt::PointingHandCursor);
  // The ids 0 and 1 are what checkedId() returns, and WindowComposerOps::mode_id passes that
  // number on. Renumbering them changes what the send logic sees.
  mode_group->addButton(btn_mode_customer, 0);
  mode_group->addButton(btn_mode_intel, 1);
  // The five colours fill the shared part of the style; each button then adds its own corners and
  // edge.
  const QString mode_style =
      QStringLiteral(
          "QPushButton { background: transparent; color: %1; border: 1px solid %2; font-size: 13px; "
          "padding: 6px 0px; }\n"
          "QPushButton:hover { background: %3; }\n"
          "QPushButton:checked { background: %4; color: %5; font-weight: bold; }\n")
          .arg(t["text_gray"], t["border"], t["hover"], t["bg_main"], t["primary"]);
  // Only the outer corners are rounded, and the right border is dropped, so the two buttons read
  // as one control. The added rule comes after the shared one and so wins where both set a border.
  btn_mode_customer->setStyleSheet(
      mode_style + QStringLiteral("QPushButton { border-top-left-radius: 6px; border-bottom-left-radius: 6px; "
                                  "border-right: none; }"));
  btn_mode_intel->setStyleSheet(
      mode_style + QStringLiteral("QPushButton { border-top-right-radius: 6px; border-bottom-right-radius: 6px; "
                                  "border-left: 1px solid transparent; }"));
  // Equal stretch splits the row evenly: 260 px less two 10 px margins leaves 240, or 120 for each
  // button.
  mode_layout->addWidget(btn_mode_customer, 1);
  mode_layout->addWidget(btn_mode_intel, 1);
  ll->addLayout(mode_layout);

  // Call order is screen order, as each method appends its pane below the mode row. With the intel
  // pane hidden, the customer pane has the space to itself.
  build_customer_widget();
  build_intel_widget();
  setFixedWidth(260);
}

// Styles an existing button as a filter tab and returns the same pointer, so the call can sit
// inside addWidget. No button group is set up here, so checking one tab does not uncheck the
// others by itself.
QPushButton* LeftColumn::_make_tab_btn(QPushButton* btn, const QString& tab_key) {
  const Theme& t = T();
  btn->setCheckable(true);
  btn->setFixedHeight(28);
  btn->setCursor(Qt::PointingHandCursor);
  // The "all" tab starts checked, which makes the unfiltered list the opening choice.
  if (tab_key == QLatin1String("all")) btn->setChecked(true);
  btn->setStyleSheet(QStringLiteral(
                         "QPushButton { background: transparent; color: %1; border: 1px solid transparent; "
                         "border-radius: 14px; font-size: 13px; padding: 0px 12px; }\n"
                         "QPushButton:hover { background: %2; }\n"
                         "QPushButton:checked { background: %3; color: %4; font-weight: bold; }")
                         .arg(t["text_gray"], t["hover"], t["primary_light"], t["primary_dark"]));
  return btn;
}

// Pairs the tab keys with their buttons in display order. The pointers are read at call time, so
// the four buttons must have been created before this is called.
QList<std::pair<QString, QPushButton*>> LeftColumn::filter_tabs() const {
  return {{QStringLiteral("all"), btn_tab_all},
          {QStringLiteral("pin"), btn_tab_pin},
          {QStringLiteral("todo"), btn_tab_todo},
          {QStringLiteral("coop"), btn_tab_coop}};
}

// Stacks the pane from top to bottom: search row, hint, tabs, new-customer button, sticky bar,
// tree. The order of the addWidget and addLayout calls on cw sets that order, not the order of
// creation.
void LeftColumn::build_customer_widget() {
  const Theme& t = T();
  customer_widget = new QWidget();
  auto* cw = new QVBoxLayout(customer_widget);
  cw->setContentsMargins(0, 0, 0, 0);
  cw->setSpacing(6);

  auto* search_row = new QHBoxLayout();
  search_row->setContentsMargins(10, 0, 10, 0);
  search_row->setSpacing(6);
  search_box = new QLineEdit();
  search_box->setPlaceholderText(QStringLiteral("搜索客户..."));
  search_box->setStyleSheet(search_sheet());
  btn_refresh = new QPushButton(QStringLiteral("↻"));
  btn_refresh->setFixedSize(32, 32);
  btn_refresh->setToolTip(QStringLiteral("从数据库重读客户列表"));
  btn_refresh->setCursor(Qt::PointingHandCursor);
  btn_refresh->setStyleSheet(QStringLiteral(
                                 "QPushButton { background-color: %1; color: %2; border: 1px solid %3; "
                                 "border-radius: 6px; font-size: 16px; padding: 0px; }\n"
                                 "QPushButton:hover { background-color: %4; color: %5; border-color: %5; }")
                                 .arg(t["bg_main"], t["text_gray"], t["border"], t["primary_light"], t["primary"]));
  // The search box takes all the width the fixed 32 px refresh button leaves.
  search_row->addWidget(search_box, 1);
  search_row->addWidget(btn_refresh);
  cw->addLayout(search_row);

  search_hint = new QLabel(QString());
  search_hint->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 2px 14px;").arg(t["text_light"]));
  // Empty and hidden at first, so it leaves no gap between the search row and the tabs.
  search_hint->hide();
  cw->addWidget(search_hint);

  auto* tab_row = new QHBoxLayout();
  tab_row->setContentsMargins(10, 4, 10, 0);
  tab_row->setSpacing(4);
  btn_tab_all = new QPushButton(QStringLiteral("全部"));
  btn_tab_pin = new QPushButton(QStringLiteral("置顶"));
  btn_tab_todo = new QPushButton(QStringLiteral("待办"));
  btn_tab_coop = new QPushButton(QStringLiteral("合作"));
  // The four buttons above must exist by now, as filter_tabs hands back whatever the members hold.
  for (const auto& [key, btn] : filter_tabs()) tab_row->addWidget(_make_tab_btn(btn, key));
  // Keeps the tabs packed to the left instead of spreading over the row.
  tab_row->addStretch();
  cw->addLayout(tab_row);

  btn_new_customer = new QPushButton(QStringLiteral("＋ 新建客户"));
  btn_new_customer->setFixedHeight(34);
  // The 10 px side margin is in the style sheet because the pane's layout has none; it lines the
  // button up with the rows above.
  btn_new_customer->setStyleSheet(QStringLiteral(
                                      "QPushButton { background-color: %1; color: white; border: none; "
                                      "border-radius: 6px; font-size: 13px; margin: 0px 10px; }\n"
                                      "QPushButton:hover { background-color: %2; }")
                                      .arg(t["primary"], t["primary_dark"]));
  cw->addWidget(btn_new_customer);

  left_panel = new CustomerTree();
  left_panel->setMinimumWidth(0);
  left_panel->setHeaderHidden(true);
  // Top-level items get no expand arrow. The indentation below still sets child rows 14 px further
  // in.
  left_panel->setRootIsDecorated(false);
  left_panel->setIndentation(14);
  // Allows Ctrl and Shift selection, so code that acts on the selection must expect several items.
  left_panel->setSelectionMode(QAbstractItemView::ExtendedSelection);
  left_panel->setAnimated(true);
  // The tree opens no menu itself; it emits customContextMenuRequested, and a connected handler
  // has to show one.
  left_panel->setContextMenuPolicy(Qt::CustomContextMenu);
  left_panel->setDragEnabled(true);
  left_panel->setAcceptDrops(true);
  left_panel->setDropIndicatorShown(true);
  // Limits dragging to moves inside this tree. The move is Qt's default, which an on_drop callback
  // can replace by returning true.
  left_panel->setDragDropMode(QAbstractItemView::InternalMove);
  left_panel->setFocusPolicy(Qt::StrongFocus);
  // arg() applies to the literal before the +, so the scrollbar rules are appended as they are and
  // a percent sign in them is not treated as a placeholder. The branch rules remove the images and
  // borders that a platform style may draw beside the rows.
  left_panel->setStyleSheet(
      QStringLiteral(
          "QTreeWidget { background: transparent; border: none; outline: none; font-size: 13px; color: %1; "
          "show-decoration-selected: 1; }\n"
          "QTreeWidget::item { height: 32px; padding-left: 14px; border-radius: 0px; margin: 0px; border: none; "
          "outline: none; }\n"
          "QTreeWidget::item:hover { background: %2; }\n"
          "QTreeWidget::item:selected { background: %3; color: white; border: none; outline: none; }\n"
          "QTreeView { outline: none; border: none; background: transparent; }\n"
          "QTreeView::branch { background: transparent; border: none; image: none; outline: none; }\n"
          "QTreeView::branch:has-siblings:!adjoins-item, QTreeView::branch:has-siblings:adjoins-item, "
          "QTreeView::branch:!has-children:!has-siblings:adjoins-item, "
          "QTreeView::branch:has-children:!has-siblings:closed, QTreeView::branch:closed:has-children:has-siblings, "
          "QTreeView::branch:open:has-children:!has-siblings, QTreeView::branch:open:has-children:has-siblings "
          "{ border-image: none; image: none; border: none; }\n")
          .arg(t["text_main"], t["hover"], t["primary"]) +
      thin_scrollbar_rules(QString()));

  left_sticky_bar = new QFrame();
  // The name ties the sheet to this frame through its id selector; the label inside is also a
  // QFrame and would otherwise get the bottom line as well.
  left_sticky_bar->setObjectName(QStringLiteral("leftStickyBar"));
  left_sticky_bar->setFixedHeight(32);
  left_sticky_bar->setStyleSheet(
      QStringLiteral("QFrame#leftStickyBar { background: %1; border: none; border-bottom: 1px solid %2; "
                     "border-radius: 0px; }")
          .arg(t["bg_main"], t["border"]));
  auto* sticky = new QHBoxLayout(left_sticky_bar);
  sticky->setContentsMargins(14, 0, 10, 0);
  sticky->setSpacing(6);
  left_sticky_label = new PressLabel(QString());
  // Forces the text to be shown literally. With QLabel's automatic detection, a name containing
  // tags could be rendered as rich text.
  left_sticky_label->setTextFormat(Qt::PlainText);
  left_sticky_label->setCursor(Qt::PointingHandCursor);
  left_sticky_label->setStyleSheet(
      QStringLiteral("font-size: 13px; font-weight: bold; color: %1; background: transparent; border: none;")
          .arg(t["text_gray"]));
  sticky->addWidget(left_sticky_label, 1);
  // Starts hidden; when shown it takes 32 px above the tree, which shrinks to make room rather
  // than being covered.
  left_sticky_bar->hide();
  cw->addWidget(left_sticky_bar);
  cw->addWidget(left_panel);
  ll->addWidget(customer_widget);
}

// Has the same shape as the customer pane: search box, button, then a list that fills the rest.
// The pane is added to the shared layout but starts hidden, to match the customer mode checked in
// the constructor.
void LeftColumn::build_intel_widget() {
  const Theme& t = T();
  intel_widget = new QWidget();
  auto* iw_layout = new QVBoxLayout(intel_widget);
  iw_layout->setContentsMargins(0, 0, 0, 0);
  iw_layout->setSpacing(6);
  auto* i_search_row = new QHBoxLayout();
  i_search_row->setContentsMargins(10, 0, 10, 0);
  i_search_row->setSpacing(6);
  intel_search_box = new QLineEdit();
  intel_search_box->setPlaceholderText(QStringLiteral("搜索历史情报..."));
  intel_search_box->setStyleSheet(search_sheet());
  i_search_row->addWidget(intel_search_box, 1);
  iw_layout->addLayout(i_search_row);

  btn_new_chat = new QPushButton(QStringLiteral("＋ 开启新对话"));
  btn_new_chat->setFixedHeight(32);
  btn_new_chat->setCursor(Qt::PointingHandCursor);
  btn_new_chat->setStyleSheet(QStringLiteral(
                                  "QPushButton { background-color: %1; color: white; border: none; border-radius: 6px; "
                                  "font-size: 13px; font-weight: bold; margin: 0px 10px; }\n"
                                  "QPushButton:hover { background-color: %2; }")
                                  .arg(t["primary"], t["primary_dark"]));
  iw_layout->addWidget(btn_new_chat);

  intel_list = new QListWidget();
  intel_list->setWordWrap(false);
  // As with the customer tree, a right click only emits a signal, and the menu comes from whoever
  // is connected.
  intel_list->setContextMenuPolicy(Qt::CustomContextMenu);
  // The parts are joined after the colours are filled in. The row widget's own list rules come
  // last, so they win over equally specific rules before them.
  intel_list->setStyleSheet(
      QStringLiteral(
          "QListWidget { background: transparent; border: none; outline: none; margin-top: 4px; }\n"
          "QListWidget::item { padding: 0px; border-radius: 6px; margin: 2px 8px; }\n"
          "QListWidget::item:hover { background: %1; }\n"
          "QListWidget::item:selected { background: %2; color: %3; font-weight: bold; }\n")
          .arg(t["hover"], t["primary_light"], t["primary_dark"]) +
      thin_scrollbar_rules(QString()) +
      QStringLiteral("QAbstractScrollArea::corner { background: transparent; border: none; width: 0px; height: 0px; }\n") +
      HistoryItemWidget::list_rules());
  iw_layout->addWidget(intel_list);
  // Hidden before it joins the layout, so it does not appear along with the window; switching
  // modes has to show this pane and hide the other.
  intel_widget->hide();
  ll->addWidget(intel_widget);
}

}  // namespace vm
