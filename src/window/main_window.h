#pragma once
// The main window: a shell that composes the panels of the three columns (customer
// tree, chat area, profile panel). Each panel and controller lives in its own class;
// the window keeps the names other code calls and forwards them.
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <functional>

class QSplitter;
class QTimer;

namespace vm {

class ChatView;

// The database set-up the window starts in the background: the schema run, then the
// daily backup. Empty members are skipped. A schema run that fails throws; its text is
// the reason shown to the user.
struct MainWindowServices {
  std::function<void()> init_db;
  std::function<void()> auto_backup;
  // Asks a running backup to stop (any thread); a closing window calls it.
  std::function<void()> stop_backup;
};

// Runs the schema set-up and then the backup; each step catches its own failure.
class DbSetupThread : public QThread {
  Q_OBJECT
 public:
  DbSetupThread(MainWindowServices services, QObject* parent);

 Q_SIGNALS:
  // The schema run has ended (before the backup starts); `reason` tells why it failed.
  void schema_done(bool schema_ok, const QString& reason);
  void setup_done(bool schema_ok);

 protected:
  void run() override;

 private:
  MainWindowServices services_;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowServices services = {});
  ~MainWindow() override;

  // The window's chat view; its first page is the welcome page.
  ChatView* chat_area = nullptr;
  // Set by the deferred start.
  QString _organizer_name;
  QPointer<QTimer> _enrich_timer;

  // The columns, filled by later panels.
  QWidget* left_panel = nullptr;
  QWidget* right_panel = nullptr;
  QSplitter* splitter = nullptr;

  // Seconds since the epoch of the user's last key press (idle detection).
  double last_key_press_time() const { return _last_key_press_time; }
  bool db_setup_running() const;

  // The welcome page shown while no customer is open.
  static QString welcome_page_html();

 Q_SIGNALS:
  // The schema run has ended: the database can be read (schema_ok) or could not be opened.
  void db_schema_finished(bool schema_ok, const QString& reason);
  // The whole set-up (schema run and backup) has ended.
  void db_setup_finished(bool schema_ok);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void wait_for_workers();

  DbSetupThread* db_thread_ = nullptr;
  std::function<void()> stop_backup_;
  double _last_key_press_time = 0.0;
};

}  // namespace vm
