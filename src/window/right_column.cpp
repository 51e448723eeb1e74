/*
 * Lays out a profile card above an ammo card inside a vertically scrolling column and turns clicks
 * on them into signals. The constructor builds the widgets once, and _make_row registers each
 * field row in the maps through which other code fills values and finds edit buttons. The event
 * filter, installed on the value labels and pencils, uses the hover map to restyle a row's pencil
 * and catches presses on the timing value. No customer data is kept beyond the text in the
 * widgets. Theme colours are read while building, so later theme changes do not reach these
 * sheets; only the pencil sheets are made anew on hover.
 */
#include "window/right_column.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/text.h"
#include "core/themes.h"
#include "widgets/auto_fit_label.h"
#include "window/left_column.h"
#include "window/window_style.h"

namespace vm {

namespace {
// U+3000 is as wide as one Chinese character, which lets short labels be spread out in whole
// character steps.
const QChar kIdeoSpace(0x3000);

// The single arg() call fills %1 to %6 in one pass, so the order of the theme keys must match the
// numbers in the sheet. The horizontal bar is styled down to nothing in addition to being switched
// off on the widget.
QString ammo_list_sheet() {
  const Theme& t = T();
  return QStringLiteral(
             "QListWidget { background: transparent; border: none; outline: none; font-size: 12px; color: %1; }\n"
             "QListWidget:focus { outline: none; border: none; }\n"
             "QListWidget::item { padding: 6px 4px; border: none; outline: none; border-radius: 4px; }\n"
             "QListWidget::item:focus { outline: none; border: none; }\n"
             "QListWidget::item:hover { background: %2; }\n"
             "QListWidget::item:selected { background: %3; color: %4; }\n"
             "QScrollBar:vertical { background: transparent; width: 6px; margin: 0px; border: none; }\n"
             "QScrollBar::handle:vertical { background: %5; border-radius: 3px; min-height: 16px; }\n"
             "QScrollBar::handle:vertical:hover { background: %6; }\n"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; background: none; "
             "border: none; }\n"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }\n"
             "QScrollBar:horizontal { background: transparent; height: 0px; margin: 0px; border: none; }\n"
             "QScrollBar::handle:horizontal { background: transparent; width: 0px; }\n"
             "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; background: none; "
             "border: none; }\n"
             "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }\n"
             "QAbstractScrollArea::corner { background: transparent; border: none; width: 0px; height: 0px; }")
      .arg(t["text_main"], t["hover"], t["primary_light"], t["primary_dark"], t["border"], t["text_light"]);
}
}  // namespace

// Counts code points, not QChars, so a rare character stored as a surrogate pair is neither split
// nor counted twice. "姓名" becomes four characters wide, level with "公司全称"; "关注点" becomes five,
// about 60 px at 12 px type, which still fits the 64 px key column.
QString RightColumn::spaced_key_text(const QString& label) {
  const QList<uint> cps = label.toUcs4();
  // The length of 1 is required: the code points sit in a plain list with no terminator after each
  // one. The cast holds because uint and char32_t have the same size.
  auto at = [&](int i) { return QString::fromUcs4(reinterpret_cast<const char32_t*>(&cps[i]), 1); };
  if (cps.size() == 2) return at(0) + kIdeoSpace + kIdeoSpace + at(1);
  if (cps.size() == 3) return at(0) + kIdeoSpace + at(1) + kIdeoSpace + at(2);
  return label;
}

// The keys must match those given to _make_row. A key that is not in the table, such as "phone",
// falls back to 0, while "note" gives 24.
int RightColumn::max_chars_for(const QString& key) {
  static const QHash<QString, int> table = {{QStringLiteral("full_name"), 30},
                                            {QStringLiteral("focus"), 18},
                                            {QStringLiteral("registration"), 26},
                                            {QStringLiteral("note"), 24}};
  return table.value(key, 0);
}

// The pencil is made transparent instead of being hidden, so it keeps its place in the row and
// still receives clicks and pointer events. The value does not shift when the pencil appears.
QString RightColumn::pencil_sheet_built() {
  return QStringLiteral(
             "QPushButton { background: transparent; color: transparent; border: none; font-size: 14px; "
             "padding: 0px; }\n"
             "QPushButton:hover { color: %1; }")
      .arg(T()["primary"]);
}

// Two steps of emphasis: grey while the pointer is on the value, the primary colour once it is on
// the pencil itself.
QString RightColumn::pencil_sheet_hover() {
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: none; font-size: 14px; padding: 0px; }\n"
             "QPushButton:hover { color: %2; }")
      .arg(T()["text_light"], T()["primary"]);
}

