/*
 * Shows one picture file in a dialog that can fit it to the window, zoom it, copy it and save it
 * elsewhere. The constructor decodes the file once into `_pix`, reduced when its declared size
 * exceeds 80% of the screen's available area. The view buttons then change `_mode` and `_zoom` and
 * call `_render`, which scales `_pix` into the label. Copying and saving go back to the file on
 * disk, so neither depends on the zoom or on the reduced pixels.
 */
#include "widgets/image_preview_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/themes.h"
#include "widgets/dialog_theme.h"
#include "widgets/file_dialogs.h"
#include "widgets/image_files.h"
#include "widgets/msg_box.h"

namespace vm {

ImagePreviewDialog::ImagePreviewDialog(const QString& image_path, QWidget* parent)
    : QDialog(parent), _image_path(image_path) {
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("图片预览"));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    _max_w = static_cast<int>(avail.width() * 0.8);
    _max_h = static_cast<int>(avail.height() * 0.8);
  }
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(10, 10, 10, 10);
  lay->setSpacing(8);
  _scroll = new QScrollArea();
  // The label keeps the size `_render` gives it, so a picture larger than the viewport gets scroll
  // bars instead of being squeezed.
  _scroll->setWidgetResizable(false);
  _scroll->setAlignment(Qt::AlignCenter);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { border:none; background:#232323; }"));
  _label = new QLabel();
  _label->setAlignment(Qt::AlignCenter);
  _label->setStyleSheet(QStringLiteral("background:#232323;"));
  _scroll->setWidget(_label);
  lay->addWidget(_scroll, 1);

  int full_w = 0, full_h = 0;
  {
    QImageReader reader(_image_path);
    const QSize size = reader.size();
    QImage img;
    if (size.isValid()) {
      full_w = size.width();
      full_h = size.height();
    }
    // With 1920×1040 available the bounds are 1536×832, and a 4000×3000 picture is decoded at
    // 1109×832. A file that declares no size is read in full.
    if (size.isValid() && (full_w > _max_w || full_h > _max_h))
      img = read_scaled(reader, size.scaled(_max_w, _max_h, Qt::KeepAspectRatio));
    else
      img = reader.read();
    if (!img.isNull()) _pix = QPixmap::fromImage(img);
  }
  if (_pix.isNull()) {
    _label->setText(QStringLiteral("图片加载失败或文件损坏"));
    _label->adjustSize();
  } else {
    // The title gives the file's own size, not that of the reduced `_pix`; only a file without a
    // declared size falls back to the decoded one.
    const int title_w = full_w != 0 ? full_w : _pix.width();
    const int title_h = full_h != 0 ? full_h : _pix.height();
    setWindowTitle(QStringLiteral("图片预览 · 原图 %1\u00D7%2").arg(title_w).arg(title_h));
    // The 1109×832 picture above asks for 1145×940 and gets 1145×832, as the height is capped.
    resize(std::min(_max_w, _pix.width() + 36), std::min(_max_h, _pix.height() + 108));
  }
  _mode = QStringLiteral("fit");
  _zoom = 1.0;
  // A picture at least three times as tall as wide, such as 800×2400, would be an unreadable strip
  // when fitted, so it opens unfitted and is scrolled.
  if (full_w > 0 && full_h > 0 && static_cast<double>(full_h) / full_w >= 3.0) _mode = QStringLiteral("one");

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  btn_fit = _mk_btn(QStringLiteral("适应窗口"));
  btn_one = _mk_btn(QStringLiteral("1:1"));
  btn_zoom_in = _mk_btn(QStringLiteral("\uFF0B"));
  btn_zoom_out = _mk_btn(QStringLiteral("\uFF0D"));
  btn_copy = _mk_btn(QStringLiteral("复制"));
  btn_save = _mk_btn(QStringLiteral("另存为"));
  btn_close = new QPushButton(QStringLiteral("关闭"));
  btn_close->setFixedHeight(30);
  btn_close->setCursor(Qt::PointingHandCursor);
  btn_close->setStyleSheet(QStringLiteral("QPushButton { background:") + T()["primary"] +
                           QStringLiteral("; color:white; border:none; border-radius:15px; padding:0 18px; "
                                          "font-size:12px; font-weight:bold; } QPushButton:hover { background:") +
                           T()["primary_dark"] + QStringLiteral("; }"));
  for (QPushButton* b : {btn_zoom_out, btn_zoom_in, btn_one, btn_fit}) row->addWidget(b);
  row->addStretch();
  for (QPushButton* b : {btn_copy, btn_save, btn_close}) row->addWidget(b);
  lay->addLayout(row);

  connect(btn_zoom_out, &QPushButton::clicked, this, [this] { _zoom_by(1 / 1.2); });
  connect(btn_zoom_in, &QPushButton::clicked, this, [this] { _zoom_by(1.2); });
  connect(btn_one, &QPushButton::clicked, this, [this] {
    _mode = QStringLiteral("one");
    _render();
  });
  connect(btn_fit, &QPushButton::clicked, this, [this] {
    _mode = QStringLiteral("fit");
    _zoom = 1.0;
    _render();
  });
  connect(btn_copy, &QPushButton::clicked, this, &ImagePreviewDialog::_copy);
  connect(btn_save, &QPushButton::clicked, this, &ImagePreviewDialog::_save_as);
  connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);

  setMinimumWidth(620);
  if (width() < 620) resize(620, height());
  // The viewport has its real size only after the layout has run, so the first drawing waits for
  // the event loop.
  QTimer::singleShot(0, this, &ImagePreviewDialog::_render);
}

