// The library dictionary written into the six tables and read back.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ammo/ammo_dict.h"
#include "ammo/ammo_fixture.h"
#include "ammo/ammo_labels.h"
#include "ammo/ammo_schema.h"
#include "ammo/ammo_writer.h"
#include "ammo/source_removal.h"

namespace vm {
namespace {

// Tests write library dictionaries with sync_from_dict, read them back with to_dict on the
// fixture's database, and look at the rows themselves through the column, text, rows and sql
// helpers. The round trip shows what the dictionary keeps; the direct queries show how it is
// stored, which the reader could otherwise cover up.
class AmmoTables : public test::AmmoDbTest {
 protected:
  // By default there are no schedules and the country comes from _pick_country; a test that wants
  // no country function passes {} instead. The tenant is fixed to qingke, the value the tenant_id
  // column is later compared with.
  void write(const ojson& library, const ojson& schedules = nullptr, const CountryOf& country = _pick_country) {
    sync_from_dict(conn()->raw(), library, schedules, QStringLiteral("qingke"), country);
  }
  ojson read() { return to_dict(conn()->raw()); }
};

// The entries disagree with each other on purpose-built points: src-b lists blk-2 before blk-1
// while the blocks object holds them the other way round, src-a names the exhibition "x", blk-9
// has no industry and belongs to no listed source, and directory_index has an entry for src-gone,
// which is not among the sources.
const char* kLibrary = R"({"exhibitions": {
  "越南（胡志明）机床展": {
    "sources": {
      "src-b": {"id": "src-b", "title": "2026年3月越南展商名录.xlsx", "path": "/u/a.xlsx", "uploaded_at": "2026-03-01 10:00:00",
                "blocks": ["blk-2", "blk-1"], "exhibition": "越南（胡志明）机床展", "industry": "机械", "mode": "project"},
      "src-a": {"id": "src-a", "title": "报价.pdf", "path": "", "uploaded_at": "", "blocks": [], "exhibition": "x", "industry": "", "mode": ""}
    },
    "blocks": {
      "blk-1": {"id": "blk-1", "source_id": "src-b", "content": "买家 300 家", "dimension": "买家", "exhibition": "越南（胡志明）机床展",
                "industry": "机械", "product_line": "", "quote": "买家300家", "need_check": false, "used_by": [12, 40],
                "reactions": [], "created_at": "2026-03-01 10:00:00", "directory_ref": "src-b|数控机床"},
      "blk-2": {"id": "blk-2", "source_id": "src-b", "content": "同行：🚀公司", "dimension": "同行", "exhibition": "越南（胡志明）机床展",
                "industry": "通用", "product_line": "数控", "quote": "", "need_check": true, "used_by": [],
                "reactions": [], "created_at": "2026-03-01 10:00:01"},
      "blk-9": {"id": "blk-9", "source_id": "manual_intel", "content": "情报：展位已满", "dimension": "展位", "exhibition": "越南（胡志明）机床展",
                "product_line": "", "quote": "", "need_check": false, "used_by": [7], "reactions": [], "created_at": "2026-03-02 09:00:00"}
    },
    "directory_index": {"src-b": {"buckets": {"数控机床": ["甲", "乙"]}, "total": 2}, "src-gone": {"buckets": {}, "total": 0}}
  },
  "未归类": {"sources": {}, "blocks": {}}
}})";

