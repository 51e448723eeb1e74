#pragma once
// The chat page document that every full drawing of the chat view goes through.
#include <QString>

namespace vm {

// The whole page: the style sheet coloured from the theme T, the one `.container`
// holding `body_html` verbatim (callers escape their text), the back-to-bottom button
// and its script.
QString build_chat_html(const QString& body_html);

}  // namespace vm
