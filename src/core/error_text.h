#pragma once
// The text of a caught exception, as the program shows and logs it (our exceptions carry
// UTF-8 texts).
#include <QString>
#include <exception>

namespace vm {

inline QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace vm
