#pragma once
// Protection of secrets bound to the user account: a libsodium secretbox under a
// random 32-byte key kept in the user's private folder (user_secret_dir(), 0700,
// key file 0600). A value sealed on one account does not open on another.
#include <QByteArray>
#include <optional>

namespace vm {

class KeyVault {
 public:
  // Seals `plain`; nullopt when the vault key cannot be had.
  static std::optional<QByteArray> seal(const QByteArray& plain);
  // Opens a sealed value; nullopt when it was sealed under another key or is damaged.
  static std::optional<QByteArray> open(const QByteArray& sealed);
};

}  // namespace vm
