#pragma once
// Intel mode composed into the main window: the assistant, its thread list and menu, the
// library view and the material saves, wired to the window's widgets, state and answers.
#include "intel_assistant/intel_mode.h"

namespace vm {

class MainWindow;

struct WindowIntel {
  explicit WindowIntel(MainWindow& win);
  IntelMode mode;
};

}  // namespace vm
