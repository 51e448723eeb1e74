#pragma once
// A rule-only digest of a chat: attitude, objections, need, situation and next
// step, quoted from the customer's own sentences by fixed word lists.
#include <QString>

namespace vm {

QString compress_chat_text(const QString& chat_text, const QString& product_hint = QString());

}  // namespace vm