QPushButton* ImagePreviewDialog::_mk_btn(const QString& text) {
  auto* b = new QPushButton(text);
  b->setFixedHeight(30);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QPushButton { background:transparent; color:") + T()["text_gray"] +
                   QStringLiteral("; border:1px solid ") + T()["border"] +
                   QStringLiteral("; border-radius:15px; padding:0 14px; font-size:12px; } QPushButton:hover { color:") +
                   T()["primary"] + QStringLiteral("; border-color:") + T()["primary"] + QStringLiteral("; }"));
  return b;
}

void ImagePreviewDialog::_render() {
  if (_pix.isNull()) return;
  QSize target;
  if (_mode == QLatin1String("fit")) {
    const QSize vp = _scroll->viewport()->size();
    // The floor of 120 keeps a tiny viewport from giving an empty target. Fitting also enlarges a
    // picture smaller than the viewport.
    target = QSize(std::max(120, vp.width()), std::max(120, vp.height()));
  } else {
    target = QSize(std::max(1, static_cast<int>(_pix.width() * _zoom)),
                   std::max(1, static_cast<int>(_pix.height() * _zoom)));
  }
  // Scaling starts from `_pix` each time, not from the pixmap on show, so repeated zooming does
  // not add up blur.
  _label->setPixmap(_pix.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  _label->adjustSize();
}

void ImagePreviewDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Only the fitted view depends on the window's size; the other modes keep their scale.
  if (_mode == QLatin1String("fit")) _render();
}

void ImagePreviewDialog::_zoom_by(double factor) {
  _mode = QStringLiteral("zoom");
  // The factor is relative to `_pix`, not to the fitted view, so the first enlargement from there
  // shows 1.2 times the size of `_pix`. Nine clicks from 1.0 reach either limit: 1.2 to the ninth
  // is about 5.16, held at 5.0.
  _zoom = std::clamp(_zoom * factor, 0.2, 5.0);
  _render();
}

void ImagePreviewDialog::_copy() {
  const QImage img = read_image_within(_image_path, screen_bound());
  // A file that can no longer be read leaves the clipboard as it was.
  if (!img.isNull()) QApplication::clipboard()->setImage(img);
}

void ImagePreviewDialog::_save_as() {
  const QString target =
      save_file_name(this, QStringLiteral("另存为"), QFileInfo(_image_path).fileName());
  if (target.isEmpty()) return;
  // Copies the file itself without re-encoding, so the saved picture has the original's full size
  // and format whatever name is chosen. Success is silent; a failure shows the reason returned.
  const QString error = copy_file_over(_image_path, target);
  if (!error.isEmpty()) MsgBox::warning(this, QStringLiteral("失败"), QStringLiteral("保存失败：") + error);
}

}  // namespace vm
