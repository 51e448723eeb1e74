// The library loaded from the tables, the snapshot row or the older file, and saved whole.
#include <QFile>
#include <gtest/gtest.h>

#include "ammo/ammo_dict.h"
#include "ammo/ammo_fixture.h"
#include "ammo/ammo_json.h"
#include "ammo/ammo_store.h"
#include "ammo/ammo_writer.h"
#include "db/write_transaction.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Covers the layer that moves a whole library between memory and the database. Loading tries the
// tables, then the snapshot row, then the older JSON file, and copies what it finds in the latter
// two into the tables. Saving writes the tables and the snapshot in one transaction and drops the
// cached alias index. Loading also fills in the mode of older sources. Tests tell libraries apart
// by the name of their first show, and use triggers or constraints to make a chosen statement
// fail.
class AmmoStore : public test::AmmoDbTest {
 protected:
  // One show with one source and one block. Only the name differs between calls, and it is
  // repeated in the source's exhibition field.
  static ojson show(const char* name) {
    ojson l = lib(R"({"exhibitions": {}})");
    l["exhibitions"][name] = lib(R"({"sources": {"src-1": {"id": "src-1", "title": "名录.xlsx", "path": "", "uploaded_at": "",
        "blocks": ["blk-1"], "exhibition": "", "industry": "", "mode": "project"}},
        "blocks": {"blk-1": {"id": "blk-1", "source_id": "src-1", "content": "买家", "used_by": [3, 7]}}})");
    l["exhibitions"][name]["sources"]["src-1"]["exhibition"] = name;
    return l;
  }
  // Gives an empty text both for a library without "exhibitions" and for one whose map is empty.
  static std::string first_show(const ojson& l) {
    const auto exs = l.find("exhibitions");
    return exs == l.end() || exs->empty() ? std::string() : exs->begin().key();
  }
  void store_in_tables(const ojson& l) { sync_from_dict(conn()->raw(), l); }
};

