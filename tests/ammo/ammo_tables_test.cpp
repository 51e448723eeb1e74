// The library dictionary written into the six tables and read back.
#include <gtest/gtest.h>

#include "ammo/ammo_dict.h"
#include "ammo/ammo_fixture.h"
#include "ammo/ammo_labels.h"
#include "ammo/ammo_schema.h"
#include "ammo/ammo_writer.h"

namespace vm {
namespace {

class AmmoTables : public test::AmmoDbTest {
 protected:
  void write(const ojson& library, const ojson& schedules = nullptr, const CountryOf& country = _pick_country) {
    sync_from_dict(conn()->raw(), library, schedules, QStringLiteral("qingke"), country);
  }
  ojson read() { return to_dict(conn()->raw()); }
};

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
  EXPECT_EQ(ex["sources"]["src-b"], in["exhibitions"]["越南（胡志明）机床展"]["sources"]["src-b"]);
  EXPECT_EQ(ex["sources"]["src-a"]["exhibition"], "越南（胡志明）机床展") << "made uniform: the key of its entry";
  for (const char* b : {"blk-1", "blk-2"}) EXPECT_EQ(ex["blocks"][b], in["exhibitions"]["越南（胡志明）机床展"]["blocks"][b]) << b;
  nlohmann::json intel = nlohmann::json::parse(in["exhibitions"]["越南（胡志明）机床展"]["blocks"]["blk-9"].dump());
  intel["industry"] = "";
  EXPECT_EQ(nlohmann::json::parse(ex["blocks"]["blk-9"].dump()), intel) << "an intel block comes back under its exhibition, in no source's list";
  EXPECT_EQ(ex["directory_index"], ojson::parse(R"({"src-b": {"buckets": {"数控机床": ["甲", "乙"]}, "total": 2}})"));
  EXPECT_FALSE(out["exhibitions"]["未归类"].contains("directory_index"));
  EXPECT_EQ(out["exhibitions"]["未归类"], ojson::parse(R"({"sources": {}, "blocks": {}})"));

  EXPECT_EQ(column("SELECT country || '|' || schedule || '|' || start_date || '|' || end_date || '|' || tenant_id FROM vm_exhibition ORDER BY id"),
            (QStringList{"越南|2026.11.18-11.20|2026-11-18|2026-11-20|qingke", "||||qingke"}));
  EXPECT_EQ(column("SELECT alias_norm || '|' || alias FROM vm_exhibition_alias ORDER BY exhibition_id"),
            (QStringList{"越南胡志明机床展|越南（胡志明）机床展", "未归类|未归类"}));
  EXPECT_EQ(text("SELECT used_by_json FROM vm_block WHERE id = 'blk-1'"), "[12, 40]");
  EXPECT_EQ(text("SELECT buckets_json FROM vm_source WHERE id = 'src-b'"), R"({"buckets": {"数控机床": ["甲", "乙"]}, "total": 2})");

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
  EXPECT_EQ(column("SELECT source_id || '|' || industry || '|' || scope FROM vm_source_scope ORDER BY source_id"),
            (QStringList{"s1|A|专属", "s2||通用", "s3||通用", "s4||通用"}));
  // A listed id without a record: an empty block of that source.
  const ojson empty = read()["exhibitions"]["展"]["blocks"]["missing"];
  EXPECT_EQ(empty["source_id"], "s4");
  EXPECT_EQ(empty["content"], "");
  EXPECT_EQ(empty["need_check"], false);
  EXPECT_EQ(text("SELECT used_by_json || reactions_json FROM vm_block WHERE id = 'missing'"), "[][]");
  EXPECT_EQ(read()["exhibitions"]["展"]["sources"]["s4"]["blocks"], ojson({"missing"}));
}

TEST_F(AmmoTables, ListingDecidesWhereABlockIsStored) {
  write(lib(R"({"exhibitions": {"甲展": {
    "sources": {"s1": {"title": "a", "blocks": ["b1"]}},
    "blocks": {"b1": {"source_id": "other", "exhibition": "乙展", "content": "x"}}}}})"),
        nullptr, {});
  EXPECT_EQ(text("SELECT source_id || '|' || exhibition_name FROM vm_block"), "s1|甲展");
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
  sql("INSERT INTO vm_source_resolution (source_id, exhibition_id, exhibition_name, confidence, evidence, resolved_by, resolved_at) "
      "VALUES ('s1', 1, '乙展', 0.9, '名称', 'auto', '2026-03-01 10:00:00'), ('s2', 1, '甲展', 0.5, '', 'rule', ''), "
      "('s3', 1, '甲展', 0.5, '', 'rule', '')");
  write(lib(R"({"exhibitions": {"甲展": {"sources": {"s1": {"title": "a"}, "s2": {"title": "b"}}}}})"));
  EXPECT_EQ(column("SELECT source_id || '|' || IFNULL(exhibition_id, 'null') || '|' || exhibition_name || '|' || confidence || '|' || "
                   "resolved_by FROM vm_source_resolution ORDER BY source_id"),
            (QStringList{"s1|null|乙展|0.9|auto", QStringLiteral("s2|%1|甲展|0.5|rule").arg(text("SELECT id FROM vm_exhibition"))}));
}

