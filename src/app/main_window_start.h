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

class MainWindowStart : public QObject {
  Q_OBJECT
 public:
  MainWindowStart(MainWindowServices services, SplashScreen* splash, QObject* parent = nullptr,
                  StartChores chores = {});
  ~MainWindowStart() override;

  // The window, once built (window_holder).
  MainWindow* window() const { return window_.get(); }
  bool revealed() const { return revealed_; }
  // Destroys the window once its threads have ended (bounded wait); its destructor waits
  // for the schema run. False when a thread outlived the wait: the database stays open.
  bool close_window();

 public Q_SLOTS:
  void _init_main_window();
  void _do_reveal();

 Q_SIGNALS:
  void window_shown();
  void chores_done();

 private:
  void warn_missing_api_keys();
  void run_db_chores();

  MainWindowServices services_;
  StartChores chores_;
  QPointer<SplashScreen> splash_;
  std::unique_ptr<MainWindow> window_;
  bool revealed_ = false;
  bool threads_left_ = false;
};

}  // namespace vm