TEST_F(AmmoStore, WhereTheLibraryComesFrom) {
  // Well-formed JSON, 70 levels deep; the loader treats it like broken text and moves on to the
  // next place.
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  const std::string tables = ammo_json_text(show("表"));
  const std::string snap = ammo_json_text(show("快照"));
  const std::string file = ammo_json_text(show("文件"));
  // The cases follow one rule: a snapshot that is missing, null or unreadable falls through to the
  // file; a readable empty one is accepted as an empty library and the file is left alone; any
  // other value that is not a map gives an empty library and a logged failure.
  struct Case {
    const char* name;
    bool tables;
    // No value means no snapshot row or no file, which differs from an empty text.
    std::optional<std::string> snapshot, legacy;
    std::string loaded;  // first exhibition of the result, empty for the empty map
    // `logged` expects the load failure line, `migrated` expects the loaded library in the tables
    // afterwards.
    bool logged, migrated;
  } cases[] = {
      {"tables win", true, snap, file, "表", false, false},
      {"snapshot", false, snap, file, "快照", false, true},
      {"snapshot null", false, std::string("null"), file, "文件", false, true},
      {"snapshot broken", false, std::string("{broken"), file, "文件", false, true},
      {"snapshot empty text", false, std::string(""), file, "文件", false, true},
      {"no snapshot row", false, std::nullopt, file, "文件", false, true},
      {"snapshot nested too deep", false, deep, file, "文件", false, true},
      {"snapshot empty map", false, std::string("{}"), file, "", false, false},
      {"snapshot empty list", false, std::string("[]"), file, "", false, false},
      {"snapshot broken, no file", false, std::string("{broken"), std::nullopt, "", false, false},
      {"snapshot a list", false, std::string("[1]"), file, "", true, false},
      {"snapshot a number", false, std::string("5"), file, "", true, false},
      {"snapshot a text", false, std::string("\"库\""), file, "", true, false},
      {"file broken", false, std::nullopt, std::string("{broken"), "", false, false},
      {"file a list", false, std::nullopt, std::string("[1]"), "", true, false},
      {"file nested too deep", false, std::nullopt, deep, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM ammo_kv_store");
    // The cases share one database, and a migrating case leaves rows that would win in the next.
    // Before the first load the tables may not exist yet; once they do, storing an empty library
    // clears them.
    if (rows("sqlite_master WHERE name = 'vm_exhibition'")) store_in_tables(ojson());
    QFile::remove("ammo_library.json");
    if (c.tables) store_in_tables(show("表"));
    if (c.snapshot) set_snapshot_row(QString::fromStdString(*c.snapshot));
    if (c.legacy) wf.write("ammo_library.json", QByteArray::fromStdString(*c.legacy));
    test::LogCapture log;
    const AmmoLoad got = _ammo_store_load();
    EXPECT_EQ(first_show(got.library), c.loaded);
    EXPECT_TRUE(got.ok) << "none of these leaves a stored library unread";
    EXPECT_EQ(log.contains("[弹药库加载失败] "), c.logged) << log.lines().join("\n").toStdString();
    if (c.migrated) {
      EXPECT_EQ(first_show(to_dict(conn()->raw())), c.loaded) << "migrated into the tables";
    }
    if (!c.tables && !c.migrated) {
      EXPECT_EQ(rows("vm_exhibition"), 0);
    }
    if (!c.snapshot) {
      EXPECT_TRUE(snapshot_row().isNull()) << "the load writes no snapshot";
    }
  }
  EXPECT_TRUE(QFile::exists("ammo_library.json")) << "the older file is never removed";
}

TEST_F(AmmoStore, TheOlderFileFollowsTheSettingAndItsSizeBound) {
  CONFIG.set("ammo_path", "data/ammo_library.json");
  wf.write("data/ammo_library.json", QByteArray::fromStdString(ammo_json_text(show("文件"))));
  EXPECT_EQ(first_show(_ammo_store_load().library), "文件");

  // The first load moved the file's show into the tables, and those come before the file, so they
  // are emptied to have the setting consulted again.
  sql("DELETE FROM vm_exhibition");
  QFile big("data/big.json");
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  big.write("{\"exhibitions\": {}}");
  ASSERT_TRUE(big.resize(AMMO_LEGACY_MAX_BYTES + 1));  // sparse: no real 256 MiB written
  big.close();
  CONFIG.set("ammo_path", "data/big.json");
  test::LogCapture log;
  // A file one byte over the bound counts as no file: an empty library, ok still true and nothing
  // logged.
  const AmmoLoad got = _ammo_store_load();
  EXPECT_TRUE(got.library.empty());
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(AmmoStore, AFailedLoadSaysSo) {
  // The tables hold no show, so the load goes on to the snapshot row, and its query fails. Unlike
  // a broken text, this leaves unknown what is stored, and ok turns false.
  sql("DROP TABLE ammo_kv_store");
  test::LogCapture log;
  const AmmoLoad got = _ammo_store_load();
  EXPECT_FALSE(got.ok);
  EXPECT_TRUE(got.library.empty());
  EXPECT_TRUE(log.contains("[弹药库加载失败] "));
}

TEST_F(AmmoStore, ASaveWritesTablesAndSnapshotAndResetsTheAliasIndex) {
  ojson l = show("越南（胡志明）展");
  l["exhibitions"]["越南（胡志明）展"]["blocks"]["blk-1"]["content"] = "引号\"与\n换行 🚀";
  ASSERT_TRUE(_ammo_store_save(lib(R"({"exhibitions": {"旧展": {}}})")));
  EXPECT_EQ(_ammo_store_alias_cached()->size(), 0);
  // Added behind the cache's back, so the index read before it still has no entries.
  sql("INSERT INTO vm_exhibition_alias (alias_norm, exhibition_id, alias) SELECT 'x', id, '别名' FROM vm_exhibition");
  EXPECT_EQ(_ammo_store_alias_cached()->size(), 0) << "cached until the next save";
  ASSERT_TRUE(_ammo_store_save(l));
  const QString row = snapshot_row();
  EXPECT_EQ(row.toStdString(), ammo_json_text(l));
  // Keys keep the order in which they were inserted, with a space after each comma and colon; the
  // comparison is with the text as stored, not with a parsed value.
  EXPECT_TRUE(row.startsWith(R"({"exhibitions": {"越南（胡志明）展": {"sources": {"src-1": {"id": "src-1", )")) << row.toStdString();
  EXPECT_TRUE(row.contains(R"("used_by": [3, 7])"));
  EXPECT_TRUE(row.contains(R"("content": "引号\"与\n换行 🚀")"));
  EXPECT_FALSE(row.contains('\n'));
  EXPECT_EQ(conn()->execute(QStringLiteral("SELECT typeof(data) FROM ammo_kv_store WHERE id = 1")).fetchone().value()[0].toString(), "text");
  EXPECT_EQ(ojson::parse(row.toStdString()), l);
  EXPECT_EQ(to_dict(conn()->raw())["exhibitions"]["越南（胡志明）展"]["blocks"]["blk-1"]["content"], "引号\"与\n换行 🚀");
  // The index is not read between the save and this insert, so its first use afterwards finds the
  // new alias. The one added earlier belonged to the old show and is gone with it.
  sql("INSERT INTO vm_exhibition_alias (alias_norm, exhibition_id, alias) SELECT 'y', id, '胡志明展' FROM vm_exhibition");
  const auto index = _ammo_store_alias_cached();
  ASSERT_EQ(index->size(), 1) << "the save dropped the index: the next use reads the alias rows again";
  EXPECT_EQ(index->at(0), (QPair<QString, QStringList>{"越南（胡志明）展", {"胡志明展"}}));
}

// A failure anywhere in the save leaves the tables and the snapshot row as they were: both
// are written in one transaction.
TEST_F(AmmoStore, AFailedSaveChangesNeitherTablesNorSnapshot) {
  const ojson before = show("旧展");
  ASSERT_TRUE(_ammo_store_save(before));
  const QString old_row = snapshot_row();
  struct Case {
    const char* name;
    // Null when the library itself breaks a table rule: a null title where one is required, or the
    // same source id under two shows.
    const char* trigger;  // makes one statement of the save fail
    ojson library;
  } cases[] = {
      {"null title", nullptr, lib(R"({"exhibitions": {"新展": {"sources": {"s": {"title": null}}}}})")},
      {"source under two shows", nullptr,
       lib(R"({"exhibitions": {"甲": {"sources": {"s": {"title": "a"}}}, "乙": {"sources": {"s": {"title": "b"}}}}})")},
      {"mid-rewrite", "CREATE TRIGGER fail BEFORE INSERT ON vm_block WHEN NEW.content = 'boom' BEGIN SELECT RAISE(ABORT, 'disk I/O'); END",
       lib(R"({"exhibitions": {"新展": {"sources": {"s": {"title": "a", "blocks": ["b1", "b2"]}},
                                         "blocks": {"b1": {"content": "ok"}, "b2": {"content": "boom"}}}}})")},
      {"snapshot row", "CREATE TRIGGER fail BEFORE INSERT ON ammo_kv_store BEGIN SELECT RAISE(ABORT, 'disk full'); END", show("新展")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the mid-rewrite case b1 passes and b2 aborts, so rows are already written when the save
    // fails and have to be taken back.
    if (c.trigger) sql(c.trigger);
    test::LogCapture log;
    EXPECT_FALSE(_ammo_store_save(c.library));
    EXPECT_EQ(log.count("[弹药库 SQLite 写入失败] "), 1);
    EXPECT_EQ(first_show(to_dict(conn()->raw())), "旧展");
    EXPECT_EQ(snapshot_row(), old_row);
    // Left in place, the trigger would fail the next case for the wrong reason.
    if (c.trigger) sql("DROP TRIGGER fail");
  }
}

TEST_F(AmmoStore, OlderSourcesGetTheModeOfTheirIndustry) {
  EXPECT_EQ(_ammo_mode_of_industry(QStringLiteral("工业机械")), "industry");
  EXPECT_EQ(_ammo_mode_of_industry(QStringLiteral("工业机械（IME）")), "industry");
  EXPECT_EQ(_ammo_mode_of_industry(QStringLiteral("青机展")), "project");
  // Nothing stands before the bracket in "（说明）", so it gives no mode, just as null and the empty
  // text do.
  for (const ojson& v : {ojson(), ojson(""), ojson("（说明）")}) EXPECT_EQ(_ammo_mode_of_industry(v), "") << v.dump();

  // s1's blank mode counts as missing and is derived; s2 keeps its own although its industry would
  // say otherwise; s3's industry is not a known one and gives nothing. s4 has no industry, so its
  // blocks decide: two for 青机展 against one for 工业机械 make it "project".
  store_in_tables(lib(R"({"exhibitions": {"展": {
    "sources": {"s1": {"title": "a", "industry": "工业机械", "mode": "  "},
                "s2": {"title": "b", "industry": "工业机械", "mode": "project"},
                "s3": {"title": "c", "industry": "别的"},
                "s4": {"title": "d", "blocks": ["b1", "b2", "b3"]}},
    "blocks": {"b1": {"industry": "青机展"}, "b2": {"industry": "青机展"}, "b3": {"industry": "工业机械"}}}}})"));
  const ojson got = _ammo_store_load().library;
  const ojson& s = got["exhibitions"]["展"]["sources"];
  EXPECT_EQ(s["s1"]["mode"], "industry");
  EXPECT_EQ(s["s2"]["mode"], "project");
  EXPECT_EQ(s["s3"]["mode"], "");
  EXPECT_EQ(s["s4"]["mode"], "project") << "from the blocks' dominant industry";
  // The derived modes are in the tables too, not only in the library returned.
  EXPECT_EQ(column("SELECT id || ':' || mode FROM vm_source ORDER BY id"), (QStringList{"s1:industry", "s2:project", "s3:", "s4:project"}));
}

