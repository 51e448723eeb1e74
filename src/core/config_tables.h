#pragma once
// Read-only tables shipped in config/: a plain JSON file and its scrambled ".bin" twin.
#include <QString>

#include "core/config_store.h"

namespace vm {

// The twin's text: Base64 of the JSON text with its characters in reverse order.
QString encode_cfg_twin(const QString& json_text);
// How a twin's Base64 is read. Strict: the whole text is Base64. SkipForeign: characters
// outside the Base64 alphabet (line breaks, blanks, a byte-order mark) are skipped, text after
// complete padding is ignored, and padding that is missing or short is an error.
enum class TwinBase64 { Strict, SkipForeign };
// The text back from a twin's text; throws std::runtime_error when it is not a twin.
QString decode_cfg_twin(const QString& twin_text, TwinBase64 reading = TwinBase64::Strict);

// The table at `path` (the plain file's path): the twin when it exists, else the plain
// file, else an empty object. Failures print a line and give an empty object.
ojson _read_cfg_json(const QString& path);

// The playbook and booth price tables, read once per run.
ojson load_playbook();
ojson load_show_prices();

}  // namespace vm
