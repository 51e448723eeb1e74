#pragma once
// The chat composer: grows with its text from MIN_H to MAX_H, sends on Enter (Shift+Enter
// breaks the line, nothing is sent while an input method composes) and hands a pasted
// image to its owner instead of pasting it.
#include <QImage>

#include "widgets/guarded_text_edit.h"

namespace vm {

class MultiLineInput : public GuardedTextEdit {
  Q_OBJECT
 public:
  static constexpr int MIN_H = 56;
  static constexpr int MAX_H = 200;

  MultiLineInput();

  bool _ime_composing = false;  // an input method holds uncommitted text

 Q_SIGNALS:
  void send_requested();
  void image_pasted(const QImage& image);  // never a null image

 public Q_SLOTS:
  void _auto_resize();

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vm
