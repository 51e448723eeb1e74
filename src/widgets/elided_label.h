#pragma once
// A one-line plain-text label that fits the width it is given: a text too long for it
// ends in "…" (never cut in the middle of a character), and the whole text is in the tool
// tip then. Its layout may make it as narrow as it needs, so no text it shows sets the
// minimum width of its window. `text()` stays the whole text, and a text set through a
// plain QLabel pointer is followed too: the tool tip is brought up to date when the label
// is drawn, resized or asked for its tip. The tool tip is the label's own.
#include <QLabel>

namespace vm {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  // What is drawn at the label's present width.
  QString shown_text() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void sync_tooltip();
};

}  // namespace vm
