#pragma once
// A label for narrow cards: long Latin runs get invisible break points so word wrap can
// break them, a text over `max_chars` characters is cut with "…" and shown whole in the
// tool tip, and `full_text` keeps the text as given.
//
// `setText` hides QLabel::setText but is not virtual: it takes effect only through an
// `AutoFitLabel*` (or reference). A caller holding a plain QLabel* bypasses it.
#include <QLabel>

namespace vm {

class AutoFitLabel : public QLabel {
  Q_OBJECT
 public:
  explicit AutoFitLabel(QWidget* parent = nullptr, Qt::WindowFlags f = {}, int max_chars = 0);
  // A text given here is shown unchanged; `full_text` stays empty until `setText`.
  explicit AutoFitLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags f = {}, int max_chars = 0);
  AutoFitLabel(const QString& text, int max_chars, QWidget* parent = nullptr);

  // Shows `text` with break points and the cut; a text equal to the last one changes nothing.
  void setText(const QString& text);
  QString full_text() const { return _full_text; }
  int max_chars() const { return _max_chars; }

  // The display form of `text`: a zero-width space after every run of six characters
  // of A-Z, a-z, 0-9, "_", "-", ".", "@"; then the cut (code points).
  static QString display_text(const QString& text, int max_chars);

 private:
  QString _full_text;
  int _max_chars = 0;
};

}  // namespace vm
