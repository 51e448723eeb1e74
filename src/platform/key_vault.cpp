/*
 * Seals and opens byte strings with libsodium's secretbox under one key file per user. Both
 * KeyVault methods get the key from vault_key, which reads the file on each call under a
 * process-wide mutex and initialises libsodium, so it must run before the other sodium calls. Only
 * seal may create the key. A sealed value is the nonce, then the authentication tag and the
 * ciphertext, and open relies on that layout.
 */
#include "platform/key_vault.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <mutex>

#include "platform/app_paths.h"

namespace vm {
namespace {

constexpr const char* KEY_FILE = "/vault.key";

// read() may return fewer bytes than asked, hence the loop; an end of file before n bytes counts
// as failure.
bool read_exact(int fd, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The vault key of this user: read, or made on first use.
std::optional<QByteArray> vault_key(bool create) {
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  if (sodium_init() < 0) return std::nullopt;
  const QString dir = user_secret_dir();
  const QByteArray path = QFile::encodeName(dir + QLatin1String(KEY_FILE));
  QByteArray key(crypto_secretbox_KEYBYTES, '\0');
  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const bool ok = read_exact(fd, reinterpret_cast<unsigned char*>(key.data()), crypto_secretbox_KEYBYTES);
    ::close(fd);
    if (ok) return key;
    // A key file that is too short is an error and is not replaced, since a new key could not open
    // values sealed before.
    return std::nullopt;
  }
  if (!create) return std::nullopt;
  if (!QDir().mkpath(dir)) return std::nullopt;
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  randombytes_buf(key.data(), crypto_secretbox_KEYBYTES);
  const QByteArray tmp = path + ".tmp";
  fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  const bool written = ::write(fd, key.constData(), crypto_secretbox_KEYBYTES) == crypto_secretbox_KEYBYTES &&
                       ::fsync(fd) == 0;
  ::close(fd);
  // link() refuses to replace a key that another process made meanwhile.
  if (!written || ::link(tmp.constData(), path.constData()) != 0) {
    ::unlink(tmp.constData());
    // When link() failed because a key exists by now, that key overwrites the one generated above
    // in the buffer, so this process seals under the key that stays on disk.
    fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const bool ok = read_exact(fd, reinterpret_cast<unsigned char*>(key.data()), crypto_secretbox_KEYBYTES);
    ::close(fd);
    return ok ? std::optional<QByteArray>(key) : std::nullopt;
  }
  ::unlink(tmp.constData());
  return key;
}

}  // namespace

std::optional<QByteArray> KeyVault::seal(const QByteArray& plain) {
  const auto key = vault_key(true);
  if (!key) return std::nullopt;
  // With a 24-byte nonce and a 16-byte tag, 5 plain bytes give 45 sealed ones and empty input
  // gives 40.
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // Each call needs a fresh nonce: using one twice under the same key would break the secrecy of
  // both values.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                        static_cast<unsigned long long>(plain.size()), nonce,
                        reinterpret_cast<const unsigned char*>(key->constData()));
  return out;
}

std::optional<QByteArray> KeyVault::open(const QByteArray& sealed) {
  if (sealed.size() < static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return std::nullopt;
  const auto key = vault_key(false);
  if (!key) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
  // For 45 sealed bytes the cipher part is 21 and the plain text 5; the size check above keeps
  // both from going negative.
  const qsizetype cipher_len = sealed.size() - crypto_secretbox_NONCEBYTES;
  QByteArray plain(cipher_len - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 static_cast<unsigned long long>(cipher_len), nonce,
                                 reinterpret_cast<const unsigned char*>(key->constData())) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace vm
