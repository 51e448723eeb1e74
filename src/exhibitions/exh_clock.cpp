/*
 * Both readers look at one mutex-guarded pin first and use their own clock only when it is empty,
 * so a pinned date replaces local and Beijing today alike.
 */
#include "exhibitions/exh_clock.h"

#include <QDateTime>
#include <mutex>

#include "core/clock.h"

namespace vm {
namespace {
std::mutex pin_mutex;
std::optional<QDate> pin;

std::optional<QDate> pinned_today() {
  std::lock_guard<std::mutex> g(pin_mutex);
  return pin;
}
}  // namespace

QDate exh_local_today() {
  if (auto p = pinned_today()) return *p;
  return QDate::currentDate();
}

QDate exh_beijing_today() {
  if (auto p = pinned_today()) return *p;
  return get_beijing_time().date();
}

void set_exh_today(std::optional<QDate> pinned) {
  std::lock_guard<std::mutex> g(pin_mutex);
  pin = pinned;
}

}  // namespace vm
