#pragma once
// The cipher key of an encrypted database file, derived once per file.
//
// SQLCipher turns a passphrase into the file's key with PBKDF2 over the salt in the
// file's first 16 bytes, 64,000 rounds: about 100 ms of CPU at every connection opened.
// The key derived here is the same one; a connection handed it as a raw key ("x'…'")
// skips the derivation. The cache holds one key per passphrase and salt, so a file that
// is replaced (a restore, a re-encryption) gets its own.
#include <QByteArray>
#include <QString>
#include <optional>

namespace vm {

// The raw key form for sqlite3_key ("x'<64 hex digits>'") of the file at `path` under
// `passphrase`, derived now or taken from the cache; none when the file has no salt yet
// (missing, shorter than a header, or a plain SQLite file).
std::optional<QByteArray> raw_db_key(const QString& path, const QString& passphrase);

// Starts the derivation for `path` on a thread of its own, so that the first connection
// finds it done; an open that comes first waits for it instead of deriving again.
void warm_db_key(const QString& path, const QString& passphrase);

// Forgets the key of this passphrase and salt (it did not open the file).
void forget_db_key(const QString& path, const QString& passphrase);

// Tests: how many keys were derived since the start.
int db_key_derivations();

}  // namespace vm
