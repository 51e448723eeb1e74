#pragma once
// The last step of start-up, run by a 100 ms timer once the event loop runs: builds the
// main window behind the splash, starts its chores and shows it when its chat page has
// loaded.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <memory>

#include "chat/main_window.h"

namespace vm {

class SplashScreen;

// Deletes regular files of `folder` (one level) last changed before `cutoff`; the count.
int purge_old_cache_files(const QString& folder, const QDateTime& cutoff);

class MainWindowStart : public QObject {
  Q_OBJECT
 public:
  MainWindowStart(MainWindowServices services, SplashScreen* splash, QObject* parent = nullptr);
  ~MainWindowStart() override;

  // The window, once built (window_holder).
  MainWindow* window() const { return window_.get(); }
  bool revealed() const { return revealed_; }

 public Q_SLOTS:
  void _init_main_window();
  void _do_reveal();

 Q_SIGNALS:
  void window_shown();

 private:
  void warn_missing_api_keys();

  MainWindowServices services_;
  QPointer<SplashScreen> splash_;
  std::unique_ptr<MainWindow> window_;
  bool revealed_ = false;
};

}  // namespace vm
