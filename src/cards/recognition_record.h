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
QString record_value_text(const ojson& v);
// The text of one key of an object; empty when the key is missing or `rec` is no object.
QString field_text(const ojson& rec, const char* key);

// `company`, `name` or `chat` is non-empty: the record is worth keeping.
bool is_useful_record(const ojson& rec);

// A failure record: `name`, `company` and `chat` empty, plus `error` when one is given.
ojson ocr_failure_record(const QString& error = QString());
// The second stage's failure: the six text keys, all empty.
ojson empty_second_stage_result();
// The shape of a merged list of images: nine empty texts and an empty `entities`.
ojson empty_list_record();

}  // namespace vm
