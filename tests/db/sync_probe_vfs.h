#pragma once
// A file layer for tests that sees every sync SQLite makes: it wraps the default one and
// records, for each sync, which file it was for (the database, its journal), the thread
// that synced, whether that thread held DB_WRITE_LOCK, who held it, whether a holder of
// the lock waited for it, and how many bytes had been written to the file since its sync
// before (what the sync had to bring to the disk). A hook hears of every write before it
// is made. Made the default while it lives, so every connection opened meanwhile (pooled
// ones, the checkpointer's, the backup's) goes through it; connections must be closed
// before it ends.
#include <sqlcipher/sqlite3.h>

#include <QString>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "db/wal_checkpointer.h"
#include "db/write_lock.h"

namespace vm::test {

class SyncProbeVfs {
 public:
  struct Sync {
    QString file;
    std::thread::id thread;
    bool mine = false;  // the syncing thread held DB_WRITE_LOCK
    QString holder;     // the lock's holder, if any
    // The holder waited for it: its own sync, or a checkpoint's that it waits for.
    bool waited = false;
    qint64 unsynced = 0;  // bytes written to the file since its sync before
  };

  SyncProbeVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "vm-sync-probe";
    vfs_.pNext = nullptr;
    vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &SyncProbeVfs::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~SyncProbeVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  SyncProbeVfs(const SyncProbeVfs&) = delete;
  SyncProbeVfs& operator=(const SyncProbeVfs&) = delete;

  std::vector<Sync> syncs() const {
    std::lock_guard<std::mutex> g(m_);
    return syncs_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(m_);
    syncs_.clear();
  }
  // Called with the file's name before each write, on the writing thread; empty for none.
  // Set while no connection writes.
  void set_write_hook(std::function<void(const QString&)> hook) { write_hook_ = std::move(hook); }

 private:
  struct File {
    sqlite3_file base;
    SyncProbeVfs* probe;
    const char* name;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* probe = static_cast<SyncProbeVfs*>(vfs->pAppData);
    File* f = of(file);
    f->probe = probe;
    f->name = name;
    const int rc = probe->real_->xOpen(probe->real_, name, f->real(), flags, out_flags);
    file->pMethods = f->real()->pMethods ? &kMethods : nullptr;
    return rc;
  }

  static int sync(sqlite3_file* file, int flags) {
    File* f = of(file);
    Sync s{QString::fromUtf8(f->name ? f->name : ""), std::this_thread::get_id(), DB_WRITE_LOCK.held_by_current_thread(),
           DB_WRITE_LOCK.depth() > 0 ? DB_WRITE_LOCK.owner() : QString()};
    s.waited = s.mine || (!s.holder.isEmpty() && _checkpoint_waited_for_under_the_lock_now());
    {
      std::lock_guard<std::mutex> g(f->probe->m_);
      s.unsynced = std::exchange(f->probe->unsynced_[s.file], 0);
      f->probe->syncs_.push_back(s);
    }
    return f->real()->pMethods->xSync(f->real(), flags);
  }

  static int write(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
    SyncProbeVfs* probe = of(f)->probe;
    const QString name = QString::fromUtf8(of(f)->name ? of(f)->name : "");
    if (probe->write_hook_) probe->write_hook_(name);
    {
      std::lock_guard<std::mutex> g(probe->m_);
      probe->unsynced_[name] += n;
    }
    return of(f)->real()->pMethods->xWrite(of(f)->real(), b, n, at);
  }

  // Everything else goes straight to the wrapped file.
  static int close(sqlite3_file* f) { return of(f)->real()->pMethods->xClose(of(f)->real()); }
  static int read(sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), b, n, at);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
  }
  static int file_size(sqlite3_file* f, sqlite3_int64* size) {
    return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
  }
  static int lock(sqlite3_file* f, int l) { return of(f)->real()->pMethods->xLock(of(f)->real(), l); }
  static int unlock(sqlite3_file* f, int l) { return of(f)->real()->pMethods->xUnlock(of(f)->real(), l); }
  static int check_reserved(sqlite3_file* f, int* out) {
    return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
  }
  static int file_control(sqlite3_file* f, int op, void* arg) {
    return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
  }
  static int sector_size(sqlite3_file* f) { return of(f)->real()->pMethods->xSectorSize(of(f)->real()); }
  static int device(sqlite3_file* f) { return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real()); }
  static int shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return of(f)->real()->pMethods->xShmMap(of(f)->real(), page, size, extend, out);
  }
  static int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
  }
  static void shm_barrier(sqlite3_file* f) { of(f)->real()->pMethods->xShmBarrier(of(f)->real()); }
  static int shm_unmap(sqlite3_file* f, int del) { return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), del); }
  static int fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return of(f)->real()->pMethods->xFetch(of(f)->real(), at, n, out);
  }
  static int unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    return of(f)->real()->pMethods->xUnfetch(of(f)->real(), at, p);
  }

  static constexpr sqlite3_io_methods kMethods = {
      3,           &close,     &read,        &write,       &truncate,    &sync,         &file_size,
      &lock,       &unlock,    &check_reserved, &file_control, &sector_size, &device,  &shm_map,
      &shm_lock,   &shm_barrier, &shm_unmap, &fetch,       &unfetch};

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  mutable std::mutex m_;
  std::vector<Sync> syncs_;
  std::map<QString, qint64> unsynced_;
  std::function<void(const QString&)> write_hook_;
};

}  // namespace vm::test
