#include "core/digest.h"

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
}  // namespace

void append_base64(std::string& out, const QByteArray& data) {
  static const PairTable table;
  const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
  const size_t n = static_cast<size_t>(data.size());
  const size_t start = out.size();
  out.resize(start + (n + 2) / 3 * 4, '=');
  char* o = out.data() + start;
  size_t i = 0;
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
