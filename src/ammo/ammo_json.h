#pragma once
// The library's JSON text, as the snapshot row and the older library file hold it: one
// line, members in the library's own order, ", " between items and ": " after names,
// non-ASCII characters as they are. And the bounded reading of such text.
#include <QByteArray>
#include <optional>
#include <string>

#include "core/config_store.h"

namespace vm {

// Deeper nesting than this is no library (and would only cost stack further on).
inline constexpr int AMMO_JSON_MAX_DEPTH = 64;

std::string ammo_json_text(const ojson& v);

// The value of `text`; none when it does not parse or nests deeper than the bound.
std::optional<ojson> parse_ammo_json(const char* data, std::size_t size);
inline std::optional<ojson> parse_ammo_json(const std::string& s) { return parse_ammo_json(s.data(), s.size()); }
inline std::optional<ojson> parse_ammo_json(const QByteArray& s) { return parse_ammo_json(s.constData(), std::size_t(s.size())); }

// The name of a value's kind in messages about a wrong shape: "list", "str", "int" …
const char* json_kind(const ojson& v);

// An ordered object's member appended without the look-up for an existing name, for
// builders whose names are unique already (table keys). Keeps large objects linear.
void append_member(ojson& object, std::string name, ojson value);
// An empty object with room for `members` members.
ojson object_with_room(std::size_t members);
// The value of an object's member by its position.
ojson& member_value(ojson& object, std::size_t position);

}  // namespace vm
