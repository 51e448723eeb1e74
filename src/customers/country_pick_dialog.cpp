/*
 * Shows the country options as cards with checkboxes and turns the ticks back into the shows to
 * bind. The set _sel carries the state: it starts as the caller's selection, sets the boxes while
 * the cards are built, and is rewritten by OK or emptied by the clear button. Both of these accept
 * the dialog, while cancel rejects it and leaves _sel as it was. selected_exhibitions then maps
 * the countries in _sel to shows through _options.
 */
#include "customers/country_pick_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/themes.h"
#include "widgets/click_frame.h"
#include "widgets/dialog_theme.h"

namespace vm {

namespace {
// Full-width space, used as the gap between country and show and around the dot in the date line.
const QChar kIdeoSpace(0x3000);
const QString kOutOfQuarter = QStringLiteral("不在本季度：现在挂上会让雷达提前扫、白烧客户的钱");
}  // namespace

// Order matters here: _options and _sel must be filled before the card loop, because _make_row
// reads _sel to set each box. Widgets created without a parent get one when they are put into a
// layout or the scroll area, and are deleted with the dialog.
CountryPickDialog::CountryPickDialog(const std::vector<CountryOption>& options, const QSet<QString>& selected_countries,
                                     QWidget* parent)
    : QDialog(parent) {
  const Theme& t = T();
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("挂国家"));
  set_fixed_size_styled(this, 520, 560);
  // The country is the key of _boxes and cards, so an option without one could not be told apart.
  // The caller must also pass each country once, as country_options_from_schedule does: a second
  // option of the same country would replace the first one's box in the map.
  for (const CountryOption& o : options)
    if (!o.country.isEmpty()) _options.push_back(o);
  _sel = selected_countries;

  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 24);
  lay->setSpacing(12);
  auto* head = new QLabel(QStringLiteral("勾选这个客户要做的国家（可多选）"));
  head->setStyleSheet(QStringLiteral("font-size:16px; font-weight:bold; color:") + t["text_main"] + QStringLiteral(";"));
  lay->addWidget(head);
  auto* note = new QLabel(QStringLiteral("选项来自当前行业的排期；不在本季度的暂不可勾，临近再开"));
  note->setStyleSheet(QStringLiteral("font-size:12px; color:") + t["text_gray"] + QStringLiteral("; margin-bottom:8px;"));
  lay->addWidget(note);

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { border:none; background:transparent; }"));
  auto* content = new QWidget();
  content->setStyleSheet(QStringLiteral("background:transparent;"));
  auto* cl = new QVBoxLayout(content);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(8);
  for (const CountryOption& o : _options) cl->addWidget(_make_row(o));
  // Takes the spare height below the last card, so that a few cards stay at the top at their own
  // height.
  cl->addStretch();
  scroll->setWidget(content);
  // Stretch 1 gives the list all the height left over, so a long list scrolls and the button row
  // stays in view.
  lay->addWidget(scroll, 1);

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  btn_clear = new QPushButton(QStringLiteral("清空（不挂国家）"));
  btn_cancel = new QPushButton(QStringLiteral("取消"));
  btn_ok = new QPushButton(QStringLiteral("确定"));
  for (QPushButton* b : {btn_clear, btn_cancel, btn_ok}) {
    b->setFixedHeight(36);
    b->setCursor(Qt::PointingHandCursor);
  }
  btn_clear->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:1px solid ") + t["border"] +
                           QStringLiteral("; border-radius:6px; color:") + t["text_gray"] +
                           QStringLiteral("; font-size:13px; padding:0 12px; }QPushButton:hover { color:") + t["primary"] +
                           QStringLiteral("; border:1px solid ") + t["primary"] + QStringLiteral("; }"));
  btn_cancel->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:1px solid ") + t["border"] +
                            QStringLiteral("; border-radius:6px; color:") + t["text_main"] +
                            QStringLiteral("; font-size:13px; padding:0 16px; }"));
  btn_ok->setStyleSheet(QStringLiteral("QPushButton { background:") + t["primary"] +
                        QStringLiteral("; color:white; border:none; border-radius:6px; font-weight:bold; font-size:13px; "
                                       "padding:0 24px; }QPushButton:hover { background:") +
                        t["primary_dark"] + QStringLiteral("; }"));
  row->addWidget(btn_clear);
  row->addStretch();
  row->addWidget(btn_cancel);
  row->addWidget(btn_ok);
  lay->addLayout(row);
  connect(btn_clear, &QPushButton::clicked, this, &CountryPickDialog::_on_clear);
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btn_ok, &QPushButton::clicked, this, &CountryPickDialog::_on_ok);
}