TEST_F(AmmoTables, ARoundTripKeepsIdsOrderAndIntelBlocksAndRenumbersExhibitions) {
  const ojson in = lib(kLibrary);
  write(in, {{"越南（胡志明）机床展", "2026.11.18-11.20"}});
  const ojson out = read();
  const ojson& ex = out["exhibitions"]["越南（胡志明）机床展"];
  std::vector<std::string> ex_order, src_order, blk_order;
  for (auto it = out["exhibitions"].begin(); it != out["exhibitions"].end(); ++it) ex_order.push_back(it.key());
  for (auto it = ex["sources"].begin(); it != ex["sources"].end(); ++it) src_order.push_back(it.key());
  for (auto it = ex["blocks"].begin(); it != ex["blocks"].end(); ++it) blk_order.push_back(it.key());
  EXPECT_EQ(ex_order, (std::vector<std::string>{"越南（胡志明）机床展", "未归类"}));
  EXPECT_EQ(src_order, (std::vector<std::string>{"src-b", "src-a"}));
  EXPECT_EQ(blk_order, (std::vector<std::string>{"blk-2", "blk-1", "blk-9"})) << "listed blocks in list order, then the unlisted";
  // The whole record is compared, so the order of its block list counts as well as its field
  // values.
  EXPECT_EQ(ex["sources"]["src-b"], in["exhibitions"]["越南（胡志明）机床展"]["sources"]["src-b"]);
  EXPECT_EQ(ex["sources"]["src-a"]["exhibition"], "越南（胡志明）机床展") << "made uniform: the key of its entry";
  for (const char* b : {"blk-1", "blk-2"}) EXPECT_EQ(ex["blocks"][b], in["exhibitions"]["越南（胡志明）机床展"]["blocks"][b]) << b;
  // blk-9 came without an industry and is read back with an empty one. Setting it here appends the
  // key at the end, and ojson keeps keys in insertion order, so both sides are parsed again into
  // plain nlohmann::json, which sorts its keys, and the position of the new key no longer matters.
  nlohmann::json intel = nlohmann::json::parse(in["exhibitions"]["越南（胡志明）机床展"]["blocks"]["blk-9"].dump());
  intel["industry"] = "";
  EXPECT_EQ(nlohmann::json::parse(ex["blocks"]["blk-9"].dump()), intel) << "an intel block comes back under its exhibition, in no source's list";
  // The buckets are kept in the row of their source, as the buckets_json query below shows.
  // src-gone has no source row to hold them, so its entry does not come back.
  EXPECT_EQ(ex["directory_index"], ojson::parse(R"({"src-b": {"buckets": {"数控机床": ["甲", "乙"]}, "total": 2}})"));
  EXPECT_FALSE(out["exhibitions"]["未归类"].contains("directory_index"));
  EXPECT_EQ(out["exhibitions"]["未归类"], ojson::parse(R"({"sources": {}, "blocks": {}})"));

  // The end date carries no year in the schedule text and takes the one of the start:
  // 2026.11.18-11.20 gives 2026-11-18 and 2026-11-20. In SQLite a NULL operand makes the whole ||
  // result NULL, so the second row also proves that a show without schedule or country holds empty
  // strings there.
  EXPECT_EQ(column("SELECT country || '|' || schedule || '|' || start_date || '|' || end_date || '|' || tenant_id FROM vm_exhibition ORDER BY id"),
            (QStringList{"越南|2026.11.18-11.20|2026-11-18|2026-11-20|qingke", "||||qingke"}));
  // The normalized alias drops the full-width brackets, so （胡志明） becomes 胡志明, while the alias
  // column keeps the name as written.
  EXPECT_EQ(column("SELECT alias_norm || '|' || alias FROM vm_exhibition_alias ORDER BY exhibition_id"),
            (QStringList{"越南胡志明机床展|越南（胡志明）机床展", "未归类|未归类"}));
  // This and the next check compare literal text, so they also fix the stored JSON format: a space
  // after each comma and colon, and Chinese characters written as themselves, not as escapes.
  EXPECT_EQ(text("SELECT used_by_json FROM vm_block WHERE id = 'blk-1'"), "[12, 40]");
  EXPECT_EQ(text("SELECT buckets_json FROM vm_source WHERE id = 'src-b'"), R"({"buckets": {"数控机床": ["甲", "乙"]}, "total": 2})");

  // Both lists are sorted by id, so comparing the smallest new number with the largest old one
  // covers both shows: no number is taken again. The last check then shows that the dictionary
  // reads the same although each number behind it changed.
  const QStringList first = column("SELECT id FROM vm_exhibition ORDER BY id");
  write(read());
  const QStringList second = column("SELECT id FROM vm_exhibition ORDER BY id");
  EXPECT_EQ(second.size(), 2);
  EXPECT_GT(second[0].toLongLong(), first[1].toLongLong()) << "exhibitions get new numbers on every rewrite";
  EXPECT_EQ(read(), out);
}

TEST_F(AmmoTables, ScopeRowsFollowTheBlocksIndustries) {
  write(lib(R"({"exhibitions": {"展": {
    "sources": {"s1": {"title": "a", "blocks": ["b1", "b2", "b3"]}, "s2": {"title": "b", "blocks": ["b4", "b5"]},
                "s3": {"title": "c"}, "s4": {"title": "d", "blocks": ["missing"]}},
    "blocks": {"b1": {"industry": "A"}, "b2": {"industry": "通用"}, "b3": {"industry": " "}, "b4": {"industry": "A"}, "b5": {"industry": "B"}}}}})"));
  // A source is 专属 when its blocks name exactly one industry, leaving aside 通用 and blank ones. s1
  // has A, 通用 and a space, so A remains. s2 has A and B, s3 has no blocks, and the only block of
  // s4 has no industry; these three get 通用 with an empty industry.
  EXPECT_EQ(column("SELECT source_id || '|' || industry || '|' || scope FROM vm_source_scope ORDER BY source_id"),
            (QStringList{"s1|A|专属", "s2||通用", "s3||通用", "s4||通用"}));
  // A listed id without a record: an empty block of that source.
  const ojson empty = read()["exhibitions"]["展"]["blocks"]["missing"];
  EXPECT_EQ(empty["source_id"], "s4");
  EXPECT_EQ(empty["content"], "");
  EXPECT_EQ(empty["need_check"], false);
  // Joining the two columns would give NULL if either were NULL, so this shows that a block
  // without a record still gets two empty lists.
  EXPECT_EQ(text("SELECT used_by_json || reactions_json FROM vm_block WHERE id = 'missing'"), "[][]");
  EXPECT_EQ(read()["exhibitions"]["展"]["sources"]["s4"]["blocks"], ojson({"missing"}));
}

