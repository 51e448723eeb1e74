#pragma once
// Writing what a card run recognised into a customer already stored: the upload (the
// image markers and the typed text) and the new transcript lines as messages, or, on the
// conflict check's same-person branch, the transcripts as timeline events. Each call is
// one transaction under DB_WRITE_LOCK on the thread's pooled connection; a failure is
// rolled back and logged, never raised.
#include <QString>
#include <QStringList>
#include <utility>

#include "cards/recognition_record.h"

namespace vm {

// The current Beijing time to the minute, the stamp of one archiving operation.
QString archive_stamp();

// Each pair's path, then its record's `all_images`, without repeats or empties; `img_path`
// alone when nothing was collected (and it is not empty).
QStringList upload_image_paths(const Recognized& recognized, const QString& img_path = QString());
// The upload message: one "[IMAGE]path[/IMAGE]" per path, then "\n" and the typed text.
QString upload_message_content(const QStringList& paths, const QString& typed_text);

// (stored, the transcript holds a customer line). `typed_text` is the worker's typed text;
// it is emptied once the upload is stored, and kept when the write fails. `new_lines`
// gets the transcript lines this call stored (none already on record). Transcript events
// from id `events_from` on do not count as on record (see deduplicate_chat). `upload_id`
// gets the id of the stored upload message.
std::pair<bool, bool> append_uploads_to_customer(qint64 customer_id, const Recognized& recognized,
                                                 const QString& img_path, const QString& chat,
                                                 QString& typed_text, QString* new_lines = nullptr,
                                                 qint64 events_from = 0, qint64* upload_id = nullptr);

// The same-person merge: each screenshot's new lines, whole, as "对话原文" events, and the
// last interaction. Returns the id of the first event stored (0: none).
qint64 merge_chats(qint64 customer_id, const ojson& info_0, const QString& now, const Recognized& recognized);

}  // namespace vm
