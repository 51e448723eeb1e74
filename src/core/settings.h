#pragma once
// The settings file config/config.json and its defaults.
#include <QString>

#include "core/config_store.h"

namespace vm {

inline const QString CONFIG_PATH = QStringLiteral("config/config.json");

// DEFAULT_CONFIG: the 19 defaults in file order.
const ojson& default_config();

// Reads the settings file (writing the defaults when there is none). A broken file is
// put aside and the defaults are returned. Throws only when the first defaults file
// cannot be written.
ojson load_config();
// Where the last load put a broken settings file aside; empty when it put none aside.
QString set_aside_config_path();

// Replaces the settings file atomically with `cfg`, the API keys protected. Returns
// false (and leaves the old file whole) on any failure; never throws.
bool save_config(ConfigStore& cfg = CONFIG);

// The settings as file text: two-space indent, non-ASCII as itself, no final newline.
std::string settings_file_text(const ojson& cfg);

}  // namespace vm
