#pragma once
// The multi-line text boxes of the window: a paste goes in only when there is something
// to paste. Debian 12's Qt 6.4 reads the first format of pasted data without looking
// whether there is one, and an X clipboard (or selection) with no owner, as after a
// log-in or once the program that copied has quit, hands over data without any: a
// Ctrl+V, Shift+Insert or middle click into a bare QTextEdit or QPlainTextEdit then kills
// the program. Every text box of the window is one of these two, so every paste meets
// the data here.
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vm {

// Whether a paste of `source` has anything to insert: it is there and has a format.
inline bool has_paste_data(const QMimeData* source) { return source && !source->formats().isEmpty(); }

template <typename Box>
class PasteGuarded : public Box {
 public:
  using Box::Box;

 protected:
  void insertFromMimeData(const QMimeData* source) override {
    if (has_paste_data(source)) Box::insertFromMimeData(source);
  }
};

using GuardedTextEdit = PasteGuarded<QTextEdit>;
using GuardedPlainTextEdit = PasteGuarded<QPlainTextEdit>;

}  // namespace vm
