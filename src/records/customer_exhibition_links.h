#pragma once
// The customer's show links: rows of `customer_exhibitions`, one per customer and show
// name, kept in step with `customers.exhibition_ids` for queries by show.
#include <QDate>
#include <QString>

namespace vm {

class DbConnection;
class DbCursor;

// Adds the links of new names (with the given industry, or the stored one when empty,
// the current quarter and the time) and deletes the links of names gone from the list.
// Returns the number of names in the list; 0 and one log line after a failure. Runs on
// the caller's cursor and never throws.
int sync_customer_exhibitions(DbCursor& cursor, qint64 cid, const QString& exhibition_ids,
                              const QString& industry = {});

// A show list to be stored, each name as its show is named now (core/show_renames.h): a
// card, an import or a paste begun before a rename ended files under the new name. The
// text unchanged when no name of it was renamed.
QString bound_after_renames(const QString& exhibition_ids);

// "2026Q4": the quarter of the date in the first ten characters, else of today.
QString _quarter_label(const QString& date_str = {});
QString quarter_label_of(const QDate& d);

// Start-up fill of missing links for every stored show list (adds only). Commits
// nothing; a failure to open a cursor reaches the caller.
void _p2_backfill_customer_exhibitions(DbConnection& conn);

// Registers the start-up fill with the schema run. Call once at start.
void install_customer_exhibition_links();

}  // namespace vm
