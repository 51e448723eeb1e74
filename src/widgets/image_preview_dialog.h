#pragma once
// The modal viewer of one image file: fitted to the window or at a zoom factor, with
// the full pixel size in the title, copy to the clipboard and save a copy. The file is
// decoded once, reduced to 80 % of the screen when larger, and never changed.
#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;
class QScrollArea;

namespace vm {

class ImagePreviewDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ImagePreviewDialog(const QString& image_path, QWidget* parent = nullptr);

  QString _image_path;
  int _max_w = 0;
  int _max_h = 0;
  QScrollArea* _scroll = nullptr;
  QLabel* _label = nullptr;
  QPixmap _pix;
  QString _mode;  // "fit", "one" or "zoom"
  double _zoom = 1.0;

  QPushButton* btn_fit = nullptr;
  QPushButton* btn_one = nullptr;
  QPushButton* btn_zoom_in = nullptr;
  QPushButton* btn_zoom_out = nullptr;
  QPushButton* btn_copy = nullptr;
  QPushButton* btn_save = nullptr;
  QPushButton* btn_close = nullptr;

  QPushButton* _mk_btn(const QString& text);

 public Q_SLOTS:
  void _render();
  void _zoom_by(double factor);
  void _copy();
  void _save_as();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace vm