TEST_F(AmmoTables, ListingDecidesWhereABlockIsStored) {
  write(lib(R"({"exhibitions": {"甲展": {
    "sources": {"s1": {"title": "a", "blocks": ["b1"]}},
    "blocks": {"b1": {"source_id": "other", "exhibition": "乙展", "content": "x"}}}}})"),
        nullptr, {});
  // b1 claims the source "other" and the exhibition 乙展, but it is stored under s1 and 甲展, the
  // source that lists it and the entry that holds it. The block's own two fields lose against its
  // place in the library.
  EXPECT_EQ(text("SELECT source_id || '|' || exhibition_name FROM vm_block"), "s1|甲展");
  // The square brackets make an empty country visible in the result and tell it from NULL, which
  // would turn the whole expression into NULL.
  EXPECT_EQ(text("SELECT '[' || country || ']' FROM vm_exhibition"), "[]") << "no country function";

  // Listed twice: once, at its last place, under the last source listing it.
  write(lib(R"({"exhibitions": {"甲展": {"sources": {"s1": {"title": "a", "blocks": ["b1", "b2"]}, "s2": {"title": "b", "blocks": ["b1"]}},
    "blocks": {"b1": {"content": "x"}, "b2": {"content": "y"}}}}})"));
  const ojson ex = read()["exhibitions"]["甲展"];
  std::vector<std::string> order;
  for (auto it = ex["blocks"].begin(); it != ex["blocks"].end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"b2", "b1"}));
  EXPECT_EQ(ex["sources"]["s1"]["blocks"], ojson({"b2"}));
  EXPECT_EQ(ex["sources"]["s2"]["blocks"], ojson({"b1"}));
}

TEST_F(AmmoTables, AuditRowsLiveAsLongAsTheirSource) {
  write(lib(R"({"exhibitions": {"甲展": {"sources": {"s1": {"title": "a"}, "s2": {"title": "b"}}}, "乙展": {}}})"));
  // These rows are put in by hand because the library dictionary has no place for them. s1 names a
  // show that the next write drops, s2 names one that stays, and s3 belongs to no source at all.
  sql("INSERT INTO vm_source_resolution (source_id, exhibition_id, exhibition_name, confidence, evidence, resolved_by, resolved_at) "
      "VALUES ('s1', 1, '乙展', 0.9, '名称', 'auto', '2026-03-01 10:00:00'), ('s2', 1, '甲展', 0.5, '', 'rule', ''), "
      "('s3', 1, '甲展', 0.5, '', 'rule', '')");
  write(lib(R"({"exhibitions": {"甲展": {"sources": {"s1": {"title": "a"}, "s2": {"title": "b"}}}}})"));
  // Audit rows are tied to shows by name, since the numbers change with a rewrite. 甲展 got a new
  // number and s2 follows it; 乙展 is gone, so s1 keeps its text but loses its number; s3 has no
  // source and is removed. IFNULL keeps the s1 row readable, as a NULL would blank the whole line.
  EXPECT_EQ(column("SELECT source_id || '|' || IFNULL(exhibition_id, 'null') || '|' || exhibition_name || '|' || confidence || '|' || "
                   "resolved_by FROM vm_source_resolution ORDER BY source_id"),
            (QStringList{"s1|null|乙展|0.9|auto", QStringLiteral("s2|%1|甲展|0.5|rule").arg(text("SELECT id FROM vm_exhibition"))}));
}

TEST_F(AmmoTables, EmptyAndBrokenLibraries) {
  write(lib(kLibrary));
  // A null dictionary counts as the empty library and clears the tables, unlike the malformed ones
  // further down, which throw.
  write(ojson());
  for (const char* t : {"vm_exhibition", "vm_exhibition_alias", "vm_source", "vm_source_scope", "vm_block", "vm_source_resolution"})
    EXPECT_EQ(rows(t), 0) << t;
  EXPECT_EQ(read(), lib(R"({"exhibitions": {}})"));

  // The tables are filled again first: against empty tables, a failed rewrite that had wiped them
  // would look the same as one that was rolled back.
  write(lib(kLibrary));
  const ojson before = read();
  // Each fails the rewrite; the caller's close rolls it back and the tables keep the library.
  const char* broken[] = {
      R"([1])",
      R"({"exhibitions": [1]})",
      R"({"exhibitions": {"甲": 5}})",
      R"({"exhibitions": {"甲": {"sources": {"s1": {"title": null}}}}})",
      R"({"exhibitions": {"甲": {"sources": {"s1": {"title": "a"}}}, "乙": {"sources": {"s1": {"title": "b"}}}}})",
      R"({"exhibitions": {"甲": {"sources": {"s1": {"title": "a", "blocks": "b1"}}}}})",
      R"({"exhibitions": {"甲": {"sources": [1, 2]}}})",
  };
  for (const char* b : broken) {
    EXPECT_ANY_THROW(write(lib(b))) << b;
    // The connection must be closed before the read. SQLite shows a connection its own uncommitted
    // changes, so reading on without the rollback would compare a half-finished rewrite, and the
    // next broken library would start from it.
    conn()->close();
    EXPECT_EQ(read(), before) << b;
  }
}

