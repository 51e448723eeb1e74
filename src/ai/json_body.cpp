#include "ai/json_body.h"

#include <QRandomGenerator>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vm {
namespace {

// Strings shorter than this are dumped as usual.
constexpr size_t kLongString = 4096;

// Printable ASCII but the quote and the backslash: JSON writes it as it is. Eight bytes
// at a time: a long string is read once, at memory speed.
bool needs_no_escape(const std::string& s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & kHigh) return false;                                      // not ASCII
    if ((w - kOnes * 0x20) & kHigh) return false;                     // a control character
    if (has_zero(w ^ (kOnes * 0x7f)) || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\')))
      return false;
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

struct Taken {
  ojson* node;
  std::string text;
};

void take_long_strings(ojson& v, const std::string& mark, std::vector<Taken>& taken) {
  if (v.is_string()) {
    std::string& s = v.get_ref<std::string&>();
    if (s.size() < kLongString || !needs_no_escape(s)) return;
    taken.push_back({&v, std::move(s)});
    v = mark + std::to_string(taken.size() - 1);
  } else if (v.is_structured()) {
    for (ojson& child : v) take_long_strings(child, mark, taken);
  }
}

}  // namespace

std::string json_body_text(ojson body) {
  // The long strings leave the tree for a mark of their own (random, so no text of the
  // body can look like one), the small rest is dumped, and each mark is replaced by its
  // string as it was.
  char token[40];
  std::snprintf(token, sizeof token, "vm-long-%016llx-",
                static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
  const std::string mark = token;
  std::vector<Taken> taken;
  take_long_strings(body, mark, taken);
  std::string small = body.dump();
  if (taken.empty()) return small;
  std::string out;
  size_t total = small.size();
  for (const Taken& t : taken) total += t.text.size();
  out.reserve(total);
  size_t from = 0;
  for (size_t i = 0; i < taken.size(); ++i) {
    const std::string quoted = '"' + mark + std::to_string(i) + '"';
    const size_t at = small.find(quoted, from);
    if (at == std::string::npos) {
      // Not where it was expected: the whole body the plain way.
      for (Taken& back : taken) *back.node = std::move(back.text);
      return body.dump();
    }
    out.append(small, from, at - from);
    out += '"';
    out += taken[i].text;
    out += '"';
    from = at + quoted.size();
  }
  out.append(small, from, std::string::npos);
  return out;
}

}  // namespace vm
