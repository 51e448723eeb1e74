#include "documents/xml_parts.h"

#include <cstring>
#include <vector>

#include "documents/document_caps.h"

namespace vm {

namespace {

// Text is kept as it is (a cell of one space is a space), line ends become "\n".
constexpr unsigned PARSE_FLAGS = pugi::parse_default | pugi::parse_ws_pcdata;

QString part_name(const std::string& part) { return QString::fromStdString(part); }

[[noreturn]] void broken(const std::string& part, const QString& why) {
  throw DocumentError(part_name(part) + QStringLiteral(" 不是有效的 XML：") + why);
}

const char* find(const char* from, const char* end, std::string_view what) {
  if (std::size_t(end - from) < what.size()) return nullptr;
  const char* last = end - what.size();
  for (const char* p = from; p <= last; ++p) {
    p = static_cast<const char*>(std::memchr(p, what.front(), std::size_t(last - p) + 1));
    if (!p) return nullptr;
    if (std::memcmp(p, what.data(), what.size()) == 0) return p;
  }
  return nullptr;
}

bool starts(const char* p, const char* end, std::string_view what) {
  return std::size_t(end - p) >= what.size() && std::memcmp(p, what.data(), what.size()) == 0;
}

bool name_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// The '>' that ends a tag opened before p, past quoted attribute values, and for a
// declaration such as <!DOCTYPE …[ … ]> past its bracketed internal subset.
const char* tag_end(const char* p, const char* end, bool brackets = false) {
  if (!brackets) {
    // Most tags hold no quote before their '>': two searches settle them.
    const auto* gt = static_cast<const char*>(std::memchr(p, '>', std::size_t(end - p)));
    if (!gt) return nullptr;
    if (!std::memchr(p, '"', std::size_t(gt - p)) && !std::memchr(p, '\'', std::size_t(gt - p))) return gt;
  }
  char quote = 0;
  int open = 0;
  for (; p < end; ++p) {
    const char c = *p;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (brackets && c == '[') {
      ++open;
    } else if (brackets && c == ']') {
      --open;
    } else if (c == '>' && open <= 0) {
      return p;
    }
  }
  return nullptr;
}

}  // namespace

std::string_view xml_local_name(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

pugi::xml_attribute xml_attr(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (xml_local_name(a.name()) == local) return a;
  }
  return {};
}

pugi::xml_node xml_child(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && xml_local_name(c.name()) == local) return c;
  }
  return {};
}

void xml_each_element(std::string& bytes, int depth, std::string_view parent, const std::string& part,
                      int max_depth, const std::function<bool(std::string_view, char*, std::size_t)>& visit) {
  char* const base = bytes.data();
  const char* const end = base + bytes.size();
  const char* p = base;
  int level = 0;          // elements open at p
  bool had_root = false;
  std::vector<std::string_view> names;  // local names of the open elements above `depth`
  char* element = nullptr;              // start of the element being handed out
  std::string_view element_name;
  auto hand_out = [&](const char* after) {
    const bool go_on = visit(element_name, element, std::size_t(after - element));
    element = nullptr;
    return go_on;
  };
  while (p < end) {
    const char* lt = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)));
    if (!lt) break;
    p = lt;
    const char next = p + 1 < end ? p[1] : 0;
    if (next == '/') {
      const char* close = tag_end(p + 2, end);
      if (!close) broken(part, QStringLiteral("结束标签没有结束"));
      if (level == 0) broken(part, QStringLiteral("多余的结束标签"));
      --level;
      p = close + 1;
      if (element && level == depth - 1) {
        if (!hand_out(p)) return;
      }
      if (level < int(names.size())) names.resize(std::size_t(level));
    } else if (next == '?') {
      const char* close = find(p + 2, end, "?>");
      if (!close) broken(part, QStringLiteral("处理指令没有结束"));
      p = close + 2;
    } else if (starts(p, end, "<!--")) {
      const char* close = find(p + 4, end, "-->");
      if (!close) broken(part, QStringLiteral("注释没有结束"));
      p = close + 3;
    } else if (starts(p, end, "<![CDATA[")) {
      const char* close = find(p + 9, end, "]]>");
      if (!close) broken(part, QStringLiteral("CDATA 没有结束"));
      p = close + 3;
    } else if (next == '!') {
      const char* close = tag_end(p + 2, end, true);
      if (!close) broken(part, QStringLiteral("声明没有结束"));
      p = close + 1;
    } else {
      const char* name = p + 1;
      const char* n = name;
      while (n < end && !name_end(*n)) ++n;
      if (n == name) broken(part, QStringLiteral("标签没有名字"));
      const char* close = tag_end(n, end);
      if (!close) broken(part, QStringLiteral("标签没有结束"));
      const bool empty = close[-1] == '/';
      if (level == 0 && had_root) broken(part, QStringLiteral("有多个根元素"));
      had_root = true;
      const int own = level + 1;
      if (own > max_depth) broken(part, QStringLiteral("嵌套超过 %1 层").arg(max_depth));
      std::string_view local(name, std::size_t(n - name));
      if (const std::size_t colon = local.find(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
      p = close + 1;
      if (own == depth && !element && (depth == 1 || (int(names.size()) >= depth - 1 && names[std::size_t(depth - 2)] == parent))) {
        element = base + (lt - base);  // the same byte, writable for the in-place parse
        element_name = local;
        if (empty && !hand_out(p)) return;
      }
      if (!empty) {
        level = own;
        if (own < depth) {
          names.resize(std::size_t(own - 1));
          names.push_back(local);
        }
      }
    }
  }
  if (!had_root) broken(part, QStringLiteral("没有内容"));
  if (level != 0) broken(part, QStringLiteral("内容不完整"));
}

void xml_load_part(pugi::xml_document& doc, std::string& bytes, const std::string& part, int max_depth) {
  // pugixml parses without recursion, so the nesting is checked on the parsed tree.
  const pugi::xml_parse_result r = doc.load_buffer_inplace(bytes.data(), bytes.size(), PARSE_FLAGS);
  if (r.status == pugi::status_no_document_element) broken(part, QStringLiteral("没有内容"));
  if (!r) broken(part, QString::fromUtf8(r.description()) + QStringLiteral("（位置 %1）").arg(r.offset));
  struct DepthCheck : pugi::xml_tree_walker {
    int max_depth = 0;
    bool deep = false;
    bool for_each(pugi::xml_node& node) override {
      // depth() is 0 for the root element.
      if (depth() >= max_depth && node.type() == pugi::node_element) {
        deep = true;
        return false;
      }
      return true;
    }
  } check;
  check.max_depth = max_depth;
  doc.traverse(check);
  if (check.deep) broken(part, QStringLiteral("嵌套超过 %1 层").arg(max_depth));
}

pugi::xml_node xml_load_element(pugi::xml_document& doc, char* data, std::size_t size, const std::string& part) {
  const pugi::xml_parse_result r = doc.load_buffer_inplace(data, size, PARSE_FLAGS);
  if (!r) broken(part, QString::fromUtf8(r.description()));
  return doc.document_element();
}

}  // namespace vm
