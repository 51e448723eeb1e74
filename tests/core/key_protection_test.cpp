/*
 * Checks the two stored forms of a key, the sealed vault form and the salted fallback, together
 * with the lenient Base64 reader and the masking for display. _encrypt_key and _fallback_protect
 * write the forms, and _decrypt_key reads both back. A sealed value that cannot be opened reads as
 * an empty string, not as an error.
 */
#include <gtest/gtest.h>

#include "core/key_protection.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::WorkFolderTest;

namespace {
// _decrypt_key takes no salt, so this has to equal the one it uses itself, or the fallback round
// trips below would fail.
const QString SALT = QStringLiteral("GorpexulDrabiz7419");
}

TEST_F(WorkFolderTest, VaultFormRoundTripsAndDiffersEachTime) {
  const QString keys[] = {QStringLiteral("sk-abc123"), QStringLiteral("中文密钥🔑")};
  for (const QString& k : keys) {
    // Two seals of one key differ, so stored texts cannot tell whether two keys are equal; they
    // have to be opened first.
    const QString a = _encrypt_key(k), b = _encrypt_key(k);
    EXPECT_TRUE(a.startsWith("vault:"));
    EXPECT_NE(a, b);
    EXPECT_EQ(_decrypt_key(a), k);
    EXPECT_EQ(_decrypt_key(b), k);
  }
  EXPECT_EQ(_encrypt_key(QString()), QString());
  EXPECT_EQ(_decrypt_key(QString()), QString());
  EXPECT_EQ(_decrypt_key(ojson(nullptr)), "");
}

TEST(KeyProtection, KeySealedOnOneAccountDoesNotOpenOnAnother) {
  QString sealed;
  {
    // The scope ends the first folder before the second is set up, while the sealed text outlives
    // it.
    vm::test::WorkFolder first;
    sealed = _encrypt_key(QStringLiteral("sk-secret"));
    ASSERT_EQ(_decrypt_key(sealed), QStringLiteral("sk-secret"));
  }
  vm::test::WorkFolder second;  // another XDG_CONFIG_HOME: another user's vault
  EXPECT_EQ(_decrypt_key(sealed), QString());
}

TEST_F(WorkFolderTest, FallbackFormIsStableAndExact) {
  struct Case { QString key; };
  const Case cases[] = {{QStringLiteral("sk-1234")}, {QStringLiteral("密钥abc")}, {QStringLiteral("G")},  // G ^ G = 0
                        {QStringLiteral("😀x")}};
  for (const Case& c : cases) {
    const QString stored = _fallback_protect(c.key, SALT);
    EXPECT_EQ(stored, _fallback_protect(c.key, SALT));
    EXPECT_FALSE(stored.startsWith("vault:"));
    EXPECT_EQ(_decrypt_key(stored), c.key) << c.key.toStdString();
  }
  // Under another salt the value reads back as different text, without error.
  const QString other = _fallback_protect(QStringLiteral("sk-1234"), QStringLiteral("AnotherSalt0000000"));
  EXPECT_NE(_decrypt_key(other), QStringLiteral("sk-1234"));
}

TEST_F(WorkFolderTest, StoredValuesOfOtherFormsAndPlainKeys) {
  // A value with a known prefix that cannot be opened must not come back as if its raw text were
  // the key; only unprefixed text is passed through, as below.
  EXPECT_EQ(_decrypt_key(QStringLiteral("dpapi:AQAAANCMnd8BFdERjHoAwE")), QString());
  EXPECT_EQ(_decrypt_key(QStringLiteral("vault:bm90IGEgc2VhbA==")), QString());
  EXPECT_EQ(_decrypt_key(QStringLiteral("vault:")), QString());
  // A plain key that is no Base64 comes back unchanged.
  EXPECT_EQ(_decrypt_key(QStringLiteral("sk-abcde")), QStringLiteral("sk-abcde"));
  EXPECT_EQ(_decrypt_key(ojson(42)), 42);
  // Protecting a protected form protects it again; reading gives that form back.
  const QString once = _encrypt_key(QStringLiteral("k"));
  EXPECT_EQ(_decrypt_key(_encrypt_key(once)), once);
}

TEST(KeyProtection, LenientBase64) {
  struct Case { const char* in; std::optional<QByteArray> out; };
  // Foreign characters are dropped, and "-" is one of them, not a digit of the URL alphabet.
  // Padding before any data is skipped, yet the last group must be complete: "aA=" has two data
  // characters and one sign too few. nullopt marks an error, while empty input is a valid empty
  // result.
  const Case cases[] = {
      {"aGVsbG8=", QByteArray("hello")},
      {"aGVs\nbG8=", QByteArray("hello")},
      {"aG-Vs.bG8=", QByteArray("hello")},
      {"aGk=ignored", QByteArray("hi")},
      {"aA==", QByteArray("h")},
      {"=aA==", QByteArray("h")},
      {"aGVsbG8", std::nullopt},
      {"a", std::nullopt},
      {"aA=", std::nullopt},
      {"", QByteArray()},
  };
  for (const Case& c : cases) EXPECT_EQ(lenient_base64_decode(c.in), c.out) << c.in;
}

TEST(KeyProtection, MaskShowsOnlyTheEnds) {
  // Of 17 characters the first four and last four stay; the nine between become four stars, so the
  // length is not shown. Five characters would be given away by their ends and are hidden whole.
  EXPECT_EQ(mask_secret(QStringLiteral("sk-1234567890abcd")), QStringLiteral("sk-1****abcd"));
  EXPECT_EQ(mask_secret(QStringLiteral("short")), QStringLiteral("****"));
}
