/*
 * Holds a display view and an edit view in one layout and shows one of them at a time, with
 * `_is_editing` telling which. Mouse presses toggle `is_active` in the display view, a double
 * click opens the editor, and Return or Escape closes it. The signals identify the entry by
 * `name`, which changes only after an edit has been reported.
 */
#include "widgets/schedule_card_widget.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text.h"
#include "core/themes.h"

namespace vm {

ScheduleCardWidget::ScheduleCardWidget(const QString& name_, const QString& date_str, const QString& venue,
                                       bool is_active_, QWidget* parent)
    : QWidget(parent), name(name_), is_active(is_active_) {
  // The card's own rule paints its background only with a styled background.
  setAttribute(Qt::WA_StyledBackground, true);
  main_layout = new QVBoxLayout(this);
  main_layout->setContentsMargins(10, 8, 10, 8);
  main_layout->setSpacing(4);

  display_widget = new QWidget();
  auto* dl = new QHBoxLayout(display_widget);
  dl->setContentsMargins(0, 0, 0, 0);
  text_layout = new QVBoxLayout();
  text_layout->setSpacing(2);
  // Plain text format keeps a name that looks like markup from being rendered as such.
  lbl_title = new QLabel(name);
  lbl_title->setTextFormat(Qt::PlainText);
  lbl_details = new QLabel(details_text(date_str, venue));
  lbl_details->setTextFormat(Qt::PlainText);
  text_layout->addWidget(lbl_title);
  text_layout->addWidget(lbl_details);
  dl->addLayout(text_layout, 1);
  btn_del = new QPushButton(QStringLiteral("✕"));
  btn_del->setFixedSize(24, 24);
  btn_del->setCursor(Qt::PointingHandCursor);
  // Hidden until `enterEvent` shows it; `leaveEvent` hides it again.
  btn_del->hide();
  dl->addWidget(btn_del, 0, Qt::AlignTop | Qt::AlignRight);
  main_layout->addWidget(display_widget);

  edit_widget = new QWidget();
  edit_widget->hide();
  auto* el = new QVBoxLayout(edit_widget);
  el->setContentsMargins(0, 0, 0, 0);
  el->setSpacing(4);
  edit_title = new QLineEdit(name);
  edit_details = new QLineEdit(details_text(date_str, venue));
  el->addWidget(edit_title);
  el->addWidget(edit_details);
  main_layout->addWidget(edit_widget);

  // The lambda reads `name` when the button is clicked, so after a rename it reports the new one.
  connect(btn_del, &QPushButton::clicked, this, [this] { Q_EMIT deleted(name); });
  update_style();
}

QString ScheduleCardWidget::details_text(const QString& date, const QString& venue) {
  return date + QStringLiteral(" | ") + venue;
}

// Must run after every change of `is_active`, since the colours are written into the style sheets
// as fixed values. The two labels get sheets of their own for font and colour, the title's colour
// depending on the state.
void ScheduleCardWidget::update_style() {
  const Theme& t = T();
  const QString bg = is_active ? t["primary_light"] : t["bg_main"];
  const QString border = is_active ? t["primary"] : t["border"];
  const QString title_color = is_active ? t["primary_dark"] : t["text_main"];
  // Qt names a class inside a namespace with "--" in a selector.
  setStyleSheet(QStringLiteral("vm--ScheduleCardWidget { background-color: %1; border: 1px solid %2; border-radius: 8px; }\n"
                               "QLabel { background: transparent; border: none; }\n"
                               "QLineEdit { background: %3; border: 1px solid %4; border-radius: 4px; padding: 4px; "
                               "color: %5; }\n"
                               "QPushButton { border: none; background: transparent; color: %6; font-size: 14px; }\n"
                               "QPushButton:hover { color: #EF4444; background: #FEE2E2; border-radius: 4px; }")
                    .arg(bg, border, t["bg_main"], t["primary"], t["text_main"], t["text_gray"]));
  lbl_title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: ") + title_color +
                           QStringLiteral(";"));
  lbl_details->setStyleSheet(QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + QStringLiteral(";"));
}

void ScheduleCardWidget::enterEvent(QEnterEvent* event) {
  btn_del->setVisible(true);
  QWidget::enterEvent(event);
}

void ScheduleCardWidget::leaveEvent(QEvent* event) {
  btn_del->setVisible(false);
  QWidget::leaveEvent(event);
}

void ScheduleCardWidget::mousePressEvent(QMouseEvent* event) {
  // While the editor is open a press on the card leaves the state alone, so clicking beside the
  // fields switches nothing.
  if (!_is_editing && event->button() == Qt::LeftButton) {
    is_active = !is_active;
    update_style();
    Q_EMIT status_changed(name, is_active);
  }
  QWidget::mousePressEvent(event);
}

void ScheduleCardWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Set before the base call below, which leads back into `mousePressEvent`, where this flag
    // blocks the toggle.
    _is_editing = true;
    display_widget->hide();
    edit_widget->show();
    edit_title->setFocus();
    edit_title->selectAll();
  }
  // The base handling takes the double click as one more press, which no longer toggles.
  QWidget::mouseDoubleClickEvent(event);
}

// Only switches the views back. Confirming and abandoning both end here, and each deals with the
// texts itself.
void ScheduleCardWidget::close_editor() {
  _is_editing = false;
  edit_widget->hide();
  display_widget->show();
}

// The line edits leave Return and Escape unhandled, so these keys reach the card as their parent.
void ScheduleCardWidget::keyPressEvent(QKeyEvent* event) {
  if (_is_editing) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      const QString title = py_strip(edit_title->text());
      // "May 3 | Hall 2" gives the date "May 3" and the venue "Hall 2". Without a bar the whole
      // text is the date and the venue is empty, and an empty field gives two empty strings.
      const QStringList pieces = py_strip(edit_details->text()).split(QLatin1Char('|'));
      const QString date = py_strip(pieces.value(0));
      const QString venue = pieces.size() > 1 ? py_strip(pieces.value(1)) : QString();
      lbl_title->setText(title);
      lbl_details->setText(details_text(date, venue));
      close_editor();
      // The receiver still knows the entry by its old name, so `name` is replaced only after the
      // signal has gone out. The signal carries no new title, but `lbl_title` already shows it at
      // that moment.
      const QString old_name = name;
      Q_EMIT data_edited(old_name, date, venue);
      name = title;
    } else if (event->key() == Qt::Key_Escape) {
      close_editor();
      // Puts the last confirmed name back, so the next edit doesn't start from the abandoned
      // title.
      edit_title->setText(name);
    }
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vm
