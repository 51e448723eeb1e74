#include "db/wal_checkpointer.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/stop_registry.h"
#include "core/timings.h"
#include "db/db_driver.h"
#include "db/db_pool.h"
#include "db/write_lock.h"

namespace vm {
namespace {

thread_local WalThreadCounts t_counts;

// A journal this far past its size has writers that never let a checkpoint finish: each
// begins before the checkpointer has copied the frames of the one before. Such a commit on a background thread: once the thread lets go of DB_WRITE_LOCK it
// waits for a checkpoint, and is then most likely the writer that starts the journal
// afresh. The GUI thread never waits, nor does any thread while a sliced writer holds
// the journal (JournalPause): no one else's commit can start it afresh then, and a
// checkpoint kept busy by such waits would keep the writer from doing so.
thread_local bool t_owes_checkpoint = false;

bool on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Pauses under way (JournalPause): a truncation then does not wait for readers, since
// the pausing writer ends its pause only once it has the lock that the truncation's
// caller holds.
std::atomic<int> g_pauses{0};

// The journal's frames when a commit last asked for a checkpoint: a journal past its
// size asks again once it has grown by an eighth of it, not at every commit, so that the
// checkpointer is idle when the next writer begins, which then starts the journal afresh.
std::atomic<int> g_asked_at{0};

std::atomic<std::uint64_t> g_waited_under_lock{0};
std::atomic<int> g_waiting_under_lock{0};

int on_commit(void*, sqlite3*, const char* db, int frames) {
  if (std::strcmp(db, "main") != 0) return SQLITE_OK;
  ++t_counts.commits;
  t_counts.last_frames = frames;
  const int asked_at = g_asked_at.load();
  if (frames >= WAL_CHECKPOINT_FRAMES && (frames < asked_at || frames >= asked_at + WAL_CHECKPOINT_FRAMES / 8)) {
    g_asked_at = frames;
    request_checkpoint();
  }
  if (frames >= WAL_RESTART_FRAMES && !on_gui_thread()) t_owes_checkpoint = true;
  return SQLITE_OK;
}

// Held by the checkpoint in flight, for tests: called before it touches the file.
std::function<void()>& checkpoint_hook() {
  static auto* hook = new std::function<void()>();
  return *hook;
}

// The thread and its connection. Never destroyed: threads that end during process exit
// may still commit. The thread runs from the first request until it is stopped (by the
// close's registry or the database's close) and is joined then; a later request starts
// it afresh.
class Checkpointer {
 public:
  static Checkpointer& get() {
    static Checkpointer* c = [] {
      auto* made = new Checkpointer;
      // A child process has no checkpointer thread and must not wait for one, nor
      // inherit a lock taken by it.
      pthread_atfork([] { get().m_.lock(); }, [] { get().m_.unlock(); },
                     [] {
                       Checkpointer& self = get();
                       self.forked_ = true;
                       self.m_.unlock();
                     });
      return made;
    }();
    return *c;
  }

  void ask(CheckpointMode mode, int truncate_busy_ms) {
    std::lock_guard<std::mutex> g(m_);
    submit(mode, truncate_busy_ms);
  }

  CheckpointResult ask_and_wait(CheckpointMode mode, int truncate_busy_ms, bool only_if_idle = false) {
    const bool under_lock = DB_WRITE_LOCK.held_by_current_thread();
    std::unique_lock<std::mutex> l(m_);
    if (only_if_idle && asked_ > finished_) return {};
    const std::uint64_t ticket = submit(mode, truncate_busy_ms);
    if (!ticket) return {};
    if (under_lock) {
      ++g_waited_under_lock;
      ++g_waiting_under_lock;
    }
    done_.wait(l, [&] { return finished_ >= ticket; });
    if (under_lock) --g_waiting_under_lock;
    return mode == CheckpointMode::Truncate ? truncated_ : result_;
  }

  // Drops the connection and ends the thread; waits for it to end until `deadline`, and
  // joins it then. False when the checkpoint in flight outlived the deadline.
  bool stop_and_join(QDeadlineTimer deadline) {
    std::unique_lock<std::mutex> l(m_);
    if (!started_ || forked_) return true;
    quit_ = true;
    wake_.notify_one();
    if (!wait_until_deadline(done_, l, deadline, [this] { return ended_; })) return false;
    if (!thread_.joinable()) return true;  // another caller joins it
    std::thread t = std::move(thread_);
    hold_.reset();
    l.unlock();
    t.join();
    l.lock();
    started_ = ended_ = quit_ = false;
    return true;
  }

