#include "db/db_pool.h"

#include <QString>
#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/error_text.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/wal_checkpointer.h"
#include "core/log.h"
#include "core/timings.h"

namespace vm {
namespace {

// Guards the list of every pooled connection and nothing else. Never destroyed, so
// threads that end during process exit can still deregister.
struct PoolList {
  std::mutex mutex;
  std::vector<PooledConnectionPtr> all;
};
PoolList& pool_list() {
  static PoolList* p = new PoolList;
  return *p;
}

void list_remove(const PooledConnectionPtr& c) {
  if (!c) return;
  auto& pl = pool_list();
  std::lock_guard<std::mutex> g(pl.mutex);
  auto it = std::find(pl.all.begin(), pl.all.end(), c);
  if (it != pl.all.end()) pl.all.erase(it);
}

// The calling thread's entries: its connection and the signature it was opened under.
struct ThreadEntry {
  PooledConnectionPtr conn;
  QString sig_path;
  QString sig_mode;
  void clear() {
    conn.reset();
    sig_path.clear();
    sig_mode.clear();
  }
  // The thread ends: its connection goes with it.
  ~ThreadEntry() {
    if (!conn) return;
    list_remove(conn);
    conn->hard_close();
  }
};
thread_local ThreadEntry t_entry;

void pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace

void PooledConnection::close() noexcept {
  // A write transaction or a read snapshot of the caller's holds what is open: it is
  // theirs to end, never the rollback of whoever hands the connection back.
  const bool callers = _conn->in_transaction() && _conn->transaction_held();
  Q_ASSERT_X(!callers, "PooledConnection::close", "handed back with a caller's transaction open");
  if (callers) {
    // A fault of the code that handed it back (caught at once in a debug build). The
    // transaction stays with its holder, which commits all of it or nothing.
    try {
      log_line(QStringLiteral("[数据库] 连接在调用方的事务未结束时被交回：事务留给它的持有者结束"));
    } catch (...) {
    }
    return;
  }
  try {
    if (_conn->in_transaction()) _conn->rollback();
  } catch (...) {
  }
}

void PooledConnection::hard_close() noexcept {
  try {
    _conn->close();
  } catch (...) {
  }
}

std::shared_ptr<DbConnection> _open_raw_connection() {
  std::optional<DbError> last_err;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::shared_ptr<DbConnection> conn;
    try {
      DbOpenOptions o;
      o.busy_timeout_ms = static_cast<int>(timings().db_connect_busy_timeout.count());
      if (_db_mode() == QLatin1String("enc")) o.key = DB_KEY;
      conn = DbConnection::open(DB_PATH, o);
      conn->execute(QStringLiteral("PRAGMA journal_mode=WAL")).fetchall();
      conn->execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
      conn->execute(QStringLiteral("PRAGMA cache_size=-%1").arg(DB_POOL_CACHE_KIB));
      conn->set_busy_timeout(static_cast<int>(timings().db_busy_timeout.count()));
      _watch_wal(*conn);
      return conn;
    } catch (const DbError& e) {
      if (conn) {
        try { conn->close(); } catch (...) {}  // a half-opened connection: the error below is what counts
      }
      if (e.is_operational()) {
        last_err = e;
        if (!e.is_locked()) throw;
        pause(timings().db_open_retry_pause);
        continue;
      }
      log_error_detail(QStringLiteral("DatabaseError (code %1): %2\n  in _open_raw_connection, attempt %3")
                           .arg(e.code())
                           .arg(e.message())
                           .arg(attempt));
      log_line(QStringLiteral("🔥🔥🔥 严重警告：数据库并发模式配置失败！可能会导致雷达搜索时卡死！"));
      if (attempt == 2) throw;
      pause(timings().db_open_retry_pause);
    } catch (const std::exception& e) {
      if (conn) {
        try { conn->close(); } catch (...) {}  // a half-opened connection: the error below is what counts
      }
      log_error_detail(QStringLiteral("%1: %2\n  in _open_raw_connection, attempt %3")
                           .arg(QString::fromLatin1(typeid(e).name()), error_text(e))
                           .arg(attempt));
      log_line(QStringLiteral("🔥🔥🔥 严重警告：数据库并发模式配置失败！可能会导致雷达搜索时卡死！"));
      if (attempt == 2) throw;
      pause(timings().db_open_retry_pause);
    }
  }
  throw *last_err;
}

PooledConnectionPtr get_connection() {
  ThreadEntry& e = t_entry;
  const QString mode = _db_mode();
  if (e.conn && e.sig_path == DB_PATH && e.sig_mode == mode) {
    try {
      auto c = e.conn->execute(QStringLiteral("SELECT 1"));
      c.fetchone();
      return e.conn;
    } catch (const std::exception&) {
      _db_pool_drop(e.conn);
    }
  }
  auto proxy = std::make_shared<PooledConnection>(_open_raw_connection());
  e.conn = proxy;
  e.sig_path = DB_PATH;
  e.sig_mode = mode;
  {
    auto& pl = pool_list();
    std::lock_guard<std::mutex> g(pl.mutex);
    pl.all.push_back(proxy);
  }
  return proxy;
}

void _db_pool_drop(const PooledConnectionPtr& proxy) noexcept {
  if (!proxy) return;
  const PooledConnectionPtr keep = proxy;  // the thread entry may hold the only other reference
  keep->hard_close();
  try { list_remove(keep); } catch (...) {}  // only the mutex can throw; the connection is closed either way
  t_entry.clear();
}

void _db_pool_close_thread() noexcept {
  const PooledConnectionPtr c = t_entry.conn;
  try { list_remove(c); } catch (...) {}  // only the mutex can throw; the connection is closed either way
  t_entry.clear();
  if (c) c->hard_close();
}

void _db_pool_close_all() noexcept {
  _wal_checkpointer_close();
  try {
    auto& pl = pool_list();
    std::lock_guard<std::mutex> g(pl.mutex);
    const auto copy = pl.all;
    for (const auto& c : copy) c->hard_close();
    pl.all.clear();
  } catch (...) {
  }
  t_entry.clear();
}

std::size_t _db_pool_count() {
  auto& pl = pool_list();
  std::lock_guard<std::mutex> g(pl.mutex);
  return pl.all.size();
}

bool _db_pool_contains(const PooledConnectionPtr& proxy) {
  auto& pl = pool_list();
  std::lock_guard<std::mutex> g(pl.mutex);
  return std::find(pl.all.begin(), pl.all.end(), proxy) != pl.all.end();
}

}  // namespace vm
