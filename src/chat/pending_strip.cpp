/*
 * Shows the pending attachments as tiles and adds pasted images to them. A paste reserves a file
 * name, enters it in the pending list and the saving map, redraws, and starts a worker that writes
 * the image. The worker's done signal leads to _on_paste_saved, which clears the saving mark,
 * drops the path if the save failed, and redraws. The tiles are rebuilt from the list each time,
 * so a change to the list shows only after _refresh_pending_display.
 */
#include "chat/pending_strip.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <chrono>
#include <exception>

#include "chat/answer_ops.h"
#include "core/clock.h"
#include "core/themes.h"
#include "widgets/attachment_thumb.h"
#include "widgets/save_image_worker.h"

namespace vm {

namespace {
const QString UPLOADS = QStringLiteral("data/uploads");

QString colour(const char* key, const char* fallback) {
  const QString v = T()[key];
  return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}
}  // namespace

// Goes by what follows the last dot, in any letter case: "a.PNG" passes, "a.png.gz" does not, nor
// does a name without a dot.
bool is_pending_image(const QString& path) {
  const QString lower = path.toLower();
  const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : lower.mid(dot + 1);
  return ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") ||
         ext == QLatin1String("bmp");
}

PendingStrip::PendingStrip(QStringList& pending_files, PendingWidgets widgets, ChatWindowOps& ops, QObject* parent,
                           SaverStarted saver_started)
    : QObject(parent), pending_files_(pending_files), w_(widgets), ops_(ops), saver_started_(std::move(saver_started)) {}

// Waits without limit, so no listed save is still running once the strip is gone.
PendingStrip::~PendingStrip() { shut_down(-1); }

bool PendingStrip::shut_down(int wait_ms) {
  // One deadline serves all workers: of 500 ms, a first wait of 300 leaves 200 for the rest.
  const QDeadlineTimer deadline = wait_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(wait_ms);
  bool all = true;
  for (const QPointer<_SaveImageWorker>& w : std::as_const(_save_workers))
    if (w && !w->wait(deadline)) all = false;
  return all;
}

int PendingStrip::save_workers() const {
  int n = 0;
  for (const auto& w : _save_workers) n += w ? 1 : 0;
  return n;
}

void PendingStrip::_refresh_pending_display() {
  if (!w_.pending_layout || !w_.pending_frame) return;
  while (QLayoutItem* item = w_.pending_layout->takeAt(0)) {
    // Deferred, because this can run inside the click of a button that sits on the very tile being
    // removed.
    if (QWidget* old = item->widget()) old->deleteLater();
    delete item;
  }
  if (pending_files_.isEmpty()) {
    w_.pending_frame->hide();
    return;
  }
  w_.pending_frame->show();
  const QString border = colour("border", "#E5E7EB"), bg = colour("bg_main", "#FFFFFF"),
                light = colour("text_light", "#9CA3AF"), primary = colour("primary", "#B8763F");
  for (const QString& path : std::as_const(pending_files_)) {
    auto* tile = new QWidget();
    tile->setFixedSize(68, 68);
    if (_pending_saving.value(path)) {
      auto* holder = new QLabel(QStringLiteral("处理中"), tile);
      holder->setAlignment(Qt::AlignCenter);
      holder->setGeometry(0, 6, 60, 56);
      holder->setStyleSheet(QStringLiteral("border:1px dashed ") + border + QStringLiteral("; border-radius:8px;background:") +
                            bg + QStringLiteral(";color:") + light + QStringLiteral("; font-size:11px;"));
      auto* bar = new QProgressBar(tile);
      // An empty range makes the bar a busy indicator; no progress is reported during a save.
      bar->setRange(0, 0);
      bar->setTextVisible(false);
      bar->setGeometry(6, 64, 48, 5);
      bar->setStyleSheet(QStringLiteral("QProgressBar { background:") + bg +
                         QStringLiteral("; border:none; border-radius:2px; }QProgressBar::chunk { background:") +
                         primary + QStringLiteral("; border-radius:2px; }"));
    } else {
      auto* thumb = new AttachmentThumb(path, is_pending_image(path), tile);
      thumb->setFixedSize(60, 60);
      thumb->move(0, 6);
      connect(thumb, &AttachmentThumb::remove_requested, this, [this, path] { _remove_pending_file(path); });
    }
    // Created after the thumbnail so that it lies on top where they overlap, x 48 to 60 and y 6 to
    // 20.
    auto* remove = new QPushButton(QStringLiteral("×"), tile);
    remove->setGeometry(48, 0, 20, 20);
    remove->setStyleSheet(QStringLiteral(
        "QPushButton { background-color:#EF4444; color:white; border:none; border-radius:10px; font-size:14px; "
        "font-weight:bold; padding:0; } QPushButton:hover { background-color:#DC2626; }"));
    remove->setCursor(Qt::PointingHandCursor);
    // The path is captured by value and looked up on the click, since positions in the list shift
    // as tiles go.
    connect(remove, &QPushButton::clicked, this, [this, path] { _remove_pending_file(path); });
    w_.pending_layout->addWidget(tile);
  }
  w_.pending_layout->addStretch();
}

void PendingStrip::_remove_pending_file(const QString& path) {
  const qsizetype i = pending_files_.indexOf(path);
  // Covers a path that has already left the list.
  if (i < 0) return;
  pending_files_.removeAt(i);
  _refresh_pending_display();
}

QString PendingStrip::next_paste_path() const {
  // Beijing time to the millisecond; the microseconds come from the system clock, and a
  // name already taken moves on by one microsecond.
  const QDateTime now = get_beijing_time();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count() %
                      1000;
  // Microseconds within the second: 7 ms and 5 µs give 7005, written as 007005 in the name.
  qint64 us = static_cast<qint64>(now.time().msec()) * 1000 + micros;
  QDateTime second = now;
  second.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
  for (;;) {
    const QString path = UPLOADS + QStringLiteral("/paste_") + second.toString(QStringLiteral("yyyyMMdd_HHmmss_")) +
                         QStringLiteral("%1").arg(us, 6, 10, QLatin1Char('0')) + QStringLiteral(".png");
    // The saving map is asked too: a tile removed during its save is in neither the list nor,
    // perhaps, on disk, yet its name is in use.
    if (!pending_files_.contains(path) && !_pending_saving.contains(path) && !QFileInfo::exists(path)) return path;
    // Past 999999 the count restarts at 000000 in the next second, keeping six digits.
    if (++us > 999999) {
      us = 0;
      second = second.addSecs(1);
    }
  }
}

void PendingStrip::on_image_pasted(const QImage& img) {
  QDir().mkpath(UPLOADS);
  const QString path = next_paste_path();
  if (img.isNull()) {
    ops_.warning(QStringLiteral("错误"), QStringLiteral("图片为空，粘贴失败"));
    return;
  }
  // Marked before the redraw, so the tile shows the placeholder instead of a thumbnail of an
  // unwritten file.
  _pending_saving.insert(path, true);
  pending_files_.append(path);
  _refresh_pending_display();
  try {
    auto* worker = new _SaveImageWorker(img, path, parent());
    _save_workers.append(worker);
    connect(worker, &_SaveImageWorker::done, this, &PendingStrip::_on_paste_saved);
    // Released once it has ended: the worker holds the whole image.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (saver_started_) saver_started_(worker);
    // Started last, so that the connections and the callback are in place before the worker can
    // report.
    worker->start();
  } catch (const std::exception&) {
  }
  if (w_.btn_search) w_.btn_search->setChecked(true);
  if (w_.btn_think) w_.btn_think->setChecked(true);
  ops_.show_toast(QStringLiteral("✨ 已自动开启联网与深度思考"));
}

void PendingStrip::_on_paste_saved(const QString& path, bool ok) {
  _pending_saving.remove(path);
  // Drops workers deleted since, from the back so that removals don't shift entries still to
  // visit. The one reporting now may still exist and then goes at a later save.
  for (qsizetype i = _save_workers.size() - 1; i >= 0; --i)
    if (!_save_workers[i]) _save_workers.removeAt(i);
  if (!ok) {
    // Does nothing if the user removed the tile during the save.
    pending_files_.removeOne(path);
    ops_.warning(QStringLiteral("错误"), QStringLiteral("图片保存失败，请重试"));
  }
  _refresh_pending_display();
}

}  // namespace vm
