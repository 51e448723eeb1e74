// The per-installation identity and the database key derived from it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "db/db_key.h"
#include "support/work_folder.h"

namespace vm::test {
namespace {

// A relative path: QFileInfo and QDir below resolve it against the process's current folder, so
// the work folder has to be the current one.
const QString kId = QStringLiteral("data/.machine_id");

class DbKeyTest : public WorkFolderTest {
 protected:
  QString mirror() const { return wf.appdata() + QStringLiteral("/VelMoran/.machine_id"); }
  QString read(const QString& p) const { return QString::fromUtf8(wf.read(p)); }
};

TEST_F(DbKeyTest, NewInstallationMakesOneIdentityInBothCopies) {
  const DbKeyResult r = get_db_key();
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(r.key).hasMatch());
  const QString id = read(kId);
  // The layout of a random (version 4) UUID: the fixed 4 is the version digit, and the 8, 9, a or
  // b carries the variant.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                  .match(id)
                  .hasMatch())
      << id.toStdString();
  EXPECT_EQ(read(mirror()), id);
  EXPECT_EQ(r.key, derive_db_key(id));
  for (const QString& p : {wf.work() + QLatin1Char('/') + kId, mirror()}) {
    // Qt reports the owner's rights twice, as Owner and as User bits, so both pairs are masked
    // out. Any bit left over, such as group read or owner execute, fails the check.
    EXPECT_EQ(QFileInfo(p).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser), 0)
        << p.toStdString();
  }
  EXPECT_EQ(QFileInfo(QStringLiteral("data")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  // A second start gives the same key.
  EXPECT_EQ(get_db_key().key, r.key);
}

TEST_F(DbKeyTest, KeyIsSha256OfIdentityAndSalt) {
  // A fixed digest pins both the salt and the way it is joined to the identity. If either changed,
  // the key would too, and files encrypted under the old key would no longer open.
  EXPECT_EQ(derive_db_key(QStringLiteral("abc")),
            QStringLiteral("39ba446e70c2e307bbcceedf8d98b05f828db71e233767e520c47d05e94eb6d9"));
  // The salt is read from the environment on each call: the next line sees the new value, and the
  // last check is back to the usual one. The variable is unset at once so that later tests in this
  // process keep their keys.
  qputenv("VELMORAN_DB_KEY_SALT", "other_salt_of_twenty");
  const QString other = derive_db_key(QStringLiteral("abc"));
  qunsetenv("VELMORAN_DB_KEY_SALT");
  EXPECT_NE(other, derive_db_key(QStringLiteral("abc")));
}

TEST_F(DbKeyTest, IdentityStates) {
  struct Case {
    const char* name;
    std::optional<QByteArray> file, mirror;
    bool db;
    // expectations
    bool ok;
    QString fatal_title;
    // In a refused case nullopt means something else: that copy must still not exist.
    std::optional<QByteArray> file_after, mirror_after;  // nullopt: a new identity in both
  } cases[] = {
      {"file and mirror", QByteArray("ident-A"), QByteArray("ident-A"), true, true, {}, QByteArray("ident-A"), QByteArray("ident-A")},
      {"mirror missing is rewritten", QByteArray("ident-A"), std::nullopt, true, true, {}, QByteArray("ident-A"), QByteArray("ident-A")},
      {"file restored from mirror", std::nullopt, QByteArray("ident-B"), true, true, {}, QByteArray("ident-B"), QByteArray("ident-B")},
      {"copies differ: file wins", QByteArray("ident-A\n"), QByteArray("ident-B"), true, true, {}, QByteArray("ident-A\n"), QByteArray("ident-B")},
      {"empty file beside database", QByteArray("  \n"), QByteArray("ident-B"), true, false, QStringLiteral("澜帆安全拦截"), QByteArray("  \n"), QByteArray("ident-B")},
      {"empty file, no database", QByteArray(""), QByteArray("ident-B"), false, true, {}, std::nullopt, std::nullopt},
      {"mirror empty beside database", std::nullopt, QByteArray(""), true, false, QStringLiteral("澜帆安全拦截"), QByteArray(""), QByteArray("")},
      {"nothing beside database", std::nullopt, std::nullopt, true, false, QStringLiteral("澜帆安全拦截"), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, since an identity left by the case before would decide the
    // outcome of this one.
    WorkFolder w;
    if (c.file) w.write(kId, *c.file);
    if (c.mirror) w.write(w.appdata() + QStringLiteral("/VelMoran/.machine_id"), *c.mirror);
    // These bytes are no database, yet the refusals below expect them to count as one: the file's
    // presence decides, not its content.
    if (c.db) w.write(QStringLiteral("data/velmoran.db"), QByteArray("not touched"));
    const DbKeyResult r = get_db_key();
    EXPECT_EQ(r.ok(), c.ok);
    const QString mirror_path = w.appdata() + QStringLiteral("/VelMoran/.machine_id");
    if (!c.ok) {
      ASSERT_TRUE(r.fatal);
      EXPECT_EQ(r.fatal->title, c.fatal_title);
      EXPECT_EQ(r.fatal->exit_status, 1);
      EXPECT_TRUE(r.fatal->text.startsWith(QStringLiteral("检测到旧数据库，但本机密钥丢失！\n")));
      EXPECT_EQ(w.read(QStringLiteral("data/velmoran.db")), QByteArray("not touched"));
      if (!c.file_after) {
        EXPECT_FALSE(QFileInfo::exists(kId));
      }
      if (!c.mirror_after) {
        EXPECT_FALSE(QFileInfo::exists(mirror_path));
      }
    }
    if (c.file_after) {
      EXPECT_EQ(w.read(kId), *c.file_after);
    }
    if (c.mirror_after) {
      EXPECT_EQ(w.read(mirror_path), *c.mirror_after);
    }
    if (c.ok && !c.file_after) {
      // Thirty-two hex digits and four hyphens make 36 characters, with no line break at the end.
      EXPECT_EQ(w.read(kId).size(), 36);
      EXPECT_EQ(w.read(kId), w.read(mirror_path));
    }
    if (c.ok) {
      // The key comes from the trimmed text: the case with "ident-A\n" keeps the line break in its
      // file but has the key of "ident-A".
      EXPECT_EQ(r.key, derive_db_key(QString::fromUtf8(w.read(kId)).trimmed()));
    }
  }
}

TEST_F(DbKeyTest, UnreadableOrUnwritableIdentityIsTheSecondMessage) {
  // An identity "file" that is a folder cannot be read.
  QDir().mkpath(kId);
  DbKeyResult r = get_db_key();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.fatal->title, QStringLiteral("澜帆错误"));
  EXPECT_TRUE(r.fatal->text.startsWith(QStringLiteral("数据库密钥读取异常：")));
  EXPECT_TRUE(r.fatal->text.endsWith(QStringLiteral("\n为保护数据，系统已停止。")));
  // The system's own (English) words come after a sentence the user can read.
  EXPECT_TRUE(r.fatal->text.startsWith(QStringLiteral("数据库密钥读取异常：无法读写本机密钥文件 data/.machine_id。\n系统提示：")));

  // A mirror folder that cannot be made (a file stands in its place) stops the start too.
  WorkFolder w;
  // With a file named VelMoran in the way, the mirror's folder cannot be made. The new work folder
  // has no identity yet, so this start has to write both copies.
  w.write(w.appdata() + QStringLiteral("/VelMoran"), QByteArray("a file"));
  r = get_db_key();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.fatal->title, QStringLiteral("澜帆错误"));
}

}  // namespace
}  // namespace vm::test
