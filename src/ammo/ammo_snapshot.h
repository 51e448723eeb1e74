#pragma once
// The one sales-material library of the process, as an immutable snapshot. A reader takes
// the snapshot once and reads only that picture, whatever is installed meanwhile. Every
// change goes through `update_ammo_library`: under DB_WRITE_LOCK it changes a copy of the
// current snapshot, saves it whole and installs it only once it is stored, so writers on
// several threads never lose each other's change and a failed save changes nothing.
//
// After a load that failed (a stored library may have gone unread) every save is refused,
// and the next `load_ammo_library` loads again.
#include <QList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace vm {

using AmmoLibrary = std::shared_ptr<const nlohmann::ordered_json>;

// Never null. The first call on any thread loads the library from the store; one load
// runs at a time and other callers wait for it. Later calls read nothing.
AmmoLibrary load_ammo_library();

enum class AmmoSave { Saved, Unchanged, Failed, Refused };

// `change` edits a copy of the library and answers whether it changed anything; an
// unchanged copy is not saved. An exception of `change` reaches the caller, with
// nothing saved. Any thread.
AmmoSave update_ammo_library(const std::function<bool(nlohmann::ordered_json& library)>& change);
// The same with the whole library replaced.
AmmoSave save_ammo_library(nlohmann::ordered_json library);

// Removes deleted customers from every block's `used_by`, in one save for the whole
// list. Logs what it did; never throws.
void purge_customers_from_ammo(const QList<qint64>& cids);
void purge_customer_from_ammo(qint64 cid);

// Tests and benchmarks: a library as if loaded (null: the empty one), or back to the
// state before any load.
void install_ammo_library(AmmoLibrary library);
void forget_ammo_library();

}  // namespace vm
