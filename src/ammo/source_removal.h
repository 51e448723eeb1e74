#pragma once
// Materials taken out of the library or re-filed in it: a deletion (the source, every
// block cut from it or listed by it, its exhibitor-list directory), the old decomposition
// of a material sent through again, a move to another exhibition, and a show renamed. Each edits a copy of
// the library that `update_ammo_library` saves whole; and the usage rows of removed blocks.
// Headless.
#include <QList>
#include <QString>
#include <QStringList>

#include "ammo/source_model.h"
#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// The exhibition an entry without one is looked for under: the working one.
QString entry_exhibition(const SourceEntry& entry);

// The positions of `idxs` that fit a list of `size` entries, each once, highest first.
QList<int> deletion_list(const QList<int>& idxs, qsizetype size);

struct RemovedMaterials {
  QStringList block_ids;  // in the order they were removed, each once
  int sources = 0;        // source records removed
  QStringList missing;    // ids of the stored materials named that were not found, each once
};

// Removes the material of each entry, in the entries' order, from the entry's exhibition
// alone, under the name that show has now (a rename since the entry was read moved the
// material with it): the source under the entry's id. An entry without one (an upload not
// stored yet) removes nothing, whatever is stored under its title. A material not found
// there leaves the library as it was, and its id is `missing`. With the
// source go the blocks naming it in `source_id`, then the blocks its own list names, and
// its entry of the exhibition's `directory_index`. Records of the wrong shape hold nothing.
RemovedMaterials remove_sources(ojson& lib, const QList<SourceEntry>& entries);

// The old decomposition of a material cut again: the blocks of `exhibition` naming
// `source_id`, that source and its directory entry.
RemovedMaterials remove_decomposition(ojson& lib, const QString& exhibition, const QString& source_id);

struct MovedSource {
  bool found = false;
  QString industry;  // the source's industry after the move
};

// Moves the source `source_id` of exhibition `from`, the blocks its list names and its
// directory entry to exhibition `to` (made when missing); a block of the same id there
// is replaced. The source's industry follows its moved blocks, or stays when they name
// none. Not found (no such source, or an empty one): nothing changes.
MovedSource move_source(ojson& lib, const QString& source_id, const QString& from, const QString& to);

// A show renamed: the exhibition record of `from` takes the name `to` at its place, and
// its sources and blocks name `to`. A record already under `to` (a show of that name
// removed before) is merged into it, the renamed show's entries winning. False, with
// nothing changed, when the library holds no record of `from`.
bool rename_exhibition(ojson& lib, const QString& from, const QString& to);

// Deletes the usage rows of `block_ids` under DB_WRITE_LOCK, in chunks of at most 900 ids
// inside one transaction. On an error it rolls back and throws; no list: nothing at all.
void delete_ammo_usage(const QStringList& block_ids);
// The same inside the open transaction of `conn`, which it leaves open: on an error its
// own deletions are undone and the rest of the transaction stays, then it throws.
void delete_ammo_usage(DbConnection& conn, const QStringList& block_ids);

}  // namespace vm
