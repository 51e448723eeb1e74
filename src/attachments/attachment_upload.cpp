#include "attachments/attachment_upload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent>
#include <stdexcept>

#include "chat/message_store.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "core/timings.h"
#include "core/upload_files.h"
#include "db/db_pool.h"
#include "attachments/attachment_rules.h"
#include "attachments/upload_orphans.h"

namespace vm {

namespace {

const QString kUploads = QStringLiteral("data/uploads");

struct CopyResult {
  QString error;  // empty: copied
  qint64 size = 0;
};

// A byte-for-byte copy in pieces into a new file of the owner alone; a copy that fails
// or is stopped leaves nothing behind.
CopyResult stream_copy(const QString& from, const QString& to, const std::shared_ptr<std::atomic_bool>& stopping) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return {in.errorString()};
  QFile out(to);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return {out.errorString()};
  const auto fail = [&out](const QString& why) {
    out.close();
    out.remove();
    return CopyResult{why};
  };
  QByteArray piece(1 << 20, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    if (stopping->load()) return fail(QStringLiteral("程序正在退出"));
    const qint64 n = in.read(piece.data(), piece.size());
    if (n < 0) return fail(in.errorString());
    if (n == 0) break;
    if (out.write(piece.constData(), n) != n) return fail(out.errorString());
    total += n;
  }
  if (!out.flush()) return fail(out.errorString());
  out.close();
  return {QString(), total};
}

// The reading of one stored document; its only output is the queued hand-back.
void _parse_bg(QPointer<QObject> receiver, const QString& new_path, const QString& filename, const QString& size_str,
               const QString& ext) {
  const QString file_type = ext.toUpper();
  const auto hand_back = [&](const QString& text) {
    QObject* to = receiver.data();
    if (!to || !QMetaObject::invokeMethod(to, "_on_file_parsed", Qt::QueuedConnection, Q_ARG(QString, new_path),
                                          Q_ARG(QString, filename), Q_ARG(QString, size_str),
                                          Q_ARG(QString, file_type), Q_ARG(QString, text)))
      throw std::runtime_error("无法把结果交回主界面");
  };
  try {
    hand_back(document_text(new_path, ext));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[文件后台解析失败] ") + error_text(e));
    try {
      hand_back(QString());
    } catch (const std::exception&) {
      // Nothing further is tried.
    }
  }
}

}  // namespace

AttachmentUpload::AttachmentUpload(AttachmentOps& ops, QObject* receiver, QObject* parent)
    : QObject(parent),
      ops_(ops),
      receiver_(receiver ? receiver : this),
      copy_pool_(std::make_unique<QThreadPool>()),
      parse_pool_(std::make_unique<QThreadPool>()),
      stopping_(std::make_shared<std::atomic_bool>(false)) {
  copy_pool_->setMaxThreadCount(1);  // copies end in the order the files were chosen
  parse_pool_->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
}

AttachmentUpload::~AttachmentUpload() {
  if (!shut_down(static_cast<int>(timings().window_close_wait.count()))) {
    // A job still running keeps its pool: it must not be destroyed under it.
    (void)copy_pool_.release();
    (void)parse_pool_.release();
  }
}

bool AttachmentUpload::shut_down(int wait_ms) {
  stopping_->store(true);
  QElapsedTimer t;
  t.start();
  const bool copies = copy_pool_->waitForDone(wait_ms);
  const int left = static_cast<int>(std::max<qint64>(0, wait_ms - t.elapsed()));
  return parse_pool_->waitForDone(left) && copies;
}

