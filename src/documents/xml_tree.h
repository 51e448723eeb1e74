#pragma once
// The element tree of a large XML part (a batch of a sheet's rows or of the string table,
// a Word body) in flat arrays: elements with their names and attributes, and their text,
// as views into the bytes they were read from. A parser of our own reads the plain XML
// that Office writes, quickly and without building pugixml's tree; what lies past it (a
// comment, CDATA, a DOCTYPE, a carriage return, an entity it does not know, a broken
// tag) it leaves to pugixml, whose tree is then copied in. Both give the same tree.
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class XmlTree;

// An element or a piece of text of an XmlTree; valid while its tree and bytes are.
class XmlNode {
 public:
  XmlNode() = default;
  explicit operator bool() const { return tree_ != nullptr; }
  bool element() const;
  // An element's name with its prefix, and without ("w:t" gives "t").
  std::string_view name() const;
  std::string_view local() const;
  // A text node's text.
  std::string_view text() const;
  XmlNode first_child() const;
  XmlNode next_sibling() const;
  // The first child element with that local name.
  XmlNode child(std::string_view local) const;
  // Attributes in document order, by local name.
  std::size_t attr_count() const;
  std::string_view attr_local(std::size_t i) const;
  std::string_view attr_value(std::size_t i) const;
  // The value of the first attribute with that local name; false when there is none.
  bool attr(std::string_view local, std::string_view& value) const;
  // Appends the element's own text: its text children, not the text of deeper elements.
  void append_text(std::string& out) const;

 private:
  friend class XmlTree;
  XmlNode(const XmlTree* tree, std::uint32_t index) : tree_(tree), i_(index) {}
  const XmlTree* tree_ = nullptr;
  std::uint32_t i_ = 0;
};

class XmlTree {
 public:
  // The first top node: the root element of a document, the first top element of a
  // fragment. Null for an empty tree.
  XmlNode first() const { return nodes_.empty() ? XmlNode() : XmlNode(this, 0); }
  void clear();

  // Reads [data, data + size) as a whole document (one root element), or as a fragment
  // (any number of top elements; the text between them is not kept), when it is plain well-formed XML nested at
  // most `max_depth` levels (top elements are level 1). Entities are decoded in place,
  // and tabs and line feeds in attribute values become spaces, as pugixml does. False,
  // with the bytes untouched and the tree empty, for anything else: the caller then
  // hands the bytes to pugixml.
  bool parse(char* data, std::size_t size, bool fragment, int max_depth);
  // Copies a node of a pugixml tree, with everything under it, in as a top node after
  // those already there; comments, declarations and other nodes without text are left
  // out, as pugixml's default parse leaves them out.
  void add(const pugi::xml_node& node);

 private:
  friend class XmlNode;
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
  struct Node {
    const char* data;       // an element's name, a text's bytes
    std::uint32_t size;
    std::uint32_t next;     // the next sibling, NONE when last
    std::uint32_t attr;     // an element's first attribute in attrs_
    std::uint32_t attrs : 29;
    std::uint32_t element : 1;
    std::uint32_t children : 1;  // the first child is the next node
    std::uint32_t escaped : 1;   // entities to decode once the parse has succeeded
  };
  struct Attr {
    const char* name;
    const char* value;
    std::uint32_t name_size;
    std::uint32_t value_size : 31;
    std::uint32_t escaped : 1;
  };
  std::uint32_t push(const Node& node);
  void link(std::uint32_t index);
  void decode();

  std::vector<Node> nodes_;
  std::vector<Attr> attrs_;
  // While building: the last node of each open level and the open elements.
  std::vector<std::uint32_t> last_;
  std::vector<std::uint32_t> open_;
};

// An integer attribute value read the way pugixml's as_int and its kin read one: white
// space first, a sign, "0x" for hexadecimal, then digits up to the first other
// character (none gives 0); held within [low, high].
std::int64_t xml_integer(std::string_view value, std::int64_t low, std::int64_t high);

namespace xml_tree_detail {
inline std::string_view after_prefix(const char* name, std::size_t size) {
  // Names are short: a loop costs less than a call.
  for (std::size_t i = 0; i < size; ++i) {
    if (name[i] == ':') return {name + i + 1, size - i - 1};
  }
  return {name, size};
}
}  // namespace xml_tree_detail

inline bool XmlNode::element() const { return tree_->nodes_[i_].element; }
inline std::string_view XmlNode::name() const {
  const XmlTree::Node& n = tree_->nodes_[i_];
  return {n.data, n.size};
}
inline std::string_view XmlNode::local() const {
  const XmlTree::Node& n = tree_->nodes_[i_];
  return xml_tree_detail::after_prefix(n.data, n.size);
}
inline std::string_view XmlNode::text() const {
  const XmlTree::Node& n = tree_->nodes_[i_];
  return n.element ? std::string_view() : std::string_view(n.data, n.size);
}
inline XmlNode XmlNode::first_child() const {
  return tree_->nodes_[i_].children ? XmlNode(tree_, i_ + 1) : XmlNode();
}
inline XmlNode XmlNode::next_sibling() const {
  const std::uint32_t next = tree_->nodes_[i_].next;
  return next == XmlTree::NONE ? XmlNode() : XmlNode(tree_, next);
}
inline XmlNode XmlNode::child(std::string_view local) const {
  for (XmlNode c = first_child(); c; c = c.next_sibling()) {
    if (c.element() && c.local() == local) return c;
  }
  return {};
}
inline std::size_t XmlNode::attr_count() const { return tree_->nodes_[i_].attrs; }
inline std::string_view XmlNode::attr_local(std::size_t i) const {
  const XmlTree::Attr& a = tree_->attrs_[tree_->nodes_[i_].attr + i];
  return xml_tree_detail::after_prefix(a.name, a.name_size);
}
inline std::string_view XmlNode::attr_value(std::size_t i) const {
  const XmlTree::Attr& a = tree_->attrs_[tree_->nodes_[i_].attr + i];
  return {a.value, a.value_size};
}
inline bool XmlNode::attr(std::string_view local, std::string_view& value) const {
  for (std::size_t i = 0, n = attr_count(); i < n; ++i) {
    if (attr_local(i) == local) {
      value = attr_value(i);
      return true;
    }
  }
  return false;
}
inline void XmlNode::append_text(std::string& out) const {
  for (XmlNode c = first_child(); c; c = c.next_sibling()) {
    if (!c.element()) out += c.text();
  }
}

}  // namespace vm
