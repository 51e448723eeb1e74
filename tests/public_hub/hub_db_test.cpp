/*
 * Checks how the hub database is located, opened read-only and turned into records. The path tests
 * call the helpers that list candidate places, choose one and build the SQLite URI; the connection
 * tests then open real files through _connect and read their columns with _cols. The last two
 * tests need no file: they pin how a result row becomes a Record and what the two column lists
 * hold.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "hub_fixture.h"
#include "public_hub/hub_db.h"
#include "public_hub/hub_norm.h"

namespace vm::test {
namespace {

using namespace vm::hub_db;

TEST_F(HubTest, LocationPrefersTheWorkingFolderAndPassesOverAFolder) {
  const QString work = wf.root() + QStringLiteral("/cwd"), base = wf.root() + QStringLiteral("/base");
  const QStringList cands = _candidates(work, base);
  ASSERT_EQ(cands.size(), 2);
  EXPECT_EQ(cands[0], work + QStringLiteral("/public_data_hub/master_data.db"));
  EXPECT_EQ(cands[1], base + QStringLiteral("/public_data_hub/master_data.db"));
  struct Case {
    const char* name;
    bool work_file, work_is_folder, base_file;
    // Index into cands of the path that must be chosen: 0 is the working folder, 1 the program's
    // folder.
    int expected;
  };
  // A path comes back even when no file exists, and then it is the second one. A folder at the
  // first path does not count as a file, so the choice moves on.
  const Case cases[] = {
      {"neither", false, false, false, 1},
      {"both", true, false, true, 0},
      {"working folder only", true, false, false, 0},
      {"beside the program only", false, false, true, 1},
      {"a folder of that name", false, true, true, 1},
  };
  for (const Case& c : cases) {
    // Both trees are cleared first, since a file or folder left by the case before would change
    // the choice.
    QDir(work).removeRecursively();
    QDir(base).removeRecursively();
    QDir().mkpath(work + QStringLiteral("/public_data_hub"));
    QDir().mkpath(base + QStringLiteral("/public_data_hub"));
    if (c.work_file) wf.write(cands[0], "x");
    if (c.work_is_folder) QDir().mkpath(cands[0]);
    if (c.base_file) wf.write(cands[1], "x");
    EXPECT_EQ(_choose_path(cands), cands[c.expected]) << c.name;
  }
}

TEST_F(HubTest, UriUsesSlashesAndEncodesReservedCharacters) {
  EXPECT_EQ(_uri(QStringLiteral("C:\\data\\public_data_hub\\master_data.db")),
            QStringLiteral("file:C:/data/public_data_hub/master_data.db?mode=ro"));
  // Unescaped, # would start the fragment and ? the query, cutting the path short, and % would be
  // read as the start of an escape. Slashes and spaces stay as they are.
  EXPECT_EQ(_uri(QStringLiteral("/a #1/b?c/50%/m.db")), QStringLiteral("file:/a %231/b%3Fc/50%25/m.db?mode=ro"));
}

TEST_F(HubTest, FolderWithReservedCharactersOpens) {
  const QString odd = wf.root() + QStringLiteral("/50% #1 ?x/master_data.db");
  QDir().mkpath(QFileInfo(odd).absolutePath());
  write_hub_db(odd, hub_old_layout(), {{{QStringLiteral("company_name"), QStringLiteral("甲公司")}}});
  set_db_path(odd);
  ASSERT_TRUE(db_ready());
  auto conn = _connect();
  ASSERT_TRUE(conn);
  EXPECT_TRUE(_cols(*conn).contains(QStringLiteral("company_name")));
}

TEST_F(HubTest, ReadyFollowsTheFileAndConnectionIsReadOnly) {
  EXPECT_FALSE(db_ready());
  EXPECT_EQ(_connect(), nullptr);
  make(hub_old_layout(), {});
  EXPECT_TRUE(db_ready());  // put in place while running: seen at the next call
  auto conn = _connect();
  ASSERT_TRUE(conn);
  EXPECT_THROW(conn->execute(QStringLiteral("CREATE TABLE t (a)")), DbError);
  EXPECT_THROW(conn->execute(QStringLiteral("DELETE FROM master_companies")), DbError);
}

TEST_F(HubTest, ColumnsOfBrokenFilesAreEmpty) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {{"zero bytes", {}}, {"not SQLite", QByteArray("PK\x03\x04 this is a zip, not a database")}};
  for (const Case& c : cases) {
    QFile::remove(path);
    wf.write(path, c.bytes);
    // Ready means only that the file is there. SQLite reads the header at first use, so even these
    // files give a connection, and the trouble shows as an empty column list.
    EXPECT_TRUE(db_ready()) << c.name;
    auto conn = _connect();
    ASSERT_TRUE(conn) << c.name;
    EXPECT_TRUE(_cols(*conn).isEmpty()) << c.name;
  }
  make({QStringLiteral("other")}, {});
  // The temporary connection lives until the end of the full expression, so _cols still reads
  // through an open one.
  EXPECT_TRUE(_cols(*_connect()).contains(QStringLiteral("other")));
}

TEST(HubRowToDict, KeepsListOrderDropsStrangersAndNullsToEmpty) {
  const Record r = _row_to_dict({QStringLiteral("city"), QStringLiteral("stranger"), QStringLiteral("company_name")},
                                {QVariant(), QStringLiteral("x"), QStringLiteral("甲公司")});
  // Keys follow the hub's own column order, not that of the query: city was passed first but comes
  // second. The unknown column is dropped.
  EXPECT_EQ(r.keys(), (QStringList{QStringLiteral("company_name"), QStringLiteral("city")}));
  EXPECT_EQ(r.value(QStringLiteral("company_name")), QStringLiteral("甲公司"));
  // A NULL keeps its key with an empty text, whereas a column with no value at all, as in the
  // shorter row below, gets no key.
  EXPECT_TRUE(r.has(QStringLiteral("city")));
  EXPECT_EQ(r.value(QStringLiteral("city")), QString());
  const Record shorter = _row_to_dict({QStringLiteral("company_name"), QStringLiteral("city")}, {QStringLiteral("乙")});
  EXPECT_EQ(shorter.keys(), QStringList{QStringLiteral("company_name")});
  const Record kept = _row_to_dict({QStringLiteral("bottleneck")}, {QStringLiteral("  留白  ")});
  EXPECT_EQ(kept.value(QStringLiteral("bottleneck")), QStringLiteral("  留白  "));
}

TEST(HubColumnLists, HoldTheirColumns) {
  EXPECT_EQ(_TXT_COLS.size(), 15);
  EXPECT_EQ(_DISPLAY_COLS.size(), 14);
  EXPECT_EQ(_TXT_COLS.first(), QStringLiteral("company_name"));
  EXPECT_EQ(_TXT_COLS.last(), QStringLiteral("updated_at"));
  EXPECT_EQ(_DISPLAY_COLS.first(), QStringLiteral("product_lines"));
  EXPECT_EQ(_DISPLAY_COLS.last(), QStringLiteral("key_customers"));
  QSet<QString> all(_TXT_COLS.begin(), _TXT_COLS.end());
  all.unite(QSet<QString>(_DISPLAY_COLS.begin(), _DISPLAY_COLS.end()));
  // 15 + 14 = 29 distinct names, so no column is repeated within a list or shared between the two.
  EXPECT_EQ(all.size(), 29);
}

}  // namespace
}  // namespace vm::test
