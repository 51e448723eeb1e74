#pragma once
// Log lines that show a list of texts the way the older tool printed them, and error
// texts that may hold cut UTF-8.
#include <QString>
#include <QStringList>

namespace vm {

// ['a', 'b']: each text quoted (double quotes when it holds a single quote and no double
// one), backslashes, quotes, line feeds, returns and tabs escaped.
QString py_list_repr(const QStringList& items);

// An error's text as UTF-8, each byte that is no part of a whole character written as
// "\xE3": a parser names the byte it stopped at, which may be the first of a character.
QString error_text(const char* what);

}  // namespace vm
