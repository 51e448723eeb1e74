#include "window/main_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "chat/chat_view.h"
#include "db/db_pool.h"
#include "core/log.h"
#include "core/themes.h"
#include "core/timings.h"

namespace vm {

DbSetupThread::DbSetupThread(MainWindowServices services, QObject* parent)
    : QThread(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("DbSetupThread"));
}

void DbSetupThread::run() {
  bool ok = true;
  QString reason;
  try {
    if (services_.init_db) services_.init_db();
  } catch (const std::exception& e) {
    ok = false;
    reason = QString::fromUtf8(e.what());
    log_line(QStringLiteral("[数据库] 初始化失败：") + reason);
  }
  Q_EMIT schema_done(ok, reason);
  if (!ok) {
    // A database that did not open is not copied over today's good snapshot.
    if (services_.auto_backup) log_line(QStringLiteral("[备份] 数据库未能打开，本次跳过自动备份。"));
  } else {
    try {
      if (services_.auto_backup) services_.auto_backup();
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[备份] 自动备份失败：") + QString::fromUtf8(e.what()));
    }
  }
  _db_pool_close_thread();
  Q_EMIT setup_done(ok);
}

namespace {
QWidget* make_column(const QString& bg, int min_width) {
  auto* w = new QFrame();
  w->setObjectName(QStringLiteral("column"));
  w->setStyleSheet(QStringLiteral("QFrame#column { background: ") + bg + QStringLiteral("; }"));
  w->setMinimumWidth(min_width);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  return w;
}
}  // namespace

MainWindow::MainWindow(MainWindowServices services) : QMainWindow(nullptr) {
  setWindowTitle(QStringLiteral("澜帆"));
  resize(1400, 880);
  const Theme& t = T();

  splitter = new QSplitter(Qt::Horizontal);
  splitter->setHandleWidth(1);
  splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: ") + t["border"] + QStringLiteral("; }"));
  left_panel = make_column(t["bg_left"], 260);
  chat_area = new ChatView();
  right_panel = make_column(t["bg_left"], 300);
  splitter->addWidget(left_panel);
  splitter->addWidget(chat_area);
  splitter->addWidget(right_panel);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 0);
  splitter->setSizes({280, 800, 320});
  setCentralWidget(splitter);

  chat_area->set_html(welcome_page_html(), false);

  stop_backup_ = services.stop_backup;
  db_thread_ = new DbSetupThread(std::move(services), this);
  connect(db_thread_, &DbSetupThread::schema_done, this, &MainWindow::db_schema_finished, Qt::QueuedConnection);
  connect(db_thread_, &DbSetupThread::setup_done, this, &MainWindow::db_setup_finished, Qt::QueuedConnection);
  db_thread_->start();
}

MainWindow::~MainWindow() {
  wait_for_workers();
  if (db_thread_ && db_thread_->isRunning()) {
    // Still in the schema run after the wait: it finishes on its own and cleans up after
    // itself; the window does not freeze for it.
    db_thread_->setParent(nullptr);
    connect(db_thread_, &QThread::finished, db_thread_, &QObject::deleteLater);
    log_line(QStringLiteral("[退出] 数据库后台初始化仍在进行，未等待其结束。"));
  }
}

bool MainWindow::db_setup_running() const { return db_thread_ && db_thread_->isRunning(); }

void MainWindow::wait_for_workers() {
  if (!db_thread_ || !db_thread_->isRunning()) return;
  // The backup stops between its steps (today's good snapshot stays); the schema run is
  // never cut off, but the wait for it has a bound.
  if (stop_backup_) stop_backup_();
  db_thread_->wait(QDeadlineTimer(timings().db_setup_exit_wait.count()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  wait_for_workers();
  QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress)
    _last_key_press_time = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  return QMainWindow::eventFilter(watched, event);
}

QString MainWindow::welcome_page_html() {
  const Theme& t = T();
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
             "body{margin:0;background:%1;color:%2;font-family:'Microsoft YaHei','Noto Sans CJK SC',sans-serif;}"
             ".welcome{max-width:560px;margin:120px auto 0;text-align:center;}"
             ".welcome h1{font-size:26px;font-weight:600;margin:0 0 12px;}"
             ".welcome p{font-size:14px;color:%3;line-height:1.8;margin:0;}"
             "</style></head><body><div class=\"welcome\"><h1>欢迎使用澜帆</h1>"
             "<p>越用越像 · 尽在澜帆</p><p>从左侧选择客户，或拖入聊天截图开始建档。</p></div></body></html>")
      .arg(t["bg_chat"], t["text_main"], t["text_gray"]);
}

}  // namespace vm
