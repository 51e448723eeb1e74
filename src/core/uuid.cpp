/*
 * Draws 16 random bytes with libsodium, stamps version and variant into them and inserts the
 * dashes.
 */
#include "core/uuid.h"

#include <QByteArray>
#include <sodium.h>
#include <stdexcept>

namespace vm {

QString new_uuid4() {
  // Repeated calls are harmless: sodium_init returns 1 once initialised, and only a negative
  // result means failure.
  if (sodium_init() < 0) throw std::runtime_error("random source unavailable");
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // The top two bits become 10, so this byte's first hex digit is 8, 9, a or b: 0xff turns into
  // 0xbf.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b), 16).toHex());
  return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
         hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

}  // namespace vm
