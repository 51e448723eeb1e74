// Taking materials out of the library and re-filing them: which sources, blocks and
// directory entries a deletion, a decomposition sent through again and a move touch, on
// libraries of every shape; and the usage rows of removed blocks, deleted in one go.
#include <gtest/gtest.h>

#include "ammo/source_removal.h"
#include "ammo_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class SourceRemovalTest : public test::AmmoDbTest {
 protected:
  // Two shows: A holds s1 (blocks b1 b2 naming it, b3 listed but naming s9, a listed id
  // without a block, b4 naming it but unlisted), s2 "同名.pdf" and s3 "同名.pdf"; B holds
  // s1 again (another material under the same id) and "同名.pdf".
  static ojson library() {
    return ojson::parse(R"({"exhibitions": {
      "A": {"sources": {
              "s1": {"title": "一.pdf", "blocks": ["b1", "b3", "gone", "b2"], "industry": "机械"},
              "s2": {"title": "同名.pdf", "blocks": ["c1"]},
              "s3": {"title": "同名.pdf", "blocks": ["d1"]}},
            "blocks": {
              "b1": {"source_id": "s1", "industry": "通用"},
              "c1": {"source_id": "s2"},
              "b2": {"source_id": "s1", "industry": "机床"},
              "b3": {"source_id": "s9"},
              "b4": {"source_id": "s1"},
              "d1": {"source_id": "s3"}},
            "directory_index": {"s1": {"buckets": {}, "total": 0}, "s2": {"buckets": {}, "total": 0}}},
      "B": {"sources": {"s1": {"title": "别的.pdf", "blocks": ["e1"]}, "s7": {"title": "同名.pdf", "blocks": []}},
            "blocks": {"e1": {"source_id": "s1"}}}}})");
  }
  // The names of a show's map; with no show, the shows'.
  static QStringList keys(const ojson& lib, const char* ex, const char* map) {
    QStringList out;
    const ojson& shows = lib_member(lib, "exhibitions");
    const ojson& m = ex ? lib_member(lib_member(shows, ex), map) : shows;
    for (auto it = m.begin(); it != m.end(); ++it) out << QString::fromStdString(it.key());
    return out;
  }
  qint64 usage_rows() { return rows("ammo_usage"); }
  void add_usage(const QStringList& ids) {
    auto c = conn();
    for (const QString& id : ids)
      c->execute(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES (?, 1, '2026-11-20', 'x')"),
                 {id});
    c->commit();
  }
};

TEST(DeletionListTest, DistinctPositionsInRangeHighestFirst) {
  struct Case {
    QList<int> idxs;
    qsizetype size;
    QList<int> want;
  };
  for (const Case& c : std::vector<Case>{{{5, 5, 2, 99, -1}, 6, {5, 2}},
                                         {{}, 6, {}},
                                         {{-1, 6, 7}, 6, {}},
                                         {{0, 3, 1, 3}, 4, {3, 1, 0}},
                                         {{0}, 0, {}}})
    EXPECT_EQ(deletion_list(c.idxs, c.size), c.want) << c.size;
}

TEST_F(SourceRemovalTest, ADeletionTakesTheSourceItsBlocksAndItsDirectoryFromItsShowAlone) {
  ojson lib = library();
  const RemovedMaterials r = remove_sources(lib, {{"s1", "一.pdf", "", "A", ""}});
  EXPECT_EQ(r.sources, 1);
  // Blocks naming it in map order, then listed ones still there; the listed id without a
  // block is passed over, b3 goes although it names another source.
  EXPECT_EQ(r.block_ids, (QStringList{"b1", "b2", "b4", "b3"}));
  EXPECT_EQ(keys(lib, "A", "sources"), (QStringList{"s2", "s3"}));
  EXPECT_EQ(keys(lib, "A", "blocks"), (QStringList{"c1", "d1"}));
  EXPECT_EQ(keys(lib, "A", "directory_index"), QStringList{"s2"});
  EXPECT_EQ(lib["exhibitions"]["B"], library()["exhibitions"]["B"]) << "the same id under another show stays";
}

