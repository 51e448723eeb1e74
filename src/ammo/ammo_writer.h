#pragma once
// Writes a whole library dictionary into the store's six tables, replacing what they
// held: source and block ids stay, each exhibition gets its country, schedule dates and
// alias row, each source one scope row; the attribution audit rows of sources that still
// exist are carried over. Blocks that no source lists are written under their own
// source_id, so they come back under their exhibition. Repeatable.
//
// The rows are made from the library first (`ammo_rows`), then written: all of them in
// place of the old ones (`sync_from_dict`, which numbers the exhibitions anew), or only
// those that differ from the tables' (`write_changed_rows`), which leaves the tables as
// the whole rewrite would but for the exhibitions' numbers.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

using CountryOf = std::function<QString(const QString& exhibition)>;

// The rows a library gives the tables, in the order they are written. A row under an
// exhibition names it by its place in `shows`, since an exhibition's row id is given when
// it is written.
struct AmmoRows {
  struct Show {
    QString name;
    DbParams cells;       // country, schedule, start_date, end_date, tenant_id
    QStringList aliases;  // alias texts, each once
  };
  struct Row {
    int show = -1;   // the exhibition the row stands under
    DbParams cells;  // every column of the row but its exhibition id
  };
  std::vector<Show> shows;
  std::vector<Row> sources;  // id, exhibition_name, title, path, industry, uploaded_at, buckets_json, mode
  std::vector<DbParams> scopes;  // source_id, industry, scope
  std::vector<Row> blocks;  // id, source_id, exhibition_name, industry, dimension, content, product_line, quote,
                            // need_check, used_by_json, reactions_json, directory_ref, created_at; each id once
};

// `lib` null or empty: the empty library. `schedules`: exhibition name -> schedule text.
// A wrong shape or a record that is no map throws. Reads no table.
AmmoRows ammo_rows(const ojson& lib, const ojson& schedules = nullptr, const QString& tenant_id = {},
                   const CountryOf& country_of = {});

// The whole rewrite of `lib`. A wrong shape, a null title or a source id under two
// exhibitions throws, and nothing of the rewrite is committed: the caller's rollback (or
// the pooled close) keeps the old content. With `commit` false the rewrite stays in the
// open transaction for the caller to finish.
void sync_from_dict(DbConnection& conn, const ojson& lib, const ojson& schedules = nullptr,
                    const QString& tenant_id = {}, const CountryOf& country_of = {}, bool commit = true);
// The same for rows already made; never commits.
void rewrite_rows(DbConnection& conn, const AmmoRows& rows);

// Brings the tables to hold `rows` by deleting, updating and inserting only the rows that
// differ, in the open transaction (never commits). Exhibitions the tables hold keep their
// numbers; a source or block that has to take a new place in its exhibition's order is
// written again after the others. False, with nothing written, when the stored
// exhibitions stand in another order than in `rows`, or a source id comes twice: then
// only the whole rewrite gives the library's order or its error. A failing statement throws.
bool write_changed_rows(DbConnection& conn, const AmmoRows& rows);

}  // namespace vm
