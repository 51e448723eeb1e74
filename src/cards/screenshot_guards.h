#pragma once
// The guards a parsed card answer passes, in this order: defaults, full name and tags,
// person name, transcript. Each changes the record in place and returns it; none catches
// its own failure (a record that is no object, a `chat` that is no text).
#include <QString>
#include <QStringList>

#include "core/config_store.h"

namespace vm {

ojson& _ocr_fill_defaults(ojson& data_json);
ojson& _ocr_sanitize_result(ojson& data_json);
// `ocr_text` is the recognised screen text the answer was built from.
ojson& _ocr_guard_person_name(ojson& data_json, const QString& ocr_text = QString());
ojson& _ocr_clean_chat(ojson& data_json);

// The transcript lines left after system notices, placeholders and clock lines.
QStringList _ocr_chat_lines(const ojson& chat_raw);

// Two to four characters of the basic CJK block, the whole text.
bool is_chinese_person_name(const QString& s);

}  // namespace vm
