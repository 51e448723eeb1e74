// velmoran: the desktop program. Everything but the wiring of the services lives in vm_app.
#include <QImageReader>
#include <stdexcept>

#include "app/app_main.h"
#include "customers/exhibition_rename.h"
#include "db/backup.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/derived_key.h"
#include "core/log.h"
#include "db/organizer.h"
#include "records/record_stats.h"
#include "db/schema.h"
#include "records/upsert_customer.h"
#include "records/customer_exhibition_links.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/schedule_sync.h"
#include "intel/intel_tags.h"
#include "platform/allocator.h"
#include "platform/fatal_message.h"
#include "radar/intel_startup.h"

int main(int argc, char** argv) {
  vm::fix_allocator_thresholds();
  QImageReader::setAllocationLimit(1024);
  // Start-up work of the records that the schema run performs in its stages.
  vm::install_customer_exhibition_links();
  vm::install_records_startup();
  vm::install_intel_startup();
  vm::install_radar_startup();
  vm::StartupHooks hooks;
  hooks.get_db_key = []() -> std::optional<vm::AppStop> {
    vm::DbKeyResult r = vm::get_db_key();
    if (r.fatal) {
      vm::show_fatal_message(r.fatal->title, r.fatal->text);
      return vm::AppStop{r.fatal->exit_status, r.fatal->title};
    }
    vm::DB_KEY = r.key;
    return std::nullopt;
  };
  hooks.ensure_db_encrypted = [] {
    const QString mismatch = vm::sqlite_library_mismatch();
    if (!mismatch.isEmpty()) vm::log_line(QStringLiteral("[数据库] ") + mismatch);
    vm::load_sqlcipher_driver();
    vm::_ensure_db_encrypted();
    // The file's key is derived while the splash shows, not by the schema run's first open.
    if (vm::sqlcipher_available()) vm::warm_db_key(vm::DB_PATH, vm::DB_KEY);
  };
  hooks.sync_schedules_from_qingke = [] { vm::sync_schedules_from_qingke(); };
  hooks.sync_schedules_from_lantour = [] { vm::sync_schedules_from_lantour(); };
  hooks.load_matrix_dict = [] { return vm::load_matrix_dict(); };
  hooks.load_industry_dict = [](const QString& name) { return vm::load_industry_dict(name); };
  hooks.resume_exhibition_renames = [](const std::function<void(const QString&)>& working) {
    return vm::_resume_exhibition_renames(working);
  };
  hooks.init_db = [] {
    const vm::SchemaRunResult r = vm::init_db();
    if (!r.ok) throw std::runtime_error(vm::schema_failure_reason(r).toStdString());
  };
  hooks.auto_backup = [] { vm::auto_backup(); };
  hooks.stop_backup = [] { vm::stop_auto_backup(); };
  hooks.customer_fill_stats = [] { return vm::customer_fill_stats(); };
  hooks.sync_organizer_meta = [] { return vm::sync_organizer_meta(); };
  // The screenshot readers, which read the settings, have ended within the exit's bound.
  return vm::run_app(argc, argv, hooks);
}
