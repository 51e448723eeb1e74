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

const char* find_text(const char* from, const char* end, std::string_view what) {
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
    const char* name = a.name();
    // Most attributes carry no prefix: their whole name is the local one.
    if (name[0] == local[0] && std::string_view(name) == local) return a;
    if (xml_local_name(name) == local) return a;
  }
  return {};
}

pugi::xml_node xml_child(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && xml_local_name(c.name()) == local) return c;
  }
  return {};
}

namespace {

// A pass over bytes [base, end) that checks the nesting and calls `visit` with each
// element at level `depth` (the top is level 1) whose parent's local name is `parent`, as
// its local name and its bytes, changeable in place; `visit` returns false to stop. A
// fragment may hold several elements at its top.
void each_element(char* base, const char* end, bool fragment, int depth, std::string_view parent,
                  const std::string& part, int max_depth,
                  const std::function<bool(std::string_view, char*, std::size_t)>& visit) {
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
      const char* close = find_text(p + 2, end, "?>");
      if (!close) broken(part, QStringLiteral("处理指令没有结束"));
      p = close + 2;
    } else if (starts(p, end, "<!--")) {
      const char* close = find_text(p + 4, end, "-->");
      if (!close) broken(part, QStringLiteral("注释没有结束"));
      p = close + 3;
    } else if (starts(p, end, "<![CDATA[")) {
      const char* close = find_text(p + 9, end, "]]>");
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
      if (level == 0 && had_root && !fragment) broken(part, QStringLiteral("有多个根元素"));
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
  if (!had_root && !fragment) broken(part, QStringLiteral("没有内容"));
  if (level != 0) broken(part, QStringLiteral("内容不完整"));
}

// The start of the element at `local`'s place in "<local" or "<prefix:local", else null.
const char* open_tag_at(const char* base, const char* at, const char* end, std::size_t length) {
  if (at + length >= end || !name_end(at[length])) return nullptr;
  const char* q = at;
  if (q > base && q[-1] == ':') {
    --q;
    while (q > base && q[-1] != '<' && !name_end(q[-1])) --q;
  }
  return q > base && q[-1] == '<' ? q - 1 : nullptr;
}

// Right after the first end tag "</child>" (any prefix) whose name lies at or after
// `from`, else null; the tag itself may start as early as `base`.
const char* after_end_tag(const char* base, const char* from, const char* end, std::string_view child) {
  const std::string close = std::string(child) + ">";
  for (const char* p = from; (p = find_text(p, end, close)) != nullptr; p += close.size()) {
    const char* q = p;
    if (q > base && q[-1] == ':') {
      --q;
      while (q > base && q[-1] != '/' && !name_end(q[-1])) --q;
    }
    if (q - 2 >= base && q[-1] == '/' && q[-2] == '<') return p + close.size();
  }
  return nullptr;
}

// Right after the last end tag "</child>" (any prefix) that lies whole in [base, end),
// else null.
const char* after_last_end_tag(const char* base, const char* end, std::string_view child) {
  const std::string close = std::string(child) + ">";
  const std::string_view text(base, std::size_t(end - base));
  for (std::size_t at = text.size(); at > 0;) {
    const std::size_t hit = text.rfind(close, at - 1);
    if (hit == std::string_view::npos) return nullptr;
    const char* q = base + hit;
    if (q > base && q[-1] == ':') {
      --q;
      while (q > base && q[-1] != '/' && !name_end(q[-1])) --q;
    }
    if (q - 2 >= base && q[-1] == '/' && q[-2] == '<') return base + hit + close.size();
    at = hit;
  }
  return nullptr;
}

// Whether an element of the parsed tree lies more than `levels` deep (its top elements
// are level 1). pugixml walks the tree without recursion.
bool too_deep(pugi::xml_document& doc, int levels) {
  struct Walker : pugi::xml_tree_walker {
    int levels = 0;
    bool deep = false;
    bool for_each(pugi::xml_node& node) override {
      // depth() is 0 for the top elements.
      if (depth() >= levels && node.type() == pugi::node_element) {
        deep = true;
        return false;
      }
      return true;
    }
  } walker;
  walker.levels = levels;
  doc.traverse(walker);
  return walker.deep;
}

// Parses one element handed out by each_element, in place; its root node.
pugi::xml_node xml_load_element(pugi::xml_document& doc, char* data, std::size_t size, const std::string& part) {
  const pugi::xml_parse_result r = doc.load_buffer_inplace(data, size, PARSE_FLAGS);
  if (!r) broken(part, QString::fromUtf8(r.description()));
  return doc.document_element();
}

}  // namespace

