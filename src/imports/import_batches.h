#pragma once
// The records of Excel imports, headless: the newest records with the number of their
// customers still in the database, the detail of one record, the clean-up of records
// whose batch has no customer left, and the undo of a batch. The undo deletes the
// batch's customers that nobody has worked on through the customer deletion (every row,
// then their files once the rows are committed) and keeps the others, releasing only
// their batch mark. Any thread; the window runs the undo as a pooled job.
#include <QString>
#include <QVariantList>
#include <vector>

#include "db/db.h"
#include "db/write_slices.h"

namespace vm {

// One row of import_batches and its live count.
struct ImportBatchRecord {
  qint64 id = 0;
  QString batch_no, file_name, created_at;
  qint64 total = 0, success = 0, skipped = 0, missing_full = 0;
  QString detail;
  qint64 merged = 0;  // rows merged into customers stored before
  qint64 live = 0;    // customers that still carry batch_no

  // The nine columns in table order and the merged count, as the records list keeps them
  // on its items.
  QVariantList row() const;
  static ImportBatchRecord from_row(const QVariantList& row);
};

struct ImportBatchList {
  std::vector<ImportBatchRecord> records;  // newest first
  bool failed = false;                     // the list could not be read (logged)
};

// The newest `limit` records, newest first, their live counts taken by one grouped count.
// A failed count leaves the counts at 0.
ImportBatchList read_import_batches(int limit = 200);

// "created_at　file_name　成功 s/t　重复 k　缺全称 m　库内现存 n 条", with "　并入已有 g" after
// the duplicates when rows were merged into stored customers, and "　有未导入的行" when the
// import left rows out.
QString import_batch_item_text(const ImportBatchRecord& r);
// "批次 …\n重复跳过的公司：…\n缺全称的公司：…", the first 30 names of each list, and
// a last line of the rows the import left out when it did.
QString import_batch_detail_text(const ImportBatchRecord& r);

struct ImportCleanResult {
  int cleaned = 0;
  bool failed = false;  // nothing was deleted (logged)
  QString error;
};
// Deletes every import record (listed or not) whose batch number no customer carries.
ImportCleanResult clean_empty_import_batches();
// The completion text of a clean-up.
QString import_clean_message(const ImportCleanResult& r);

// Whether anyone has worked on the customer: a deep dig, a message, an event other than
// the program's own filing, a fact of the salesperson's, a practice session or a send.
bool customer_was_worked_on(DbCursor& cur, qint64 id);

struct ImportRevokeResult {
  int removed = 0;       // customers deleted, committed
  int kept = 0;          // customers kept, their mark released, committed
  bool refused = false;  // the record has no batch number
  bool running = false;  // the batch's import still adds customers to it: nothing was touched
  bool failed = false;   // some customers could not be handled and stay as they were (logged)
  QString error;
};
// The undo's slices: its customers are decided and written 64 at a time.
inline const WriteSlices REVOKE_SLICES{std::chrono::milliseconds(40), 64};
// Undoes one batch. Each customer is decided in its turn, under the write lock of the
// slice that handles it, so one that is worked on meanwhile is kept. A batch whose import
// still runs is refused.
ImportRevokeResult revoke_import_batch(const QString& batch_no, const WriteSlices& slices = REVOKE_SLICES);
// The completion text of an undo.
QString import_revoke_message(const ImportRevokeResult& r);

}  // namespace vm
