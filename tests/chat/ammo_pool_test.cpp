// The material of the ammo list: the pool's filters and buckets, the tactics' lead
// items per pain point, one list line's text and colour, and the pain-point table.
#include <gtest/gtest.h>

#include "chat/ammo_pool.h"
#include "chat/pain_point.h"
#include "chat_print.h"

namespace vm {
namespace {

using test::u;

// Makes one library entry for the tests below, which build small libraries and contexts in memory
// and check what the pool, the tactics and the list lines make of them. Fields in extra are
// written last, so they add to the three basic ones or replace them.
ojson block(const char* id, const char* dim, const char* content, ojson extra = ojson::object()) {
  ojson b = {{"id", id}, {"dimension", dim}, {"content", content}};
  for (auto it = extra.begin(); it != extra.end(); ++it) b[it.key()] = it.value();
  return b;
}

// The default exhibition name equals the default industry in context(), so a library and a context
// made without further arguments fit together.
ojson library_of(const ojson& blocks, const char* exhibition = "工业/机床展") {
  ojson lib = {{"exhibitions", ojson::object()}};
  lib["exhibitions"][exhibition] = {{"blocks", blocks}};
  return lib;
}

// The context takes its categories through a callable. The lambda holds its own copy, so it stays
// valid after the argument is gone.
AmmoContext context(ojson categories = ojson::object(), const char* industry = "工业/机床展") {
  AmmoContext c;
  c.current_industry = u(industry);
  c.categories = [categories] { return categories; };
  return c;
}

QStringList ids(const AmmoBucket& b) {
  QStringList out;
  for (const AmmoItem& i : b) out << i.id;
  return out;
}
// Joins the buckets in a fixed order: buyers, policies, competitors, others.
QStringList all_ids(const AmmoPool& p) { return ids(p.buyers + p.policies + p.competitors + p.others); }

// Which blocks a customer gets, one small library per filter.
TEST(AmmoPool, FiltersInOrderAndMatchesProductLinesExactly) {
  // The second product line has an empty word list on purpose, to reach the case where the name
  // itself serves as keyword.
  const ojson cats = {{"数控机床", {"CNC", "加工中心"}}, {"空列表", ojson::array()}};
  // Each block isolates one rule. For example, e has only blanks as content and f belongs to
  // another industry although its product line fits; neither may show up for any customer below.
  ojson blocks = ojson::object();
  blocks["a"] = block("a", "市场", "A 线专属", {{"product_line", "A"}});
  blocks["b"] = block("b", "同行", "同行做 cnc 在内");
  blocks["c"] = block("c", "同行", "同行无关键字");
  blocks["d"] = block("d", "同行", "同行提到 加工中心");
  blocks["e"] = block("e", "市场", "   ");
  blocks["f"] = block("f", "市场", "别的行业", {{"industry", "纺织展"}, {"product_line", "A"}});
  blocks["g"] = block("g", "市场", "通用标签", {{"industry", "通用"}});
  blocks["h"] = block("h", "同行", "名字本身 空列表 被搜", {});
  blocks["i"] = block("i", "市场", "本行业", {{"industry", "工业/机床展"}});
  const ojson lib = library_of(blocks);
  struct Case {
    const char* product_line;
    const char* industry;
    QStringList expected;
  } cases[] = {
      {"B，A", "工业/机床展", {"a", "g", "i"}},
      {"A, 丙", "工业/机床展", {"a", "g", "i"}},
      {"AB", "工业/机床展", {"g", "i"}},
      {"a", "工业/机床展", {"g", "i"}},
      {"", "工业/机床展", {"g", "i"}},
      {"数控机床", "工业/机床展", {"b", "d", "g", "i"}},
      {"空列表", "工业/机床展", {"g", "h", "i"}},
      {"", "", {"g"}},
  };
  // "B，A" is split at the full-width comma, so a matches line A. "AB" and "a" do not match it,
  // since lines are compared whole and with case. For 数控机床 the keyword CNC finds the lower-case
  // cnc in b, and 加工中心 finds d, while c has no keyword and is left out. With no industry set only
  // g, tagged 通用, remains.
  for (const Case& c : cases) {
    const AmmoPool pool = _get_classified_ammo_pool(lib, u(c.product_line), std::nullopt, context(cats, c.industry));
    QStringList got = all_ids(pool);
    // Sorted because this test is about which blocks pass; bucket order has its own test.
    got.sort();
    EXPECT_EQ(got, c.expected) << c.product_line << " / " << c.industry;
  }
  // The product-line name itself is the keyword when the dictionary has no words for it.
  EXPECT_EQ(_classify_ammo(blocks["h"], u("空列表"), cats), u("相关"));
  // A peer block without a keyword hit is classed as 其他, and so is one for a customer without a
  // product line. Other dimensions do not need a keyword and count as 通用.
  EXPECT_EQ(_classify_ammo(blocks["c"], u("数控机床"), cats), u("其他"));
  EXPECT_EQ(_classify_ammo(block("x", "同行", "x"), QString(), cats), u("其他"));
  EXPECT_EQ(_classify_ammo(block("x", "市场", "x"), QString(), cats), u("通用"));
}

TEST(AmmoPool, BucketsByStoredDimensionAndSortsUnsentOldestFirst) {
  ojson blocks = ojson::object();
  blocks["new"] = block("new", "买家", "新的", {{"created_at", "2026-01-02 09:00:00"}});
  blocks["old_sent"] = block("old_sent", "买家", "旧的已发", {{"created_at", "2026-01-01 09:00:00"}, {"used_by", {7, 9}}});
  blocks["undated"] = block("undated", "买家", "无日期");
  blocks["tie1"] = block("tie1", "政策", "同时一", {{"created_at", "2026-01-03 00:00:00"}});
  blocks["tie2"] = block("tie2", "政策", "同时二", {{"created_at", "2026-01-03 00:00:00"}});
  blocks["spaced"] = block("spaced", " 买家", "前面有空格");
  blocks["peer"] = block("peer", "同行", "同行", {{"product_line", "A"}});
  blocks["nodim"] = {{"id", "nodim"}, {"content", "没有维度"}};
  const ojson lib = library_of(blocks);

  const AmmoPool pool = _get_classified_ammo_pool(lib, u("A"), 7, context());
  // Customer 7 is in old_sent's used_by, so that block goes last despite its older date. Among the
  // unsent ones a missing date sorts before any date, which puts undated ahead of new.
  EXPECT_EQ(ids(pool.buyers), (QStringList{"undated", "new", "old_sent"}));
  // Equal dates keep the order of the library.
  EXPECT_EQ(ids(pool.policies), (QStringList{"tie1", "tie2"}));
  EXPECT_EQ(ids(pool.competitors), (QStringList{"peer"}));
  // Dimensions are compared exactly: the leading space in " 买家" keeps that block out of the
  // buyers, and a block without a dimension lands in others as well.
  EXPECT_EQ(ids(pool.others), (QStringList{"spaced", "nodim"}));
  EXPECT_TRUE(pool.buyers[2]._is_used);
  EXPECT_EQ(pool.others[1].dimension, u("其他"));

  // Without a customer nothing counts as sent: created_at alone orders the bucket.
  const AmmoPool anon = _get_classified_ammo_pool(lib, u("A"), std::nullopt, context());
  EXPECT_EQ(ids(anon.buyers), (QStringList{"undated", "old_sent", "new"}));
  for (const AmmoItem& i : anon.buyers) EXPECT_FALSE(i._is_used);
}

// Malformed material takes the defaults and never fails.
TEST(AmmoPool, MalformedLibrariesAndBlocksTakeTheDefaults) {
  // The text "7" does not equal the number 7, and a bare 7 is no list, so neither block counts as
  // sent. A numeric dimension falls back to 其他. Entries that are no object, have numeric content
  // or have no fields are dropped without stopping the others.
  ojson blocks = ojson::object();
  blocks["text_ids"] = block("text_ids", "买家", "ids as text", {{"used_by", {"7"}}});
  blocks["not_list"] = block("not_list", "买家", "used_by not a list", {{"used_by", 7}});
  blocks["num_dim"] = {{"id", "num_dim"}, {"dimension", 5}, {"content", "number dimension"}, {"product_line", 3}};
  blocks["no_object"] = "just text";
  blocks["num_content"] = {{"id", "num_content"}, {"content", 12}};
  blocks["no_fields"] = ojson::object();
  const AmmoPool pool = _get_classified_ammo_pool(library_of(blocks), u("A"), 7, context());
  EXPECT_EQ(ids(pool.buyers), (QStringList{"text_ids", "not_list"}));
  for (const AmmoItem& i : pool.buyers) EXPECT_FALSE(i._is_used);
  ASSERT_EQ(ids(pool.others), (QStringList{"num_dim"}));
  EXPECT_EQ(pool.others[0].dimension, u("其他"));

  // An exhibition that is absent, not an object or without blocks gives an empty pool, and so does
  // a library that is itself empty, an array or null.
  const ojson no_entry = {{"exhibitions", {{"别的展", {{"blocks", blocks}}}}}};
  const ojson bad_entry = {{"exhibitions", {{"工业/机床展", "not an object"}}}};
  const ojson empty_blocks = library_of(ojson::object());
  for (const ojson& lib : {no_entry, bad_entry, empty_blocks, ojson::object(), ojson::array(), ojson()})
    EXPECT_TRUE(_get_classified_ammo_pool(lib, u("A"), 7, context()).empty()) << lib.dump();
}

AmmoItem item(const QString& id, const QString& content, const QString& dim, bool need_check = false, bool used = false) {
  AmmoItem i;
  i.id = id;
  i.content = content;
  i.dimension = dim;
  i.need_check = need_check;
  i._is_used = used;
  return i;
}

// Sorts items into buckets by exact dimension, with unlisted dimensions going to others. The
// content is a filler, because the tactics tests compare ids only.
AmmoPool pool_of(std::initializer_list<std::pair<const char*, const char*>> items) {
  AmmoPool p;
  for (const auto& [id, dim] : items) {
    const AmmoItem i = item(u(id), u("x"), u(dim));
    const QString d = u(dim);
    (d == u("买家") ? p.buyers : d == u("政策") ? p.policies : d == u("同行") ? p.competitors : p.others) << i;
  }
  return p;
}

TEST(AmmoTactics, LeadOrderPerPainPointThenTopUpFromOthersFirst) {
  // A lambda, so that every case gets a fresh pool with one item per bucket and the pain point
  // alone decides the order.
  const auto four = [] { return pool_of({{"buy", "买家"}, {"pol", "政策"}, {"peer", "同行"}, {"oth", "市场"}}); };
  struct Case {
    std::optional<QString> pain;
    AmmoPool pool;
    QStringList primary, rest;
  } cases[] = {
      {u("price"), four(), {"pol", "peer", "buy"}, {"oth"}},
      {u("hesitate"), four(), {"peer", "pol", "buy"}, {"oth"}},
      {u("risk"), four(), {"pol", "buy", "peer"}, {"oth"}},
      {u("effect"), four(), {"buy", "pol", "peer"}, {"oth"}},
      {std::nullopt, four(), {"buy", "pol", "peer"}, {"oth"}},
      {u("unknown"), four(), {"buy", "pol", "peer"}, {"oth"}},
      {u("hesitate"), pool_of({{"b1", "买家"}, {"b2", "买家"}, {"peer", "同行"}}), {"peer", "b1", "b2"}, {}},
      {std::nullopt, pool_of({{"o1", "现场"}, {"o2", "现场"}, {"o3", "现场"}, {"b1", "买家"}}), {"b1", "o1", "o2"}, {"o3"}},
      {std::nullopt, pool_of({{"b1", "买家"}, {"b2", "买家"}, {"o1", "展位"}, {"p1", "政策"}, {"p2", "政策"}}),
       {"b1", "p1", "o1"}, {"b2", "p2"}},
      {u("price"), AmmoPool{}, {}, {}},
  };
  // The primary list takes one item from each main bucket in the pain point's order, then fills up
  // to three, from others first. With b1, b2, o1, p1 and p2 and no pain point it takes b1 and p1,
  // finds no competitor and adds o1, leaving b2 and p2. When others is empty too, the main buckets
  // supply the rest, as b2 does in the hesitate case.
  for (const Case& c : cases) {
    const AmmoTactics t = _calculate_ammo_tactics(c.pool, c.pain);
    EXPECT_EQ(ids(t.primary_list), c.primary) << c.pain.value_or(u("none")).toStdString();
    EXPECT_EQ(ids(t.rest_pool), c.rest) << c.pain.value_or(u("none")).toStdString();
  }
}

TEST(AmmoItemLine, MarkDimensionThirtyCharactersAndColour) {
  // The text has 34 characters, so exactly the last four must be cut off.
  const QString long_text = u("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十超出部分");
  struct Case {
    AmmoItem item;
    QString text, colour;
  } cases[] = {
      {item(u("1"), u("  甲<br>乙</div>  "), u("买家")), u("【买家】甲 乙..."), u("success_border")},
      {item(u("2"), u("短的"), u("政策"), true), u("⚠ 【政策】短的..."), u("warn_border")},
      {item(u("3"), u("同行的"), u("同行"), true, true), u("✓ 【同行】同行的..."), u("text_light")},
      {item(u("4"), long_text, u("其他")), u("【其他】") + long_text.left(30) + u("..."), u("text_main")},
      {item(u("5"), u("a<br/>b"), u("市场")), u("【市场】a b..."), u("text_main")},
      {item(u("6"), u("😀😀😀"), u(" 买家")), u("【 买家】😀😀😀..."), u("text_main")},
  };
  // Tags become blanks and the ends are trimmed, and the dots follow even a short text. The sent
  // mark outranks the check mark: item 3 has both flags and shows only ✓ with the light colour.
  // The colour also needs the exact dimension, so " 买家" gets the plain one.
  for (const Case& c : cases) {
    EXPECT_EQ(ammo_item_text(c.item), c.text);
    EXPECT_EQ(ammo_item_color_key(c.item), c.colour) << c.text.toStdString();
  }
  // 30 code points, not 30 UTF-16 units.
  AmmoItem emoji = item(u("7"), u("😀").repeated(40), u("买家"));
  // Each emoji takes two UTF-16 units, so a cut by units would leave 15 of them instead of 30.
  EXPECT_EQ(ammo_item_text(emoji).count(u("😀")), 30);
  // An empty list shows the bare title without a count.
  EXPECT_EQ(ammo_heading(0), u("弹药库"));
  EXPECT_EQ(ammo_heading(50), u("弹药库 · 50 条"));
}

// The word 价格 does not settle the result alone: with 高 the text reads as price, with 再看看 as
// hesitate. Text that matches no row, including empty text, gives no pain point.
TEST(PainPoint, FirstMatchingRowOfTheTableWins) {
  struct Case {
    const char* text;
    std::optional<QString> key;
  } cases[] = {
      {"价格高，而且物流也麻烦", u("price")},
      {"贵公司的展会", u("price")},
      {"价格我们再看看", u("hesitate")},
      {"清关靠谱吗", u("risk")},
      {"去年买家少", u("effect")},
      {"能不能便宜点", u("price")},
      {"好的，周一见", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_pain_point(u(c.text)), c.key) << c.text;
  EXPECT_EQ(pain_point_toast(u("price")), QString::fromUtf8("\xE2\x9A\xA1\xEF\xB8\x8F 捕捉到痛点【嫌贵】，已为您置顶战术弹药！"));
  EXPECT_EQ(pain_point_toast(u("effect")), u("⚡️ 捕捉到痛点【效果怀疑】，已为您置顶战术弹药！"));
}

}  // namespace
}  // namespace vm
