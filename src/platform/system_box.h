#pragma once
// A message box that works before any window exists and without a running event loop:
// it makes a passing application object when there is none. Nothing is shown when no
// display can be had (offscreen or minimal platform, or no display at all).
#include <QString>
#include <memory>

class QMessageBox;


namespace vm {

enum class BoxIcon { Information, Warning, Error };

bool display_available();
// The box itself, not shown (needs an application object; GUI thread).
std::unique_ptr<QMessageBox> make_system_box(const QString& title, const QString& text, BoxIcon icon);
// Its one button reads "确定". Returns whether a box was shown.
bool show_system_box(const QString& title, const QString& text, BoxIcon icon);

}  // namespace vm
