/*
 * Shows one file waiting to be sent as a small clickable tile. The constructor chooses between a
 * decoded picture and an emoji once, from is_image, and the picture is not refreshed afterwards.
 * Viewing, copying and saving go back to the file at path, so they work on the full file and
 * depend on it still being there. Removal is only signalled; the owner takes the tile away.
 */
#include "widgets/attachment_thumb.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>
#include <exception>

#include "core/themes.h"
#include "widgets/file_dialogs.h"
#include "widgets/file_icon.h"
#include "widgets/image_files.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/msg_box.h"
#include "widgets/plain_tooltip.h"

namespace vm {

AttachmentThumb::AttachmentThumb(const QString& p, bool image, QWidget* parent)
    : QLabel(parent), path(p), is_image(image) {
  const QString name = QFileInfo(path).fileName();
  if (is_image) {
    _build_image();
  } else {
    setText(file_icon(name));
    setAlignment(Qt::AlignCenter);
    setFont(QFont(QStringLiteral("Microsoft YaHei"), 20));
  }
  setFixedSize(60, 60);
  setStyleSheet(QStringLiteral("border:1px solid ") + T()["border"] +
                QStringLiteral("; border-radius:8px; padding:2px; background:") + T()["bg_main"] + QStringLiteral(";"));
  setCursor(Qt::PointingHandCursor);
  setToolTip(plain_tooltip(name));
  // With this policy a right click arrives as the signal connected below, not through
  // mousePressEvent.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &AttachmentThumb::_show_menu);
}

// Decodes the picture at tile size, then falls back to a plain pixmap load. If both fail, the
// label stays empty but its menu still works.
void AttachmentThumb::_build_image() {
  QImage img;
  try {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
      // The longer side becomes 56 and the ratio is kept: 2048×1024 gives 56×28. A 16384×64 strip
      // would get a height of 0.22, cut to 0, so each side is raised to at least 1. Smaller
      // pictures are enlarged.
      const double scale = 56.0 / std::max(size.width(), size.height());
      img = read_scaled(reader, QSize(std::max(1, static_cast<int>(size.width() * scale)),
                                      std::max(1, static_cast<int>(size.height() * scale))));
    } else {
      img = reader.read();
    }
  } catch (const std::exception&) {
    // An exception is treated like an unreadable picture, so the second attempt below still runs.
    img = QImage();
  }
  if (!img.isNull()) {
    setPixmap(QPixmap::fromImage(img));
    return;
  }
  const QPixmap direct(path);
  if (!direct.isNull()) setPixmap(direct.scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Opens on press, not on release. Other buttons do nothing here, and the base handler is not
// called.
void AttachmentThumb::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) _preview();
}

void AttachmentThumb::_show_menu(const QPoint& pos) {
  QMenu menu(this);
  connect(menu.addAction(QStringLiteral("查看")), &QAction::triggered, this, &AttachmentThumb::_preview);
  if (is_image) connect(menu.addAction(QStringLiteral("复制图片")), &QAction::triggered, this, &AttachmentThumb::_copy);
  connect(menu.addAction(QStringLiteral("另存为...")), &QAction::triggered, this, &AttachmentThumb::_save_as);
  menu.addSeparator();
  // The signal is emitted while the menu, a child of this tile on the stack, is still inside exec,
  // so the owner must keep the tile alive until exec returns.
  connect(menu.addAction(QStringLiteral("移除")), &QAction::triggered, this, &AttachmentThumb::remove_requested);
  menu.exec(mapToGlobal(pos));
}

void AttachmentThumb::_preview() {
  if (is_image) {
    ImagePreviewDialog dlg(path, this);
    dlg.exec();
    return;
  }
  // The path is made absolute because a file URL from a relative path would not locate the file.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void AttachmentThumb::_copy() {
  // The menu offers this only for images, but the slot is public and can be called for any tile.
  if (!is_image) return;
  const QImage img = read_image_within(path, screen_bound());
  if (!img.isNull()) QApplication::clipboard()->setImage(img);
}

void AttachmentThumb::_save_as() {
  const QString target = save_file_name(this, QStringLiteral("另存为"), QFileInfo(path).fileName());
  // An empty name means the save dialog was cancelled, which ends without a message.
  if (target.isEmpty()) return;
  const QString error = copy_file_over(path, target);
  if (error.isEmpty())
    MsgBox::info(this, QStringLiteral("完成"), QStringLiteral("已保存到：\n") + target);
  else
    MsgBox::warning(this, QStringLiteral("失败"), QStringLiteral("保存失败：") + error);
}

}  // namespace vm
