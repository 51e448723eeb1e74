#include "ai/json_body.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace vm {
namespace {

// Strings shorter than this are dumped as usual.
constexpr size_t kLongString = 4096;

// Printable ASCII but the quote and the backslash: JSON writes it as it is.
bool plain_byte(unsigned char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; }

// Thirty-two bytes at a time: a byte below 0x20 or from 0x80 up (both below 0x20 when
// read as signed), DEL, the quote or the backslash marks the string.
__attribute__((target("avx2"))) bool needs_no_escape_avx2(const char* p, size_t n) {
  const __m256i space = _mm256_set1_epi8(0x20), del = _mm256_set1_epi8(0x7f), quote = _mm256_set1_epi8('"'),
                backslash = _mm256_set1_epi8('\\');
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i bad = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi8(space, v), _mm256_cmpeq_epi8(v, del)),
                                        _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)));
    if (!_mm256_testz_si256(bad, bad)) return false;
  }
  for (; i < n; ++i)
    if (!plain_byte(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

// Eight bytes at a time where the processor has no AVX2.
bool needs_no_escape_words(const char* p, size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & kHigh) return false;                   // not ASCII
    if ((w - kOnes * 0x20) & kHigh) return false;  // a control character
    if (has_zero(w ^ (kOnes * 0x7f)) || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\')))
      return false;
  }
  for (; i < n; ++i)
    if (!plain_byte(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

bool needs_no_escape(const std::string& s) {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2 ? needs_no_escape_avx2(s.data(), s.size()) : needs_no_escape_words(s.data(), s.size());
}

// About the length of the text, mostly more: a string's bytes with room for escapes
// (one in 64 bytes of a long one, one a byte of a short one), a little for the rest.
size_t size_hint(const ojson& v) {
  if (v.is_string()) {
    const size_t n = v.get_ref<const std::string&>().size();
    return (n >= kLongString ? n + n / 64 : 2 * n) + 2;
  }
  if (v.is_object()) {
    size_t n = 2;
    for (auto it = v.begin(); it != v.end(); ++it) n += it.key().size() + 4 + size_hint(it.value());
    return n;
  }
  if (v.is_array()) {
    size_t n = 2;
    for (const ojson& child : v) n += 1 + size_hint(child);
    return n;
  }
  return 32;
}

void write(std::string& out, const ojson& v) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      out += ojson(it.key()).dump();
      out += ':';
      write(out, it.value());
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const ojson& child : v) {
      if (!first) out += ',';
      first = false;
      write(out, child);
    }
    out += ']';
  } else if (v.is_string() && v.get_ref<const std::string&>().size() >= kLongString) {
    const std::string& text = v.get_ref<const std::string&>();
    if (needs_no_escape(text)) {
      out += '"';
      out += text;
      out += '"';
    } else {
      // A long text that needs escapes is mostly a fixed prompt, sent again and again:
      // the thread keeps the last one written.
      thread_local std::string last_text, last_written;
      if (text != last_text) {
        std::string written = v.dump();
        last_text = text;
        last_written = std::move(written);
      }
      out += last_written;
    }
  } else {
    out += v.dump();
  }
}

}  // namespace

void append_json_body(std::string& out, const ojson& body) {
  out.reserve(out.size() + size_hint(body) + 16);
  write(out, body);
}

}  // namespace vm
