#include "ammo/ammo_snapshot.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ammo/ammo_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/stop_registry.h"
#include "db/db_pool.h"
#include "db/write_lock.h"

namespace vm {

namespace {

using ojson = nlohmann::ordered_json;

// A change installed but not yet stored.
struct Unstored {
  quint64 version = 0;
  std::function<void(DbConnection&)> also;
  QPointer<QObject> context;
  std::function<void(bool)> answered;
  std::shared_ptr<std::optional<bool>> outcome;  // for a caller that waits, set under the mutex
};

// The state of the library. Lock order: DB_WRITE_LOCK, then `changing`, then `m`.
struct Library {
  std::mutex changing;  // one change at a time, and no undo while one runs
  std::mutex m;         // every field below
  std::condition_variable cv;

  AmmoLibrary current;  // null until loaded
  bool load_failed = false;
  quint64 version = 0;  // of `current`
  AmmoLibrary stored;   // what the store holds, as of `stored_version`
  quint64 stored_version = 0;
  std::deque<Unstored> unstored;  // oldest first
  // The last change installed: the library it was made from and the exhibitions it named.
  quint64 changed_from = 0;
  std::weak_ptr<const ojson> changed_to;
  QStringList changed_shows;

  // A private copy of the library of version `spare_of`, for the next change to edit.
  std::unique_ptr<ojson> spare;
  quint64 spare_of = 0;
  bool spare_making = false;
  std::vector<std::shared_ptr<const ojson>> dropped;  // let go of on the helper thread

  // A change made on the GUI thread leaves its save, the next spare and the frees to that
  // thread's next turn, after the redraw of the click that made it: run beside it, they
  // would take the processor and the memory the redraw waits for. Set while that turn is
  // posted; a wait for the saves lets them go at once.
  bool held = false;

  // The writer thread, started by the first queued change and never ended: the window's
  // close waits for its saves before the database closes.
  std::thread writer;
  bool close_connection = false;  // the writer lets go of its connection (tests)
};

Library& library() {
  static Library* l = new Library;  // its writer may still wait at exit
  return *l;
}

// Copies and frees whole libraries off the threads that change them: no database.
QThreadPool& helper() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;  // outlives every library it may still be freeing
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

// Has the helper let go of what was dropped and make a spare for the current version.
// Under `m`.
void tidy_locked(Library& l) {
  if (l.held) return;
  const bool want_spare = l.current && !l.load_failed && !l.spare_making && !(l.spare && l.spare_of == l.version);
  if (!want_spare && l.dropped.empty()) return;
  if (want_spare) l.spare_making = true;
  // The helper writes nothing; the close waits for its copy or free all the same.
  auto hold = std::make_shared<StoppableHold>(QStringLiteral("AmmoLibraryHelper"), nullptr, [](QDeadlineTimer deadline) {
    return helper().waitForDone(remaining_ms(deadline));
  });
  helper().start([&l, want_spare, hold] {
    std::vector<std::shared_ptr<const ojson>> dropped;
    {
      std::lock_guard<std::mutex> g(l.m);
      dropped.swap(l.dropped);
    }
    dropped.clear();
    if (!want_spare) return;
    std::unique_lock<std::mutex> lk(l.m);
    while (l.current && !l.load_failed) {
      const AmmoLibrary from = l.current;
      const quint64 of = l.version;
      lk.unlock();
      auto copy = std::make_unique<ojson>(*from);
      lk.lock();
      if (l.version != of) {
        // A newer library came meanwhile: copy that one instead.
        lk.unlock();
        copy.reset();
        lk.lock();
        continue;
      }
      std::unique_ptr<ojson> old = std::move(l.spare);
      l.spare = std::move(copy);
      l.spare_of = of;
      if (old) l.dropped.push_back(std::shared_ptr<const ojson>(std::move(old)));
      break;
    }
    l.spare_making = false;
    l.cv.notify_all();
    if (!l.dropped.empty()) tidy_locked(l);
  });
}

std::vector<Unstored> settle_locked(Library& l, quint64 version, bool stored);

// Lets the writer and the helper go on with what changes on the GUI thread left them.
// Under `m`.
void release_locked(Library& l) {
  if (!l.held) return;
  l.held = false;
  tidy_locked(l);
  l.cv.notify_all();
}

// After a change is installed: on the GUI thread the rest waits for its next turn. Under `m`.
void after_change_locked(Library& l) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    tidy_locked(l);
    return;
  }
  if (l.held) return;
  l.held = true;
  QMetaObject::invokeMethod(
      app,
      [&l] {
        std::lock_guard<std::mutex> g(l.m);
        release_locked(l);
      },
      Qt::QueuedConnection);
}

