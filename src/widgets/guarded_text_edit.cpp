/*
 * Both text boxes hand pasted data to their Qt base class only after one shared test, so null or
 * format-less data inserts nothing.
 */
#include "widgets/guarded_text_edit.h"

#include <QMimeData>

namespace vm {

bool has_paste_data(const QMimeData* source) { return source && !source->formats().isEmpty(); }

void GuardedTextEdit::insertFromMimeData(const QMimeData* source) {
  if (has_paste_data(source)) QTextEdit::insertFromMimeData(source);
}

void GuardedPlainTextEdit::insertFromMimeData(const QMimeData* source) {
  if (has_paste_data(source)) QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace vm
