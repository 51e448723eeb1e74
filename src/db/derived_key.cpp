#include "db/derived_key.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>

#include "db/db_file_read.h"

namespace vm {
namespace {

// SQLCipher 3's defaults: PBKDF2-HMAC-SHA1, 64,000 rounds, a 32-byte key, a 16-byte salt.
constexpr int kRounds = 64000;
constexpr int kKeyBytes = 32;
constexpr int kSaltBytes = 16;
constexpr size_t kMaxEntries = 16;
const char kPlainHeader[] = "SQLite format 3";

using Key = std::array<unsigned char, kKeyBytes>;
using Salt = std::array<char, kSaltBytes>;

struct Entry {
  QByteArray pass_hash;  // SHA-256 of the passphrase: the cache keeps no passphrase
  Salt salt;
  std::shared_future<std::optional<Key>> key;
};

std::mutex g_mutex;
std::deque<Entry> g_entries;
std::atomic<int> g_derivations{0};

// Read through SQLite's file layer: every connection opened after the first reads the
// salt while the others hold their locks on the file.
std::optional<Salt> salt_of(const QString& path) {
  const QByteArray head = read_db_file_head(path, kSaltBytes);
  if (head.size() != kSaltBytes || std::memcmp(head.constData(), kPlainHeader, sizeof kPlainHeader) == 0)
    return std::nullopt;
  Salt s;
  std::memcpy(s.data(), head.constData(), kSaltBytes);
  return s;
}

QByteArray hash_of(const QByteArray& pass) {
  QByteArray h(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(h.data()), reinterpret_cast<const unsigned char*>(pass.constData()),
                     static_cast<unsigned long long>(pass.size()));
  return h;
}

std::optional<Key> derive(QByteArray pass, Salt salt) {
  ++g_derivations;
  Key k;
  const int ok = PKCS5_PBKDF2_HMAC_SHA1(pass.constData(), static_cast<int>(pass.size()),
                                        reinterpret_cast<const unsigned char*>(salt.data()), kSaltBytes, kRounds,
                                        kKeyBytes, k.data());
  sodium_memzero(pass.data(), static_cast<size_t>(pass.size()));
  if (ok != 1) return std::nullopt;
  return k;
}

// The entry of this passphrase and salt. A new entry's key is derived on a thread of its
// own when `background`, else by the caller, outside the lock; a second caller waits for
// the first one's key.
std::shared_future<std::optional<Key>> entry_for(const QByteArray& pass, const Salt& salt, bool background) {
  const QByteArray h = hash_of(pass);
  std::promise<std::optional<Key>> promise;
  std::shared_future<std::optional<Key>> key;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    for (const Entry& e : g_entries)
      if (e.salt == salt && e.pass_hash == h) return e.key;
    if (g_entries.size() >= kMaxEntries) g_entries.pop_front();
    // The thread gets a copy of its own: a copy that shares the caller's buffer would be
    // detached and freed on two threads at once when both wipe it.
    key = background ? std::async(std::launch::async, derive, QByteArray(pass.constData(), pass.size()), salt).share()
                     : promise.get_future().share();
    g_entries.push_back(Entry{h, salt, key});
  }
  if (!background) promise.set_value(derive(pass, salt));
  return key;
}

}  // namespace

std::optional<QByteArray> raw_db_key(const QString& path, const QString& passphrase) {
  const std::optional<Salt> salt = salt_of(path);
  if (!salt) return std::nullopt;
  QByteArray pass = passphrase.toUtf8();
  const std::optional<Key> key = entry_for(pass, *salt, false).get();
  sodium_memzero(pass.data(), static_cast<size_t>(pass.size()));
  if (!key) return std::nullopt;
  QByteArray out = QByteArrayLiteral("x'");
  out += QByteArray::fromRawData(reinterpret_cast<const char*>(key->data()), kKeyBytes).toHex();
  out += '\'';
  return out;
}

void warm_db_key(const QString& path, const QString& passphrase) {
  const std::optional<Salt> salt = salt_of(path);
  if (!salt) return;
  QByteArray pass = passphrase.toUtf8();
  (void)entry_for(pass, *salt, true);
  sodium_memzero(pass.data(), static_cast<size_t>(pass.size()));
}

void forget_db_key(const QString& path, const QString& passphrase) {
  const std::optional<Salt> salt = salt_of(path);
  if (!salt) return;
  QByteArray pass = passphrase.toUtf8();
  const QByteArray h = hash_of(pass);
  sodium_memzero(pass.data(), static_cast<size_t>(pass.size()));
  std::lock_guard<std::mutex> g(g_mutex);
  for (auto it = g_entries.begin(); it != g_entries.end(); ++it)
    if (it->salt == *salt && it->pass_hash == h) {
      g_entries.erase(it);
      return;
    }
}

int db_key_derivations() { return g_derivations.load(); }

}  // namespace vm