// A library as loaded: the store holds it. Under `m`.
void install_loaded(Library& l, AmmoLibrary lib, bool load_failed) {
  if (!lib) lib = std::make_shared<const ojson>(ojson::object());
  if (l.current) l.dropped.push_back(l.current);
  l.current = lib;
  l.load_failed = load_failed;
  ++l.version;
  l.stored = std::move(lib);
  l.stored_version = l.version;
  settle_locked(l, l.version, false);  // none is left after a load, unless a test starts again
  tidy_locked(l);
}

void answer(std::vector<Unstored>&& answered, bool stored) {
  for (Unstored& u : answered) {
    if (!u.answered || !u.context) continue;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) continue;
    QMetaObject::invokeMethod(
        app, [context = std::move(u.context), f = std::move(u.answered), stored] {
          if (context) f(stored);
        },
        Qt::QueuedConnection);
  }
}

// Takes the changes up to `version` off the list with their answer. Under `m`.
std::vector<Unstored> settle_locked(Library& l, quint64 version, bool stored) {
  std::vector<Unstored> out;
  while (!l.unstored.empty() && l.unstored.front().version <= version) {
    Unstored& u = l.unstored.front();
    if (u.outcome) *u.outcome = stored;
    out.push_back(std::move(u));
    l.unstored.pop_front();
  }
  l.cv.notify_all();
  return out;
}

// Saves the newest library unless it is stored already. True when a save ran (with any
// result). Any thread; takes DB_WRITE_LOCK for the save.
bool save_newest(Library& l) {
  AmmoLibrary lib;
  quint64 version;
  {
    std::lock_guard<std::mutex> g(l.m);
    if (l.unstored.empty() || l.version <= l.stored_version) return false;
    lib = l.current;
    version = l.version;
  }
  // The rows and the text are made before the lock is taken, so it is held only while
  // they are written; a library of the wrong shape is left to the save to report.
  std::optional<AmmoSaveWork> work;
  try {
    work = _ammo_store_work(*lib);
  } catch (const std::exception&) {
  }
  WriteGuard guard;
  std::vector<std::function<void(DbConnection&)>> also;
  {
    std::lock_guard<std::mutex> g(l.m);
    // Saved meanwhile on another thread, with every change before it.
    if (version <= l.stored_version) return false;
    for (const Unstored& u : l.unstored)
      if (u.version <= version && u.also) also.push_back(u.also);
  }
  const bool ok = _ammo_store_save(
      *lib, also.empty() ? std::function<void(DbConnection&)>() : [&also](DbConnection& c) {
        for (const auto& f : also) f(c);
      },
      work ? &*work : nullptr);
  // The answers are posted before anyone waiting for the saves wakes, so that a waiter
  // on the GUI thread finds them queued.
  if (ok) {
    std::lock_guard<std::mutex> g(l.m);
    l.stored = lib;
    l.stored_version = version;
    answer(settle_locked(l, version, true), true);
  } else {
    // With a newer library waiting, that one is tried next and answers for this one too.
    // Else the library the store holds comes back.
    std::lock_guard<std::mutex> c(l.changing);
    std::lock_guard<std::mutex> g(l.m);
    if (l.version == version) {
      l.dropped.push_back(l.current);
      l.current = l.stored;
      l.stored_version = ++l.version;
      answer(settle_locked(l, version, false), false);
      tidy_locked(l);
    }
  }
  return true;
}

void writer_loop(Library& l) {
  QThread::currentThread()->setObjectName(QStringLiteral("AmmoLibraryWriter"));
  std::unique_lock<std::mutex> lk(l.m);
  for (;;) {
    l.cv.wait(lk, [&l] { return l.close_connection || (!l.held && !l.unstored.empty() && l.version > l.stored_version); });
    if (l.close_connection) {
      l.close_connection = false;
      lk.unlock();
      _db_pool_close_thread();
    } else {
      lk.unlock();
      save_newest(l);
    }
    lk.lock();
  }
}

