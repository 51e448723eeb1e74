/*
 * Caps the minimum width that a word-wrapping label reports at a third of its screen's available
 * width, or at 1024 / 3 = 341 pixels without a screen.
 */
#include "widgets/wrapped_label.h"

#include <QScreen>
#include <algorithm>

namespace vm {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

int WrappedLabel::max_word_width() const {
  const QScreen* shown_on = screen();
  return (shown_on ? shown_on->availableGeometry().width() : 1024) / 3;
}

QSize WrappedLabel::minimumSizeHint() const {
  QSize hint = QLabel::minimumSizeHint();
  hint.setWidth(std::min(hint.width(), max_word_width()));
  return hint;
}

}  // namespace vm
