#pragma once
// Escaping of outside text for the program's own HTML.
#include <QString>

namespace vm {

// Text for an element body: & < > escaped, every "\n" becomes "<br>"; quotes stay.
QString escape_plain(const QString& text);
// Text for an attribute value in single or double quotes: & < > " ' escaped.
QString escape_attr(const QString& text);

}  // namespace vm
