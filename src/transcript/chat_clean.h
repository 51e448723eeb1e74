#pragma once
// Plain text of a stored chat value, cleaning of chat-app noise with masking of
// identity and bank card numbers, and removal of empty profile-card placeholders.
#include <QString>

#include "core/config_store.h"
#include "core/text.h"

namespace vm {

// The mask that replaces identity-card and bank-card numbers in stored chat text.
inline const QString CHAT_MASK = QStringLiteral("***【已脱敏】***");

// Any stored chat value (text, a list of timed messages, a mapping) as trimmed text.
QString safe_text(const ojson& value);
QString safe_text(const QString& value);
inline QString safe_text(const char* utf8) { return safe_text(from_utf8(utf8)); }

// Drops chat-app notices, placeholder echoes and bare timestamps, then masks numbers.
QString clean_chat_history(const QString& chat);

// Masks identity-card numbers, then runs of 16 to 19 digits, then the number
// after 身份证 / 银行卡 / 卡号 on the keyword's own line.
QString mask_chat_numbers(const QString& text);

// Removes the placeholder phrases of an unfilled profile card.
QString drop_placeholders(const QString& text);

}  // namespace vm
