#pragma once
// XML parts of an Office package, read within bounds: a small part is parsed whole; a
// large one is walked by a pass over its bytes that checks the nesting and hands out its
// elements one at a time (the rows of a sheet), each parsed by pugixml on its own.
// pugixml processes no DTD and expands no entity of the file's own.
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

// Calls `visit` with each element at level `depth` whose parent's local name is `parent`,
// in document order, as its local name and its bytes (the whole element, changeable in
// place). `visit` returns false to stop. Throws DocumentError as xml_load_part does;
// the elements handed out are parsed by the caller (xml_load_element).
void xml_each_element(std::string& bytes, int depth, std::string_view parent, const std::string& part,
                      int max_depth, const std::function<bool(std::string_view name, char* data, std::size_t size)>& visit);

// Calls `visit` with each element named `child` (local name) inside the first element
// named `parent`, whose children sit at level `depth`, in document order; `visit` returns
// false to stop. The children are parsed a batch at a time; a batch that does not parse is
// walked child by child, so a broken child throws DocumentError after those before it
// were handed out. Nesting past `max_depth` throws too.
void xml_each_child(std::string& bytes, std::string_view parent, std::string_view child, int depth,
                    const std::string& part, int max_depth, const std::function<bool(const pugi::xml_node&)>& visit);

// Parses one element handed out by xml_each_element, in place; its root node.
pugi::xml_node xml_load_element(pugi::xml_document& doc, char* data, std::size_t size, const std::string& part);

}  // namespace vm
