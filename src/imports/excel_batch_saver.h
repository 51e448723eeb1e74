#pragma once
// The batch saver of an Excel import: prepares a chunk of customer import rows (known
// companies left out, phones checked, product lines classified by dictionary, the other
// columns folded into a note, grades set) and stores the chunk through the customer write
// path, in short transactions that each carry the import record. Created customers carry the batch number, get one
// "批次导入" event and, for grades A and B, a place in the enrichment queue.
// Runs on the import's worker thread; the state belongs to that thread.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

#include "core/config_store.h"
#include "db/write_slices.h"
#include "imports/excel_rows.h"
#include "records/upsert_customer.h"

namespace vm {

// What one import shares across its chunks.
struct ExcelImportState {
  QString batch_no;
  QString current_ex;
  QString current_ind;
  QString now;  // the import's start, "yyyy-MM-dd HH:mm"

  QSet<QString> existing_core_names;  // normalised names already known
  QHash<QString, QList<qint64>> known_ids;  // the names known at the start: their customers
  QStringList skipped_companies;      // rows left out as known, once the rows before them are stored; in row order
  QStringList missing_companies;      // customers created without an archivable full name, in row order
  int success_count = 0;              // customers created
  int merged_count = 0;               // rows merged into customers stored before
  int missing_full_count = 0;         // customers created without an archivable full name
  int failed_count = 0;  // customers created but rolled back because their batch mark failed

  // The import record, written in the transaction of the first chunk that creates a
  // customer and brought up to date by every later one: no customer of the batch is
  // ever stored without it, even when the program is killed.
  QString file_name;
  qint64 total = 0;      // rows of the import
  QString record_note;   // why rows were left out, or that the import has not ended; empty when none
  QString detail_lists;  // the detail's two lists as last written, and their lengths then
  qsizetype detail_skipped = -1, detail_missing = -1;

  // Set when the database could not be written (the disk is full, the file damaged or
  // read-only, the record refused): the slice under way was rolled back and the import
  // stops. The user's text of the failure, and how many of the chunk's rows, in file order,
  // lie before the first one that was not stored.
  QString storage_error;
  std::size_t rows_before_failure = 0;

  DedupeIndex dedupe_index;  // built once per import, outside the lock
  bool dedupe_index_built = false;

  // The longest holds of the write lock so far: by a chunk, by its commit, by the writer
  // between chunks.
  SliceWriter::Holds longest_holds;
};

// A row ready for the write path.
struct ExcelPreparedRow {
  std::size_t row = 0;  // its place among the chunk's rows
  ojson payload;  // the 13 keys handed to upsert_customer
  QString company_text;
  QString dedupe_key;  // the key the write path files the customer under
  QString last_interaction;
  QString time_window;
  QString product_subline;
  QString grade;
  bool missing_full = false;  // the company text is no archivable full name
};

struct ExcelPreparedChunk {
  std::vector<ExcelPreparedRow> records;
  // The rows left out as known: their places among the chunk's rows, their company texts.
  std::vector<std::pair<std::size_t, QString>> skipped;
  int bad_rows = 0;   // no company of 2 or more characters
  int bad_phone = 0;  // malformed, or repeated within the chunk
};

// Row preparation of one chunk; reads no database and takes no lock. Grows the known
// names of `state`; the skipped companies and the missing full names are counted by the
// saver, once the rows are stored.
ExcelPreparedChunk _excel_prepare_chunk(const std::vector<ExcelImportRow>& batch_data, ExcelImportState& state);

// The note of a row: WeChat, source, former stage and history, at most 400 characters.
QString _excel_row_note(const ExcelImportRow& row);
// A grade letter A-D: the row's own when it has one, else the grade rules on the row.
QString _excel_row_grade(const ExcelImportRow& row);

// Fills state.dedupe_index from every stored customer, without the write lock. A failure
// keeps what was read.
void _excel_build_dedupe_index(ExcelImportState& state);

// Prepares and stores one chunk of at most 50 rows in slices of `writer`, the import's,
// and the import record with every slice that creates customers. Never throws: a failed
// slice is rolled back and logged; the import goes on, unless the database itself failed
// (state.storage_error).
// `places` are the rows' places in the workbook, when known: the record written with a
// slice then says that the rows after the slice's last one are not imported yet.
void _save_batch(const std::vector<ExcelImportRow>& batch_data, ExcelImportState& state, SliceWriter& writer,
                 const std::vector<ExcelRowPlace>& places = {});
// "导入没有正常结束：<place>之后的行没有导入。": the record's note while an import runs.
QString _excel_unfinished_note(const ExcelRowPlace& last_stored);

// The import record's detail: the first 500 skipped and missing names, and the note of
// rows left out when there is one, as JSON text.
QString _excel_import_detail(const QStringList& skipped, const QStringList& missing, const QString& note = QString());
// Writes the import record of `state` with `success` created customers and `merged` rows
// merged into stored ones on `c`, inside the caller's transaction: its row is updated, or
// inserted when the batch has none. `skipped` and `missing` are the companies of the
// rows the caller's transaction has left out as known and of the customers it has created
// without a full name, counted beside those of `state`.
void _excel_write_import_record(DbConnection& c, ExcelImportState& state, int success, int merged,
                                const QStringList& skipped = {}, const QStringList& missing = {});

}  // namespace vm
