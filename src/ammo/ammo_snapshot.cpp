#include "ammo/ammo_snapshot.h"

#include <QSet>
#include <mutex>

#include "ammo/ammo_store.h"
#include "core/log.h"
#include "db/write_lock.h"

namespace vm {

namespace {

using ojson = nlohmann::ordered_json;

struct Cache {
  std::mutex m;
  AmmoLibrary library;  // null until loaded
  bool load_failed = false;
};

Cache& cache() {
  static Cache c;
  return c;
}

AmmoLibrary loaded() {
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.m);
  return c.load_failed ? nullptr : c.library;
}

void install(AmmoLibrary library, bool load_failed) {
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.m);
  c.library = library ? std::move(library) : std::make_shared<const ojson>(ojson::object());
  c.load_failed = load_failed;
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
  if (AmmoLibrary lib = loaded()) return lib;
  // DB_WRITE_LOCK orders the load with every writer (the load writes once, and a writer
  // holding the lock may ask for the library).
  WriteGuard guard;
  if (AmmoLibrary lib = loaded()) return lib;
  AmmoLoad load = _ammo_store_load();
  auto lib = std::make_shared<const ojson>(std::move(load.library));
  install(lib, !load.ok);
  return lib;
}

AmmoSave update_ammo_library(const std::function<bool(ojson& library)>& change) {
  WriteGuard guard;
  const AmmoLibrary base = load_ammo_library();
  {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.m);
    if (c.load_failed) {
      log_line(QStringLiteral("[弹药库保存已拒绝] 弹药库未能读出，保存会覆盖已存的资料"));
      return AmmoSave::Refused;
    }
  }
  ojson copy = *base;
  if (!change(copy)) return AmmoSave::Unchanged;
  if (!_ammo_store_save(copy)) return AmmoSave::Failed;
  install(std::make_shared<const ojson>(std::move(copy)), false);
  return AmmoSave::Saved;
}

AmmoSave save_ammo_library(ojson library) {
  return update_ammo_library([&library](ojson& lib) {
    lib = std::move(library);
    return true;
  });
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
    log_line(QStringLiteral("[删除客户] 弹药引用清理失败 ") + QString::fromUtf8(e.what()));
  }
}

void purge_customer_from_ammo(qint64 cid) { purge_customers_from_ammo({cid}); }

void install_ammo_library(AmmoLibrary library) { install(std::move(library), false); }

void forget_ammo_library() {
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.m);
  c.library.reset();
  c.load_failed = false;
}

}  // namespace vm
