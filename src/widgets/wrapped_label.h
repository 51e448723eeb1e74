#pragma once
// A plain-text label of outside text that is read whole: it wraps to the width its layout
// gives it. Its minimum width is that of its longest word, as with any wrapped label, so a
// file name or an address stays whole; but never more than a third of its screen, so one
// long unbroken run in a name or a company is cut at the label's edge rather than pushing
// its window off the screen.
#include <QLabel>

namespace vm {

class WrappedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrappedLabel(const QString& text = {}, QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  // The widest minimum a word may set.
  int max_word_width() const;
};

}  // namespace vm