TEST_F(AmmoTables, OddValuesAreStoredInTheirTextForm) {
  // The long name is used both to write and to look the show up again, so a name cut short
  // anywhere on the way would fail every check below.
  const QString long_name = QString(100000, QChar(0x5c55));
  ojson l = lib(R"({"exhibitions": {}})");
  l["exhibitions"][long_name.toStdString()] = lib(R"({"sources": {"s1": {"title": 5, "path": null, "industry": 3, "blocks": ["b1", 7]}},
      "blocks": {"b1": {"content": ["a"], "need_check": "yes", "used_by": "x"}}})");
  write(l);
  const ojson out = read()["exhibitions"][long_name.toStdString()];
  // Scalars are stored as their text, 5 as "5", and a list as its JSON text. A null path becomes
  // the empty string, whereas a null title makes the whole write throw, as the broken libraries
  // above show.
  EXPECT_EQ(out["sources"]["s1"]["title"], "5");
  EXPECT_EQ(out["sources"]["s1"]["path"], "");
  EXPECT_EQ(out["sources"]["s1"]["industry"], "3");
  // The number 7 in the list becomes the id "7". It has no record, so it comes back only because a
  // listed id gets a row of its own.
  EXPECT_EQ(out["sources"]["s1"]["blocks"], ojson({"b1", "7"}));
  EXPECT_EQ(out["blocks"]["b1"]["content"], R"(["a"])");
  EXPECT_EQ(out["blocks"]["b1"]["need_check"], true);
  EXPECT_EQ(out["blocks"]["b1"]["used_by"], ojson::array()) << "a stored used_by that is no list reads as the empty list";
}

TEST_F(AmmoTables, ReadingToleratesBadStoredJsonFieldByField) {
  // The rows below go in by plain SQL, not through the writer, so that they can hold values the
  // writer would not produce. The tables have to exist before that.
  ensure_schema(conn()->raw());
  sql("INSERT INTO vm_exhibition (id, name) VALUES (5, '展')");
  sql("INSERT INTO vm_source (id, exhibition_id, title, buckets_json) VALUES ('s1', 5, 'a', '{broken'), ('s2', 5, 'b', '{\"total\": 1}')");
  // b1 has good used_by text beside unreadable reactions, and NULL in need_check and quote. b2
  // names a source that does not exist and has NULL in used_by. Each bad field should fall back
  // alone and leave its neighbours as stored.
  sql("INSERT INTO vm_block (id, source_id, exhibition_id, used_by_json, reactions_json, need_check, quote, directory_ref) VALUES "
      "('b1', 's1', 5, '[12, 40]', 'nope', NULL, NULL, ''), ('b2', 'nobody', 5, NULL, '[{\"r\": 1}]', 1, 'q', 's2|x')");
  const ojson ex = read()["exhibitions"]["展"];
  // The broken buckets of s1 drop only its own entry. Those of s2 come back as stored although
  // they hold no "buckets" key: text that parses is passed on without a check of its shape.
  EXPECT_EQ(ex["directory_index"], ojson::parse(R"({"s2": {"total": 1}})"));
  EXPECT_EQ(ex["blocks"]["b1"]["used_by"], ojson({12, 40}));
  EXPECT_EQ(ex["blocks"]["b1"]["reactions"], ojson::array());
  EXPECT_EQ(ex["blocks"]["b1"]["need_check"], false);
  EXPECT_EQ(ex["blocks"]["b1"]["quote"], "");
  // An empty directory_ref is left out of the block, not returned as an empty string, so a block
  // written without the key comes back without it.
  EXPECT_FALSE(ex["blocks"]["b1"].contains("directory_ref"));
  EXPECT_EQ(ex["blocks"]["b2"]["used_by"], ojson::array());
  EXPECT_EQ(ex["blocks"]["b2"]["need_check"], true);
  EXPECT_EQ(ex["blocks"]["b2"]["directory_ref"], "s2|x");
  EXPECT_EQ(ex["sources"]["s1"]["blocks"], ojson({"b1"}));
  EXPECT_EQ(ex["sources"]["s2"]["blocks"], ojson::array()) << "a block of no source of its exhibition is in no list";
}

