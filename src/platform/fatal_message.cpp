#include "platform/fatal_message.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <mutex>

namespace vm {
namespace {
std::mutex& handler_mutex() {
  static std::mutex m;
  return m;
}
FatalMessageHandler& handler() {
  static FatalMessageHandler h;
  return h;
}

bool display_available() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal"))) return false;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
}  // namespace

void show_fatal_message(const QString& title, const QString& text) {
  const QByteArray line = (title + QStringLiteral(": ") + text).toUtf8();
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);

  FatalMessageHandler h;
  {
    std::lock_guard<std::mutex> g(handler_mutex());
    h = handler();
  }
  if (h) {
    h(title, text);
    return;
  }
  if (!display_available()) return;
  // Before the program's application object exists, a short-lived one carries the box.
  std::unique_ptr<QApplication> own_app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "velmoran";
    static char* argv[] = {name, nullptr};
    own_app = std::make_unique<QApplication>(argc, argv);
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

void set_fatal_message_handler(FatalMessageHandler h) {
  std::lock_guard<std::mutex> g(handler_mutex());
  handler() = std::move(h);
}

}  // namespace vm
