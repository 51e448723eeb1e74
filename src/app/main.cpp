// velmoran: the desktop program. Everything but the wiring of the services lives in vm_app.
#include <QImageReader>

#include "app/app_main.h"

int main(int argc, char** argv) {
  QImageReader::setAllocationLimit(1024);
  vm::StartupHooks hooks;
  // The database services (key, driver, schema run, backup) and the edition schedules
  // and dictionaries are wired here as their areas provide them.
  return vm::run_app(argc, argv, hooks);
}
