#include "documents/utf8_text.h"

#include <cstring>

#include "core/text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vm {

namespace {

#ifdef __SSE2__
// The sum over [p, end) of what `hit` gives each byte (0, -1 or -2, so as a byte),
// sixteen bytes at a time; `p` is left at the last 0-15 bytes.
template <typename Hit>
std::int64_t count_sse2(const unsigned char*& p, const unsigned char* end, Hit hit) {
  std::int64_t n = 0;
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    // Per-byte counts for up to 127 rounds, which a byte holds, then summed.
    __m128i counts = zero;
    for (int round = 0; round < 127 && end - p >= 16; ++round, p += 16) {
      counts = _mm_sub_epi8(counts, hit(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    n += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
  return n;
}
// 0xFF for each byte that starts a character: above 0xBF as a signed byte.
inline __m128i starts_character(__m128i v) { return _mm_cmpgt_epi8(v, _mm_set1_epi8(-65)); }
#endif

// UTF-16 units of well-formed UTF-8: one per character, two for one past U+FFFF.
qsizetype utf16_units(const unsigned char* p, const unsigned char* end) {
  qsizetype n = 0;
#ifdef __SSE2__
  n += count_sse2(p, end, [](__m128i v) {
    const __m128i high = _mm_set1_epi8(char(0xF0));  // 11110xxx and above lead four bytes
    return _mm_add_epi8(starts_character(v), _mm_cmpeq_epi8(_mm_and_si128(v, high), high));
  });
#endif
  for (; p < end; ++p) n += ((*p & 0xC0) != 0x80) + (*p >= 0xF0);
  return n;
}

// Decodes well-formed UTF-8 into `out`, which holds utf16_units() units; false at the
// first ill-formed sequence. Every unit written belongs to a sequence whose lead byte
// was counted, so ill-formed input never writes past the end.
bool decode(const unsigned char* p, const unsigned char* const end, char16_t* out) {
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
#ifdef __SSE2__
      while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(v)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
        p += 16;
        out += 16;
      }
#endif
      while (p < end && *p < 0x80) *out++ = char16_t(*p++);
      continue;
    }
    if ((c & 0xF0) == 0xE0) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // A run of three-byte characters (CJK text): two at a time, tested in one word,
      // then one at a time.
      auto bad = [](unsigned u) { return u < 0x800 || u - 0xD800u < 0x800u; };  // overlong, a surrogate
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if ((w & 0x0000C0C0F0C0C0F0u) != 0x00008080E08080E0u) break;
        const auto a = unsigned(((w & 0x0F) << 12) | ((w & 0x3F00) >> 2) | ((w & 0x3F0000) >> 16));
        const auto b = unsigned(((w & 0x0F000000) >> 12) | ((w & 0x3F00000000) >> 26) | ((w & 0x3F0000000000) >> 40));
        if (bad(a) | bad(b)) return false;
        out[0] = char16_t(a);
        out[1] = char16_t(b);
        out += 2;
        p += 6;
      }
      while (end - p >= 4) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        if ((w & 0x00C0C0F0u) != 0x008080E0u) break;
        const unsigned u = ((w & 0x0F) << 12) | ((w & 0x3F00) >> 2) | ((w & 0x3F0000) >> 16);
        if (bad(u)) return false;
        *out++ = char16_t(u);
        p += 3;
      }
#endif
      // The last character of the text, or one the test above did not settle.
      if ((*p & 0xF0) != 0xE0) continue;
      if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      const unsigned u = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (u < 0x800 || u - 0xD800u < 0x800u) return false;
      *out++ = char16_t(u);
      p += 3;
      continue;
    }
    if (c >= 0xC2 && c < 0xE0) {
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
      *out++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
      continue;
    }
    if (c >= 0xF0 && c < 0xF5) {
      if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return false;
      unsigned u = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (u < 0x10000 || u > 0x10FFFF) return false;
      u -= 0x10000;
      *out++ = char16_t(0xD800 + (u >> 10));
      *out++ = char16_t(0xDC00 + (u & 0x3FF));
      p += 4;
      continue;
    }
    return false;  // a stray continuation byte, or a lead byte UTF-8 does not use
  }
  return true;
}

}  // namespace

std::int64_t utf8_code_points(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  std::int64_t n = 0;
#ifdef __SSE2__
  n += count_sse2(p, end, starts_character);
#endif
  for (; p < end; ++p) n += (*p & 0xC0) != 0x80;
  return n;
}

QString utf8_text(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  QString out(utf16_units(p, end), Qt::Uninitialized);
  if (decode(p, end, reinterpret_cast<char16_t*>(out.data()))) return out;
  return from_utf8(s.data(), qsizetype(s.size()));
}

}  // namespace vm