// An entry without an id is an upload not stored yet: it removes nothing, whatever is
// stored under its title.
TEST_F(SourceRemovalTest, EntriesWithoutIdAndUnknownIdsRemoveNothing) {
  CONFIG.set("current_exhibition", "A");
  struct Case {
    const char* name;
    QList<SourceEntry> entries;
    int sources;
    QStringList left;  // A's sources afterwards
  };
  const std::vector<Case> cases = {
      {"no id: none of the title", {{"", "同名.pdf", "", "A", ""}}, 0, {"s1", "s2", "s3"}},
      {"no id, no show: none in the working show", {{"", "同名.pdf", "", "", ""}}, 0, {"s1", "s2", "s3"}},
      {"twice without id: still none", {{"", "同名.pdf", "", "A", ""}, {"", "同名.pdf", "", "A", ""}}, 0, {"s1", "s2", "s3"}},
      {"an id that is no key: no look-up by title", {{"s5", "同名.pdf", "", "A", ""}}, 0, {"s1", "s2", "s3"}},
      {"one source listed twice: removed once", {{"s2", "同名.pdf", "", "A", ""}, {"s2", "同名.pdf", "", "A", ""}}, 1, {"s1", "s3"}},
      {"an unknown show", {{"s1", "一.pdf", "", "C", ""}}, 0, {"s1", "s2", "s3"}},
      {"no title match", {{"", "无.pdf", "", "A", ""}}, 0, {"s1", "s2", "s3"}},
  };
  for (const Case& c : cases) {
    ojson lib = library();
    EXPECT_EQ(remove_sources(lib, c.entries).sources, c.sources) << c.name;
    EXPECT_EQ(keys(lib, "A", "sources"), c.left) << c.name;
    if (c.sources == 0) {
      EXPECT_EQ(lib, library()) << c.name;
    }
  }
  CONFIG.erase("current_exhibition");
  ojson lib = library();
  EXPECT_EQ(remove_sources(lib, {{"s2", "同名.pdf", "", "", ""}}).sources, 0) << "the default working show holds nothing";
}

TEST_F(SourceRemovalTest, LibrariesOfTheWrongShapeHoldNothingToRemove) {
  for (const char* text : {R"([])", R"({"exhibitions": []})", R"({"exhibitions": {"A": "x"}})",
                           R"({"exhibitions": {"A": {"sources": []}}})",
                           R"({"exhibitions": {"A": {"sources": {"s1": "x"}, "blocks": [1]}}})",
                           R"({"exhibitions": {"A": {"sources": {"s1": {"blocks": [1, null, {}]}}, "blocks": {"b": 3}}}})"}) {
    ojson lib = ojson::parse(text);
    const ojson before = lib;
    const RemovedMaterials r = remove_sources(lib, {{"s1", "t", "", "A", ""}, {"", "t", "", "A", ""}});
    EXPECT_TRUE(r.block_ids.isEmpty()) << text;
    if (r.sources == 0) {
      EXPECT_EQ(lib, before) << text;
    }
  }
  // A source record that is no object still leaves under its id.
  ojson lib = ojson::parse(R"({"exhibitions": {"A": {"sources": {"s1": "x"}, "blocks": {"b": {"source_id": "s1"}}}}})");
  EXPECT_EQ(remove_sources(lib, {{"s1", "t", "", "A", ""}}).block_ids, QStringList{"b"});
  EXPECT_TRUE(lib["exhibitions"]["A"]["sources"].empty());
}

TEST_F(SourceRemovalTest, AnOldDecompositionGoesByTheBlocksNamingIt) {
  ojson lib = library();
  const RemovedMaterials r = remove_decomposition(lib, "A", "s1");
  EXPECT_EQ(r.block_ids, (QStringList{"b1", "b2", "b4"}));
  EXPECT_EQ(r.sources, 1);
  EXPECT_EQ(keys(lib, "A", "sources"), (QStringList{"s2", "s3"}));
  EXPECT_EQ(keys(lib, "A", "blocks"), (QStringList{"c1", "b3", "d1"})) << "b3 names another source";
  EXPECT_EQ(keys(lib, "A", "directory_index"), QStringList{"s2"});
  EXPECT_EQ(lib["exhibitions"]["B"], library()["exhibitions"]["B"]);

  lib = library();
  for (const auto& [ex, id] : {std::pair{"C", "s1"}, std::pair{"B", "s8"}}) {
    const RemovedMaterials none = remove_decomposition(lib, ex, id);
    EXPECT_EQ(none.sources, 0) << ex;
    EXPECT_TRUE(none.block_ids.isEmpty()) << ex;
  }
  EXPECT_EQ(lib, library());
}

