#include "core/digest.h"

#include <immintrin.h>
#include <openssl/evp.h>

#include <QCryptographicHash>
#include <cstring>

namespace vm {

QByteArray sha1_hex(const QByteArray& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), md, &len, EVP_sha1(), nullptr) != 1)
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
  return QByteArray(reinterpret_cast<const char*>(md), static_cast<qsizetype>(len)).toHex();
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits, so a group of three bytes takes two look-ups.
struct PairTable {
  char pairs[4096][2];
  PairTable() {
    for (int v = 0; v < 4096; ++v) {
      pairs[v][0] = kAlphabet[v >> 6];
      pairs[v][1] = kAlphabet[v & 63];
    }
  }
};

// Twenty-four bytes become thirty-two characters at a time: each 128-bit lane takes
// twelve bytes, spreads every three of them over four bytes of six bits, and maps the
// six-bit values to the alphabet by the offset of their range.
__attribute__((target("avx2"))) size_t base64_avx2(const unsigned char* in, size_t n, char* o) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // Offsets of the ranges A-Z, a-z, 0-9, '+' and '/' (index 0, 1, 2..11, 12, 13).
  const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                                           65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  size_t i = 0;
  // Each step reads 28 bytes (two lanes of 16 from i and i + 12) and uses 24 of them.
  for (; i + 28 <= n; i += 24, o += 32) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
    const __m256i a = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i b = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    v = _mm256_or_si256(a, b);  // one six-bit value a byte
    __m256i index = _mm256_subs_epu8(v, _mm256_set1_epi8(51));
    index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(v, _mm256_set1_epi8(25)));
    v = _mm256_add_epi8(v, _mm256_shuffle_epi8(offsets, index));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
  }
  return i;
}

bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

}  // namespace

void append_base64(std::string& out, const QByteArray& data) {
  static const PairTable table;
  const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
  const size_t n = static_cast<size_t>(data.size());
  const size_t start = out.size();
  out.resize(start + (n + 2) / 3 * 4, '=');
  char* o = out.data() + start;
  size_t i = has_avx2() ? base64_avx2(in, n, o) : 0;
  o += i / 3 * 4;
  for (; i + 3 <= n; i += 3, o += 4) {
    const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
    std::memcpy(o, table.pairs[v >> 12], 2);
    std::memcpy(o + 2, table.pairs[v & 4095], 2);
  }
  if (i < n) {
    const unsigned v = unsigned(in[i]) << 16 | (i + 1 < n ? unsigned(in[i + 1]) << 8 : 0u);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (i + 1 < n) o[2] = kAlphabet[(v >> 6) & 63];
  }
}

}  // namespace vm