TEST_F(AmmoTables, EmptyAndBrokenLibraries) {
  write(lib(kLibrary));
  write(ojson());
  for (const char* t : {"vm_exhibition", "vm_exhibition_alias", "vm_source", "vm_source_scope", "vm_block", "vm_source_resolution"})
    EXPECT_EQ(rows(t), 0) << t;
  EXPECT_EQ(read(), lib(R"({"exhibitions": {}})"));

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
    conn()->close();
    EXPECT_EQ(read(), before) << b;
  }
}

TEST_F(AmmoTables, OddValuesAreStoredInTheirTextForm) {
  const QString long_name = QString(100000, QChar(0x5c55));
  ojson l = lib(R"({"exhibitions": {}})");
  l["exhibitions"][long_name.toStdString()] = lib(R"({"sources": {"s1": {"title": 5, "path": null, "industry": 3, "blocks": ["b1", 7]}},
      "blocks": {"b1": {"content": ["a"], "need_check": "yes", "used_by": "x"}}})");
  write(l);
  const ojson out = read()["exhibitions"][long_name.toStdString()];
  EXPECT_EQ(out["sources"]["s1"]["title"], "5");
  EXPECT_EQ(out["sources"]["s1"]["path"], "");
  EXPECT_EQ(out["sources"]["s1"]["industry"], "3");
  EXPECT_EQ(out["sources"]["s1"]["blocks"], ojson({"b1", "7"}));
  EXPECT_EQ(out["blocks"]["b1"]["content"], R"(["a"])");
  EXPECT_EQ(out["blocks"]["b1"]["need_check"], true);
  EXPECT_EQ(out["blocks"]["b1"]["used_by"], ojson::array()) << "a stored used_by that is no list reads as the empty list";
}

TEST_F(AmmoTables, ReadingToleratesBadStoredJsonFieldByField) {
  ensure_schema(conn()->raw());
  sql("INSERT INTO vm_exhibition (id, name) VALUES (5, '展')");
  sql("INSERT INTO vm_source (id, exhibition_id, title, buckets_json) VALUES ('s1', 5, 'a', '{broken'), ('s2', 5, 'b', '{\"total\": 1}')");
  sql("INSERT INTO vm_block (id, source_id, exhibition_id, used_by_json, reactions_json, need_check, quote, directory_ref) VALUES "
      "('b1', 's1', 5, '[12, 40]', 'nope', NULL, NULL, ''), ('b2', 'nobody', 5, NULL, '[{\"r\": 1}]', 1, 'q', 's2|x')");
  const ojson ex = read()["exhibitions"]["展"];
  EXPECT_EQ(ex["directory_index"], ojson::parse(R"({"s2": {"total": 1}})"));
  EXPECT_EQ(ex["blocks"]["b1"]["used_by"], ojson({12, 40}));
  EXPECT_EQ(ex["blocks"]["b1"]["reactions"], ojson::array());
  EXPECT_EQ(ex["blocks"]["b1"]["need_check"], false);
  EXPECT_EQ(ex["blocks"]["b1"]["quote"], "");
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
    std::vector<std::pair<std::string, ojson>> intel;
    for (int s = 0; s < 170; ++s) {
      const std::string sid = "src-" + std::to_string(e) + "-" + std::to_string(s);
      ojson ids = ojson::array();
      for (int k = 0; k < s % 7; ++k) {
        const std::string bid = "blk-" + sid + "-" + std::to_string(k);
        ids.push_back(bid);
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
  EXPECT_GT(rows("vm_block"), 1000);
  EXPECT_EQ(read(), in);
}

// The reader tells whether a mode would have to be filled in: only a source of a stored
// exhibition whose mode does not begin with an ASCII letter or digit needs one.
TEST_F(AmmoTables, TheReaderTellsWhetherEverySourceHasAWrittenMode) {
  ensure_schema(conn()->raw());
  sql("INSERT INTO vm_exhibition (id, name) VALUES (5, '展')");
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
    sql("DELETE FROM vm_source");
    sql(QStringLiteral("INSERT INTO vm_source (id, exhibition_id, title, mode) VALUES %1").arg(QLatin1String(c.values)));
    bool every = !c.every;
    to_dict(conn()->raw(), &every);
    EXPECT_EQ(every, c.every) << c.values;
  }
}

// Stored id lists read as the JSON parser reads them, number kinds included.
TEST_F(AmmoTables, StoredIdListsReadAsTheParserReadsThem) {
  ensure_schema(conn()->raw());
  sql("INSERT INTO vm_exhibition (id, name) VALUES (5, '展')");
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
    const ojson want = ojson::parse(cases[i], nullptr, false);
    SCOPED_TRACE(cases[i]);
    ASSERT_EQ(got, want.is_array() ? want : ojson::array());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].type(), want[k].type());
  }
}

}  // namespace
}  // namespace vm
