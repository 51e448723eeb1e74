/*
 * Makes long unbroken words wrap in a narrow label by adding invisible break points, and shortens
 * text over a limit. setText keeps the raw text, sets the tool tip and hands display_text's result
 * to QLabel, so the text QLabel holds can differ from full_text.
 */
#include "widgets/auto_fit_label.h"

#include "core/text.h"
#include "widgets/plain_tooltip.h"

namespace vm {

namespace {

bool breakable(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
         u == '.' || u == '@';
}

}  // namespace

// A negative limit becomes 0, which means no cut.
AutoFitLabel::AutoFitLabel(QWidget* parent, Qt::WindowFlags f, int max_chars)
    : QLabel(parent, f), _max_chars(std::max(0, max_chars)) {
  setTextFormat(Qt::PlainText);  // customer values are shown as written
  setWordWrap(true);
}

AutoFitLabel::AutoFitLabel(const QString& text, QWidget* parent, Qt::WindowFlags f, int max_chars)
    : QLabel(text, parent, f), _max_chars(std::max(0, max_chars)) {
  setTextFormat(Qt::PlainText);  // customer values are shown as written
  setWordWrap(true);
}

AutoFitLabel::AutoFitLabel(const QString& text, int max_chars, QWidget* parent)
    : AutoFitLabel(text, parent, {}, max_chars) {}

QString AutoFitLabel::display_text(const QString& text, int max_chars) {
  QString out;
  out.reserve(text.size() + text.size() / 6 + 1);
  int run = 0;
  for (QChar c : text) {
    out += c;
    if (!breakable(c)) {
      run = 0;
      continue;
    }
    // "ABCDEFGH" becomes "ABCDEF", a break point, then "GH". Any other character, such as a space,
    // restarts the count.
    if (++run == 6) {
      out += QChar(0x200B);
      run = 0;
    }
  }
  // The limit is tested against the raw text, so added break points alone never cause a cut.
  if (max_chars > 0 && cp_len(text) > max_chars) out = cp_left(out, max_chars) + QChar(0x2026);
  return out;
}

void AutoFitLabel::setText(const QString& text) {
  const QString raw = text.isNull() ? QString(QLatin1String("")) : text;
  if (raw == _full_text) return;
  _full_text = raw;
  const bool cut = _max_chars > 0 && cp_len(raw) > _max_chars;
  // Same test as in display_text, so the tip appears just when "…" does, and a shorter text clears
  // the old tip.
  setToolTip(cut ? plain_tooltip(raw) : QString());
  QLabel::setText(display_text(raw, _max_chars));
}

}  // namespace vm
