/*
 * Reads plain XML in one forward pass into a flat node array and a flat attribute array, and
 * copies pugixml trees into the same arrays. While parsing, one stack holds the open elements and
 * a second the last node at each level, so every new node can be linked to its parent or previous
 * sibling at once. Text and values that need decoding are only marked on the way; they are
 * rewritten in the caller's buffer after the whole input has been accepted. Any doubt on the way
 * clears the tree and gives up, with the buffer still unchanged.
 */
#include "documents/xml_tree.h"

#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vm {

namespace {

// Separate bits, so one table lookup can answer several questions about a byte. Letters, '_' and
// ':' carry both name bits; digits, '-' and '.' may only continue a name.
enum : unsigned char { NAME_START = 1, NAME = 2, SPACE = 4, ATTR_SPECIAL = 8, TEXT_STOP = 16 };

// ASCII names only (any other byte is left to pugixml); the white space pugixml knows.
constexpr std::array<unsigned char, 256> CLASSES = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[std::size_t(c)] = NAME_START | NAME;
  for (int c = 'A'; c <= 'Z'; ++c) t[std::size_t(c)] = NAME_START | NAME;
  for (int c = '0'; c <= '9'; ++c) t[std::size_t(c)] = NAME;
  t['_'] = t[':'] = NAME_START | NAME;
  t['-'] = t['.'] = NAME;
  // A carriage return gets no SPACE bit below, so one between attributes fails the parse instead
  // of being skipped.
  t[' '] = t['\t'] = t['\n'] = SPACE | ATTR_SPECIAL;
  t['&'] = t['<'] = ATTR_SPECIAL | TEXT_STOP;
  // A NUL ends pugixml's text early and a carriage return is a line end to normalise:
  // both are rare enough to leave to pugixml.
  t['\r'] = t[0] = ATTR_SPECIAL | TEXT_STOP;
  return t;
}();

// Without the cast, a byte from 0x80 up could be a negative index where char is signed.
inline unsigned char cls(char c) { return CLASSES[static_cast<unsigned char>(c)]; }
inline bool is_space(char c) { return cls(c) & SPACE; }

// The first '<', '&', carriage return or NUL in [p, end), else end.
inline const char* text_stop(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  // A load takes 16 bytes, so this stops while a full block still fits; the loop at the end takes
  // the rest byte by byte.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul)));
    // The mask has one bit per byte, the first byte lowest, so the lowest set bit is the earliest
    // hit: for "ab<" bit 2 is set and the result is p + 2.
    if (const int bits = _mm_movemask_epi8(hit)) return p + __builtin_ctz(unsigned(bits));
    p += 16;
  }
#endif
  while (p < end && !(cls(*p) & TEXT_STOP)) ++p;
  return p;
}

// The code point of a character reference "&#…;" or "&#x…;" at p, or 0 when it is not
// one this parser decodes; `after` then points past its ';'.
char32_t char_ref(const char* p, const char* end, const char*& after) {
  // The caller has already seen "&#", so p + 2 is at most `end`.
  const char* q = p + 2;
  const bool hex = q < end && *q == 'x';
  if (hex) ++q;
  const char* digits = q;
  char32_t value = 0;
  // Eight hexadecimal digits just fill 32 bits, so `value` cannot overflow. A longer reference,
  // even one padded with zeros, stops at a digit instead of ';' and gives 0.
  for (; q < end && q - digits < 8; ++q) {
    const char c = *q;
    if (c >= '0' && c <= '9') {
      value = value * (hex ? 16 : 10) + char32_t(c - '0');
    } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      // Setting the 0x20 bit lowers the letter: 'B' becomes 'b', which gives 1 + 10 = 11.
      value = value * 16 + char32_t((c | ' ') - 'a' + 10);
    } else {
      break;
    }
  }
  if (q == digits || q >= end || *q != ';') return 0;
  // Surrogates and values above 0x10FFFF are no characters. Zero is refused too, since 0 is how
  // this function reports failure.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  after = q + 1;
  return value;
}

