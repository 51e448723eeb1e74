#pragma once
// Character references of HTML: the named table and the numeric special cases.

namespace vm {

// The UTF-8 text of a named reference ("amp;", "nbsp", …), or nullptr.
const char* html_entity_utf8(const char* name);
// A numeric reference that the standard maps elsewhere (0x80 → €, 0x00 → U+FFFD…).
char32_t html_invalid_charref(char32_t code, bool* found);
// Code points that a numeric reference turns into nothing.
bool html_invalid_codepoint(char32_t code);

}  // namespace vm
