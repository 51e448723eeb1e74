/*
 * Encodes the image in the worker thread into a hidden temporary file beside the target, then
 * renames it over the path. The destructor and the running write share `_abandon`: once it is set,
 * the next write to the file fails and the thread comes to its end.
 */
#include "widgets/save_image_worker.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryFile>
#include <cstdio>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"

namespace vm {

namespace {

// A temporary file whose writes fail once the owner gives up on it.
class AbandonableFile : public QTemporaryFile {
 public:
  AbandonableFile(const QString& templ, const std::atomic<bool>& abandon) : QTemporaryFile(templ), abandon_(abandon) {}

 protected:
  // -1 is QIODevice's error result, which makes the image writer give up.
  qint64 writeData(const char* data, qint64 len) override {
    if (abandon_.load()) return -1;
    return QTemporaryFile::writeData(data, len);
  }

 private:
  const std::atomic<bool>& abandon_;
};

}  // namespace

_SaveImageWorker::_SaveImageWorker(const QImage& img, const QString& path, QObject* parent)
    : QThread(parent), _img(img), _path(path) {}

_SaveImageWorker::~_SaveImageWorker() {
  if (!isRunning()) return;
  if (wait(QDeadlineTimer(timings().paste_save_exit_wait))) return;
  _abandon = true;
  // This second wait has no limit, because the thread still uses the members that are about to be
  // destroyed.
  wait();
}

bool _SaveImageWorker::_write() {
  const QFileInfo target(_path);
  // QTemporaryFile creates its file for the owner alone (0600).
  AbandonableFile tmp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"),
                      _abandon);
  if (!tmp.open()) return false;
  QImageWriter writer(&tmp, "png");
  if (!writer.write(_img) || !tmp.flush()) return false;
  tmp.close();
  // On failure the temporary file still has auto-remove set and is deleted when `tmp` goes out of
  // scope.
  if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(_path).constData()) != 0)
    return false;
  tmp.setAutoRemove(false);
  return true;
}

// An exception must not leave a thread's `run`, so it is logged and reported as a failed save.
void _SaveImageWorker::run() {
  bool ok = false;
  try {
    ok = _write();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[粘贴保存失败] ") + error_text(e));
    ok = false;
  }
  Q_EMIT done(_path, ok);
}

}  // namespace vm