// The length of the entity at p ('&') that the parser decodes, 0 for any other.
std::size_t entity_size(const char* p, const char* end) {
  const std::size_t room = std::size_t(end - p);
  auto is = [&](std::string_view e) { return room >= e.size() && std::memcmp(p, e.data(), e.size()) == 0; };
  if (room >= 2 && p[1] == '#') {
    const char* after = nullptr;
    return char_ref(p, end, after) ? std::size_t(after - p) : 0;
  }
  for (std::string_view e : {std::string_view("&lt;"), std::string_view("&gt;"), std::string_view("&amp;"),
                             std::string_view("&quot;"), std::string_view("&apos;")}) {
    if (is(e)) return e.size();
  }
  return 0;
}

// Whether every '&' in [p, end) starts an entity the parser decodes.
bool entities_known(const char* p, const char* end) {
  // At the end of the range memchr searches zero bytes and gives null, which ends the loop;
  // entity_size never reports a length that reaches past `end`.
  while ((p = static_cast<const char*>(std::memchr(p, '&', std::size_t(end - p)))) != nullptr) {
    const std::size_t n = entity_size(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Decodes [p, p + size) in place; in an attribute value white space becomes a space.
std::uint32_t decode_in_place(char* p, std::uint32_t size, bool attribute) {
  // Writing never overtakes reading: the shortest reference takes four bytes, as "&lt;" or "&#9;"
  // do, and a decoded character takes at most four.
  const char* in = p;
  const char* const end = p + size;
  char* out = p;
  while (in < end) {
    const char c = *in;
    // Only white space that stands in the value itself is changed. A line feed written as "&#10;"
    // goes through the branch below and stays a line feed.
    if (c != '&') {
      *out++ = attribute && is_space(c) ? ' ' : c;
      ++in;
      continue;
    }
    // The parse has accepted every '&' in a marked range, so in[1] can be read, `after` gets set
    // and the entity size below is not 0.
    if (in[1] == '#') {
      const char* after = nullptr;
      const char32_t u = char_ref(in, end, after);
      if (u < 0x80) {
        *out++ = char(u);
      } else if (u < 0x800) {
        *out++ = char(0xC0 | (u >> 6));
        *out++ = char(0x80 | (u & 0x3F));
      } else if (u < 0x10000) {
        *out++ = char(0xE0 | (u >> 12));
        *out++ = char(0x80 | ((u >> 6) & 0x3F));
        *out++ = char(0x80 | (u & 0x3F));
      } else {
        *out++ = char(0xF0 | (u >> 18));
        *out++ = char(0x80 | ((u >> 12) & 0x3F));
        *out++ = char(0x80 | ((u >> 6) & 0x3F));
        *out++ = char(0x80 | (u & 0x3F));
      }
      in = after;
      continue;
    }
    const std::size_t n = entity_size(in, end);
    // The second character settles lt, gt and quot; amp and apos share 'a', so the third decides
    // between them.
    switch (in[1]) {
      case 'l': *out++ = '<'; break;
      case 'g': *out++ = '>'; break;
      case 'q': *out++ = '"'; break;
      default: *out++ = in[2] == 'm' ? '&' : '\''; break;
    }
    in += n;
  }
  return std::uint32_t(out - p);
}

// "<?xml …?>" at the start of a document: the end of it, or null when it is not there
// or names an encoding other than UTF-8 (pugixml would convert the bytes from it).
const char* declaration_end(const char* p, const char* end) {
  // The white space after "<?xml" keeps out other instructions whose names merely begin that way,
  // such as "<?xml-stylesheet".
  if (end - p < 6 || std::memcmp(p, "<?xml", 5) != 0 || !is_space(p[5])) return nullptr;
  const char* q = p + 6;
  const char* close = nullptr;
  for (const char* s = q; s + 1 < end; ++s) {
    if (cls(*s) & TEXT_STOP) return nullptr;
    if (*s == '?') {
      if (s[1] != '>') return nullptr;
      close = s;
      break;
    }
  }
  if (!close) return nullptr;
  const std::string_view decl(q, std::size_t(close - q));
  // The first "en" must begin the word "encoding", or the declaration is refused. A declaration
  // without "en" is accepted as it stands.
  if (const std::size_t en = decl.find("en"); en != std::string_view::npos) {
    std::size_t at = en;
    if (decl.compare(at, 8, "encoding") != 0) return nullptr;
    at += 8;
    while (at < decl.size() && is_space(decl[at])) ++at;
    if (at >= decl.size() || decl[at] != '=') return nullptr;
    ++at;
    while (at < decl.size() && is_space(decl[at])) ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return nullptr;
    const char quote = decl[at++];
    const std::size_t stop = decl.find(quote, at);
    if (stop == std::string_view::npos || stop - at != 5) return nullptr;
    const std::string_view value = decl.substr(at, 5);
    // The three letters match in either case, so both "UTF-8" and "utf-8" pass.
    if ((value[0] | ' ') != 'u' || (value[1] | ' ') != 't' || (value[2] | ' ') != 'f' || value[3] != '-' || value[4] != '8') {
      return nullptr;
    }
  }
  return close + 2;
}

}  // namespace

// `last_` starts with one entry for the top level, so during a parse it holds one entry more than
// `open_`. The vectors keep their capacity, which spares allocations when a tree is used again.
void XmlTree::clear() {
  nodes_.clear();
  attrs_.clear();
  last_.assign(1, NONE);
  open_.clear();
}

// Gives an index, not a pointer, because a later push may move the whole array.
std::uint32_t XmlTree::push(const Node& node) {
  const auto index = std::uint32_t(nodes_.size());
  nodes_.push_back(node);
  return index;
}

// Links a node just pushed at the level of the open elements.
void XmlTree::link(std::uint32_t index) {
  std::uint32_t& last = last_.back();
  if (last != NONE) {
    nodes_[last].next = index;
  } else if (!open_.empty()) {
    // A flag is enough because an element's first child is pushed right after it, at index + 1.
    // Nothing may be pushed between the two.
    nodes_[open_.back()].children = 1;
  }
  last = index;
}

bool XmlTree::parse(char* data, std::size_t size, bool fragment, int max_depth) {
  clear();
  // Keeps every length within the 31 bits of `value_size`, and indices clear of NONE.
  if (size >= 0x7FFFFFFFu) return false;
  // A starting guess of one node per 16 bytes and one attribute per 32; the vectors still grow
  // when the input is denser.
  if (nodes_.capacity() < size / 16) nodes_.reserve(size / 16);
  if (attrs_.capacity() < size / 32) attrs_.reserve(size / 32);
  const char* p = data;
  const char* const end = data + size;
  if (p < end && *p != '<' && !is_space(*p)) return false;  // a byte-order mark, another encoding
  bool escaped = false;
  bool root = false;
  auto fail = [this] {
    clear();
    return false;
  };
  // In a fragment "<?" is not looked at here, and fails further down because '?' cannot start a
  // name.
  if (!fragment && p < end && p + 1 < end && p[1] == '?') {
    p = declaration_end(p, end);
    if (!p) return fail();
  }
  while (p < end) {
    if (*p != '<') {
      const bool top = open_.empty();
      bool amp = false;
      const char* lt = p;
      for (;;) {
        lt = text_stop(lt, end);
        if (lt == end || *lt == '<') break;
        if (*lt != '&') return fail();
        // Top-level text is never stored, so its '&' is stepped over unchecked. In a document the
        // white space test below then refuses it.
        const std::size_t n = top ? 1 : entity_size(lt, end);
        if (n == 0) return fail();
        amp = true;
        lt += n;
      }
      if (top) {
        // Text between a fragment's top elements is not kept; beside a document's root
        // only white space is taken.
        for (; p < lt && !fragment; ++p) {
          if (!is_space(*p)) return fail();
        }
        p = lt;
        continue;
      }
      escaped = escaped || amp;
      // The view still covers the raw bytes, entities included; `amp` marks it for decode(). Text
      // made up of white space alone becomes a node too.
      Node text{p, std::uint32_t(lt - p), NONE, 0, 0, 0, 0, amp};
      link(push(text));
      p = lt;
      continue;
    }
    if (end - p < 2) return fail();
    const char c = p[1];
    if (c == '/') {
      if (open_.empty()) return fail();
      const Node& open = nodes_[open_.back()];
      const char* n = p + 2;
      // The name must match byte for byte, prefix included, with '>' right behind it, so "</a >"
      // fails. The length test comes first to keep the reads in range: for "</row>" four bytes
      // must remain after "</".
      if (std::size_t(end - n) < std::size_t(open.size) + 1 || std::memcmp(n, open.data, open.size) != 0 ||
          n[open.size] != '>') {
        return fail();
      }
      p = n + open.size + 1;
      // Both stacks shrink together, so the next node links to the element just closed as its
      // sibling.
      open_.pop_back();
      last_.pop_back();
      continue;
    }
    // "<?", "<!" (comments, CDATA, DOCTYPE) and names pugixml may read otherwise.
    if (!(cls(c) & NAME_START)) return fail();
    const char* name = p + 1;
    const char* q = name + 1;
    while (q < end && (cls(*q) & NAME)) ++q;
    if (q >= end) return fail();
    if (open_.empty() && !fragment) {
      // A document has one root, so a second top element fails.
      if (root) return fail();
      root = true;
    }
    // The new element's level is the number of open ones plus one: with a `max_depth` of 1 the
    // root passes and its first child, at level 2, fails.
    if (int(open_.size()) + 1 > max_depth) return fail();
    // The current end of `attrs_` is where this element's attributes will start. They stay
    // contiguous because all are read before another node is pushed.
    const std::uint32_t index = push({name, std::uint32_t(q - name), NONE, std::uint32_t(attrs_.size()), 0, 1, 0, 0});
    link(index);
    bool empty = false;
    for (;;) {
      if (q >= end) return fail();
      if (*q == '>') {
        ++q;
        break;
      }
      if (*q == '/') {
        if (q + 1 >= end || q[1] != '>') return fail();
        q += 2;
        empty = true;
        break;
      }
      // White space must come before each attribute, so `a="1"b="2"` fails; so does a name
      // followed by a byte outside the ASCII name set.
      if (!is_space(*q)) return fail();
      while (q < end && is_space(*q)) ++q;
      if (q >= end) return fail();
      // Back to the top of the loop, which handles the end of the tag; this is how "<a />" gets
      // through.
      if (*q == '>' || *q == '/') continue;
      if (!(cls(*q) & NAME_START)) return fail();
      const char* attr = q++;
      while (q < end && (cls(*q) & NAME)) ++q;
      const char* attr_end = q;
      while (q < end && is_space(*q)) ++q;
      if (q >= end || *q != '=') return fail();
      ++q;
      while (q < end && is_space(*q)) ++q;
      if (q >= end || (*q != '"' && *q != '\'')) return fail();
      const char quote = *q++;
      const char* value = q;
      // Searches for the same quote that opened the value, so the other kind may stand inside it.
      const char* value_end = static_cast<const char*>(std::memchr(q, quote, std::size_t(end - q)));
      if (!value_end) return fail();
      bool special = false;
      for (const char* s = value; s < value_end; ++s) {
        if (cls(*s) & ATTR_SPECIAL) {
          if (*s == '<' || *s == '\r' || *s == 0) return fail();
          // A plain space is already what decoding would give, so it does not mark the value; a
          // tab, a line feed or '&' does.
          if (*s != ' ') special = true;
        }
      }
      if (special && !entities_known(value, value_end)) return fail();
      escaped = escaped || special;
      attrs_.push_back({attr, value, std::uint32_t(attr_end - attr), std::uint32_t(value_end - value), special});
      if (++nodes_[index].attrs == 0) return fail();  // past what the count holds
      q = value_end + 1;
    }
    // An empty element gets no level, since no end tag will come to close it.
    if (!empty) {
      open_.push_back(index);
      last_.push_back(NONE);
    }
    p = q;
  }
  // Input that ends inside an element fails here. An empty fragment succeeds and leaves an empty
  // tree.
  if (!open_.empty() || (!fragment && !root)) return fail();
  if (escaped) decode();
  return true;
}

// Each marked range shrinks in its own place and only its size changes, so the other views stay
// valid. The cast is sound because parse() was given a writable buffer, and nodes copied by add()
// are never marked.
void XmlTree::decode() {
  for (Node& n : nodes_) {
    if (n.escaped) n.size = decode_in_place(const_cast<char*>(n.data), n.size, false);
  }
  for (Attr& a : attrs_) {
    if (a.escaped) a.value_size = decode_in_place(const_cast<char*>(a.value), a.value_size, true) & 0x7FFFFFFFu;
  }
}

// Does not clear first, so repeated calls chain their top nodes through the first entry of
// `last_`.
void XmlTree::add(const pugi::xml_node& top) {
  // A tree that was never cleared or parsed has no top-level entry yet.
  if (last_.empty()) last_.assign(1, NONE);
  const auto kept = [](const pugi::xml_node& n) {
    const pugi::xml_node_type t = n.type();
    return t == pugi::node_element || t == pugi::node_pcdata || t == pugi::node_cdata;
  };
  const auto add_one = [this](const pugi::xml_node& n) {
    // Anything kept that is not an element, CDATA included, is stored as ordinary text.
    const bool element = n.type() == pugi::node_element;
    const char* data = element ? n.name() : n.value();
    Node node{data, std::uint32_t(std::strlen(data)), NONE, std::uint32_t(attrs_.size()), 0, element, 0, 0};
    if (element) {
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const std::size_t value = std::strlen(a.value());
        attrs_.push_back({a.name(), a.value(), std::uint32_t(std::strlen(a.name())), std::uint32_t(value) & 0x7FFFFFFFu, 0});
        ++node.attrs;
      }
    }
    return push(node);
  };
  // A top node of another kind adds nothing, and its children are not visited.
  if (!kept(top)) return;
  // The tree's top level, then the nodes below in document order, without recursion.
  const std::uint32_t first = add_one(top);
  {
    std::uint32_t& last = last_.front();
    if (last != NONE) nodes_[last].next = first;
    last = first;
  }
  struct Level {
    pugi::xml_node next;  // the next child to copy
    std::uint32_t parent;
    std::uint32_t last;
  };
  std::vector<Level> levels;
  if (top.type() == pugi::node_element) levels.push_back({top.first_child(), first, NONE});
  // Each turn copies one child and then goes into it before its siblings, which keeps a first
  // child right behind its parent. `<a><b>x</b><c/></a>` is stored as a, b, x, c at 0 to 3, with
  // b's `next` set to 3.
  while (!levels.empty()) {
    Level& level = levels.back();
    while (level.next && !kept(level.next)) level.next = level.next.next_sibling();
    if (!level.next) {
      levels.pop_back();
      continue;
    }
    const pugi::xml_node n = level.next;
    // Moves on before descending, so the level resumes at the right sibling when it is on top
    // again.
    level.next = n.next_sibling();
    const std::uint32_t index = add_one(n);
    if (level.last == NONE) {
      nodes_[level.parent].children = 1;
    } else {
      nodes_[level.last].next = index;
    }
    level.last = index;
    // This may move the levels in memory, so `level` must not be used after it.
    if (n.type() == pugi::node_element) levels.push_back({n.first_child(), index, NONE});
  }
}

std::int64_t xml_integer(std::string_view v, std::int64_t low, std::int64_t high) {
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r')) ++i;
  const bool negative = i < v.size() && v[i] == '-';
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  // Needs a character after the '0', so a lone "0" is read as decimal. "0x" with no digit behind
  // it gives 0.
  if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] | ' ') == 'x') {
    for (i += 2; i < v.size(); ++i) {
      const char c = v[i];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = unsigned(c - '0');
      } else if ((c | ' ') >= 'a' && (c | ' ') <= 'f') {
        digit = unsigned((c | ' ') - 'a' + 10);
      } else {
        break;
      }
      // Tested before the multiplication: if any of the top four bits is set, times 16 would push
      // it out.
      if (magnitude > (UINT64_MAX >> 4)) overflow = true;
      magnitude = magnitude * 16 + digit;
    }
  } else {
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
      const auto digit = unsigned(v[i] - '0');
      // The largest magnitude for which times 10 plus the digit still fits. Once set, `overflow`
      // stays set, and the wrapped magnitude is not used.
      if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
    }
  }
  if (negative) {
    // The size of `low` is worked out unsigned, because negating the smallest 64-bit value would
    // overflow. With `low` at -128 the limit is 128, so "-200" gives -128.
    const std::uint64_t limit = low < 0 ? std::uint64_t(0) - std::uint64_t(low) : 0;
    if (overflow || magnitude > limit) return low;
    // Negated unsigned for the same reason: a magnitude of 2^63 becomes the smallest 64-bit value.
    return std::int64_t(std::uint64_t(0) - magnitude);
  }
  if (overflow || magnitude > std::uint64_t(high)) return high;
  return std::int64_t(magnitude);
}

}  // namespace vm
