/*
 * Turns key presses into either ordinary editing or a signal to the owner, and follows the text
 * with the widget's height. Input method events keep `_ime_composing` current, which decides what
 * Enter does.
 */
#include "widgets/multi_line_input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>

namespace vm {

MultiLineInput::MultiLineInput() {
  setPlaceholderText(QStringLiteral("给澜帆发送消息..."));
  setFixedHeight(MIN_H);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QTextEdit::textChanged, this, &MultiLineInput::_auto_resize);
}

// Adds 14 to the document height and clamps the sum: 20 gives 34 and so 56, 80 gives 94, 300 gives
// 314 and so 200.
void MultiLineInput::_auto_resize() {
  const double h = std::clamp(document()->size().height() + 14.0, double(MIN_H), double(MAX_H));
  const int target = static_cast<int>(h);
  if (target != height()) setFixedHeight(target);
}

void MultiLineInput::inputMethodEvent(QInputMethodEvent* event) {
  // Committing or cancelling empties the preedit string, so the next Enter sends again.
  _ime_composing = !event->preeditString().isEmpty();
  GuardedTextEdit::inputMethodEvent(event);
}

void MultiLineInput::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (_ime_composing || event->modifiers().testFlag(Qt::ShiftModifier)) {
      GuardedTextEdit::keyPressEvent(event);
      return;
    }
    Q_EMIT send_requested();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    QClipboard* cb = QGuiApplication::clipboard();
    const QMimeData* mime = cb->mimeData();
    if (mime && mime->hasImage()) {
      const QImage img = cb->image();
      // An image that can't be decoded falls through to the normal paste.
      if (!img.isNull()) {
        Q_EMIT image_pasted(img);
        return;
      }
    }
  }
  GuardedTextEdit::keyPressEvent(event);
}

}  // namespace vm
