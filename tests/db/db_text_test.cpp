// Texts keep every code point on their way through the database, and names are
// matched to their end, not to a line feed before it.
#include <gtest/gtest.h>

#include "db/backup.h"
#include "db_test_fixture.h"

namespace vm::test {
namespace {

class DbTextTest : public DbTest {};

TEST_F(DbTextTest, StoredTextsReadBackWithEveryCodePoint) {
  auto c = open_file(QStringLiteral("data/t.db"), false);
  c->execute(QStringLiteral("CREATE TABLE t (s TEXT)"));
  const QString texts[] = {QStringLiteral("\uFEFF你好"), QStringLiteral("\uFEFF"), QStringLiteral("a\uFEFF"),
                           QStringLiteral("😀\u001f")};
  for (const QString& s : texts) {
    c->execute(QStringLiteral("DELETE FROM t"));
    c->execute(QStringLiteral("INSERT INTO t (s) VALUES (?)"), {s});
    c->commit();
    EXPECT_EQ(c->execute(QStringLiteral("SELECT s FROM t")).fetchone()->values()[0].toString(), s)
        << s.toStdString();
  }
}

TEST(DailyBackupNames, MatchTheWholeName) {
  const struct {
    QString name;
    bool daily;
  } cases[] = {
      {QStringLiteral("velmoran_2026-12-01.db"), true},
      {QStringLiteral("velmoran_2026-12-01.db\n"), false},
      {QStringLiteral("velmoran_2026-12-01.db\nx"), false},
      {QStringLiteral("velmoran_2026-12-01.db.tmp"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(_is_daily_backup(c.name), c.daily) << c.name.toStdString();
}

}  // namespace
}  // namespace vm::test
