#pragma once
// The follow-up banner composed into the main window: the write action beside the
// banner widget, wired to the window's answers, prompt jobs, toggles and worker lists.
#include "banner/next_bar_writer.h"

namespace vm {

class MainWindow;

struct WindowBanner {
  explicit WindowBanner(MainWindow& win);
  NextBarWriter writer;
};

}  // namespace vm
