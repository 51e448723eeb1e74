#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "chat/page_script.h"

namespace vm {
namespace {

TEST(PageScript, JsStringEscapesAllButPlainAscii) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QString(), QStringLiteral("\"\"")},
      {QStringLiteral("ok 1"), QStringLiteral("\"ok 1\"")},
      {QStringLiteral("a\"b'c\\d"), QStringLiteral("\"a\\u0022b\\u0027c\\u005cd\"")},
      {QStringLiteral("</script>&"), QStringLiteral("\"\\u003c/script\\u003e\\u0026\"")},
      {QStringLiteral("\n\t\x7f"), QStringLiteral("\"\\u000a\\u0009\\u007f\"")},
      {QStringLiteral("展会"), QStringLiteral("\"\\u5c55\\u4f1a\"")},
      // An emoji: its two UTF-16 halves, as a JSON reader joins them again.
      {QString::fromUtf8("😀"), QStringLiteral("\"\\ud83d\\ude00\"")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(js_string(c.in), c.out) << c.in.toStdString();
    // What the page reads back is the text itself.
    const auto doc = QJsonDocument::fromJson(("[" + c.out + "]").toUtf8());
    EXPECT_EQ(doc.array().at(0).toString(), c.in) << c.in.toStdString();
  }
}

}  // namespace
}  // namespace vm
