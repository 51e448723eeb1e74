#pragma once
// The attach button's road: the chosen files are copied into the uploads folder under
// time-stamped names; an image joins the pending strip, a document of the open customer
// is read in the background and comes back as a file message of that customer. The
// copies (streamed, one after another in the order chosen) and the readings run in
// pooled jobs; their results come back to the GUI thread queued. Also starts the
// clean-up of old unreferenced uploads. GUI thread.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class QThreadPool;

namespace vm {

// What the attachments need of the window.
class AttachmentOps {
 public:
  virtual ~AttachmentOps() = default;
  // The chosen files; empty when the dialog was cancelled.
  virtual QStringList pick_files() = 0;
  // The open customer (-1 in intel mode); none when no customer is open.
  virtual std::optional<qint64> current_customer() const = 0;
  // Appends a stored image to the pending strip and switches both composer toggles on.
  virtual void add_pending_image(const QString& stored_path) = 0;
  virtual void select_customer_by_id(qint64 cid) = 0;
  virtual void show_toast(const QString& text) = 0;
  virtual void info(const QString& title, const QString& text) = 0;
  virtual void warning(const QString& title, const QString& text) = 0;
  // The images still waiting to be sent or drafted: the clean-up keeps them.
  virtual QStringList images_in_use() const = 0;
};

// How a file message's store ended.
enum class FileMessageStore { Stored, Failed, CustomerGone };

class AttachmentUpload : public QObject {
  Q_OBJECT
 public:
  // `receiver` gets the reading's result by a queued invocation of its slot
  // "_on_file_parsed" (five strings); none: this object's own slot.
  explicit AttachmentUpload(AttachmentOps& ops, QObject* receiver = nullptr, QObject* parent = nullptr);
  ~AttachmentUpload() override;

  void on_upload_clicked();
  // Refusals are told to the user here; an accepted file goes on in the background.
  void _ingest_single_file(const QString& file_path);
  // Stores the file message for `cid` (none: nobody) under the write lock.
  FileMessageStore _save_file_message(std::optional<qint64> cid, const QString& file_path, const QString& filename,
                                      const QString& size_str, const QString& file_type, const QString& text_content);
  // Starts the clean-up of old unreferenced uploads in a pooled job.
  void start_orphan_cleanup(int days = 7);

  // The copies and readings still running (tests wait for them).
  int jobs_running() const { return running_; }
  // At close: no new copy starts, a running one stops; waits for every job at most
  // `wait_ms`. True when all ended.
  bool shut_down(int wait_ms);

 Q_SIGNALS:
  // A reading's result has been handled (tests wait for it).
  void file_handled(const QString& stored_path);
  void orphan_cleanup_done(int removed);

 public Q_SLOTS:
  void _on_file_parsed(const QString& new_path, const QString& filename, const QString& size_str,
                       const QString& file_type, const QString& text);

 private:
  void on_copied(const QString& stored_path, const QString& ext, std::optional<qint64> cid, const QString& error,
                 qint64 size);
  void start_parse(const QString& stored_path, const QString& filename, const QString& size_str, const QString& ext);

  AttachmentOps& ops_;
  QPointer<QObject> receiver_;
  std::unique_ptr<QThreadPool> copy_pool_;
  std::unique_ptr<QThreadPool> parse_pool_;
  std::shared_ptr<std::atomic_bool> stopping_;
  // Names handed to copies that have not ended: never given twice.
  QSet<QString> reserved_;
  // The customer each reading belongs to, by the stored path.
  QHash<QString, std::optional<qint64>> owners_;
  int running_ = 0;
};

}  // namespace vm