// Needs no hover rule, because the pointer reaching the pencil again triggers Enter, and the
// filter then sets the hover sheet.
QString RightColumn::pencil_sheet_left() {
  return QStringLiteral(
      "QPushButton { background: transparent; color: transparent; border: none; font-size: 14px; padding: 0px; }");
}

// Widgets are created without a parent and get one when their layout or container is attached, so
// one that is never added would leak. Parts that other code needs later are kept as public
// members; the rest stay local.
RightColumn::RightColumn(QWidget* parent) : QWidget(parent) {
  const Theme& t = T();
  // A QWidget subclass does not paint its style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(t["bg_main"]));
  auto* outer_rl = new QVBoxLayout(this);
  outer_rl->setContentsMargins(0, 0, 0, 0);
  outer_rl->setSpacing(0);
  auto* inner = new QWidget();
  inner->setStyleSheet(QStringLiteral("background-color: %1;").arg(t["bg_main"]));
  auto* rl = new QVBoxLayout(inner);
  rl->setContentsMargins(20, 20, 20, 20);
  rl->setSpacing(20);

  auto* c1 = new QFrame();
  c1->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 10px;").arg(t["bg_left"]));
  auto* c1l = new QVBoxLayout(c1);
  c1l->setContentsMargins(14, 14, 14, 14);
  c1l->setSpacing(8);
  auto* title_layout = new QHBoxLayout();
  title_layout->setContentsMargins(0, 0, 0, 0);
  auto* lbl1 = new QLabel(QStringLiteral("客户档案"));
  lbl1->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: %1;").arg(t["text_main"]));
  title_layout->addWidget(lbl1);
  title_layout->addStretch();
  btn_timeline = new QPushButton(QStringLiteral("⏳ 轨迹"));
  btn_timeline->setFixedHeight(22);
  btn_timeline->setCursor(Qt::PointingHandCursor);
  // The 11 px radius is half of the fixed 22 px height, which gives the button round ends; change
  // the two together.
  btn_timeline->setStyleSheet(QStringLiteral(
                                  "QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                  "border-radius: 11px; padding: 0px 10px; font-size: 11px; }\n"
                                  "QPushButton:hover { color: %3; border-color: %3; background: %4; }")
                                  .arg(t["text_gray"], t["border"], t["primary"], t["hover"]));
  title_layout->addWidget(btn_timeline);
  c1l->addLayout(title_layout);

  auto* c1_inner = new QWidget();
  c1_inner->setStyleSheet(QStringLiteral("background:transparent;"));
  auto* c1_inner_l = new QVBoxLayout(c1_inner);
  c1_inner_l->setContentsMargins(0, 0, 0, 0);
  c1_inner_l->setSpacing(8);
  // The order here is both the order on screen and the start of profile_keys. time_window stays
  // last so that the explanation card added next sits directly under its value.
  const QList<std::pair<QString, QString>> rows = {
      {QStringLiteral("name"), QStringLiteral("姓名")},         {QStringLiteral("full_name"), QStringLiteral("公司全称")},
      {QStringLiteral("phone"), QStringLiteral("联系电话")},    {QStringLiteral("grade"), QStringLiteral("客户等级")},
      {QStringLiteral("product_line"), QStringLiteral("主营")}, {QStringLiteral("status"), QStringLiteral("状态")},
      {QStringLiteral("time_window"), QStringLiteral("跟进时机")}};
  for (const auto& [key, label] : rows) c1_inner_l->addLayout(_make_row(key, label));

  // Starts hidden and empty. Plain text format makes markup in the explanation show as typed
  // instead of being rendered.
  time_logic_card = new QLabel();
  time_logic_card->setMaximumWidth(220);
  time_logic_card->setWordWrap(true);
  time_logic_card->setTextFormat(Qt::PlainText);
  time_logic_card->setStyleSheet(QStringLiteral(
                                     "QLabel { background: %1; color: %2; font-size: 11px; padding: 8px; "
                                     "border-radius: 6px; margin-left: 60px; margin-bottom: 8px; "
                                     "border-left: 3px solid %3; }")
                                     .arg(t["bg_left"], t["text_gray"], t["primary"]));
  time_logic_card->hide();
  c1_inner_l->addWidget(time_logic_card);

  auto* row_ex = new QHBoxLayout();
  row_ex->setSpacing(6);
  lbl_ex_key = new QLabel(QStringLiteral("当　前　项　目"));
  // 72 px at least, and as wide as its text: seven 12 px characters would be cut at 72.
  lbl_ex_key->setMinimumWidth(72);
  lbl_ex_key->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  lbl_ex_key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbl_ex_key->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(t["text_gray"]));
  lbl_current_exhibition = new PressLabel(QStringLiteral("—"));
  lbl_current_exhibition->setTextFormat(Qt::PlainText);
  lbl_current_exhibition->setFixedHeight(22);
  lbl_current_exhibition->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  lbl_current_exhibition->setAlignment(Qt::AlignCenter);
  lbl_current_exhibition->setCursor(Qt::PointingHandCursor);
  lbl_current_exhibition->setToolTip(QStringLiteral("点击切换该客户的其他展会项目"));
  lbl_current_exhibition->setStyleSheet(QStringLiteral(
                                            "color: %1; font-size: 12px; font-weight: bold; background: %2; "
                                            "padding: 2px 8px; border-radius: 4px;")
                                            .arg(t["primary_dark"], t["primary_light"]));
  // The label has no signal of its own in use here, so its press callback is turned into the
  // column's signal, with the mouse event passed along. The pointer is valid only while the signal
  // is being handled.
  lbl_current_exhibition->on_press = [this](QMouseEvent* e) { Q_EMIT exhibition_pressed(e); };
  row_ex->addWidget(lbl_ex_key);
  row_ex->addWidget(lbl_current_exhibition);
  row_ex->addStretch();
  c1_inner_l->addLayout(row_ex);

  // Stays hidden while there are no country rows; the layout is a member so that rows can be added
  // and removed later.
  matrix_country_widget = new QWidget();
  matrix_country_widget->setStyleSheet(QStringLiteral("background:transparent;"));
  matrix_country_layout = new QVBoxLayout(matrix_country_widget);
  matrix_country_layout->setContentsMargins(0, 0, 0, 0);
  matrix_country_layout->setSpacing(6);
  matrix_country_widget->hide();
  c1_inner_l->addWidget(matrix_country_widget);

  btn_more = new QPushButton(QStringLiteral("更多信息"));
  btn_more->setFixedHeight(24);
  btn_more->setCursor(Qt::PointingHandCursor);
  btn_more->setStyleSheet(QStringLiteral(
                              "QPushButton { background: transparent; color: %1; border: none; font-size: 12px; "
                              "padding: 4px 0px; text-align: left; }\n"
                              "QPushButton:hover { color: %2; }")
                              .arg(t["text_gray"], t["primary"]));
  more_frame = new QFrame();
  more_frame->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
  auto* ml = new QVBoxLayout(more_frame);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(8);
  // These rows are registered like the ones above even while the frame is hidden, so their labels
  // can be filled at any time. They end profile_keys, after the seven main keys.
  ml->addLayout(_make_row(QStringLiteral("focus"), QStringLiteral("关注点")));
  ml->addLayout(_make_row(QStringLiteral("registration"), QStringLiteral("注册地")));
  ml->addLayout(_make_row(QStringLiteral("note"), QStringLiteral("备注")));
  more_frame->hide();

  c1l->addWidget(c1_inner);
  c1l->addWidget(btn_more);
  c1l->addWidget(more_frame);
  rl->addWidget(c1);

  auto* c2 = new QFrame();
  c2->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 10px;").arg(t["bg_left"]));
  c2->setMinimumHeight(180);
  auto* c2l = new QVBoxLayout(c2);
  c2l->setContentsMargins(14, 14, 14, 14);
  c2l->setSpacing(8);
  lbl_ammo_card = new QLabel(QStringLiteral("弹药库"));
  lbl_ammo_card->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: %1;").arg(t["text_main"]));
  ammo_list = new QListWidget();
  ammo_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  ammo_list->setStyleSheet(ammo_list_sheet());
  ammo_list->setWordWrap(true);
  ammo_list->setSpacing(2);
  // Clicking an entry leaves the keyboard focus where it was, for instance in a text field.
  ammo_list->setFocusPolicy(Qt::NoFocus);
  ammo_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The placeholder is an ordinary list item: code that fills the list has to remove it first, and
  // a count of 1 does not prove that there is an entry.
  ammo_list->addItem(ammo_placeholder());
  c2l->addWidget(lbl_ammo_card);
  c2l->addWidget(ammo_list, 1);
  // The stretch gives spare height to the ammo card, and the list's own stretch passes it on to
  // the list; the profile card keeps the height it needs.
  rl->addWidget(c2, 1);

  inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // On a short screen the cards keep the height they need and the column scrolls: a long
  // full name or many show batches never squeeze the capsules onto each other.
  auto* scroll = new QScrollArea();
  // Lets the content follow the viewport's width and fill its height. Without it the content would
  // keep its own size and the ammo card could not grow.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }\n") +
                        thin_scrollbar_rules(QString()));
  // The content is handed over after its layout is filled, and the scroll area owns it from here
  // on.
  scroll->setWidget(inner);
  outer_rl->addWidget(scroll);
  // From the 260 px, the margins take 2 x 20 and the card padding 2 x 14, which leaves 192 px for
  // a row when no scroll bar takes space. Key 64, pencil 16 and two gaps of 6 leave about 100 px
  // for the value.
  setFixedWidth(260);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// Returns a layout without a parent; the caller must add it to another layout, which then owns it
