#pragma once
// What the material window's headless operations need of the main window. The material
// window fills it in from its parent; an empty member means there is no such window.
#include <QString>
#include <functional>

namespace vm {

struct AmmoWindowOps {
  // Refills the main window's exhibition selector and selects the show when it is listed.
  std::function<void(const QString& select_name)> _reload_exhibitions;
};

}  // namespace vm