  void stop() {
    std::lock_guard<std::mutex> g(m_);
    if (!started_) return;
    quit_ = true;
    wake_.notify_one();
  }

  bool running() {
    std::lock_guard<std::mutex> g(m_);
    return started_;
  }

 private:
  Checkpointer() = default;

  // Under m_. The ticket the run that serves this request finishes with; 0 when none will.
  std::uint64_t submit(CheckpointMode mode, int truncate_busy_ms) {
    if (forked_) return 0;
    // A thread that was stopped and ended without a join: joined here, then started afresh.
    if (ended_ && thread_.joinable()) {
      thread_.join();
      hold_.reset();
      started_ = ended_ = quit_ = false;
    }
    // A stopping checkpointer takes nothing more: the database is about to close.
    if (quit_) return 0;
    if (!started_) {
      thread_ = std::thread([this] { run(); });
      started_ = true;
      // The close of the window that lives now stops it with the rest of its work, last,
      // once the writers it serves have ended.
      hold_ = std::make_unique<StoppableHold>(
          QStringLiteral("Checkpointer"), [this] { stop(); },
          [this](QDeadlineTimer deadline) { return stop_and_join(deadline); }, StopRegistry::Order::Last);
    }
    ++asked_;
    if (mode == CheckpointMode::Truncate) {
      truncate_asked_ = asked_;
      truncate_busy_ms_ = truncate_busy_ms;
    }
    wake_.notify_one();
    return asked_;
  }

  void run() {
    pthread_setname_np(pthread_self(), "vm-checkpoint");
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      wake_.wait(l, [this] { return asked_ > finished_ || quit_; });
      if (quit_) {
        l.unlock();
        drop_connection();
        l.lock();
        // What was asked for before concerned the connection just closed.
        finished_ = asked_;
        result_ = truncated_ = CheckpointResult{};
        ended_ = true;
        done_.notify_all();
        return;
      }
      const std::uint64_t upto = asked_;
      const bool truncate = truncate_asked_ > finished_;
      const int busy_ms = truncate_busy_ms_;
      l.unlock();
      if (const std::function<void()> hook = checkpoint_hook()) hook();
      const CheckpointResult r = checkpoint(truncate, busy_ms);
      l.lock();
      result_ = r;
      if (truncate) truncated_ = r;
      finished_ = upto;
      done_.notify_all();
    }
  }

  // The connection follows the database file of the moment: tests and benchmarks move
  // from folder to folder, and a converted file replaces the one before.
  bool ensure_connection() {
    struct stat st {};
    const QByteArray file = QFile::encodeName(DB_PATH);
    // Never creates the file: no database, no checkpoint.
    if (::stat(file.constData(), &st) != 0) {
      drop_connection();
      return false;
    }
    const QString mode = _db_mode();
    const QString path = QFileInfo(DB_PATH).absoluteFilePath();
    if (conn_ && path == path_ && mode == mode_ && st.st_dev == dev_ && st.st_ino == ino_) return true;
    drop_connection();
    try {
      conn_ = _open_raw_connection();
    } catch (const std::exception&) {
      return false;
    }
    path_ = path;
    mode_ = mode;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
  }

  void drop_connection() noexcept {
    if (!conn_) return;
    try {
      conn_->close();
    } catch (...) {
    }
    conn_.reset();
  }

