#pragma once
// The one sales-material library of the process, as an immutable snapshot. A reader takes
// the snapshot once and reads only that picture, whatever is installed meanwhile.
//
// A change edits a private copy of the current library (one is kept ready beside it) and
// installs it at once, so every reader sees the change as soon as the call returns; the
// store then writes the libraries in the order they were installed, each save writing
// the newest one, so a later change is never overwritten by an earlier one. A queued
// change leaves the save to the library's writer thread (for a change made on the GUI
// thread, from that thread's next turn on, so that the click's redraw has the machine to
// itself); `update_ammo_library` saves on the calling thread and answers with the store's
// result. When a save fails and no newer change is waiting, the library the store holds
// is put back: memory and store agree again, and every change since the last good save is
// answered as undone.
//
// After a load that failed (a stored library may have gone unread) every change is
// refused, and the next `load_ammo_library` loads again.
#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace vm {

class DbConnection;

using AmmoLibrary = std::shared_ptr<const nlohmann::ordered_json>;

// Never null. The first call on any thread loads the library from the store; one load
// runs at a time and other callers wait for it. Later calls read nothing.
AmmoLibrary load_ammo_library();

enum class AmmoSave { Saved, Queued, Unchanged, Failed, Refused };

// `change` edits a copy of the library and answers whether it changed anything; an
// unchanged copy is neither installed nor saved. An exception of `change` reaches the
// caller, with nothing changed. Changes run one at a time.
using AmmoChange = std::function<bool(nlohmann::ordered_json& library)>;

struct AmmoChangeOptions {
  // Rows of other tables that go with the change, written in the transaction that stores
  // it; a statement that fails there fails the save.
  std::function<void(DbConnection& conn)> also;
  // Called on the GUI thread once the store has answered for this change, while `context`
  // lives: true when it is stored, false when its save failed and it was undone.
  QPointer<QObject> context;
  std::function<void(bool stored)> answered;
  // When given, the only exhibitions whose records the change touches: a view of the
  // library made before it may keep what it read of the others.
  QStringList shows;
};

// Queued, Unchanged or Refused; never waits for the store, nor for DB_WRITE_LOCK. A show's
// name that the change reads is the one the show has as the change runs: material filed
// under an old name while a rename writes its end goes with the rename. Any thread.
AmmoSave queue_ammo_library_change(const AmmoChange& change, AmmoChangeOptions options = {});
// Saved, Failed, Unchanged or Refused: the change is saved (with every change queued
// before it) on the calling thread before this returns. `also` writes rows of other
// tables in the transaction that stores it (it may run again when a save is tried again).
// The change and its install hold DB_WRITE_LOCK (the save takes it again after): a show's
// rename holds it from its move of the library to the note of its end, so a show's name
// that the change reads (`current_show()`, `show_after_renames`) is the one the library
// files under. Any thread.
AmmoSave update_ammo_library(const AmmoChange& change, std::function<void(DbConnection&)> also = {});
// The same with the whole library replaced.
AmmoSave save_ammo_library(nlohmann::ordered_json library);

// The number of `lib` while it is the current library, else 0; each library installed
// gets a new one. Any thread.
quint64 ammo_library_version(const AmmoLibrary& lib);
// Whether `to` is the change last installed, made from the library numbered `from` with
// `shows` named as the only exhibitions it touches (none named: false). Any thread.
bool ammo_change_between(quint64 from, const AmmoLibrary& to, QStringList* shows);

// Waits until every change made so far is stored or undone (and the copy kept ready for
// the next change is made), letting go at once what waits for the GUI thread's next turn;
// false when `ms` passed first (negative: no bound). The window's close waits here before
// the database closes.
bool wait_for_ammo_saves(int ms = -1);

// Removes deleted customers from every block's `used_by`, in one save for the whole
// list. Logs what it did; never throws.
void purge_customers_from_ammo(const QList<qint64>& cids);
void purge_customer_from_ammo(qint64 cid);

// Tests and benchmarks: a library as if loaded (null: the empty one), or back to the
// state before any load; both wait for the saves under way first.
void install_ammo_library(AmmoLibrary library);
void forget_ammo_library();

}  // namespace vm
