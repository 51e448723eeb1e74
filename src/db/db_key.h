#pragma once
// The database key: derived from a lasting per-installation identity kept in
// data/.machine_id and mirrored in <app-data>/VelMoran/.machine_id, and the
// installation's salt. A lost identity beside an existing database is fatal: a new
// identity would give a key that cannot open the old file.
#include <QString>
#include <optional>

#include "platform/fatal_message.h"

namespace vm {

// The key text, or the fatal error that main shows (show_fatal_message) and exits with.
struct DbKeyResult {
  QString key;
  std::optional<FatalError> fatal;
  bool ok() const { return !fatal.has_value(); }
};

// Reads or makes the identity, keeps both copies in step and derives the key:
// 64 lower-case hexadecimal characters, SHA-256 of identity + salt.
DbKeyResult get_db_key();

// The key of the run, set once at start-up from get_db_key and only read afterwards.
extern QString DB_KEY;

// The salt's installation setting and its default.
inline constexpr const char* DB_KEY_SALT_SETTING = "db_key_salt";
inline constexpr const char* DB_KEY_SALT_DEFAULT = "Pxlorvad_Mkdwbe_7135";

// The key of an identity under the installation's salt.
QString derive_db_key(const QString& identity);
// The mirror copy of the identity.
QString machine_id_mirror_path();

}  // namespace vm