// A library far larger than one batch of rows comes back exactly as written: the objects
// are built on other threads, in pieces that cut across exhibitions and sources.
TEST_F(AmmoTables, ALargeLibraryReadsBackAsWritten) {
  ojson in = ojson::object();
  ojson& exs = in["exhibitions"] = ojson::object();
  for (int e = 0; e < 4; ++e) {
    const std::string show = "展" + std::to_string(e);
    ojson entry = {{"sources", ojson::object()}, {"blocks", ojson::object()}};
    if (e == 2) {  // an exhibition without sources or blocks between full ones
      exs[show] = entry;
      continue;
    }
    // Intel blocks are in no source's list, and the reader puts such blocks after the listed ones.
    // They are collected here and added last, because the final comparison also depends on the
    // order of the blocks.
    std::vector<std::pair<std::string, ojson>> intel;
    for (int s = 0; s < 170; ++s) {
      const std::string sid = "src-" + std::to_string(e) + "-" + std::to_string(s);
      ojson ids = ojson::array();
      // The sources have 0 to 6 blocks in turn, so the pieces handed to the threads begin and end
      // at changing places, and every seventh source has an empty list.
      for (int k = 0; k < s % 7; ++k) {
        const std::string bid = "blk-" + sid + "-" + std::to_string(k);
        ids.push_back(bid);
        // Each record spells out all the fields the reader gives back, in the same order. A field
        // left out, such as industry, would return as an empty string and break the comparison of
        // the whole library. The values vary with k so that both empty and filled fields occur.
        ojson b = {{"id", bid}, {"source_id", sid}, {"content", "事实 " + bid}, {"dimension", "市场"}, {"exhibition", show},
                   {"industry", k % 2 ? "机械" : ""}, {"product_line", ""}, {"quote", k ? "原句" : ""},
                   {"need_check", k == 1}, {"used_by", k == 2 ? ojson({s, 40}) : ojson::array()},
                   {"reactions", ojson::array()}, {"created_at", "2026-03-01 10:00:00"}};
        if (k == 3) b["directory_ref"] = sid + "|机床";
        entry["blocks"][bid] = b;
      }
      entry["sources"][sid] = {{"id", sid}, {"title", "名录" + std::to_string(s) + ".xlsx"}, {"path", "/u/" + sid},
                               {"uploaded_at", "2026-03-01 10:00:00"}, {"blocks", ids}, {"exhibition", show},
                               {"industry", "机械"}, {"mode", s % 3 ? "project" : ""}};
      // Only the sources 3, 53, 103 and 153 of a show have buckets. The first of them creates the
      // directory_index key after sources and blocks, which is where the reader puts it.
      if (s % 50 == 3) entry["directory_index"][sid] = {{"buckets", {{"机床", {"甲"}}}}, {"total", 1}};
      if (s % 10 == 0) {
        const std::string bid = "blk-intel-" + sid;
        intel.emplace_back(bid, ojson{{"id", bid}, {"source_id", "manual_intel"}, {"content", "情报"}, {"dimension", "展位"},
                                      {"exhibition", show}, {"industry", ""}, {"product_line", ""}, {"quote", ""},
                                      {"need_check", false}, {"used_by", ojson({7})}, {"reactions", ojson::array()},
                                      {"created_at", "2026-03-02 09:00:00"}});
      }
    }
    for (auto& [bid, b] : intel) entry["blocks"][bid] = b;  // written after every listed block
    exs[show] = entry;
  }
  write(in);
  // A row of an exhibition that is not stored is left out.
  sql("INSERT INTO vm_block (id, source_id, exhibition_id, content) VALUES ('blk-stray', 'src-0-5', 99999, 'x')");
  // A full show has 505 listed blocks (24 rounds of 0 to 6, then 0 and 1) and 17 intel blocks.
  // Three such shows give 1566 rows, and the stray one makes 1567.
  EXPECT_GT(rows("vm_block"), 1000);
  EXPECT_EQ(read(), in);
}

// The reader tells whether a mode would have to be filled in: only a source of a stored
// exhibition whose mode does not begin with an ASCII letter or digit needs one.
TEST_F(AmmoTables, TheReaderTellsWhetherEverySourceHasAWrittenMode) {
  ensure_schema(conn()->raw());
  sql("INSERT INTO vm_exhibition (id, name) VALUES (5, '展')");
  // The check looks at the first character of the mode's text form. A leading space or a Chinese
  // character fails it, NULL and the empty string have none, and the number 7 passes because its
  // text is a digit.
  const struct {
    const char* values;
    bool every;
  } cases[] = {
      {"('s1', 5, 't', 'industry'), ('s2', 5, 't', 'project')", true},
      {"('s1', 5, 't', 'industry'), ('s2', 5, 't', '')", false},
      {"('s1', 5, 't', NULL)", false},
      {"('s1', 5, 't', ' industry')", false},
      {"('s1', 5, 't', '项目')", false},
      {"('s1', 5, 't', 7)", true},
      {"('s1', 5, 't', 'industry'), ('s2', 99999, 't', '')", true},  // a source of no stored exhibition is not read
  };
  for (const auto& c : cases) {
    // The cases use the same source ids again, so each one needs an empty table.
    sql("DELETE FROM vm_source");
    sql(QStringLiteral("INSERT INTO vm_source (id, exhibition_id, title, mode) VALUES %1").arg(QLatin1String(c.values)));
    // The flag starts as the opposite of the expected answer, so a reader that left it untouched
    // would fail in every case.
    bool every = !c.every;
    to_dict(conn()->raw(), &every);
    EXPECT_EQ(every, c.every) << c.values;
  }
}

