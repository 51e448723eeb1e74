/*
 * Shows one line of plain text, cut at the right with an ellipsis to fit the label, and cuts
 * afresh from the full text on each resize, font or style change.
 */
#include "ammo/elided_label.h"

#include <QEvent>
#include <QResizeEvent>
#include <algorithm>

namespace vm {

namespace {

const QChar ELLIPSIS(0x2026);

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const int frame = 2 * margin() + m.left() + m.right();
  // Measured on the full text, since a width taken from the cut one would keep the label from
  // growing back.
  return {fontMetrics().horizontalAdvance(full_) + frame, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  const int frame = 2 * margin() + m.left() + m.right();
  // Room for the ellipsis alone lets a layout shrink the label below its text.
  return {fontMetrics().horizontalAdvance(ELLIPSIS) + frame, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

// A style sheet's font arrives after construction; the cut follows it.
void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
  const int room = contentsRect().width() - 2 * margin();
  // Margins wider than the label make the room negative, so it stops at 0.
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(room, 0));
  if (shown != text()) QLabel::setText(shown);
}

}  // namespace vm