  CheckpointResult checkpoint(bool truncate, int busy_ms) {
    CheckpointResult r;
    if (!ensure_connection()) return r;
    int log = -1, copied = -1;
    int rc = SQLITE_OK;
    try {
      sqlite3* db = conn_->handle();
      if (truncate) conn_->set_busy_timeout(g_pauses.load() > 0 ? 0 : busy_ms);
      rc = sqlite3_wal_checkpoint_v2(db, "main", truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
                                     &log, &copied);
    } catch (const std::exception&) {
      rc = SQLITE_ERROR;
    }
    ++t_counts.checkpoints;
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
      // A broken connection (the file replaced, its index removed): the next run opens anew.
      drop_connection();
      return r;
    }
    r.ran = true;
    r.busy = rc == SQLITE_BUSY;
    r.log_frames = log;
    r.checkpointed = copied;
    return r;
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::thread thread_;
  std::unique_ptr<StoppableHold> hold_;
  bool started_ = false;
  bool quit_ = false;   // asked to end
  bool ended_ = false;  // its loop has returned; not joined yet
  bool forked_ = false;
  std::uint64_t asked_ = 0, finished_ = 0, truncate_asked_ = 0;
  int truncate_busy_ms_ = 0;
  CheckpointResult result_, truncated_;
  // The checkpointer thread's alone.
  std::shared_ptr<DbConnection> conn_;
  QString path_, mode_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

int truncate_busy_ms() { return static_cast<int>(timings().db_busy_timeout.count()); }

}  // namespace

void _watch_wal(DbConnection& conn) {
  // The hook replaces SQLite's automatic checkpoint, which is itself such a hook.
  sqlite3_wal_hook(conn.handle(), on_commit, nullptr);
}

void request_checkpoint() { Checkpointer::get().ask(CheckpointMode::Passive, 0); }

CheckpointResult checkpoint_and_wait(CheckpointMode mode) {
  return Checkpointer::get().ask_and_wait(mode, mode == CheckpointMode::Truncate ? truncate_busy_ms() : 0);
}

CheckpointResult checkpoint_and_wait_if_idle() {
  return Checkpointer::get().ask_and_wait(CheckpointMode::Passive, 0, true);
}

void JournalPause::begin(const std::shared_ptr<DbConnection>& conn) {
  end();
  try {
    conn->execute(QStringLiteral("BEGIN"));
    // Reading the schema cookie takes the read lock that the pause is about.
    conn->execute(QStringLiteral("PRAGMA schema_version")).fetchall();
  } catch (...) {
    try {
      conn->rollback();
    } catch (...) {
    }
    throw;
  }
  conn_ = conn;
  ++g_pauses;
}

void JournalPause::end() noexcept {
  if (!conn_) return;
  try {
    conn_->rollback();
  } catch (...) {
  }
  conn_.reset();
  --g_pauses;
}

void _after_db_write_lock() noexcept {
  if (!t_owes_checkpoint) return;
  t_owes_checkpoint = false;
  if (g_pauses.load() > 0) return;
  try {
    checkpoint_and_wait();
  } catch (...) {
  }
}

void _wal_checkpointer_close() noexcept {
  try {
    Checkpointer::get().stop_and_join(QDeadlineTimer(QDeadlineTimer::Forever));
  } catch (...) {
  }
}

bool _wal_checkpointer_running() { return Checkpointer::get().running(); }

void _set_checkpoint_hook(std::function<void()> hook) { checkpoint_hook() = std::move(hook); }

WalThreadCounts wal_counts_of_this_thread() { return t_counts; }

std::uint64_t _checkpoints_waited_for_under_the_lock() { return g_waited_under_lock.load(); }

bool _checkpoint_waited_for_under_the_lock_now() { return g_waiting_under_lock.load() > 0; }

WalIndex _read_wal_index(DbConnection& conn) {
  WalIndex out;
  sqlite3* db = conn.handle();
  sqlite3_file* file = nullptr;
  sqlite3_file* journal = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return out;
  // Only a connection that has its journal open shares the index; mapping it for any other
  // would open the index file for a connection that never lets go of it.
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK || !journal ||
      !journal->pMethods)
    return out;
  const sqlite3_io_methods* io = file->pMethods;
  if (io->iVersion < 2 || !io->xShmMap || !io->xShmBarrier) return out;
  // The first region, as SQLite maps it; it stays SQLite's, unmapped when the connection
  // closes its journal.
  constexpr int kRegion = 32768;
  volatile void* region = nullptr;
  if (io->xShmMap(file, 0, kRegion, 0, &region) != SQLITE_OK || !region) return out;
  const volatile unsigned char* shm = static_cast<const volatile unsigned char*>(region);
  const auto copy = [shm](unsigned char* to, int from, int n) {
    for (int i = 0; i < n; ++i) to[i] = shm[from + i];
  };
  // Two copies of the header (48 bytes each), then the checkpoint's state. A writer
  // writes the second copy first and the first after a barrier; SQLite reads them the
  // other way round: copies that differ were read while a writer changed them.
  unsigned char first[48], second[48], backfill[4];
  for (int attempt = 0; attempt < 100 && !out.ok; ++attempt) {
    copy(first, 0, 48);
    io->xShmBarrier(file);
    copy(second, 48, 48);
    copy(backfill, 96, 4);
    if (std::memcmp(first, second, 48) != 0) continue;
    std::memcpy(&out.frames, first + 16, 4);
    std::memcpy(&out.salt1, first + 32, 4);
    std::memcpy(&out.salt2, first + 36, 4);
    std::memcpy(&out.backfilled, backfill, 4);
    out.ok = true;
  }
  return out;
}

}  // namespace vm
