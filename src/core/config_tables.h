#pragma once
// Read-only tables shipped in config/: a plain JSON file and its scrambled ".bin" twin.
#include <QString>

#include "core/config_store.h"

namespace vm {

// The twin's text: Base64 of the JSON text with its characters in reverse order.
QString encode_cfg_twin(const QString& json_text);
// The JSON text back from a twin's text; throws std::runtime_error when it is not a twin.
QString decode_cfg_twin(const QString& twin_text);

// The table at `path` (the plain file's path): the twin when it exists, else the plain
// file, else an empty object. Failures print a line and give an empty object.
ojson _read_cfg_json(const QString& path);

// The playbook and booth price tables, read once per run.
ojson load_playbook();
ojson load_show_prices();

}  // namespace vm
