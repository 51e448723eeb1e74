#pragma once
// The screenshot run: tests that save pictures of windows for a reader to compare, when
// VM_SCREENSHOT_DIR names a folder and a display is there (Xvfb, QT_QPA_PLATFORM=xcb).
#include <QRect>
#include <QString>

namespace vm::test {

// The run's folder (made when missing), or empty text when there is no run: skip then.
QString screenshot_dir();

// Saves the screen's pixels of `area` to `path` once the window manager and the painter
// have settled for `settle_ms`.
bool save_screen_area(const QRect& area, const QString& path, int settle_ms = 400);

}  // namespace vm::test
