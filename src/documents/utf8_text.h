#pragma once
// The UTF-8 text of a document turned into a QString quickly: well-formed UTF-8 is decoded
// here, sixteen ASCII bytes at a time and CJK characters without a detour, into a string
// of exactly its size; anything else goes through from_utf8, which replaces what is
// broken. A leading byte-order mark is kept, as from_utf8 keeps it.
#include <QString>
#include <cstdint>
#include <string_view>

namespace vm {

// The bytes that start a character (all but 10xxxxxx): the code points of well-formed
// UTF-8.
std::int64_t utf8_code_points(std::string_view s);

QString utf8_text(std::string_view s);

}  // namespace vm