// Makes and installs the changed library, with `entry` as its change still to store:
// Queued, Unchanged or Refused. `under_write_lock`: the change and its install hold
// DB_WRITE_LOCK.
AmmoSave install_change(const AmmoChange& change, Unstored entry, const QStringList& shows, bool under_write_lock) {
  load_ammo_library();
  Library& l = library();
  std::optional<WriteGuard> held;
  if (under_write_lock) held.emplace();
  std::lock_guard<std::mutex> c(l.changing);
  std::unique_ptr<ojson> work;
  AmmoLibrary base;
  quint64 base_version = 0;
  {
    std::unique_lock<std::mutex> lk(l.m);
    if (l.load_failed) {
      log_line(QStringLiteral("[弹药库保存已拒绝] 弹药库未能读出，保存会覆盖已存的资料"));
      return AmmoSave::Refused;
    }
    // A spare on its way is nearer than a copy made here.
    l.cv.wait(lk, [&l] { return !l.spare_making; });
    if (l.spare && l.spare_of == l.version) work = std::move(l.spare);
    base = l.current;
    base_version = l.version;
  }
  if (!work) work = std::make_unique<ojson>(*base);
  const auto drop = [&l](std::unique_ptr<ojson>& w) {
    std::lock_guard<std::mutex> g(l.m);
    l.dropped.push_back(std::shared_ptr<const ojson>(std::move(w)));
    tidy_locked(l);
  };
  bool changed;
  try {
    changed = change(*work);
  } catch (...) {
    drop(work);
    throw;
  }
  if (!changed) {
    drop(work);
    return AmmoSave::Unchanged;
  }
  std::lock_guard<std::mutex> g(l.m);
  l.dropped.push_back(std::move(l.current));
  l.current = std::shared_ptr<const ojson>(std::move(work));
  l.changed_from = base_version;
  l.changed_to = l.current;
  l.changed_shows = shows;
  entry.version = ++l.version;
  l.unstored.push_back(std::move(entry));
  after_change_locked(l);
  return AmmoSave::Queued;
}

bool listed_id(const ojson& v, const QSet<qint64>& ids) {
  if (v.is_number_integer()) return ids.contains(v.get<qint64>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return d == double(qint64(d)) && ids.contains(qint64(d));
  }
  return false;
}

}  // namespace

AmmoLibrary load_ammo_library() {
  Library& l = library();
  const auto loaded = [&l]() -> AmmoLibrary {
    std::lock_guard<std::mutex> g(l.m);
    return l.load_failed ? nullptr : l.current;
  };
  if (AmmoLibrary lib = loaded()) return lib;
  // DB_WRITE_LOCK orders the load with every writer (the load writes once, and a writer
  // holding the lock may ask for the library).
  WriteGuard guard;
  if (AmmoLibrary lib = loaded()) return lib;
  AmmoLoad load = _ammo_store_load();
  auto lib = std::make_shared<const ojson>(std::move(load.library));
  std::lock_guard<std::mutex> g(l.m);
  install_loaded(l, lib, !load.ok);
  return lib;
}

AmmoSave queue_ammo_library_change(const AmmoChange& change, AmmoChangeOptions options) {
  const AmmoSave result = install_change(
      change, Unstored{0, std::move(options.also), std::move(options.context), std::move(options.answered), nullptr},
      options.shows, false);
  if (result == AmmoSave::Queued) {
    Library& l = library();
    std::lock_guard<std::mutex> g(l.m);
    if (!l.writer.joinable()) l.writer = std::thread([&l] { writer_loop(l); });
    l.cv.notify_all();
  }
  return result;
}

AmmoSave update_ammo_library(const AmmoChange& change, std::function<void(DbConnection&)> also) {
  auto outcome = std::make_shared<std::optional<bool>>();
  const AmmoSave result = install_change(change, Unstored{0, std::move(also), {}, {}, outcome}, {}, true);
  if (result != AmmoSave::Queued) return result;
  Library& l = library();
  for (;;) {
    {
      std::lock_guard<std::mutex> g(l.m);
      if (outcome->has_value()) return **outcome ? AmmoSave::Saved : AmmoSave::Failed;
    }
    if (!save_newest(l)) {
      // Another thread's save of it (or of a newer library) is under way.
      std::unique_lock<std::mutex> lk(l.m);
      l.cv.wait(lk, [&outcome] { return outcome->has_value(); });
    }
  }
}

