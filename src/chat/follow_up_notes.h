#pragma once
// Offline follow-up notes: a call, a visit or a talk at a show typed with "#跟进",
// "#电话" or "#拜访" and kept in the customer's conversation as a system message.
#include <QString>

namespace vm {

// True when the (trimmed) text begins with one of the three tags.
bool is_offline_note(const QString& trimmed_text);
// The note: every tag removed wherever it stands, then trimmed.
QString offline_note_text(const QString& text);
// Stores "【线下跟进记录】" + the note as a system message of the customer and sets its
// last_interaction, in one transaction. False (logged) when the store failed.
bool store_offline_note(qint64 cid, const QString& note_text);

}  // namespace vm
