/*
 * Shows a modal message box, with or without an existing application object. show_system_box asks
 * display_available first, because creating a QApplication without a usable display ends the
 * process. It then makes the application if needed, builds the box and blocks in exec until it is
 * closed.
 */
#include "platform/system_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>
#include <memory>

namespace vm {

bool display_available() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
  }
  if (QCoreApplication::instance()) return false;  // a core application cannot show widgets
  // The variable may carry options after the platform name, hence the prefix test.
  const QByteArray p = qgetenv("QT_QPA_PLATFORM");
  if (p.startsWith("offscreen") || p.startsWith("minimal")) return false;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<QMessageBox> make_system_box(const QString& title, const QString& text, BoxIcon icon) {
  auto box = std::make_unique<QMessageBox>(icon == BoxIcon::Error     ? QMessageBox::Critical
                                           : icon == BoxIcon::Warning ? QMessageBox::Warning
                                                                      : QMessageBox::Information,
                                           title, text, QMessageBox::Ok);
  box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The program speaks Chinese before its own look is set up, too.
  if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setText(QStringLiteral("确定"));
  return box;
}

bool show_system_box(const QString& title, const QString& text, BoxIcon icon) {
  if (!display_available()) return false;
  // Declared before the box and so destroyed after it, as widgets must not outlive the
  // application. It is gone on return, so the program can then create its own.
  std::unique_ptr<QApplication> passing;
  if (!QCoreApplication::instance()) {
    // QApplication keeps using argc and argv, which must stay valid as long as it lives.
    static int argc = 1;
    static char name[] = "velmoran";
    static char* argv[] = {name, nullptr};
    passing = std::make_unique<QApplication>(argc, argv);
  } else if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    return false;  // widgets live in the GUI thread only
  }
  const std::unique_ptr<QMessageBox> box = make_system_box(title, text, icon);
  box->exec();
  return true;
}

}  // namespace vm
