#pragma once
// The start-up card shown while the main window is built: the theme's logo and the
// slogan on a rounded card, centred on the primary screen.
#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPropertyAnimation;

namespace vm {

class SplashScreen : public QWidget {
  Q_OBJECT
 public:
  SplashScreen();

  // The logo file of a theme key ("" and unknown keys: classic_blue's).
  static QString logo_file(const QString& theme);
  // Top-left corner on a primary screen whose available area is `available`.
  static QPoint centred_origin(const QSize& available);

  QFrame* card = nullptr;
  QLabel* logo = nullptr;  // null when the logo file is missing
  QLabel* slogan = nullptr;
  // What the start is doing when it takes long (hidden until then).
  QLabel* status = nullptr;
  void show_status(const QString& text);
  // A fade in and out over 1800 ms; never started, so the card shows at full opacity.
  QPropertyAnimation* anim = nullptr;
};

}  // namespace vm
