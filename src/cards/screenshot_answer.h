#pragma once
// From the vision answer to the recognition record: a plain transcript at once, an answer
// without readable JSON through the text rescue, everything else through the second
// text stage, whose JSON passes the result guards.
#include <QString>
#include <optional>
#include <utility>

#include "core/config_store.h"

namespace vm {

// Every comma followed (after optional white space) by "}" or "]" removed with that space.
QString _lenient_json_fixes(const ojson& s);
QString _lenient_json_fixes(const QString& s);

// (finished record, answer text); no record means: run the second stage on the text.
// Never fails.
std::pair<std::optional<ojson>, QString> _ocr_extract_text(const ojson& resp_json, const QString& mode);

// The text model reads the answer text again; the guarded record, or, when the request
// or its answer fails, the six-key empty result marked with the error FIELDS_FAILED.
ojson _ocr_second_stage(const QString& ocr_text, bool is_new_customer);

// Code fences ("```json", then "```") removed, then trimmed.
QString strip_code_fences(QString text);

}  // namespace vm