// Stored id lists read as the JSON parser reads them, number kinds included.
TEST_F(AmmoTables, StoredIdListsReadAsTheParserReadsThem) {
  ensure_schema(conn()->raw());
  sql("INSERT INTO vm_exhibition (id, name) VALUES (5, '展')");
  // The list mixes plain ids, odd white space, numbers at and past the limits of 64 bits, other
  // kinds of values, and text that is not JSON at all, such as a leading zero or a trailing comma.
  const std::vector<std::string> cases = {
      "[12, 40]", "[7]", "[ 1 ,2 ]", "[-3, 4]", "[0]", "[\n1,\t2\r]", "[ ]", "[999999999999999999]",
      "[99999999999999999999]", "[-0]", "[01]", "[1,]", "[,1]", "[1 2]", "[1.5]", "[1e3]", "[\"a\", 1]",
      "[[1]]", "[1]]", "[--1]", "[-]", "[9223372036854775807]", "[-9223372036854775808]"};
  for (std::size_t i = 0; i < cases.size(); ++i)
    conn()->execute(QStringLiteral("INSERT INTO vm_block (id, source_id, exhibition_id, used_by_json) VALUES (?, 's', 5, ?)"),
                    {QStringLiteral("b%1").arg(i), QString::fromStdString(cases[i])});
  conn()->commit();
  const ojson blocks = read()["exhibitions"]["展"]["blocks"];
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ojson got = blocks[QStringLiteral("b%1").arg(i).toStdString()]["used_by"];
    // With exceptions switched off, the parser returns a discarded value for bad text. That is no
    // array, so the expected result is then the empty list.
    const ojson want = ojson::parse(cases[i], nullptr, false);
    SCOPED_TRACE(cases[i]);
    // This has to stop the test on failure: the loop below indexes want by the size of got, which
    // is only right once the two are equal.
    ASSERT_EQ(got, want.is_array() ? want : ojson::array());
    // nlohmann compares numbers by value across kinds, so the equality above would miss a
    // different kind. 12 is parsed as unsigned, -3 as signed, and 99999999999999999999 does not
    // fit 64 bits and becomes a floating-point number.
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].type(), want[k].type());
  }
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

// The tables as the library and its readers see them, with exhibitions by name instead of
// number: rows of one exhibition in their stored order.
QStringList dump(DbConnection& c) {
  QStringList out;
  const auto add = [&](const char* table, const char* sql) {
    c.cursor().execute_each(QString::fromUtf8(sql), {}, [&](const DbRowView& r) {
      QStringList cells;
      // NULL gets a sign of its own, so a column that is NULL in one database and empty in the
      // other shows up as a difference.
      for (int i = 0; i < r.size(); ++i) cells << (r.value(i).isNull() ? QStringLiteral("∅") : r.text(i));
      out << QString::fromUtf8(table) + QLatin1Char(':') + cells.join(QLatin1Char('|'));
    });
  };
  add("show", "SELECT name, country, schedule, start_date, end_date, tenant_id FROM vm_exhibition ORDER BY id");
  // The left joins here and below keep rows whose exhibition does not exist; an inner join would
  // hide exactly the leftovers that have to be found.
  add("alias", "SELECT a.alias_norm, e.name, a.alias FROM vm_exhibition_alias a LEFT JOIN vm_exhibition e ON e.id = a.exhibition_id "
               "ORDER BY e.id, a.rowid");
  add("source", "SELECT e.name, s.id, s.exhibition_name, s.title, s.path, s.industry, s.uploaded_at, s.buckets_json, s.sort_key, s.mode "
                "FROM vm_source s LEFT JOIN vm_exhibition e ON e.id = s.exhibition_id ORDER BY e.id, s.rowid");
  add("scope", "SELECT source_id, industry, scope FROM vm_source_scope ORDER BY source_id, industry");
  add("block", "SELECT e.name, b.id, b.source_id, b.exhibition_name, b.industry, b.dimension, b.content, b.product_line, b.quote, "
               "b.need_check, b.used_by_json, b.reactions_json, b.directory_ref, b.created_at "
               "FROM vm_block b LEFT JOIN vm_exhibition e ON e.id = b.exhibition_id ORDER BY e.id, b.rowid");
  // The audit rows name their show instead of giving its number, because the numbers in the two
  // databases differ after the first step.
  add("audit", "SELECT r.source_id, IFNULL(e.name, 'none'), r.exhibition_name, r.confidence, r.evidence FROM vm_source_resolution r "
               "LEFT JOIN vm_exhibition e ON e.id = r.exhibition_id ORDER BY r.rowid");
  return out;
}

