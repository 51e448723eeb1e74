#include "widgets/history_item_widget.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "core/text.h"
#include "core/themes.h"

namespace vm {

HistoryItemWidget::HistoryItemWidget(int id, const QString& title, bool is_pinned, QWidget* parent)
    : QWidget(parent), h_id(id), title_text(title) {
  // A plain widget paints its sheet's background only with this attribute: the hover look needs it.
  setAttribute(Qt::WA_StyledBackground);
  const QString shown = cp_len(title) > 15 ? cp_left(title, 15) + QStringLiteral("...") : title;
  lbl = new QLabel((is_pinned ? QStringLiteral("📌 ") : QString()) + shown, this);
  lbl->setTextFormat(Qt::PlainText);  // titles are the user's or the AI's
  lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The places a row layout would give: margins 12 left and 8 right, the title stretched,
// the visible menu button 4 pixels after it at the right edge, centred. Placed by hand
// because a layout per row triples the cost of a list rebuild.
void HistoryItemWidget::place_children() {
  int right = width() - 8;
  if (btn_menu && !btn_menu->isHidden()) {
    btn_menu->move(right - btn_menu->width(), (height() - btn_menu->height()) / 2);
    right -= btn_menu->width() + 4;
  }
  lbl->setGeometry(12, 0, qMax(0, right - 12), height());
}

void HistoryItemWidget::resizeEvent(QResizeEvent* event) {
  place_children();
  QWidget::resizeEvent(event);
}

void HistoryItemWidget::ensure_menu_button() {
  if (btn_menu) return;
  btn_menu = new QPushButton(QStringLiteral("⋮"), this);
  btn_menu->setFixedSize(20, 20);
  btn_menu->setCursor(Qt::PointingHandCursor);
  btn_menu->hide();
  connect(btn_menu, &QPushButton::clicked, this, &HistoryItemWidget::_on_btn_clicked);
}

QString HistoryItemWidget::list_rules() {
  const Theme& t = T();
  return QStringLiteral("vm--HistoryItemWidget { background: transparent; }\n"
                        "vm--HistoryItemWidget QLabel { color: ") +
         t["text_main"] +
         QStringLiteral("; font-size: 13.5px; font-family: \"Microsoft YaHei UI\", \"PingFang SC\", "
                        "sans-serif; font-weight: 500; border: none; background: transparent; padding-left: 2px; }\n"
                        "vm--HistoryItemWidget QPushButton { background: transparent; color: ") +
         t["text_gray"] +
         QStringLiteral("; border: none; font-weight: bold; font-size: 16px; }\n"
                        "vm--HistoryItemWidget QPushButton:hover { color: ") +
         t["primary"] + QStringLiteral("; }\n");
}

void HistoryItemWidget::enterEvent(QEnterEvent* event) {
  setStyleSheet(QStringLiteral("background: ") + T()["hover"] + QStringLiteral("; border-radius: 6px;"));
  ensure_menu_button();
  btn_menu->show();
  place_children();
  QWidget::enterEvent(event);
}

void HistoryItemWidget::leaveEvent(QEvent* event) {
  setStyleSheet(QString());
  if (btn_menu) btn_menu->hide();
  place_children();
  QWidget::leaveEvent(event);
}

void HistoryItemWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Q_EMIT clicked(h_id);
  QWidget::mousePressEvent(event);
}

void HistoryItemWidget::_on_btn_clicked() {
  Q_EMIT menu_requested(h_id, btn_menu->mapToGlobal(QPoint(0, btn_menu->height())));
}

}  // namespace vm