void AttachmentUpload::on_upload_clicked() {
  const QStringList files = ops_.pick_files();
  if (files.isEmpty()) return;
  if (files.size() > 1)
    log_line(QStringLiteral("[多图建档] 检测到 ") + QString::number(files.size()) + QStringLiteral(" 个文件，逐个导入待发队列…"));
  int images = 0;
  for (const QString& path : files) {
    try {
      _ingest_single_file(path);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[导入失败] ") + path + QStringLiteral(" -> ") + error_text(e));
      try {
        ops_.show_toast(QStringLiteral("⚠️ 导入失败：") + QFileInfo(path).fileName());
      } catch (const std::exception&) {
      }
    }
    if (is_image_extension(decision_extension(path))) ++images;
  }
  if (files.size() > 1) {
    log_line(QStringLiteral("[多图建档] 已入队 ") + QString::number(files.size()) + QStringLiteral(" 个文件（其中图片 ") +
             QString::number(images) + QStringLiteral(" 张），发送后并行融合解析"));
    try {
      ops_.show_toast(QStringLiteral("📎 已添加 ") + QString::number(files.size()) + QStringLiteral(" 个文件，可一起发送"));
    } catch (const std::exception&) {
    }
  }
}

void AttachmentUpload::_ingest_single_file(const QString& file_path) {
  if (stopping_->load()) return;
  const QString ext = decision_extension(file_path);
  const bool image = is_image_extension(ext);
  const QFileInfo picked(file_path);
  if (!image && picked.exists() && picked.size() > MAX_DOCUMENT_BYTES) {
    ops_.warning(QStringLiteral("文件过大"), QStringLiteral("为了保证解析速度，目前单文件最高支持 50MB。请压缩或拆分后再试。"));
    return;
  }
  // A document that will be refused is refused before anything is copied.
  const std::optional<qint64> cid = ops_.current_customer();
  if (!image && !cid) {
    ops_.info(QStringLiteral("提示"), QStringLiteral("请先新建客户或选中一个客户。"));
    return;
  }
  if (!image && !is_document_extension(ext)) {
    ops_.info(QStringLiteral("提示"), QStringLiteral("暂不支持的文件类型：") + ext);
    return;
  }
  if (!QDir().mkpath(kUploads)) throw std::runtime_error("无法创建上传目录");
  QFile::setPermissions(kUploads, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QDir uploads(kUploads);
  const QString name = stored_upload_name(file_path, get_beijing_time(), [&](const QString& candidate) {
    return reserved_.contains(candidate) || QFileInfo::exists(uploads.filePath(candidate));
  });
  const QString stored_path = kUploads + QLatin1Char('/') + name;
  reserved_.insert(name);
  ++running_;
  auto* watcher = new QFutureWatcher<CopyResult>(this);
  connect(watcher, &QFutureWatcher<CopyResult>::finished, this, [=, this] {
    watcher->deleteLater();
    --running_;
    reserved_.remove(name);
    const CopyResult r = watcher->result();
    try {
      on_copied(stored_path, ext, cid, r.error, r.size);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[导入失败] ") + file_path + QStringLiteral(" -> ") + error_text(e));
      ops_.show_toast(QStringLiteral("⚠️ 导入失败：") + QFileInfo(file_path).fileName());
    }
  });
  watcher->setFuture(QtConcurrent::run(copy_pool_.get(), [from = file_path, to = stored_path, stop = stopping_] {
    try {
      return stream_copy(from, to, stop);
    } catch (const std::exception& e) {
      return CopyResult{error_text(e)};
    }
  }));
}

void AttachmentUpload::on_copied(const QString& stored_path, const QString& ext, std::optional<qint64> cid,
                                 const QString& error, qint64 size) {
  if (stopping_->load()) return;
  if (!error.isEmpty()) {
    ops_.warning(QStringLiteral("错误"), QStringLiteral("文件保存失败：") + error);
    return;
  }
  if (is_image_extension(ext)) {
    ops_.add_pending_image(stored_path);
    ops_.show_toast(QStringLiteral("📸 检测到图片附件，已自动开启「联网搜索」与「深度思考」"));
    return;
  }
  const QString name = QFileInfo(stored_path).fileName();
  ops_.show_toast(QStringLiteral("正在后台解析文件 ") + name + QStringLiteral("，请稍候..."));
  owners_.insert(stored_path, cid);
  start_parse(stored_path, name, format_size(size), ext);
}

void AttachmentUpload::start_parse(const QString& stored_path, const QString& filename, const QString& size_str,
                                   const QString& ext) {
  ++running_;
  auto* watcher = new QFutureWatcher<void>(this);
  connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
    watcher->deleteLater();
    --running_;
  });
  watcher->setFuture(QtConcurrent::run(parse_pool_.get(), [to = receiver_, stored_path, filename, size_str, ext] {
    _parse_bg(to, stored_path, filename, size_str, ext);
  }));
}