// and parents its widgets. It also registers the row, so each key may be used only once: a repeat
// would replace the map entry and appear twice in profile_keys.
QHBoxLayout* RightColumn::_make_row(const QString& key, const QString& label) {
  const Theme& t = T();
  auto* row = new QHBoxLayout();
  row->setSpacing(6);
  auto* k = new QLabel(spaced_key_text(label));
  k->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(t["text_gray"]));
  k->setFixedWidth(64);
  k->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The key picks the length limit, and plain text format below keeps customer data from being
  // read as markup.
  auto* v = new AutoFitLabel(QStringLiteral("—"), max_chars_for(key));
  v->setTextFormat(Qt::PlainText);
  v->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; line-height: 1.6;").arg(t["text_main"]));
  v->setWordWrap(true);
  v->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->setMouseTracking(true);
  profile_labels.insert(key, v);
  profile_keys << key;
  row->addWidget(k);
  // The timing value is worked out, not typed in, so this row returns early with an info button in
  // place of a pencil. It has no entry in edit_buttons, and code walking profile_keys must allow
  // for that.
  if (key == QLatin1String("time_window")) {
    v->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: bold;").arg(t["primary_dark"]));
    v->setCursor(Qt::PointingHandCursor);
    // A label has no clicked signal, so presses on the value are caught in eventFilter, which
    // recognises it by time_value_.
    v->installEventFilter(this);
    time_value_ = v;
    btn_time_info = new QPushButton(QStringLiteral("ⓘ"));
    btn_time_info->setFixedSize(18, 18);
    btn_time_info->setCursor(Qt::PointingHandCursor);
    btn_time_info->setToolTip(QStringLiteral("查看推演详情"));
    btn_time_info->setStyleSheet(QStringLiteral(
                                     "QPushButton { background: transparent; color: %1; border: none; "
                                     "font-size: 14px; font-weight: bold; padding: 0px; }")
                                     .arg(t["primary"]));
    connect(btn_time_info, &QPushButton::clicked, this, [this] { Q_EMIT time_logic_requested(); });
    row->addWidget(v);
    row->addWidget(btn_time_info);
    row->addStretch();
    return row;
  }
  // The status line ("跟进中 · 静默 0 天") is short and must not break inside its count.
  if (key == QLatin1String("status")) v->setWordWrap(false);
  // The value takes all spare width, which keeps the pencils lined up at the right edge.
  row->addWidget(v, 1);
  auto* pencil = new QPushButton(QStringLiteral("✎"));
  pencil->setFixedSize(16, 16);
  pencil->setCursor(Qt::PointingHandCursor);
  pencil->setToolTip(QStringLiteral("修改") + label);
  pencil->setStyleSheet(pencil_sheet_built());
  // The key is captured by copy, since the reference parameter is gone by the time of a click.
  connect(pencil, &QPushButton::clicked, this, [this, key] { Q_EMIT edit_field_requested(key); });
  edit_buttons.insert(key, pencil);
  row->addWidget(pencil);
  // Value and pencil both lead to the pencil. When the pointer moves from one to the other, the
  // Leave of the first hides it and the Enter of the second shows it again, so it can be reached
  // and clicked.
  hover_pencils_.insert(v, pencil);
  hover_pencils_.insert(pencil, pencil);
  v->installEventFilter(this);
  pencil->installEventFilter(this);
  return row;
}

// Serves two kinds of watched objects: the timing value, whose presses are consumed, and the value
// and pencil pairs, whose hover events are only observed and passed on.
bool RightColumn::eventFilter(QObject* watched, QEvent* event) {
  // The second of two quick presses arrives as a double click, not as a press; left alone it would
  // select a word in the label.
  if (watched == time_value_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    Q_EMIT time_logic_requested();
    return true;  // no text selection starts on the timing value
  }
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    // value() gives null for an object without a pencil, such as the timing value, so its hover
    // changes nothing.
    if (QPushButton* pencil = hover_pencils_.value(watched))
      pencil->setStyleSheet(event->type() == QEvent::Enter ? pencil_sheet_hover() : pencil_sheet_left());
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vm
