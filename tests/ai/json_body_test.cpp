// A request body's text is byte for byte what dump() writes, whatever its long strings hold.
#include <gtest/gtest.h>

#include "ai/json_body.h"

using namespace vm;

// Each case appends its body to text that is already there and compares the whole with that prefix
// plus dump(), so a changed byte or a lost prefix shows under the case's name.
TEST(JsonBody, TextIsWhatDumpWrites) {
  // 300000 characters of one letter need no escaping; the cases place this text in a nested list,
  // beside other long texts and as the whole body.
  const std::string b64(300000, 'A');
  const std::string plain = std::string(5000, 'x') + "/+=";
  // The escape cases put one special character after, or inside, thousands of ordinary ones: with
  // 8191 letters q the backslash is character 8192, so it is met at the very end of a long run.
  const std::vector<std::pair<const char*, ojson>> cases = {
      {"small", ojson{{"model", "m"}, {"n", 1}, {"t", "中文\n\"引号\""}}},
      {"long Base64 inside the content list",
       ojson{{"model", "glm"},
             {"messages", ojson::array({ojson{{"role", "user"},
                                             {"content", ojson::array({ojson{{"type", "text"}, {"text", "说明"}},
                                                                       ojson{{"image_url", {{"url", b64}}}}})}}})}}},
      {"two long strings and an array of them", ojson{{"a", plain}, {"b", ojson::array({plain, b64, 3})}}},
      {"long with a quote", ojson{{"s", std::string(5000, 'q') + "\"" + std::string(10, 'q')}}},
      {"long with a backslash", ojson{{"s", std::string(8191, 'q') + "\\"}}},
      {"long with a control character", ojson{{"s", std::string(4096, 'q') + '\x1f'}}},
      {"long with DEL", ojson{{"s", std::string(4100, 'q') + '\x7f'}}},
      {"long non-ASCII", ojson{{"s", std::string(3000, 'q') + "中文😀" + std::string(3000, 'q')}}},
      {"a short string that looks like a mark", ojson{{"s", "vm-long-0000000000000000-0"}, {"l", plain}}},
      {"a long string at the top", ojson(b64)},
      {"long texts with escapes, one twice and one of its length",
       ojson{{"a", "第一\n" + plain}, {"b", "第一\n" + plain}, {"c", "第二\n" + plain}}},
      {"every kind of value beside a long one",
       ojson{{"f", 0.1}, {"i", -7}, {"u", 18446744073709551615ull}, {"t", true}, {"z", nullptr}, {"o", ojson::object()},
             {"e", ojson::array()}, {"k\"ey\n", plain}, {"deep", ojson::array({ojson::array({ojson{{"x", b64}}})})}}},
  };
  for (const auto& [name, body] : cases) {
    std::string out = "{\"head\":";  // what the text is appended to stays
    append_json_body(out, body);
    EXPECT_EQ(out, "{\"head\":" + body.dump()) << name;
  }
  // Invalid UTF-8 is refused as dump() refuses it.
  std::string out;
  // The byte 0xff occurs nowhere in valid UTF-8. Placed after 5000 good characters, it checks that
  // a long string is still validated to its end.
  EXPECT_THROW(append_json_body(out, ojson{{"s", std::string(5000, 'q') + "\xff"}}), std::exception);
}
