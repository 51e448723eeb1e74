#pragma once
// Writes one pasted image to a PNG file in a thread of its own and reports
// done(path, ok). The PNG is written under a temporary name in the same folder (owner
// read and write only) and renamed into place, so the path never names half a file.
#include <QImage>
#include <QThread>
#include <atomic>

namespace vm {

class _SaveImageWorker : public QThread {
  Q_OBJECT
 public:
  _SaveImageWorker(const QImage& img, const QString& path, QObject* parent = nullptr);
  // Waits for a write still running (bounded by timings().paste_save_exit_wait); past
  // the bound the write is abandoned, which ends it with done(path, false).
  ~_SaveImageWorker() override;

 Q_SIGNALS:
  void done(const QString& path, bool ok);

 protected:
  void run() override;

 private:
  bool _write();

  QImage _img;
  QString _path;
  std::atomic<bool> _abandon{false};
};

}  // namespace vm
