#pragma once
// The last step of start-up, run by a 100 ms timer once the event loop runs: builds the
// main window behind the splash, starts its chores and shows it when its chat page has
// loaded.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "window/main_window.h"

namespace vm {

class MsgBox;
class SplashScreen;

// Deletes regular files of `folder` (one level) last changed before `cutoff`; the count.
int purge_old_cache_files(const QString& folder, const QDateTime& cutoff);

// The start-up chores that read the database; they run in a worker once the schema run
// has ended, so the window never waits for the database. Empty members are skipped.
struct StartChores {
  std::function<std::vector<std::pair<QString, qint64>>()> fill_stats;  // customer_fill_stats
  std::function<std::pair<QString, QString>()> organizer_meta;         // sync_organizer_meta
};

// The line of the fill statistics ("" for an empty result).
QString fill_stats_line(const std::vector<std::pair<QString, qint64>>& stats);
// The organizer line of a code and a name.
QString organizer_line(const QString& code, const QString& name);
// A themed box sized for a notice of a few paragraphs (not shown).
std::unique_ptr<MsgBox> startup_notice(QWidget* parent, const QString& title, const QString& text);
// The box's text when the customer database could not be opened: the reason and the
// folder of the daily backups.
QString db_failure_text(const QString& reason);
// The box's text when the settings file was damaged and put aside under `aside`.
QString settings_set_aside_text(const QString& aside);

class MainWindowStart : public QObject {
  Q_OBJECT
 public:
  MainWindowStart(MainWindowServices services, SplashScreen* splash, QObject* parent = nullptr,
                  StartChores chores = {});
  ~MainWindowStart() override;

  // Run in a worker before the window is built, its texts shown once the window is up
  // (StartupHooks::resume_exhibition_renames); what it says it is doing meanwhile shows on
  // the splash. Empty: skipped.
  std::function<QStringList(const std::function<void(const QString& doing)>& working)> resume_renames;

  // The window, once built (window_holder).
  MainWindow* window() const { return window_.get(); }
  bool revealed() const { return revealed_; }
  // The window, for the program's end (finish_window); null when none was built.
  std::unique_ptr<MainWindow> take_window();

 public Q_SLOTS:
  void _init_main_window();
  void _do_reveal();

 Q_SIGNALS:
  void window_shown();
  void chores_done();

 private:
  void warn_missing_api_keys();
  void on_schema_finished(bool ok, const QString& reason);
  void run_db_chores();
  // Shows the database failure once, when there is one and the window is up.
  void tell_db_failure();
  // Says once that a damaged settings file was put aside, and where.
  void tell_settings_set_aside();
  // Says what the start did with the show renames the last run's end cut.
  void tell_resumed_renames();

  MainWindowServices services_;
  StartChores chores_;
  QPointer<SplashScreen> splash_;
  std::unique_ptr<MainWindow> window_;
  bool revealed_ = false;
  QString db_failure_;  // why the database did not open; empty when it did
  bool db_failure_told_ = false;
  bool renames_resumed_ = false;
  QStringList renames_told_;
};

}  // namespace vm
