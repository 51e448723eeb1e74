#pragma once
// A file layer for tests that sees every sync SQLite makes: it wraps the default one and
// records, for each sync, which file it was for (the database, its journal), the thread
// that synced, whether that thread held DB_WRITE_LOCK and who held it. Made the default while it lives, so every
// connection opened meanwhile (pooled ones, the checkpointer's, the backup's) goes
// through it; connections must be closed before it ends.
#include <sqlcipher/sqlite3.h>

#include <QString>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "db/write_lock.h"

namespace vm::test {

class SyncProbeVfs {
 public:
  struct Sync {
    QString file;
    std::thread::id thread;
    bool mine = false;  // the syncing thread held DB_WRITE_LOCK
    QString holder;     // the lock's holder, if any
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
    {
      std::lock_guard<std::mutex> g(f->probe->m_);
      f->probe->syncs_.push_back({QString::fromUtf8(f->name ? f->name : ""), std::this_thread::get_id(),
                                  DB_WRITE_LOCK.held_by_current_thread(),
                                  DB_WRITE_LOCK.depth() > 0 ? DB_WRITE_LOCK.owner() : QString()});
    }
    return f->real()->pMethods->xSync(f->real(), flags);
  }

  // Everything else goes straight to the wrapped file.
  static int close(sqlite3_file* f) { return of(f)->real()->pMethods->xClose(of(f)->real()); }
  static int read(sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), b, n, at);
  }
  static int write(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
    return of(f)->real()->pMethods->xWrite(of(f)->real(), b, n, at);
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
};

}  // namespace vm::test
