#pragma once
// XML parts of an Office package, read within bounds: a small part is parsed whole, the
// rows of a sheet and the items of the string table a batch at a time. Nesting past the
// limit makes a broken part. pugixml processes no DTD and expands no entity of the
// file's own.
#include <QString>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace vm {

// "w:t" and "t" both give "t".
std::string_view xml_local_name(const char* name);
// The first attribute or child element with that local name (any prefix).
pugi::xml_attribute xml_attr(const pugi::xml_node& node, std::string_view local);
pugi::xml_node xml_child(const pugi::xml_node& node, std::string_view local);

// Parses a whole part. Throws DocumentError for a broken part or one nested deeper than
// `max_depth` (the root element is level 1); `part` names the part in the message.
void xml_load_part(pugi::xml_document& doc, std::string& bytes, const std::string& part, int max_depth);

// Calls `visit` with each element named `child` (local name) inside the first element
// named `parent`, whose children sit at level `depth`, in document order; `visit` returns
// false to stop. The children are parsed a batch at a time; a batch that does not parse is
// walked child by child, so a broken child throws DocumentError after those before it
// were handed out. Nesting past `max_depth` throws too.
void xml_each_child(std::string& bytes, std::string_view parent, std::string_view child, int depth,
                    const std::string& part, int max_depth, const std::function<bool(const pugi::xml_node&)>& visit);

}  // namespace vm
