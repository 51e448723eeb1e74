// The cache key's SHA-1 and the image's Base64 match Qt's on every length class.
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "core/digest.h"

using namespace vm;

TEST(Digest, Sha1AndBase64MatchQtForEveryTailLength) {
  QRandomGenerator rng(7);
  for (const int n : {0, 1, 2, 3, 4, 5, 23, 24, 27, 28, 29, 51, 52, 53, 63, 64, 65, 1000, 150641}) {
    QByteArray data(n, '\0');
    for (char& c : data) c = static_cast<char>(rng.bounded(256));
    EXPECT_EQ(sha1_hex(data), QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()) << n;
    std::string out = "data:image/jpeg;base64,";
    append_base64(out, data);
    EXPECT_EQ(out, "data:image/jpeg;base64," + data.toBase64().toStdString()) << n;
  }
}
