#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "documents/utf8_text.h"

using namespace vm;

TEST(Utf8Text, DecodesAsFromUtf8Does) {
  // Runs long and short around the sixteen, eight and four bytes read at a time, ill-formed
  // sequences anywhere in them, and a leading byte-order mark, which stays.
  const std::string cjk = "本届展会共有来自三十个国家";
  const std::string cases[] = {
      "",
      "a",
      "plain ASCII text that runs past sixteen bytes",
      cjk,
      cjk + "x",
      "x" + cjk,
      "第12段：" + cjk + "，约2万m²。😀 end",
      "\xEF\xBB\xBF" "开头",
      "中\xE4\xB8",                  // cut in the last character
      "中\xE4\xB8" "abcdefghijklmnop",  // cut before ASCII
      cjk + "\xED\xA0\x80" + cjk,    // an encoded surrogate
      cjk + "\xE0\x80\xAF" + cjk,    // overlong
      "\xC0\xAF and \xC2",           // overlong, cut
      "\xF0\x9F\x98",                // cut four-byte
      "\xF4\x90\x80\x80",            // past U+10FFFF
      "\x80 stray continuation",
      std::string("nul\0inside", 10),
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
  };
  for (const std::string& s : cases) {
    // From a buffer of exactly its size, so that a read past the end shows under
    // AddressSanitizer.
    const std::vector<char> exact(s.begin(), s.end());
    EXPECT_EQ(utf8_text(std::string_view(exact.data(), exact.size())), from_utf8(s.data(), qsizetype(s.size()))) << s;
    const QString text = from_utf8(s.data(), qsizetype(s.size()));
    if (text.toStdString() == s) {  // well-formed
      EXPECT_EQ(utf8_code_points(s), cp_len(text)) << s;
    }
  }
  EXPECT_EQ(utf8_text("\xEF\xBB\xBF" "x").front(), QChar(0xFEFF));
}

TEST(Utf8Text, RandomPiecesOfUtf8DecodeAsFromUtf8Does) {
  const std::string pieces[] = {"a", "Z ", "é", "中", "文", "😀", "\xE4", "\xB8", "\x80", "\xED\xA0\x80", "\xF0\x9F", "\xC3"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) {
      // Mostly well-formed, so long runs of one kind reach the fast loops.
      const std::size_t k = rng() % 10 < 8 ? rng() % 6 : rng() % std::size(pieces);
      s += pieces[k];
    }
    const std::vector<char> exact(s.begin(), s.end());
    ASSERT_EQ(utf8_text(std::string_view(exact.data(), exact.size())), from_utf8(s.data(), qsizetype(s.size()))) << s;
  }
}
