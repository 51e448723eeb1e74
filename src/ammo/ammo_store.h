#pragma once
// The sales-material library read and written whole. The six tables are the truth; the
// snapshot row 1 of ammo_kv_store is the copy a library is restored from while the
// tables hold no exhibition; the older library file (`ammo_path`) is migrated once when
// neither holds one. Only the one library of the process (ammo_snapshot.h) calls these.
#include <QString>
#include <functional>
#include <string>

#include "ammo/ammo_writer.h"
#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// Files larger than this are no library.
inline constexpr qint64 AMMO_LEGACY_MAX_BYTES = qint64(256) << 20;

struct AmmoLoad {
  ojson library = ojson::object();  // the empty map when none was found or on failure
  // False when the load failed and a stored library may have gone unread: a save now
  // would replace it with an empty one.
  bool ok = true;
};

// Never throws; a failure is logged "[弹药库加载失败] …". Holds DB_WRITE_LOCK, so one
// load runs at a time and its one-time writes (migration, mode fill) are guarded.
AmmoLoad _ammo_store_load();

// What a save writes of a library: its rows and its snapshot text, made after the
// settings as they are now, without the write lock. Throws on a library of the wrong shape.
struct AmmoSaveWork {
  AmmoRows rows;
  std::string text;
};
AmmoSaveWork _ammo_store_work(const ojson& data);

// Brings the tables to hold `data` (writing only the rows that differ) and rewrites the
// snapshot row, in one transaction under DB_WRITE_LOCK, and resets the alias index.
// `also` writes rows of other tables that go with the change in the same transaction.
// `work`, when given, is `_ammo_store_work(data)` made beforehand. False (logged
// "[弹药库 SQLite 写入失败] …") leaves everything as it was. Never throws.
bool _ammo_store_save(const ojson& data, const std::function<void(DbConnection&)>& also = {},
                      const AmmoSaveWork* work = nullptr);

// Gives every source without a mode the mode of its industry (or of its blocks' dominant
// industry), in `lib` and in its vm_source row, and commits; returns how many it gave
// one, 0 when the commit fails (the caller's write transaction then rolls back).
int _fill_legacy_source_modes(DbConnection& conn, ojson& lib);

// "project" for an industry of the project edition's chain map, "industry" for one of the
// industry edition's, else empty; names compare by `_ind_norm`.
QString _ammo_mode_of_industry(const QString& ind);
QString _ammo_mode_of_industry(const ojson& ind);

}  // namespace vm