AmmoSave save_ammo_library(ojson library) {
  return update_ammo_library([&library](ojson& lib) {
    lib = std::move(library);
    return true;
  });
}

quint64 ammo_library_version(const AmmoLibrary& lib) {
  Library& l = library();
  std::lock_guard<std::mutex> g(l.m);
  return lib && lib == l.current ? l.version : 0;
}

bool ammo_change_between(quint64 from, const AmmoLibrary& to, QStringList* shows) {
  Library& l = library();
  std::lock_guard<std::mutex> g(l.m);
  if (!from || !to || l.changed_shows.isEmpty() || l.changed_from != from || l.changed_to.lock() != to) return false;
  *shows = l.changed_shows;
  return true;
}

bool wait_for_ammo_saves(int ms) {
  Library& l = library();
  std::unique_lock<std::mutex> lk(l.m);
  release_locked(l);
  // The spare's copy ends too: nothing then reads the library behind the caller's back.
  const auto idle = [&l] { return l.unstored.empty() && !l.spare_making; };
  if (ms < 0) {
    l.cv.wait(lk, idle);
    return true;
  }
  return l.cv.wait_for(lk, std::chrono::milliseconds(ms), idle);
}

void purge_customers_from_ammo(const QList<qint64>& cids) {
  try {
    const QSet<qint64> ids(cids.begin(), cids.end());
    QList<qint64> found;
    const AmmoSave result = update_ammo_library([&](ojson& lib) {
      found.clear();
      if (!lib.is_object()) return false;
      auto exs = lib.find("exhibitions");
      if (exs == lib.end() || !exs->is_object()) return false;
      QSet<qint64> seen;
      for (auto& entry : *exs) {
        if (!entry.is_object()) continue;
        auto blocks = entry.find("blocks");
        if (blocks == entry.end() || !blocks->is_object()) continue;
        for (auto& block : *blocks) {
          if (!block.is_object()) continue;
          auto used = block.find("used_by");
          if (used == block.end() || !used->is_array()) continue;
          ojson kept = ojson::array();
          for (const ojson& v : *used) {
            if (!listed_id(v, ids)) {
              kept.push_back(v);
              continue;
            }
            const qint64 id = v.is_number_integer() ? v.get<qint64>() : qint64(v.get<double>());
            if (!seen.contains(id)) {
              seen.insert(id);
              found << id;
            }
          }
          if (kept.size() != used->size()) *used = std::move(kept);
        }
      }
      return !found.isEmpty();
    });
    if (result == AmmoSave::Saved || result == AmmoSave::Failed) {
      for (const qint64 cid : cids)
        if (found.contains(cid)) log_line(QStringLiteral("[删除客户] 已清理弹药使用记录 cid=%1").arg(cid));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[删除客户] 弹药引用清理失败 ") + error_text(e));
  }
}

void purge_customer_from_ammo(qint64 cid) { purge_customers_from_ammo({cid}); }

namespace {

// Tests and benchmarks start again: the saves under way end first, and the writer's
// connection to this test's database goes with them.
void start_again(Library& l) {
  wait_for_ammo_saves();
  std::lock_guard<std::mutex> g(l.m);
  if (l.writer.joinable()) {
    l.close_connection = true;
    l.cv.notify_all();
  }
}

}  // namespace

void install_ammo_library(AmmoLibrary lib) {
  Library& l = library();
  start_again(l);
  std::lock_guard<std::mutex> c(l.changing);
  std::lock_guard<std::mutex> g(l.m);
  install_loaded(l, std::move(lib), false);
}

void forget_ammo_library() {
  Library& l = library();
  start_again(l);
  std::lock_guard<std::mutex> c(l.changing);
  std::lock_guard<std::mutex> g(l.m);
  if (l.current) l.dropped.push_back(std::move(l.current));
  if (l.stored) l.dropped.push_back(std::move(l.stored));
  l.current.reset();
  l.stored.reset();
  l.load_failed = false;
  ++l.version;
  l.stored_version = l.version;
  settle_locked(l, l.version, false);
  tidy_locked(l);
}

}  // namespace vm