TEST_F(SourceRemovalTest, AMoveCarriesTheSourceItsListedBlocksAndItsDirectory) {
  ojson lib = library();
  lib["exhibitions"]["🚀 展"] = {{"blocks", {{"b2", {{"old", true}}}, {"z", ojson::object()}}}};
  const MovedSource m = move_source(lib, "s1", "A", "🚀 展");
  ASSERT_TRUE(m.found);
  EXPECT_EQ(m.industry, "机床") << "the common tag counts only when nothing else is named";
  const ojson& to = lib["exhibitions"]["🚀 展"];
  EXPECT_EQ(keys(lib, "🚀 展", "blocks"), (QStringList{"b2", "z", "b1", "b3"})) << "b2 replaced in place";
  EXPECT_FALSE(to["blocks"]["b2"].contains("old"));
  for (const char* b : {"b1", "b2", "b3"}) EXPECT_EQ(to["blocks"][b]["exhibition"], "🚀 展") << b;
  EXPECT_EQ(to["blocks"]["b3"]["source_id"], "s9") << "a block keeps its source id";
  EXPECT_EQ(to["sources"]["s1"]["exhibition"], "🚀 展");
  EXPECT_EQ(to["sources"]["s1"]["industry"], "机床");
  EXPECT_EQ(to["sources"]["s1"]["blocks"], library()["exhibitions"]["A"]["sources"]["s1"]["blocks"]) << "its list is unchanged";
  EXPECT_EQ(keys(lib, "🚀 展", "directory_index"), QStringList{"s1"});
  EXPECT_EQ(keys(lib, "A", "sources"), (QStringList{"s2", "s3"}));
  EXPECT_EQ(keys(lib, "A", "blocks"), (QStringList{"c1", "b4", "d1"})) << "an unlisted block stays behind";
  EXPECT_EQ(keys(lib, "A", "directory_index"), QStringList{"s2"});

  // To a show the library lacks: a record of its own; no block moved keeps the industry.
  lib = ojson::parse(R"({"exhibitions": {"未归类": {"sources": {"s": {"title": "t", "industry": "化工", "blocks": ["x"]}}}}})");
  const MovedSource n = move_source(lib, "s", "未归类", "新展");
  EXPECT_TRUE(n.found);
  EXPECT_EQ(n.industry, "化工");
  EXPECT_EQ(lib["exhibitions"]["新展"]["blocks"], ojson::object());
  EXPECT_EQ(lib["exhibitions"]["未归类"]["sources"], ojson::object()) << "the old record stays, empty";
}

TEST_F(SourceRemovalTest, AMoveThatFindsNothingChangesNothing) {
  const ojson empty_source = ojson::parse(R"({"exhibitions": {"A": {"sources": {"s1": {}}}}})");
  struct Case {
    const char* name;
    ojson lib;
    const char* id;
    const char* from;
  };
  for (const Case& c : std::vector<Case>{{"no such source", library(), "s4", "A"},
                                         {"no such show", library(), "s1", "C"},
                                         {"an empty source", empty_source, "s1", "A"},
                                         {"no exhibitions", ojson::object(), "s1", "A"},
                                         {"a list", ojson::array(), "s1", "A"}}) {
    ojson lib = c.lib;
    EXPECT_FALSE(move_source(lib, c.id, c.from, "B").found) << c.name;
    EXPECT_EQ(lib, c.lib) << c.name;
  }
  ojson lib = library();
  lib["exhibitions"]["B"] = "broken";
  const ojson before = lib;
  EXPECT_THROW(move_source(lib, "s1", "A", "B"), std::runtime_error);
  EXPECT_EQ(lib, before) << "a target of the wrong shape stops the move before it starts";
}

