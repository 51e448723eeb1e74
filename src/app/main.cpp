// velmoran: prepares the working folder and the settings, then starts the program.
#include <QDir>
#include <QImageReader>
#include <exception>

#include "core/app_env.h"
#include "core/config_store.h"
#include "core/edition.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/themes.h"

namespace {

// The load sequence: working folder, settings, theme and the edition's organizer name.
void load_settings_ground() {
  vm::init_app_env();
  QDir().mkpath(QStringLiteral("config"));
  QDir().mkpath(QStringLiteral("data"));
  vm::CONFIG.replace(vm::load_config());
  vm::pick_theme(vm::CONFIG.get_string("theme", QStringLiteral("classic_blue")));
  const QString before = vm::py_strip(vm::CONFIG.get_string("host_company_name"));
  vm::apply_mode_host_company();
  if (vm::py_strip(vm::CONFIG.get_string("host_company_name")) != before) vm::save_config();
}

}  // namespace

int main() {
  QImageReader::setAllocationLimit(1024);
  try {
    load_settings_ground();
  } catch (const std::exception& e) {
    vm::log_error_detail(QStringLiteral("start-up failed: ") + QString::fromUtf8(e.what()));
    return 1;
  }
  return 0;
}
