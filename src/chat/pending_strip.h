#pragma once
// The files waiting to go out with the next send, shown as the pending strip above the
// composer: a tile per file (a thumbnail, or "处理中" while a pasted image is still being
// written) with a round red remove button. Pasted images are written by a thread each.
#include <QHash>
#include <QHBoxLayout>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <functional>

class QFrame;

namespace vm {

class ChatWindowOps;
class _SaveImageWorker;

struct PendingWidgets {
  QFrame* pending_frame = nullptr;
  QHBoxLayout* pending_layout = nullptr;
  QPushButton* btn_search = nullptr;  // "🌐 联网搜索"
  QPushButton* btn_think = nullptr;   // "✦ 深度思考"
};

// True for a path whose lower-cased extension is png, jpg, jpeg or bmp.
bool is_pending_image(const QString& path);

class PendingStrip : public QObject {
  Q_OBJECT
 public:
  using SaverStarted = std::function<void(QThread*)>;
  // `pending_files` is the window's list; `saver_started` learns every save thread (the
  // window waits for running ones at close).
  PendingStrip(QStringList& pending_files, PendingWidgets widgets, ChatWindowOps& ops, QObject* parent = nullptr,
               SaverStarted saver_started = {});
  ~PendingStrip() override;

  void _refresh_pending_display();
  void _remove_pending_file(const QString& path);
  void on_image_pasted(const QImage& img);

  // The path a paste made now would get: "data/uploads/paste_<stamp>.png", never one in
  // use by the list, a running save or a file.
  QString next_paste_path() const;

  const QHash<QString, bool>& pending_saving() const { return _pending_saving; }
  // The save threads still held (each is released once it has ended).
  int save_workers() const;
  // At close: waits for the running saves, at most `wait_ms`. True when all ended.
  bool shut_down(int wait_ms);

 public Q_SLOTS:
  void _on_paste_saved(const QString& path, bool ok);

 private:
  QStringList& pending_files_;
  PendingWidgets w_;
  ChatWindowOps& ops_;
  SaverStarted saver_started_;
  QHash<QString, bool> _pending_saving;
  QList<QPointer<_SaveImageWorker>> _save_workers;
};

}  // namespace vm
