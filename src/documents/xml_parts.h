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

#include "documents/xml_tree.h"

namespace vm {

// "w:t" and "t" both give "t".
std::string_view xml_local_name(const char* name);
// The first attribute or child element with that local name (any prefix).
pugi::xml_attribute xml_attr(const pugi::xml_node& node, std::string_view local);
pugi::xml_node xml_child(const pugi::xml_node& node, std::string_view local);

// Parses a whole part. Throws DocumentError for a broken part or one nested deeper than
// `max_depth` (the root element is level 1); `part` names the part in the message.
void xml_load_part(pugi::xml_document& doc, std::string& bytes, const std::string& part, int max_depth);
// The same into `tree`, read by our own parser when it can and else by pugixml into
// `doc`; the tree's views point into `bytes` or `doc`, which must outlive it.
void xml_load_tree(XmlTree& tree, pugi::xml_document& doc, std::string& bytes, const std::string& part, int max_depth);

// The elements named `child` (local name) inside the first element named `parent`, whose
// children sit at level `depth`, in document order, from a part that arrives a piece at
// a time: `pull` appends about the bytes asked for and returns false at the part's end.
// The children are parsed a batch at a time, the first batches small, so a reader that
// needs only the first children pulls and parses little. A batch that does not parse is
// walked child by child, so a broken child throws DocumentError after those before it
// were handed out. Nesting past `max_depth` throws too.
class XmlChildStream {
 public:
  XmlChildStream(std::function<bool(std::string&, std::size_t)> pull, std::string parent, std::string child, int depth,
                 std::string part, int max_depth);
  ~XmlChildStream();
  XmlChildStream(const XmlChildStream&) = delete;
  XmlChildStream& operator=(const XmlChildStream&) = delete;

  // Hands the children of the next batch to `visit`, which returns false to stop; false
  // once no child is left or `visit` stopped.
  bool next(const std::function<bool(const XmlNode&)>& visit);
  // Every child left.
  void each(const std::function<bool(const XmlNode&)>& visit);

 private:
  bool more(std::size_t want);
  bool find_parent();
  void whole_pass();
  void hand_out(const char* from, const char* to, const std::function<bool(const XmlNode&)>& visit);

  std::function<bool(std::string&, std::size_t)> pull_;
  std::string parent_;
  std::string child_;
  int depth_;
  std::string part_;
  int max_depth_;
  std::string bytes_;       // what has arrived and is not yet handed out
  std::size_t pos_ = 0;     // the start of the children not yet handed out
  std::size_t scan_ = 0;    // where the search for the parent goes on
  std::size_t search_ = 0;  // where the search for a batch's end goes on
  std::size_t batch_;
  bool started_ = false;
  bool ended_ = false;  // the part has arrived whole
  bool done_ = false;
  XmlTree tree_;
  pugi::xml_document doc_;  // a batch our parser left to pugixml
  std::string scratch_;
};

}  // namespace vm
