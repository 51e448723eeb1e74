#pragma once
// The 60×60 tile of one file waiting to be sent: a reduced picture for an image, an
// emoji for any other file. A left click opens it; the context menu views, copies the
// picture, saves a copy, or asks the owner to remove it (`remove_requested`).
#include <QLabel>

namespace vm {

class AttachmentThumb : public QLabel {
  Q_OBJECT
 public:
  explicit AttachmentThumb(const QString& path, bool is_image = true, QWidget* parent = nullptr);

  QString path;  // as given; every action works on it
  bool is_image = true;

 Q_SIGNALS:
  void remove_requested();

 public Q_SLOTS:
  void _show_menu(const QPoint& pos);
  void _preview();
  void _copy();
  void _save_as();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void _build_image();
};

}  // namespace vm
