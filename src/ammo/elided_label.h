#pragma once
// A one-line label for rows that may be narrower than their text: the text ends in "…"
// where the width runs out, and comes back whole once there is room. Always plain text.
#include <QLabel>

namespace vm {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

  // As wide as the whole text, and as narrow as the ellipsis alone.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  QString full_;
};

}  // namespace vm
