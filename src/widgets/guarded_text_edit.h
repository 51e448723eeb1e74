#pragma once
// The multi-line text boxes of the window: a paste goes in only when there is something
// to paste. Debian 12's Qt 6.4 reads the first format of pasted data without looking
// whether there is one, and an X clipboard (or selection) with no owner, as after a
// log-in or once the program that copied has quit, hands over data without any: a
// Ctrl+V, Shift+Insert or middle click into a bare QTextEdit or QPlainTextEdit then kills
// the program. Every text box of the window is one of these two, so every paste meets
// the data here.
#include <QPlainTextEdit>
#include <QTextEdit>

class QMimeData;

namespace vm {

// Whether a paste of `source` has anything to insert: it is there and has a format.
bool has_paste_data(const QMimeData* source);

class GuardedTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit GuardedTextEdit(QWidget* parent = nullptr) : QTextEdit(parent) {}

 protected:
  void insertFromMimeData(const QMimeData* source) override;
};

class GuardedPlainTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit GuardedPlainTextEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

 protected:
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace vm
