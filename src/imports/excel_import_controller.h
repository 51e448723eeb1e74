#pragma once
// The window's side of the Excel import: the two pills of the new-customer page (the
// long-image mode and the Excel hub), the import run with its progress in the Excel pill
// and its summary, the import records dialog with its detail and clean-up, and the undo
// of a batch as a pooled job. GUI thread; the window reaches it by its method names.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <optional>

#include "documents/document_caps.h"
#include "imports/import_batches.h"

class QDialog;
class QWidget;

namespace vm {

class ExcelImportWorker;

// What the controller needs of the main window.
class ExcelImportOps {
 public:
  virtual ~ExcelImportOps() = default;
  virtual QWidget* import_window() = 0;  // parent of the dialogs and boxes
  virtual void run_page_js(const QString& js) = 0;
  virtual bool long_image_mode() const = 0;
  virtual void set_long_image_mode(bool on) = 0;
  // Does nothing when the window has no composer.
  virtual void set_composer_placeholder(const QString& text) = 0;
  virtual void show_toast(const QString& text) = 0;
  // The window without a customer: tree rebuilt, empty state (a customer page the user
  // opened meanwhile stays).
  virtual void refresh_without_customer() = 0;
  virtual void _show_new_customer_hint() = 0;
  virtual void _update_enrich_pill() = 0;
};

class ExcelImportController : public QObject {
  Q_OBJECT
 public:
  explicit ExcelImportController(ExcelImportOps& ops, QObject* parent = nullptr);
  // Stops a running import after its chunk under way and waits for it and for an undo.
  ~ExcelImportController() override;

  // The pills' display modes ("long_on", "excel_pick", "excel_busy", anything else: at
  // rest). The mode and the text reach the page as JSON; the text is set as text.
  void _pills_js(const QString& mode, const QString& text = {});
  static QString pills_script(const QString& mode, const QString& text);

  void _handle_pill_long_image();
  void _handle_pill_excel();
  // "import", "records", "undo", or none when the hub was left.
  std::optional<QString> _open_excel_hub();
  void _excel_do_import();
  void _open_import_batches(const QString& mode = QStringLiteral("view"));
  // Starts the undo of one batch as a pooled job; `done` hears of its end in this thread.
  void _revoke_import_batch(const QString& batch_no, std::function<void(const ImportRevokeResult&)> done);

  bool import_running() const { return !excel_worker.isNull(); }
  bool undo_running() const { return undo_running_; }
  // The close's stop: a running import ends after its chunk under way. Waits, at most
  // `bound`, for it and for a running undo; true when none is left. From then on an
  // import's end shows no box and changes no page: the program is ending, and the import
  // record tells what was not imported.
  bool stop_and_wait(std::chrono::milliseconds bound);

  // Replaceable for tests: the file dialog, the wall clock in seconds, the undo's slices,
  // the caps the workbook is read within.
  std::function<QString(QWidget* parent)> pick_workbook;
  std::function<double()> now_seconds;
  WriteSlices undo_slices = REVOKE_SLICES;
  DocumentCaps workbook_caps;

  // The worker of the import under way; it deletes itself once its thread has ended.
  QPointer<ExcelImportWorker> excel_worker;
  double _last_excel_prog_time = 0.0;
  int _last_revoke_kept = 0;

 Q_SIGNALS:
  // The records dialog is built and about to run (tests drive it from here).
  void records_dialog_opened(QDialog* dialog);
  // An import has ended: its summary shown and the window back on the new-customer page.
  void import_ended();

 private:
  // At rest, or the busy pill while an import runs.
  void pills_at_rest();
  void on_progress(int curr, int total);
  void on_finish(int count);
  void on_fail(const QString& title, const QString& text);

  ExcelImportOps& ops_;
  QThreadPool pool_;
  bool undo_running_ = false;
  bool closing_ = false;
  int import_total_ = 0;
  QString left_out_;  // the rows the import under way left out, and why; empty when none
  int handled_ = 0;   // with left_out_: the rows that went through the saver
  QString busy_text_;
};

}  // namespace vm
