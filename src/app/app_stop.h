#pragma once
// A planned end of the start-up (second instance, consent refused, guide dismissed, lost
// database identity). It travels up to main as an exception of its own type, so every
// destructor on the way runs, and main returns its exit code.
#include <QString>

namespace vm {

struct AppStop {
  int exit_code = 0;
  QString reason;  // for the log of tests; never shown
};

}  // namespace vm
