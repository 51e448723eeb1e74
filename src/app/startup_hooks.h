#pragma once
// What the start-up calls in areas that are built separately (the database, the
// exhibition schedules and dictionaries) and the one system message box before any
// window. main.cpp fills it with the real services; tests fill it with fakes.
// An empty member is a service that is not there: its step is skipped.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/app_stop.h"
#include "core/config_store.h"
#include "platform/system_box.h"

namespace vm {


struct StartupHooks {
  // Load sequence: derives the database key (and keeps it where the database reads it).
  // A lost identity returns the stop after its own message box.
  std::function<std::optional<AppStop>()> get_db_key;
  // Main block: SQLCipher becomes the driver in force; a plain database is converted once.
  std::function<void()> ensure_db_encrypted;

  // Edition schedules and dictionaries.
  std::function<void()> sync_schedules_from_qingke;
  std::function<void()> sync_schedules_from_lantour;
  std::function<ojson()> load_matrix_dict;
  std::function<ojson(const QString&)> load_industry_dict;

  // Run in a worker before the main window is built: finishes (or takes back) the show
  // renames an end of the program cut, and gives what to tell the user of each; `working`
  // hears what it is doing meanwhile, for the splash.
  std::function<QStringList(const std::function<void(const QString& doing)>& working)> resume_exhibition_renames;
  // Run by the main window's background thread: the schema run, then the daily backup.
  std::function<void()> init_db;
  std::function<void()> auto_backup;
  // Stops a running backup (the window's close).
  std::function<void()> stop_backup;
  // Start-up chores of the window, run in a worker after the schema run.
  std::function<std::vector<std::pair<QString, qint64>>()> customer_fill_stats;
  std::function<std::pair<QString, QString>()> sync_organizer_meta;

  // The system's own message box, usable before any window exists. Empty: the default
  // (standard error, and a box when a display can be had).
  std::function<void(const QString& title, const QString& text, BoxIcon icon)> message_box;
};

}  // namespace vm
