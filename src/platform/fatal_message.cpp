/*
 * Reports a fatal message to standard error first, then to the installed handler or, without one,
 * to the system box. One mutex guards the shared handler.
 */
#include "platform/fatal_message.h"

#include <cstdio>
#include <mutex>

#include "platform/system_box.h"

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
}  // namespace

void show_fatal_message(const QString& title, const QString& text) {
  const QByteArray line = (title + QStringLiteral(": ") + text).toUtf8();
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);

  FatalMessageHandler h;
  {
    // Copied under the lock and called outside it, so a handler may itself call
    // set_fatal_message_handler without a deadlock.
    std::lock_guard<std::mutex> g(handler_mutex());
    h = handler();
  }
  if (h) {
    h(title, text);
    return;
  }
  show_system_box(title, text, BoxIcon::Error);
}

void set_fatal_message_handler(FatalMessageHandler h) {
  std::lock_guard<std::mutex> g(handler_mutex());
  handler() = std::move(h);
}

}  // namespace vm
