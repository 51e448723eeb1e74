#pragma once
// The two API keys are plain in memory and protected in the settings file.
//
// Stored forms: "" (empty key); "vault:" + Base64 of a KeyVault seal (bound to the user
// account); the salted fallback form (Base64, no prefix) when the vault cannot be
// used; anything else is taken for a plain key. "dpapi:" values of the Windows build
// cannot be opened here and read as empty.
#include <QString>
#include <optional>

#include "core/config_store.h"

namespace vm {

// The salt of the fallback form: installation setting `key_salt`.
QString _key_salt();

// The protected form of a key; throws std::invalid_argument when the key is not valid text.
QString _encrypt_key(const QString& key_str);
// The plain key of a stored value (see the forms above). A value that is not text
// comes back unchanged.
ojson _decrypt_key(const ojson& enc);
QString _decrypt_key(const QString& enc_str);

// The account-bound form and its reader; empty text on any failure.
QString _vault_protect(const QString& plain_text);
QString _vault_unprotect(const QString& enc_text);

// The salted fallback form and its reader (nullopt when the value is not that form).
QString _fallback_protect(const QString& key_str, const QString& salt);
std::optional<QString> _fallback_unprotect(const QString& enc_str, const QString& salt);

// Base64 as the readers accept it: characters outside the alphabet are skipped, a
// padding "=" ends the data; nullopt on an incomplete last group.
std::optional<QByteArray> lenient_base64_decode(const QByteArray& text);

// The masked form of a secret for people: first 4 and last 4 characters.
QString mask_secret(const QString& secret);
// The text with every "Bearer …" and "sk-…" token in its masked form.
QString mask_secret_tokens(const QString& text);

}  // namespace vm
