#pragma once
// The text of a JSON request body, as `dump()` writes it (compact, UTF-8 as itself),
// without escaping long strings byte by byte: an image's Base64 makes a vision body
// hundreds of kilobytes, and nothing in it needs an escape.
#include <string>

#include "core/config_store.h"

namespace vm {

// The text appended to `out`, which is grown once for the whole of it (with room for a
// few closing bytes more).
void append_json_body(std::string& out, const ojson& body);

}  // namespace vm