// Builds one card and enters its box and frame in _boxes and cards under the country. _on_ok reads
// the ticks from _boxes alone, so a card whose box is not entered there would have no effect.
QFrame* CountryPickDialog::_make_row(const CountryOption& o) {
  const Theme& t = T();
  const bool selectable = o.selectable;
  auto* card = new ClickFrame();
  card->setObjectName(QStringLiteral("countryCard"));
  card->setCursor(selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // The rule is tied to the object name because QLabel is a QFrame too: a plain QFrame rule would
  // also draw border and background around the labels inside the card.
  QString sheet = QStringLiteral("QFrame#countryCard { background:") + t["bg_left"] + QStringLiteral("; border:1px solid ") +
                  t["border"] + QStringLiteral("; border-radius:10px; }");
  if (selectable)
    sheet += QStringLiteral("QFrame#countryCard:hover { border:1px solid ") + t["primary"] + QStringLiteral("; background:") +
             t["primary_light"] + QStringLiteral("; }");
  card->setStyleSheet(sheet);
  auto* vl = new QVBoxLayout(card);
  vl->setContentsMargins(16, 10, 16, 10);
  vl->setSpacing(2);

  auto* box = new QCheckBox(o.country + kIdeoSpace + o.ex);
  // The tick comes from _sel whether or not the option is selectable, so an existing binding
  // outside the open quarter shows as ticked and greyed. The user cannot untick it singly; the
  // clear button drops it with the rest.
  box->setChecked(_sel.contains(o.country));
  box->setEnabled(selectable);
  box->setStyleSheet(QStringLiteral("QCheckBox { font-size:13px; font-weight:500; background:transparent; color:") +
                     (selectable ? t["text_main"] : t["text_light"]) + QStringLiteral("; }"));
  _boxes.insert(o.country, box);
  vl->addWidget(box);

  QString line = o.date;
  if (!selectable) {
    line += QString(kIdeoSpace) + QChar(0x00B7) + kIdeoSpace + o.q_label + QStringLiteral(" 暂不启用");
    card->setToolTip(kOutOfQuarter);
  }
  auto* date = new QLabel(line);
  // The date is free text from the schedule; plain format keeps Qt from reading it as rich text.
  date->setTextFormat(Qt::PlainText);
  date->setStyleSheet(QStringLiteral("font-size:11px; color:") + t["text_light"] +
                      QStringLiteral("; margin-left:24px; background:transparent; border:none;"));
  vl->addWidget(date);

  // Makes the whole card a click target. The isEnabled test is needed because toggle() also
  // changes a disabled box. Capturing the raw pointer works because the box is a child of the card
  // and lives as long as it does.
  card->set_press_handler([box](QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && box->isEnabled()) box->toggle();
    e->accept();  // handled here either way, never passed on
  });
  cards.insert(o.country, card);
  return card;
}

void CountryPickDialog::_on_ok() {
  // Rebuilt from the boxes alone: without the clear, a country that was preselected and then
  // unticked would stay selected.
  _sel.clear();
  // A checked box counts even when it is disabled: a binding kept from before.
  for (auto it = _boxes.cbegin(); it != _boxes.cend(); ++it)
    if (it.value()->isChecked()) _sel.insert(it.key());
  accept();
}

// Ends with Accepted like OK; the flag lets the caller tell a deliberate clearing from an OK with
// nothing ticked, as selected_exhibitions is empty in both cases. The boxes keep their ticks,
// since they are not read again here.
void CountryPickDialog::_on_clear() {
  _cleared = true;
  _sel.clear();
  accept();
}

// Walks _options rather than _sel because a QSet has no fixed order; the shows thus come out in
// the order of the cards.
QStringList CountryPickDialog::selected_exhibitions() const {
  QStringList out;
  for (const CountryOption& o : _options)
    if (_sel.contains(o.country) && !o.ex.isEmpty()) out << o.ex;
  return out;
}

}  // namespace vm
