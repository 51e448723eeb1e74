#pragma once
// The background half of an Excel import: collects the companies already filed under the
// exhibition in focus (asked again before each chunk for the names it holds), hands the
// rows to the batch saver 50 at a time (reporting each chunk as it starts) and keeps one
// import record, written with the first chunk that creates customers and brought up to
// date with each later one and at the end. Made without a parent; destroying it asks the
// run to end after the chunk under way and waits for it, so it never outlives its owner.
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <vector>

#include "imports/excel_batch_saver.h"
#include "imports/excel_rows.h"

namespace vm {

class ExcelImportWorker : public QThread {
  Q_OBJECT
 public:
  static constexpr int BATCH_SIZE = 50;

  // An empty batch number gets one from the start time ("IMPyyyyMMdd_HHmmss"); a number
  // already used by an import gets "_2", "_3" and so on when the run starts.
  ExcelImportWorker(std::vector<ExcelImportRow> rows, const QString& current_ex, const QString& current_ind,
                    const QString& batch_no = QString(), const QString& file_name = QString());
  // Reads the workbook at `path` in the run, within `caps`: once to count its rows
  // (`parsed` tells how many), then again a chunk at a time as the chunks are stored, so
  // only the rows of the chunk under way are held. A workbook that cannot be opened, or
  // whose reading fails before its first row, ends the run with `unreadable` and writes
  // no import record.
  static ExcelImportWorker* for_workbook(const QString& path, const QString& current_ex, const QString& current_ind,
                                         const QString& batch_no = QString(), const QString& file_name = QString(),
                                         const DocumentCaps& caps = DocumentCaps{});
  ~ExcelImportWorker() override;

  // The run ends after the chunk under way and still writes its import record.
  void request_stop() { stop_.store(true); }

  const QString current_ex;
  const QString current_ind;
  const QString file_name;
  // The batch number the customers carry; read it after finished_all.
  QString batch_no() const;
  // Read after finished_all: the run's state (counts, company lists), and the rows it was
  // made with (none for a workbook, whose rows are read in the run).
  const ExcelImportState& state() const { return state_; }
  const std::vector<ExcelImportRow>& rows() const { return rows_; }

 Q_SIGNALS:
  // Once per chunk, before it is stored: 1-based chunk number, number of chunks.
  void progress(int curr, int total);
  // The run's last signal: the number of customers the import created.
  void finished_all(int count);
  // Only when the import cannot start (the database cannot be reached); no chunk ran.
  void failed(const QString& err);
  // A workbook run only: the rows read, before the first chunk.
  void parsed(int rows);
  // A workbook run only: the file could not be opened as a workbook, or gave no row before
  // its reading failed; the run's last signal.
  void unreadable(const QString& err);
  // Just before finished_all, when rows were left out: the workbook's reading ended early
  // (damage, a cap), the database could not be written, or the run was asked to stop.
  // `note` says why and from which row on, as the import record keeps it; `handled` is
  // how many rows went through the saver (stored, merged or skipped).
  void incomplete(const QString& note, int handled);

 protected:
  void run() override;

 private:
  void read_known_names();
  // Before a chunk: each of its names known at the start is still borne by a customer in
  // the exhibition, else it is known no more.
  void recheck_known_names(const std::vector<ExcelImportRow>& chunk);
  // The normalised names of the customers in the exhibition in focus, with their ids;
  // with `among`, only of those customers.
  void read_names(DbCursor& cur, const QList<qint64>& among,
                  const std::function<void(const QString&, qint64)>& found) const;
  void write_import_record();

  std::vector<ExcelImportRow> rows_;
  QString workbook_path_;  // set: the rows are read in the run
  DocumentCaps caps_;
  QString requested_batch_no_;
  ExcelImportState state_;
  std::atomic_bool stop_{false};
};

// The batch number to use for `wanted`: itself when no import record, customer or
// running import of this process has it, else with "_2", "_3" … appended. Claims the
// result until _excel_release_batch_no. Throws when the database cannot be read.
QString _excel_unique_batch_no(const QString& wanted);
void _excel_release_batch_no(const QString& no);
// Whether an import of this process is still adding customers to batch `no`: from its
// first chunk until its record is written for the last time. Any thread.
bool _excel_batch_no_running(const QString& no);

}  // namespace vm