TEST_F(AmmoStore, ModesWhoseCommitFailsAreNotCounted) {
  store_in_tables(lib(R"({"exhibitions": {"展": {"sources": {"s1": {"title": "a", "industry": "工业机械"}}}}})"));
  // A deferred foreign key broken by the mode's update fails the commit.
  sql("CREATE TABLE fk_parent (id INTEGER PRIMARY KEY)");
  sql("CREATE TABLE fk_child (parent_id INTEGER REFERENCES fk_parent(id) DEFERRABLE INITIALLY DEFERRED)");
  // 404 has no parent row. Being deferred, the constraint lets the insert pass and fails the
  // commit instead, after the update has seemed to succeed.
  sql("CREATE TRIGGER mode_breaks_fk AFTER UPDATE OF mode ON vm_source BEGIN INSERT INTO fk_child (parent_id) VALUES (404); END");
  // SQLite ignores this setting inside a transaction, so it is switched on before the write
  // transaction and off after it has ended.
  conn()->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
  ojson l = to_dict(conn()->raw());
  {
    // As the library's load runs it: inside a write transaction, which rolls back the
    // failed commit when it ends.
    WriteTransaction tx(WriteTransaction::lock_only);
    // Zero although the update ran: modes count only once they are committed.
    EXPECT_EQ(_fill_legacy_source_modes(tx.open()->raw(), l), 0);
  }
  EXPECT_FALSE(conn()->in_transaction());
  conn()->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
  EXPECT_EQ(column("SELECT id || ':' || mode FROM vm_source"), QStringList{"s1:"});
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

TEST(AmmoJson, SnapshotTextIsOneLineInTheLibrarysOrderWithNonAsciiAsIs) {
  ojson v = ojson::parse(R"({"z": 1, "a": [true, false, null, -3, 0.5, 1e-05], "e": {}, "l": []})");
  v["s"] = "引号\"反斜杠\\换行\n\t\x01🚀";
  // The byte 0xFF is not valid UTF-8 and is written as U+FFFD, the bytes EF BF BD, instead of
  // failing the whole text. The literal is split because "b" would otherwise be read as part of
  // the hex escape.
  v["bad"] = std::string("a\xff" "b");
  EXPECT_EQ(ammo_json_text(v), "{\"z\": 1, \"a\": [true, false, null, -3, 0.5, 1e-05], \"e\": {}, \"l\": [], "
                               "\"s\": \"引号\\\"反斜杠\\\\换行\\n\\t\\u0001🚀\", \"bad\": \"a\xef\xbf\xbd" "b\"}");
  // Only "s" is compared after reading back, since the replaced byte in "bad" cannot be recovered.
  EXPECT_EQ(parse_ammo_json(ammo_json_text(v))->at("s"), v["s"]);
}

}  // namespace
}  // namespace vm
