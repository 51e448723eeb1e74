/*
 * Paints a rounded notice and runs it through one animation object: `show_toast` plays it forwards
 * and starts a timer, and `close_toast` turns the same animation round and lets its end delete the
 * widget. Because the toast deletes itself, it must be created with `new`.
 */
#include "widgets/toast_widget.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPropertyAnimation>
#include <QTimer>
#include <exception>

#include "core/config_store.h"
#include "core/themes.h"
#include "core/working_context.h"

namespace vm {

ToastWidget::ToastWidget(const QString& text, QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::SubWindow | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);

  const bool is_dark = theme_setting() == QLatin1String("dark");
  const Theme& t = T();
  bg_color = QColor(t["bg_left"]);
  bg_color.setAlpha(250);
  border_color = QColor(t["border"]);
  text_color = is_dark ? QStringLiteral("#FFFFFF") : t["text_main"];

  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(24, 10, 24, 10);
  label = new QLabel(text, this);
  label->setTextFormat(Qt::PlainText);  // notices carry names and service errors
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: ") + text_color +
                       QStringLiteral("; font-size: 14px; font-weight: 600; background: transparent; border: none; "
                                      "font-family: 'Microsoft YaHei';"));
  lay->addWidget(label);
  // The size must be settled before the move below, which centres by `width()`: in a parent 1000
  // wide, a toast 200 wide lands at x = 500 - 100 = 400. The 180 is measured from the parent's
  // bottom to the toast's top edge.
  adjustSize();

  if (parent) {
    const int pw = parent->width(), ph = parent->height();
    move(static_cast<int>(pw / 2.0 - width() / 2.0), ph - 180);
    opacity_effect = new QGraphicsOpacityEffect(this);
    // Starts fully transparent, so the toast does not flash at full strength before the
    // animation's first step.
    opacity_effect->setOpacity(0.0);
    setGraphicsEffect(opacity_effect);
    anim = new QPropertyAnimation(opacity_effect, "opacity", this);
  } else {
    anim = new QPropertyAnimation(this, "windowOpacity", this);
  }
  anim->setDuration(250);
  anim->setStartValue(0.0);
  anim->setEndValue(1.0);
  is_closing = false;
}

void ToastWidget::show_toast() {
  try {
    show();
    anim->start();
    QTimer::singleShot(2000, this, &ToastWidget::close_toast);
  } catch (const std::exception&) {
  }
}

void ToastWidget::close_toast() {
  // The timer still fires after an earlier direct call; without this guard it would restart the
  // fade.
  if (is_closing) return;
  is_closing = true;
  try {
    anim->stop();
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    // The deletion is connected only here, so the end of the fade-in does not delete the toast.
    disconnect(anim, &QPropertyAnimation::finished, nullptr, nullptr);
    connect(anim, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    anim->start();
  } catch (const std::exception&) {
    deleteLater();
  }
}

void ToastWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(bg_color);
  p.setPen(QPen(border_color, 1));
  // The inset of one pixel keeps the antialiased border inside the widget, where it would
  // otherwise be clipped.
  p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 18, 18);
}

}  // namespace vm