namespace {

constexpr std::size_t FIRST_BATCH = 16 << 10;
constexpr std::size_t BATCH = 1 << 20;

}  // namespace

XmlChildStream::XmlChildStream(std::function<bool(std::string&, std::size_t)> pull, std::string parent, std::string child,
                               int depth, std::string part, int max_depth)
    : pull_(std::move(pull)),
      parent_(std::move(parent)),
      child_(std::move(child)),
      depth_(depth),
      part_(std::move(part)),
      max_depth_(max_depth),
      batch_(FIRST_BATCH) {}

XmlChildStream::~XmlChildStream() = default;

bool XmlChildStream::more(std::size_t want) {
  if (ended_) return false;
  if (!pull_(bytes_, std::max<std::size_t>(want, 64 << 10))) ended_ = true;
  return !ended_;
}

void XmlChildStream::whole_pass() {
  // No such parent, or an empty one: a pass over the whole part says which.
  while (more(BATCH)) {
  }
  char* const base = bytes_.data();
  each_element(base, base + bytes_.size(), false, depth_, parent_, part_, max_depth_,
               [](std::string_view, char*, std::size_t) { return true; });
  done_ = true;
}

bool XmlChildStream::find_parent() {
  // The parent's start tag, which may arrive in pieces.
  for (;;) {
    const char* const base = bytes_.data();
    const char* const end = base + bytes_.size();
    bool need_more = false;
    for (const char* at = base + scan_; (at = find_text(at, end, parent_)) != nullptr; at += parent_.size()) {
      if (at + parent_.size() >= end) {
        need_more = true;
        break;
      }
      const char* open = open_tag_at(base, at, end, parent_.size());
      if (!open) {
        scan_ = std::size_t(at - base) + parent_.size();
        continue;
      }
      const char* gt = tag_end(open + 1, end);
      if (!gt) {
        need_more = true;
        break;
      }
      if (gt[-1] == '/') return false;
      pos_ = std::size_t(gt + 1 - base);
      return true;
    }
    if (!need_more && bytes_.size() > parent_.size()) scan_ = std::max(scan_, bytes_.size() - parent_.size());
    if (!more(batch_)) return false;
  }
}

void XmlChildStream::hand_out(const char* from, const char* to, const std::function<bool(const XmlNode&)>& visit) {
  // A batch of whole children, read at once; one that our parser leaves is parsed by
  // pugixml from a copy, and one that does not parse is walked child by child, so the
  // children before a broken one are handed out.
  const int below = depth_ - 1;  // levels above a child
  char* const batch = bytes_.data() + (from - bytes_.data());
  if (tree_.parse(batch, std::size_t(to - from), true, max_depth_ - below)) {
    for (XmlNode n = tree_.first(); n; n = n.next_sibling()) {
      if (n.element() && n.local() == child_ && !visit(n)) {
        done_ = true;
        return;
      }
    }
    return;
  }
  auto hand = [&](const pugi::xml_node& n) {
    tree_.clear();
    tree_.add(n);
    if (!visit(tree_.first())) done_ = true;
    return !done_;
  };
  scratch_.assign(from, std::size_t(to - from));
  const pugi::xml_parse_result r =
      doc_.load_buffer_inplace(scratch_.data(), scratch_.size(), PARSE_FLAGS | pugi::parse_fragment);
  if (r && !too_deep(doc_, max_depth_ - below)) {
    for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_element && xml_local_name(n.name()) == child_ && !hand(n)) return;
    }
    return;
  }
  // The careful walk of this batch, on the bytes as they came: it throws at the broken
  // child, after handing out those before it.
  each_element(batch, to, true, 1, {}, part_, max_depth_ - below, [&](std::string_view name, char* data, std::size_t size) {
    if (name != child_) return true;
    pugi::xml_document one;
    return hand(xml_load_element(one, data, size, part_));
  });
}

