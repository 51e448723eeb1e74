#pragma once
// Log lines that show a list of texts the way the older tool printed them.
#include <QString>
#include <QStringList>

namespace vm {

// ['a', 'b']: each text quoted (double quotes when it holds a single quote and no double
// one), backslashes, quotes, line feeds, returns and tabs escaped.
QString py_list_repr(const QStringList& items);

}  // namespace vm
