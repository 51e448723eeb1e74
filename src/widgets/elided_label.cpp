/*
 * Draws its own shortened text instead of letting QLabel draw the whole one. `shown_text` computes
 * the fitting text from the current font and width, and both painting and `sync_tooltip` rely on
 * it, so the tip appears exactly when something is cut.
 */
#include "widgets/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "widgets/plain_tooltip.h"

namespace vm {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QString ElidedLabel::shown_text() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

void ElidedLabel::sync_tooltip() {
  const QString tip = shown_text() == text() ? QString() : plain_tooltip(text());
  // Runs at every paint, so an unchanged tip is not set again.
  if (toolTip() != tip) setToolTip(tip);
}

bool ElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) sync_tooltip();
  return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  // Calling QLabel's paint here would draw the full text underneath.
  QFrame::paintEvent(event);  // the sheet's frame and background
  sync_tooltip();
  QPainter p(this);
  style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                        shown_text(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  sync_tooltip();
}

}  // namespace vm
