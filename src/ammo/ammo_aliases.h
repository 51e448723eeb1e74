#pragma once
// Exhibition aliases for the attribution of material, and the audit of each attribution.
// The alias index is read from the tables once per save of the library and shared by
// every attribution until the next save; a save resets it.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// Exhibition name -> its aliases other than the name itself, in the tables' order.
using AliasIndex = QList<QPair<QString, QStringList>>;

// The index read from the alias rows; what was read before a failure. Never throws.
AliasIndex alias_index(DbConnection& conn);

// The shared index, built on first use on the calling thread's connection (the empty
// index when that fails) and kept until the next save. An index built while a save
// reset the cache is handed to its caller but never installed. Never throws; any thread.
std::shared_ptr<const AliasIndex> _ammo_store_alias_cached();
// The same, for the attribution of material.
std::shared_ptr<const AliasIndex> _ammo_alias_index();
// Drops the shared index after the tables were rewritten. Any thread.
void _reset_alias_cache();

// Writes (replacing) and commits the audit row of a source: which exhibition it was
// attributed to, how sure, on what evidence, by whom. `confidence` a number or a text of
// one; another text writes no row. Never throws.
void note_resolution(DbConnection& conn, const QString& source_id, const QString& exhibition_name,
                     const QVariant& confidence, const QString& evidence, const QString& by = QStringLiteral("rule"));

// Every stored material with its exhibition, title, industry, upload time, scope and
// number of blocks, in the library's order. What was read before a failure; never throws.
QList<QVariantMap> source_rows(DbConnection& conn);

}  // namespace vm
