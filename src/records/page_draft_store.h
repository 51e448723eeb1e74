#pragma once
// What the program told the user it kept for a page until that page shows it: a line a
// job gave back, the pictures it did not file, the answers that could not be stored. It
// is stored with the customer's data (in the encrypted database), so a close, the quit
// signal, the settings restart and a crash keep it; the page takes it when it is drawn.
// A customer's entry goes with him when he is deleted. Key 0 is the new-card page.
//
// Single-row writes: they may run on the GUI thread.
#include <QString>
#include <QStringList>
#include <vector>

namespace vm {

class DbCursor;

// The key of the new-card page (a customer's page is keyed by his id).
inline constexpr qint64 NEW_CARD_DRAFT = 0;

struct UnsavedAnswer {
  QString text;
  QString error;
  friend bool operator==(const UnsavedAnswer&, const UnsavedAnswer&) = default;
};

struct KeptText {
  QString line;
  QStringList pictures;
};

enum class KeepResult {
  nothing,  // nothing to keep, or a customer who does not exist (deleted meanwhile)
  stored,
  failed,   // the database refused the write (logged): nothing is stored
};

// `line` before `text` as a line of its own, unless `text` holds it as a whole line
// already (or it is blank).
QString line_before(const QString& line, const QString& text);

// Keeps `line` (before the lines kept already, once) and the pictures not kept yet for
// page `key`.
KeepResult keep_page_text(qint64 key, const QString& line, const QStringList& pictures);
// Keeps an answer of customer `cid` that could not be stored, after those kept already.
KeepResult keep_unsaved_answer(qint64 cid, const QString& text, const QString& error);

// Takes, once, the line and pictures kept for page `key`. None when the read or the take's
// write fails (logged): they stay kept for the next take.
KeptText take_page_text(qint64 key);
// Takes, once, the unsaved answers kept for customer `cid`, oldest first; none, and kept
// for the next take, when the database refuses the take.
std::vector<UnsavedAnswer> take_unsaved_answers(qint64 cid);

// The pictures kept for customer `cid`, on the caller's cursor (his deletion removes them).
QStringList kept_pictures_of(DbCursor& cur, qint64 cid);
// Every picture kept for any page, on the caller's cursor; none on a file older than the
// table.
QStringList kept_pictures(DbCursor& cur);

}  // namespace vm
