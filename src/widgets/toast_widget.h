#pragma once
// The short notice that floats near the bottom of a window: it fades in over 250 ms,
// stays until 2000 ms after `show_toast`, fades out over 250 ms and deletes itself.
// Clicks pass through it.
#include <QColor>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace vm {

class ToastWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ToastWidget(const QString& text, QWidget* parent = nullptr);

  // Shows the toast, fades it in and closes it 2000 ms later.
  void show_toast();
  // Fades out once, from full opacity, then deletes the toast; a second call does nothing.
  void close_toast();

  QColor bg_color;
  QColor border_color;
  QString text_color;
  QLabel* label = nullptr;
  // A child widget ignores windowOpacity, so a toast with a parent fades through an
  // opacity effect; a top-level toast animates its window opacity.
  QGraphicsOpacityEffect* opacity_effect = nullptr;
  QPropertyAnimation* anim = nullptr;
  bool is_closing = false;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vm
