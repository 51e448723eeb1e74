#pragma once
// Which driver opens the customer database and in which mode, decided once a run,
// and the one-time conversion of a plain database file into an encrypted one.
//
// SQLCipher is the only SQLite library in the process. "The plain driver" is that
// library used without a key; "the active driver" is SQLCipher once
// load_sqlcipher_driver has found the library usable, else the plain driver.
#include <QString>

namespace vm {

inline const QString DB_PATH = QStringLiteral("data/velmoran.db");

enum class DbDriver { Plain, SqlCipher };

// Start-up step: checks the library is the one we were built against and can encrypt,
// then makes SQLCipher the active driver. False leaves the plain driver active.
bool load_sqlcipher_driver();
// Empty when the SQLite library in use is the one we were built against; else why not.
QString sqlite_library_mismatch();
DbDriver active_driver();
bool sqlcipher_available();

// True only when the file begins with the 16 bytes "SQLite format 3\0"; never fails.
bool _db_is_plaintext(const QString& path);

// "enc" or "plain": decided on the first call (serialised), then cached.
QString _db_mode();

// Converts an unencrypted DB_PATH once into an SQLCipher file under DB_KEY. The new
// file is exported with sqlcipher_export (autoincrement counters kept), checked for
// integrity and row counts, and only then put in place. On any failure the plain
// file stays untouched and in use. Never throws.
void _ensure_db_encrypted();

// Tests: forget the decided mode / choose the active driver.
void _reset_db_mode_for_tests();
void _set_active_driver_for_tests(DbDriver driver);

}  // namespace vm