// A renamed show: its record takes the new name where it stood, its sources and blocks
// name it; a record of the new name already there (a show removed before) is merged in,
// the renamed show's entries winning.
TEST_F(SourceRemovalTest, ARenamedShowKeepsItsPlaceAndMergesIntoARecordOfTheNewName) {
  ojson lib = library();
  lib["exhibitions"]["C"] = ojson::object();
  ASSERT_TRUE(rename_exhibition(lib, "A", "新A"));
  EXPECT_EQ(keys(lib, nullptr, nullptr), (QStringList{"新A", "B", "C"}));
  EXPECT_EQ(keys(lib, "新A", "sources"), (QStringList{"s1", "s2", "s3"}));
  for (const char* b : {"b1", "b2", "b3", "b4", "c1", "d1"}) EXPECT_EQ(lib["exhibitions"]["新A"]["blocks"][b]["exhibition"], "新A") << b;
  EXPECT_EQ(lib["exhibitions"]["新A"]["sources"]["s2"]["exhibition"], "新A");
  EXPECT_EQ(keys(lib, "新A", "directory_index"), (QStringList{"s1", "s2"}));

  // Into B, which holds s1 (another material of that id) and s7.
  lib = library();
  ASSERT_TRUE(rename_exhibition(lib, "A", "B"));
  EXPECT_EQ(keys(lib, nullptr, nullptr), QStringList{"B"});
  EXPECT_EQ(keys(lib, "B", "sources"), (QStringList{"s1", "s2", "s3", "s7"}));
  EXPECT_EQ(lib["exhibitions"]["B"]["sources"]["s1"]["title"], "一.pdf") << "the renamed show's material wins";
  EXPECT_EQ(keys(lib, "B", "blocks"), (QStringList{"b1", "c1", "b2", "b3", "b4", "d1", "e1"}));
  // And the other way round: B renamed into A, which stands before it.
  lib = library();
  ASSERT_TRUE(rename_exhibition(lib, "B", "A"));
  EXPECT_EQ(keys(lib, nullptr, nullptr), QStringList{"A"});
  EXPECT_EQ(lib["exhibitions"]["A"]["sources"]["s1"]["title"], "别的.pdf");
  EXPECT_EQ(keys(lib, "A", "sources"), (QStringList{"s1", "s2", "s3", "s7"}));

  for (const char* show : {"C", "A"}) {
    ojson same = library();
    EXPECT_FALSE(rename_exhibition(same, show, show == std::string("A") ? "A" : "D")) << show;
    EXPECT_EQ(same, library()) << show;
  }
}

TEST_F(SourceRemovalTest, ABigMaterialLeavesWholeAndItsUsageRowsGoInOneTransaction) {
  ojson lib = {{"exhibitions", {{"A", {{"sources", ojson::object()}, {"blocks", ojson::object()}}}}}};
  QStringList ids;
  ojson list = ojson::array();
  for (int i = 0; i < 5000; ++i) {
    const std::string id = "b" + std::to_string(i);
    ids << QString::fromStdString(id);
    list.push_back(id);
    lib["exhibitions"]["A"]["blocks"][id] = {{"source_id", "s"}};
  }
  lib["exhibitions"]["A"]["sources"]["s"] = {{"title", "大.pdf"}, {"blocks", list}};
  const RemovedMaterials r = remove_sources(lib, {{"s", "大.pdf", "", "A", ""}});
  EXPECT_EQ(r.block_ids, ids);
  EXPECT_TRUE(lib["exhibitions"]["A"]["blocks"].empty());

  add_usage(ids.mid(0, 2000) + QStringList{"other"});
  sql(QStringLiteral("CREATE TRIGGER fail BEFORE DELETE ON ammo_usage WHEN OLD.block_id = 'b1500' "
                     "BEGIN SELECT RAISE(ABORT, 'locked'); END"));
  EXPECT_THROW(delete_ammo_usage(ids), std::exception);
  EXPECT_EQ(usage_rows(), 2001) << "the first chunk's deletion is rolled back with the rest";
  sql(QStringLiteral("DROP TRIGGER fail"));
  delete_ammo_usage(ids);
  EXPECT_EQ(usage_rows(), 1);
  EXPECT_EQ(text(QStringLiteral("SELECT block_id FROM ammo_usage")), "other");
  delete_ammo_usage({});
}

}  // namespace
}  // namespace vm
