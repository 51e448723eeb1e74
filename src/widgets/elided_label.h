#pragma once
// A one-line plain-text label that fits the width it is given: a text too long for it
// ends in "…" (never cut in the middle of a character), and the whole text is in the tool
// tip then. Its layout may make it as narrow as it needs. The text is the one it is made
// with.
#include <QLabel>

namespace vm {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  // What is drawn at the label's present width.
  QString shown_text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace vm
