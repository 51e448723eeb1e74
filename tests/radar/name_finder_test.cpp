// The customer names found in one walk of a text: exactly the names a search of the text
// for each name finds, whatever their length, overlap or place.
#include <gtest/gtest.h>

#include "radar/name_finder.h"

namespace vm {
namespace {

TEST(NameFinder, FindsWhatASearchForEachNameFinds) {
  const QString rocket = QString::fromUcs4(U"\U0001F680");
  const QStringList names = {QStringLiteral("海防精密激光"), QStringLiteral("精密激光有限公司"),  // overlapping
                             QStringLiteral("激光"),          QStringLiteral("光"),                // one unit
                             QString(),                        QStringLiteral("公司 B"),           // empty; a blank inside
                             rocket + QStringLiteral("火箭"),  QStringLiteral("火箭") + rocket,    // surrogate pairs
                             QStringLiteral("河内"),          QStringLiteral("河内某厂扩建二期厂房工程"),
                             QStringLiteral("激光")};                                              // twice in the list
  const QStringList texts = {QStringLiteral("越南海防精密激光有限公司 B扩产"), QStringLiteral("河内"),
                             QStringLiteral("光"), rocket + QStringLiteral("火箭") + rocket, QString(),
                             QStringLiteral("河内某厂扩建")};
  const NameFinder finder(names);
  for (const QString& text : texts) {
    QStringList expected;
    std::vector<bool> flags;
    for (const QString& n : names) {
      flags.push_back(text.contains(n));
      if (flags.back()) expected << n;
    }
    EXPECT_EQ(finder.occurring(text), flags) << text.toStdString();
    EXPECT_EQ(finder.found_in(text), expected) << text.toStdString();
  }
  EXPECT_TRUE(NameFinder({}).found_in(QStringLiteral("任何文字")).isEmpty());
}

}  // namespace
}  // namespace vm
