#pragma once
// Values for scripts handed to the chat page.
#include <QString>

namespace vm {

// A JSON string literal, in double quotes, with every character outside printable ASCII
// and every quote, "&", "<", ">" and backslash written as a \u escape: safe inside a
// script and inside a double- or single-quoted HTML attribute.
QString js_string(const QString& text);

}  // namespace vm
