#pragma once
// Deleting customers: every row of theirs in every customer table, then, once those rows
// are committed, the upload files only they named, their snapshot files and their marks
// in the material library. Headless: the window's deletions and the import undo run it
// as a pooled job.
//
// Each customer is one unit: a customer whose statements fail is rolled back whole and
// not counted, the others go on; a database that refuses writes (held by another
// program, a full disk) ends the deletion there. The units are committed in slices, so
// DB_WRITE_LOCK is let go at least every slice budget of work. Nothing outside the rows
// goes for a customer whose rows did not go.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <vector>

#include "db/write_slices.h"

namespace vm {

// The ids to delete: whole numbers above 0 and texts of digits, each once at its first
// place; anything else is dropped. [5, 5, 0, 7] gives 5 and 7.
QList<qint64> normalize_customer_ids(const QVariantList& ids);

struct DeletedCustomer {
  qint64 id = 0;
  QString name;         // full name, else company ("" for neither, or no row)
  QString target_name;  // the snapshot file's name ("" for none)
  bool found = false;   // its row existed
  QStringList uploads;  // upload paths its row and messages named
};

struct CustomerDeletionResult {
  QList<DeletedCustomer> deleted;  // committed, in order
  QStringList names;               // every deleted customer whose row was found (name, else its id)
  QList<qint64> kept;              // committed as kept by the caller's rule, in order
  QList<qint64> not_deleted;       // asked for, neither deleted nor kept: they stay whole, in order
  bool failed = false;             // a slice could not be committed, or the database refused writes (logged)
  int failed_units = 0;            // customers whose statements failed and were rolled back (logged)
  QString error;                   // the text of the last failure for the user, "" for none
  int files_removed = 0;
  int snapshots_removed = 0;
};

// Asked once for the customers of each call of the writer (`WriteSlices::step` of them,
// in order), in their slice's transaction, before any of them is touched: true keeps the
// customer at that place (whatever the rule wrote stays, as part of the group), false
// deletes it; a shorter answer deletes the rest. A group that fails is asked again one
// customer at a time.
using KeepCustomersRule = std::function<std::vector<bool>(DbCursor& cur, const QList<qint64>& ids)>;

// The rows: deletes the customers on the calling thread's pooled connection. `tag` is
// the log's failure tag ("[删除客户落库失败] " or "[批量删除落库失败] ").
CustomerDeletionResult delete_customer_rows(const QList<qint64>& ids, const QString& fail_tag,
                                            const WriteSlices& slices = {}, const KeepCustomersRule& keep = {});

// After the rows: the uploads of the deleted customers that no remaining customer names
// (inside data/uploads only, with their long-image slices), their snapshot files (under
// the file's lock, only while the file carries the deleted id) and their library marks
// (one save). Fills the counts. The rows' transaction marked the uploads and snapshots
// for removal, so a program that ends before this step has them removed at its next
// start (remove_uploads_of_cut_deletions, the snapshot check).
void remove_deleted_traces(CustomerDeletionResult& result);

// The customers the deletion removed: those whose row was still there. One that went
// before it ran (while its question was up) is not counted.
int deleted_count(const CustomerDeletionResult& result);

// Both steps and the log lines of the single ("[删除客户] 已删除 id=…") or the bulk
// ("[删除客户] 批量删除 n 个：…") deletion.
CustomerDeletionResult delete_customers(const QList<qint64>& ids, bool bulk, const WriteSlices& slices = {});

// At start: removes the uploads of customers whose deletion ended after its rows and
// before its file step, as that step would have: those no remaining customer names,
// inside data/uploads only. Returns the count of files removed; never fails.
int remove_uploads_of_cut_deletions();

// A customer as the deletion names it to the user: full name, else company, else
// contact, else "ID n".
QString deletion_label(qint64 cid);

// Runs between the committed rows and the file step of delete_customers; a test makes it
// throw to stand for a program that ended there.
void _set_deletion_file_step_hook_for_tests(std::function<void()> hook);

}  // namespace vm
