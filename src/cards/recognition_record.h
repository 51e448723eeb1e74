#pragma once
// The screenshot recognition result: an open JSON object (keys a model adds pass through
// in their order) with the card fields, the role-tagged `chat` and, on a failure record,
// `error`. Every record a step hands out is a new object.
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "core/config_store.h"

namespace vm {

// The whole content of a file; nothing when it is missing, a folder or cannot be read.
std::optional<QByteArray> read_whole_file(const QString& path);

// The (image path, recognition result) pairs of one card-building task, in sending order.
using Recognized = std::vector<std::pair<QString, ojson>>;

// A value as text: empty for anything that counts as empty (missing, null, false, zero,
// empty text, list or map), a string as itself, any other value as its JSON text.
QString card_value_text(const ojson& v);
// The text of one key of an object; empty when the key is missing or `rec` is no object.
QString field_text(const ojson& rec, const char* key);

// The `error` of a failure record, by what failed.
inline const QString ALL_API_FAILED = QStringLiteral("ALL_API_FAILED");  // no vision engine answered whole
inline const QString OCR_FAILED_NEED_MANUAL = QStringLiteral("OCR_FAILED_NEED_MANUAL");  // an empty answer
inline const QString FIELDS_FAILED = QStringLiteral("FIELDS_FAILED");  // the text model gave no card fields
inline const QString OCR_ERROR = QStringLiteral("OCR_ERROR");  // the request could not be made or read

// `company`, `name` or `chat` is non-empty and no `error` is set: the record is worth
// keeping.
bool is_useful_record(const ojson& rec);

// Nothing was read: no record, an empty one (the quality gate refused the picture) or a
// failure record (a non-empty `error`).
bool is_failed_reading(const ojson& rec);

// A failure record: `name`, `company` and `chat` empty, plus `error` when one is given.
ojson ocr_failure_record(const QString& error = QString());
// The second stage's failure: the six text keys, all empty.
ojson empty_second_stage_result();
// The shape of a merged list of images: nine empty texts and an empty `entities`.
ojson empty_list_record();

}  // namespace vm
