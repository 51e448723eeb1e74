#include "app/splash_screen.h"

#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include "core/app_env.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "core/working_context.h"

namespace vm {

QString SplashScreen::logo_file(const QString& theme) {
  if (theme == QLatin1String("dark")) return QStringLiteral("assets/logo_dark.png");
  if (theme == QLatin1String("forest_green")) return QStringLiteral("assets/logo_forest_green.png");
  return QStringLiteral("assets/logo_classic_blue.png");
}

QPoint SplashScreen::centred_origin(const QSize& available) {
  return {(available.width() - 420) / 2, (available.height() - 320) / 2};
}

SplashScreen::SplashScreen() : QWidget(nullptr) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(420, 320);
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(centred_origin(screen->availableGeometry().size()));

  const Theme& t = T();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card = new QFrame();
  card->setObjectName(QStringLiteral("card"));
  card->setStyleSheet(QStringLiteral("QFrame#card { background: ") + t["bg_main"] +
                      QStringLiteral("; border-radius: 20px; border: 1px solid ") + t["border"] +
                      QStringLiteral("; } QLabel { background: transparent; border: none; }"));
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(25);
  shadow->setColor(QColor(0, 0, 0, 40));
  shadow->setOffset(0, 4);
  card->setGraphicsEffect(shadow);
  auto* lay = new QVBoxLayout(card);
  lay->setContentsMargins(20, 40, 20, 40);
  lay->setSpacing(15);

  const QString path = get_resource_path(logo_file(theme_setting()));
  if (QFile::exists(path)) {
    QPixmap pix(path);
    logo = new QLabel();
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(pix.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    lay->addWidget(logo, 0, Qt::AlignHCenter);
  }
  slogan = new QLabel(QStringLiteral("越用越像 · 尽在澜帆"));
  slogan->setAlignment(Qt::AlignCenter);
  slogan->setStyleSheet(QStringLiteral("color: ") + t["text_main"] + QStringLiteral("; margin-top: 5px;"));
  QFont f = slogan->font();
  f.setFamilies({QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                 QStringLiteral("sans-serif")});
  f.setPixelSize(15);
  f.setWeight(QFont::DemiBold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  slogan->setFont(f);
  lay->addWidget(slogan);
  status = new QLabel();
  status->setAlignment(Qt::AlignCenter);
  status->setWordWrap(true);
  status->setStyleSheet(QStringLiteral("color: ") + t["text_gray"] + QStringLiteral("; font-size: 12px;"));
  status->hide();
  lay->addWidget(status);
  lay->addStretch();
  outer->addWidget(card);

  anim = new QPropertyAnimation(this, "windowOpacity", this);
  anim->setDuration(1800);
  anim->setStartValue(0.0);
  anim->setKeyValueAt(0.2, 1.0);
  anim->setKeyValueAt(0.8, 1.0);
  anim->setEndValue(0.0);
}

void SplashScreen::show_status(const QString& text) {
  status->setText(text);
  status->show();
}

}  // namespace vm
