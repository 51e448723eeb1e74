#pragma once
// Tool tips guess rich text from the text itself; a name or title that looks like
// markup is escaped so that it shows as written.
#include <QString>

namespace vm {

// `text` unchanged when Qt would show it as plain text, else its escaped rich form.
QString plain_tooltip(const QString& text);

}  // namespace vm
