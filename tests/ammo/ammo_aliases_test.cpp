// Exhibition aliases for attribution, the attribution audit and the listing of materials.
#include <gtest/gtest.h>
#include <thread>

#include "ammo/ammo_fixture.h"
#include "ammo/ammo_schema.h"
#include "ammo/ammo_store.h"
#include "ammo/ammo_writer.h"

namespace vm {
namespace {

// Exercises the alias index, the resolution audit and the material listing on a database seeded
// with three shows, of which only 甲展 has sources and blocks. Tests add or remove rows directly and
// then read them back through the store functions. The uncached alias_index sees such rows at
// once, while the shared index keeps its old content until _reset_alias_cache() runs, so the order
// of insert, reset and read decides what a test observes.
class AmmoAliases : public test::AmmoDbTest {
 protected:
  void SetUp() override {
    AmmoDbTest::SetUp();
    // s2 carries only a title, which gives the listing a material without industry, upload time or
    // blocks to sit beside the complete s1.
    sync_from_dict(conn()->raw(), lib(R"({"exhibitions": {"甲展": {"sources": {"s1": {"title": "a", "industry": "机械",
        "uploaded_at": "2026-03-01 10:00:00", "blocks": ["b1", "b2"]}, "s2": {"title": "b"}},
        "blocks": {"b1": {"industry": "机械"}, "b2": {}}}, "乙展": {}, "丙展": {}}})"));
  }
  qint64 id_of(const char* name) { return scalar("SELECT id FROM vm_exhibition WHERE name = ?", {QString::fromUtf8(name)}); }
  // The normalised key is passed in by hand, so a test can store an empty alias or the show's own
  // name under any unused key.
  void alias(const char* name, const char* norm, const char* alias_text) {
    auto c = conn();
    c->execute("INSERT INTO vm_exhibition_alias (alias_norm, exhibition_id, alias) VALUES (?, ?, ?)",
               {QString::fromUtf8(norm), id_of(name), QString::fromUtf8(alias_text)});
    // Another connection, such as one used on a second thread, sees the row only once it is
    // committed.
    c->commit();
  }
};

TEST_F(AmmoAliases, TheIndexLeavesOutEmptyAliasesAndTheNameItself) {
  EXPECT_TRUE(alias_index(conn()->raw()).isEmpty()) << "the writer's rows repeat the names";
  alias("甲展", "a1", "甲国际展");
  alias("甲展", "a2", "甲博览会");
  // Both rows of 乙展 are filtered out, and a show left with no alias gets no entry, hence a size of
  // 1 and not 2.
  alias("乙展", "b1", "");
  alias("乙展", "b2", "乙展");
  const AliasIndex index = alias_index(conn()->raw());
  ASSERT_EQ(index.size(), 1);
  EXPECT_EQ(index[0].first, "甲展");
  EXPECT_EQ(QSet<QString>(index[0].second.begin(), index[0].second.end()), (QSet<QString>{"甲国际展", "甲博览会"}));
}

TEST_F(AmmoAliases, TheSharedIndexIsReadOncePerSave) {
  const auto first = _ammo_store_alias_cached();
  EXPECT_TRUE(first->isEmpty());
  alias("甲展", "x", "甲国际展");
  // Comparing shared pointers checks identity: the same object must come back although a row was
  // added since.
  EXPECT_EQ(_ammo_alias_index(), first) << "an empty index is cached as well";

  // A reset (as every save makes) drops it; the next use, here on the material reader's
  // thread, reads the alias rows again and shares its index with every later caller.
  std::shared_ptr<const AliasIndex> built;
  _reset_alias_cache();
  std::thread reader([&built] {
    built = _ammo_store_alias_cached();
    _db_pool_close_thread();
  });
  // The join orders the thread's write to built before the reads below.
  reader.join();
  EXPECT_EQ(built->size(), 1);
  EXPECT_EQ(_ammo_alias_index(), built);
}

TEST_F(AmmoAliases, AuditRowsOneBySource) {
  struct Case {
    const char* exhibition;
    QVariant confidence;
    const char* by;  // nullptr: the default
    // The id is assigned by the database, so %1 holds its place until the comparison fills it in.
    QString row;     // empty: no row written
    double written;
  } cases[] = {
      {"", QVariant(), nullptr, "s1|null||rule", 0.0},
      {"没有的展", QVariant(0.5), "auto", "s1|null|没有的展|auto", 0.5},
      {"甲展", QVariant(QStringLiteral("0.85")), "auto", "s1|%1|甲展|auto", 0.85},
      {"甲展", QVariant(QStringLiteral("high")), "auto", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exhibition);
    // Without this, the row of the previous case would still be there for "high", which must leave
    // the table empty.
    sql("DELETE FROM vm_source_resolution");
    if (c.by)
      note_resolution(conn()->raw(), "s1", QString::fromUtf8(c.exhibition), c.confidence, "证据", QString::fromUtf8(c.by));
    else
      note_resolution(conn()->raw(), "s1", QString::fromUtf8(c.exhibition), c.confidence, "证据");
    // In SQL, joining text with NULL gives NULL, so IFNULL keeps rows of unresolved shows
    // readable.
    const QStringList got = column("SELECT source_id || '|' || IFNULL(exhibition_id, 'null') || '|' || exhibition_name || '|' || "
                                   "resolved_by FROM vm_source_resolution");
    EXPECT_EQ(got, c.row.isEmpty() ? QStringList() : QStringList{c.row.contains("%1") ? c.row.arg(id_of("甲展")) : c.row});
    if (!c.row.isEmpty()) {
      EXPECT_DOUBLE_EQ(text("SELECT confidence FROM vm_source_resolution").toDouble(), c.written);
    }
  }
  note_resolution(conn()->raw(), "s1", "甲展", 0.5, "一");
  // A second note for the same source replaces the first, name and evidence together.
  note_resolution(conn()->raw(), "s1", "乙展", 0.7, "二");
  EXPECT_EQ(column("SELECT exhibition_name || evidence FROM vm_source_resolution"), QStringList{"乙展二"});
  EXPECT_FALSE(text("SELECT resolved_at FROM vm_source_resolution").isEmpty());
}

TEST_F(AmmoAliases, SourceRowsListEveryMaterialInOrder) {
  // A material must stay listed when its scope row is gone, with an empty scope in its place.
  sql("DELETE FROM vm_source_scope WHERE source_id = 's2'");
  const QList<QVariantMap> rows = source_rows(conn()->raw());
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].value("id"), "s1");
  EXPECT_EQ(rows[0].value("exhibition"), "甲展");
  EXPECT_EQ(rows[0].value("industry"), "机械");
  EXPECT_EQ(rows[0].value("uploaded_at"), "2026-03-01 10:00:00");
  EXPECT_EQ(rows[0].value("scope"), "专属");
  EXPECT_EQ(rows[0].value("blocks").toLongLong(), 2);
  EXPECT_EQ(rows[1].value("scope"), "") << "no scope row";
  EXPECT_EQ(rows[1].value("blocks").toLongLong(), 0);
  sync_from_dict(conn()->raw(), ojson());
  EXPECT_TRUE(source_rows(conn()->raw()).isEmpty());
}

}  // namespace
}  // namespace vm