void AttachmentUpload::_on_file_parsed(const QString& new_path, const QString& filename, const QString& size_str,
                                       const QString& file_type, const QString& text) {
  // The reading carries the customer it was attached for.
  const std::optional<qint64> cid = owners_.contains(new_path) ? owners_.take(new_path) : ops_.current_customer();
  if (text.isEmpty()) {
    // Nothing would ever name the copy: it goes.
    remove_upload_file(new_path);
    ops_.warning(QStringLiteral("解析失败"), QStringLiteral("文件读取失败或文件内无有效文字，请检查文件是否损坏。"));
    Q_EMIT file_handled(new_path);
    return;
  }
  const FileMessageStore stored = _save_file_message(cid, new_path, filename, size_str, file_type, text);
  if (stored == FileMessageStore::CustomerGone) {
    remove_upload_file(new_path);
    ops_.show_toast(QStringLiteral("⚠️ 客户已删除，文件 ") + filename + QStringLiteral(" 未保存"));
  } else if (stored == FileMessageStore::Failed) {
    // The message is not stored, so nothing names the copy either.
    remove_upload_file(new_path);
    ops_.warning(QStringLiteral("保存失败"), QStringLiteral("文件 ") + filename +
                                                QStringLiteral(" 已读取，但没能存进客户记录（数据库写入失败），请稍后重新上传。"));
  } else {
    // Redrawn only when that customer is still the one on screen.
    if (cid && *cid > 0 && ops_.current_customer() == cid) ops_.select_customer_by_id(*cid);
    ops_.show_toast(QStringLiteral("✅ 文件 ") + filename + QStringLiteral(" 解析完成！"));
  }
  Q_EMIT file_handled(new_path);
}

FileMessageStore AttachmentUpload::_save_file_message(std::optional<qint64> cid, const QString& file_path,
                                                      const QString& filename, const QString& size_str,
                                                      const QString& file_type, const QString& text_content) {
  if (!cid) return FileMessageStore::CustomerGone;
  const QString content = file_message_content(file_path, filename, size_str, file_type, text_content, T()["primary"]);
  try {
    // Customers are deleted on this thread too: nothing comes between the look and the store.
    if (*cid > 0 && !get_connection()->execute(QStringLiteral("SELECT 1 FROM customers WHERE id = ?"), {*cid}).fetchone())
      return FileMessageStore::CustomerGone;
    store_message_now(*cid, QStringLiteral("assistant"), content);
    return FileMessageStore::Stored;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[保存文件消息失败] ") + error_text(e));
    return FileMessageStore::Failed;
  }
}

void AttachmentUpload::start_orphan_cleanup(int days) {
  if (stopping_->load()) return;
  const QStringList keep = ops_.images_in_use();
  ++running_;
  auto* watcher = new QFutureWatcher<int>(this);
  connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher] {
    watcher->deleteLater();
    --running_;
    Q_EMIT orphan_cleanup_done(watcher->result());
  });
  watcher->setFuture(QtConcurrent::run(parse_pool_.get(), [days, keep] {
    const int removed = _cleanup_upload_orphans(days, keep);
    _db_pool_close_thread();  // a pool thread keeps no connection between jobs
    return removed;
  }));
}

}  // namespace vm