// One library after another, each written only where it differs from the tables before it
// and, beside it, rewritten whole into a second database: the two end alike, step by step,
// with a table changed behind the store's back mended on the way. Block rows count what a
// step writes: a change of one fact writes one row, a fact that moves deletes and inserts.
TEST_F(AmmoTables, WritingOnlyChangedRowsLeavesTheTablesAsAWholeRewrite) {
  // Writing this library takes nine block rows: b1 to b7, the listed "gone" that has no record,
  // and the intel block i1. That is the count the first step expects.
  const ojson start = lib(R"({"exhibitions": {
    "甲展": {"sources": {"s1": {"title": "名录", "industry": "机械", "blocks": ["b1", "b2", "gone"]},
                         "s2": {"title": "价格", "blocks": ["b3"]},
                         "s3": {"title": "手册", "blocks": ["b4", "b5"]}},
             "blocks": {"b1": {"content": "一", "industry": "机械", "used_by": [3]}, "b2": {"content": "二", "industry": "通用"},
                        "b3": {"content": "三", "need_check": true}, "b4": {"content": "四", "industry": "汽配"},
                        "b5": {"content": "五", "industry": "机械"}, "i1": {"source_id": "manual_intel", "content": "情报"}},
             "directory_index": {"s1": {"buckets": {"机床": ["甲"]}, "total": 1}}},
    "乙展": {"sources": {"s4": {"title": "报告", "blocks": ["b6"]}}, "blocks": {"b6": {"content": "六"}}},
    "未归类": {"sources": {"s5": {"title": "杂项", "blocks": ["b7"]}}, "blocks": {"b7": {"content": "七"}}}}})");
  // Each change works on the library the step before it left behind, so moving or dropping a step
  // alters what the later ones start from, and with it their counts. b5, for example, can only be
  // counted as deleted once, with its material s3.
  struct Step {
    const char* name;
    std::function<void(ojson&)> change;
    const char* tamper = nullptr;  // done to the tables before the step, as another writer might
    bool in_place = true;          // written without the whole rewrite, which is cheaper for many rows
    int block_writes = -1;         // block rows inserted, updated or deleted; -1: not counted
  };
  // This returns a reference into the library, so the steps edit it directly. A show that is not
  // there yet would be created by the lookup.
  const auto ex = [](ojson& l, const char* name) -> ojson& { return l["exhibitions"][name]; };
  const std::vector<Step> steps = {
      {"the first library", [](ojson&) {}, nullptr, false, 9},
      {"a fact marked as used", [&](ojson& l) { ex(l, "甲展")["blocks"]["b1"]["used_by"].push_back(9); }, nullptr, true, 1},
      {"nothing changed", [](ojson&) {}, nullptr, true, 0},
      // Its fact goes after the show's own: written again at the end.
      {"a material moved to a later show", [](ojson& l) { move_source(l, "s2", "甲展", "未归类"); }, nullptr, true, 2},
      {"a material moved to an earlier show, before its others",
       [](ojson& l) { move_source(l, "s5", "未归类", "甲展"); }, nullptr, true, -1},
      {"a material deleted", [](ojson& l) { remove_sources(l, {SourceEntry{"s3", "手册", "", "甲展", ""}}); }, nullptr, true, 2},
      {"a material added", [&](ojson& l) {
         ex(l, "乙展")["sources"]["s6"] = {{"title", "新"}, {"blocks", {"b8", "b9"}}};
         ex(l, "乙展")["blocks"]["b8"] = {{"content", "八"}, {"industry", "化工"}};
         ex(l, "乙展")["blocks"]["b9"] = {{"content", "九"}, {"industry", "化工"}};
       }, nullptr, true, 2},
      {"a material's facts in another order", [&](ojson& l) { ex(l, "乙展")["sources"]["s6"]["blocks"] = {"b9", "b8"}; },
       nullptr, true, -1},
      {"a new show", [](ojson& l) {
         l["exhibitions"]["丙展"] = lib(R"({"sources": {"s7": {"title": "丙", "blocks": ["b10"]}}, "blocks": {"b10": {"content": "十"}}})");
       }, nullptr, true, 1},
      {"a fact under a second show, the later one kept", [&](ojson& l) {
         ex(l, "丙展")["blocks"]["b6"] = {{"content", "六（新）"}};
       }, nullptr, true, -1},
      {"rows changed behind the store's back are mended", [](ojson&) {},
       "UPDATE vm_source SET sort_key = 4, title = 'x' WHERE id = 's1'; "
       "INSERT INTO vm_block (id, source_id, exhibition_id, content) VALUES ('stray', 's1', 99999, 'x'); "
       "INSERT INTO vm_exhibition_alias (alias_norm, exhibition_id, alias) SELECT 'x', id, '别名' FROM vm_exhibition; "
       "DELETE FROM vm_source_scope WHERE source_id = 's4'; "
       "UPDATE vm_source_resolution SET exhibition_id = 424242",
       true, 1},
      {"the first show gone, with most facts", [](ojson& l) { l["exhibitions"].erase("甲展"); }, nullptr, false, -1},
      {"the shows in another order", [](ojson& l) {
         // This must be a copy, since the erase destroys the original. Erasing and inserting again
         // moves the show to the end of the insertion order, which is all this step changes.
         const ojson first = l["exhibitions"]["乙展"];
         l["exhibitions"].erase("乙展");
         l["exhibitions"]["乙展"] = first;
       }, nullptr, false, -1},
      {"the empty library", [](ojson& l) { l = ojson::object(); }, nullptr, false, -1},
  };

  // The folder is declared before the connection, so on any way out of the test the connection is
  // destroyed first and the folder with its database after it.
  QTemporaryDir other_dir;
  auto whole = DbConnection::open(other_dir.filePath("whole.db"));
  ensure_schema(*whole);
  DbConnection& changed = conn()->raw();
  ensure_schema(changed);
  // These audit rows go into both databases before the first library. "old" belongs to no source,
  // and the row of s5 names 丙展, a show that only a later step adds, so the links have to be worked
  // out again as the library changes.
  const char* audits = "INSERT INTO vm_source_resolution (source_id, exhibition_id, exhibition_name, confidence, evidence) VALUES "
                       "('s1', 1, '甲展', 0.9, '名称'), ('s4', 1, '乙展', 0.5, ''), ('s5', NULL, '丙展', 0.1, ''), ('old', 1, '甲展', 1, '')";
  for (DbConnection* c : {whole.get(), &changed}) {
    c->execute(QString::fromUtf8(audits));
    c->commit();
  }
  // The triggers add one row to this table for each block row inserted, updated or deleted. They
  // exist only in the database written by differences, so the whole rewrites beside it are not
  // counted.
  sql("CREATE TABLE writes (n INTEGER)");
  for (const char* when : {"INSERT", "UPDATE", "DELETE"})
    sql(QStringLiteral("CREATE TRIGGER count_%1 AFTER %1 ON vm_block BEGIN INSERT INTO writes VALUES (1); END").arg(QLatin1String(when)));

  ojson library = start;
  const ojson schedules = {{"乙展", "2026.11.18-11.20"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change(library);
    // The text is cut at "; " and run piece by piece, so no statement may contain that sequence
    // itself.
    if (s.tamper)
      for (const QString& statement : QString::fromUtf8(s.tamper).split(QStringLiteral("; "))) sql(statement);
    // The count is cleared after the tampering, so that the stray block put in there is not
    // counted. Its removal by the step is the one write expected.
    sql("DELETE FROM writes");
    const AmmoRows made = ammo_rows(library, schedules, QStringLiteral("qingke"), _pick_country);
    // false means that the caller has to do the whole rewrite, for which the same computed rows
    // are used. Neither function is relied on to commit, so the commit follows below.
    const bool in_place = write_changed_rows(changed, made);
    EXPECT_EQ(in_place, s.in_place);
    if (!in_place) rewrite_rows(changed, made);
    changed.commit();
    sync_from_dict(*whole, library, schedules, QStringLiteral("qingke"), _pick_country);
    EXPECT_EQ(dump(changed), dump(*whole));
    EXPECT_EQ(to_dict(changed), to_dict(*whole));
    if (s.block_writes >= 0) {
      EXPECT_EQ(rows("writes"), s.block_writes);
    }
  }
  whole->close();
}