bool XmlChildStream::next(const std::function<bool(const XmlNode&)>& visit) {
  if (done_) return false;
  if (!started_) {
    started_ = true;
    if (!find_parent()) {
      whole_pass();
      return false;
    }
  }
  // Drop what earlier batches used.
  if (pos_ >= (256 << 10) && pos_ * 2 >= bytes_.size()) {
    bytes_.erase(0, pos_);
    search_ = search_ > pos_ ? search_ - pos_ : 0;
    pos_ = 0;
  }
  const std::size_t batch = batch_;
  batch_ = std::min(batch_ * 2, BATCH);
  // A batch holds the whole children within its size, or the first child when that is
  // larger; before the part has arrived whole, only such a batch is taken.
  while (!ended_) {
    if (bytes_.size() > pos_ + batch) {
      const char* const base = bytes_.data();
      const char* const from = base + std::max(pos_ + batch, search_);
      const char* to = search_ ? nullptr : after_last_end_tag(base + pos_, base + pos_ + batch, child_);
      if (!to) to = after_end_tag(base + pos_, from, base + bytes_.size(), child_);
      if (to) {
        hand_out(base + pos_, to, visit);
        pos_ = std::size_t(to - base);
        search_ = 0;
        return !done_;
      }
      // The end tag may be cut by the piece's end: search again from a little before it.
      search_ = bytes_.size() > child_.size() + 2 ? bytes_.size() - child_.size() - 2 : 0;
    }
    more(std::max(batch, batch_));
  }
  // The part is all here: its rest up to the parent's last end tag. Without that end tag
  // the content runs to the end of the part, and the careful walk of the last batch hands
  // out the whole children and then says where the part breaks off.
  char* const base = bytes_.data();
  const char* const content = base + pos_;
  const char* content_end = base + bytes_.size();
  const std::string_view rest(content, std::size_t(content_end - content));
  for (std::size_t at = rest.size(); at > 0;) {
    const std::size_t hit = rest.rfind(parent_, at - 1);
    if (hit == std::string_view::npos) break;
    const char* found = content + hit;
    const char* q = found;
    if (q > content && q[-1] == ':') {
      --q;
      while (q > content && q[-1] != '/' && !name_end(q[-1])) --q;
    }
    if (q - 2 >= content && q[-1] == '/' && q[-2] == '<') {
      content_end = q - 2;
      break;
    }
    at = hit;
  }
  for (const char* from = content; from < content_end && !done_;) {
    const char* to =
        std::size_t(content_end - from) > BATCH ? after_end_tag(from, from + BATCH, content_end, child_) : nullptr;
    if (!to) to = content_end;
    hand_out(from, to, visit);
    from = to;
  }
  done_ = true;
  return false;
}

void XmlChildStream::each(const std::function<bool(const XmlNode&)>& visit) {
  while (next(visit)) {
  }
}

void xml_load_part(pugi::xml_document& doc, std::string& bytes, const std::string& part, int max_depth) {
  // pugixml parses without recursion, so the nesting is checked on the parsed tree.
  const pugi::xml_parse_result r = doc.load_buffer_inplace(bytes.data(), bytes.size(), PARSE_FLAGS);
  if (r.status == pugi::status_no_document_element) broken(part, QStringLiteral("没有内容"));
  if (!r) broken(part, QString::fromUtf8(r.description()) + QStringLiteral("（位置 %1）").arg(r.offset));
  if (too_deep(doc, max_depth)) broken(part, QStringLiteral("嵌套超过 %1 层").arg(max_depth));
}

void xml_load_tree(XmlTree& tree, pugi::xml_document& doc, std::string& bytes, const std::string& part, int max_depth) {
  if (tree.parse(bytes.data(), bytes.size(), false, max_depth)) return;
  xml_load_part(doc, bytes, part, max_depth);
  tree.clear();
  tree.add(doc.document_element());
}

}  // namespace vm
