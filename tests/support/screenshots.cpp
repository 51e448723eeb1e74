/*
 * Gives screenshot tests their folder and saves a rectangle of the screen after a pause; an empty
 * folder name turns the run off.
 */
#include "support/screenshots.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "support/modal_helpers.h"

namespace vm::test {

QString screenshot_dir() {
  const QString dir = qEnvironmentVariable("VM_SCREENSHOT_DIR");
  if (dir.isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
  QDir().mkpath(dir);
  return dir;
}

bool save_screen_area(const QRect& area, const QString& path, int settle_ms) {
  // The predicate never holds, so events keep being processed until the time runs out.
  wait_until([] { return false; }, settle_ms);
  const QPixmap pix = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  return pix.save(path);
}

}  // namespace vm::test