TEST_F(AmmoTables, WritingOnlyChangedRowsKeepsTheShowsNumbersAndLeavesErrorsToTheWholeRewrite) {
  ensure_schema(conn()->raw());
  DbConnection& c = conn()->raw();
  const ojson two = lib(R"({"exhibitions": {"甲展": {}, "乙展": {}}})");
  sync_from_dict(c, two);
  const QStringList ids = column("SELECT id FROM vm_exhibition ORDER BY id");
  ASSERT_TRUE(write_changed_rows(c, ammo_rows(lib(R"({"exhibitions": {"甲展": {}, "乙展": {}, "丙展": {}}})"))));
  c.commit();
  // The whole rewrite would have given these shows new numbers. Written in place they keep them,
  // and the added 丙展 sorts behind them.
  EXPECT_EQ(column("SELECT id FROM vm_exhibition ORDER BY id").mid(0, 2), ids) << "the shows kept keep their numbers";
  // A source under two shows is the whole rewrite's error to raise.
  EXPECT_FALSE(write_changed_rows(
      c, ammo_rows(lib(R"({"exhibitions": {"甲展": {"sources": {"s": {"title": "a"}}}, "乙展": {"sources": {"s": {"title": "b"}}}}})"))));
  // A refusal leaves no transaction open, so the caller can go on to the whole rewrite on the same
  // connection.
  EXPECT_FALSE(c.in_transaction()) << "nothing written";
  // A null title fails in place as in the whole rewrite.
  EXPECT_ANY_THROW(write_changed_rows(c, ammo_rows(lib(R"({"exhibitions": {"甲展": {"sources": {"s": {"title": null}}}}})"))));
  // Unlike a refusal, an exception can come after the writing has begun; the rollback ends
  // whatever was started.
  c.rollback();
}

}  // namespace
}  // namespace vm
