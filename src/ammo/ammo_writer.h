#pragma once
// Writes a whole library dictionary into the store's six tables, replacing what they
// held: source and block ids stay, exhibitions get new row ids in the library's order,
// each exhibition its country, schedule dates and alias row, each source one scope row;
// the attribution audit rows of sources that still exist are carried over. Blocks that
// no source lists are written under their own source_id, so they come back under their
// exhibition. Repeatable.
#include <QString>
#include <functional>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

using CountryOf = std::function<QString(const QString& exhibition)>;

// `lib` null or empty: the empty library. `schedules`: exhibition name -> schedule text.
// A wrong shape, a null title or a source id under two exhibitions throws, and nothing
// of the rewrite is committed: the caller's rollback (or the pooled close) keeps the old
// content. With `commit` false the rewrite stays in the open transaction for the caller
// to finish.
void sync_from_dict(DbConnection& conn, const ojson& lib, const ojson& schedules = nullptr,
                    const QString& tenant_id = {}, const CountryOf& country_of = {}, bool commit = true);

}  // namespace vm
