// The customer tree's rules without a database: tabs, grouping, root lines, orders,
// row and header texts, the title read-back and the industry dictionary rules.
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "customers/tree_data.h"
#include "exhibitions/dictionaries.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Fixture for the rules that read shared state: the industry dictionary and CONFIG. Rules that get
// everything as arguments are tested with plain TEST.
class TreeRules : public test::WorkFolderTest {
 protected:
  // These two categories are the built-in product lines, in this order; the expected groups and
  // root lines below depend on both.
  void SetUp() override { set_INDUSTRY_DICT(ojson{{"categories", {{"数控机床", ojson::array()}, {"激光设备", ojson::array()}}}}); }
  // The dictionary outlives a test, so it is put back for whatever runs next.
  void TearDown() override { _reset_dictionaries(); }
};

// An empty status, temperature or grade is a null QString, which lets a test see what the grouping
// fills in by itself.
TreeRow row(qint64 id, const QString& name, const QString& pl, const QString& status = {}, int pin = 0,
            const QString& temp = {}, const QString& grade = {}) {
  TreeRow r;
  r.id = id;
  r.name = name;
  r.product_line = pl;
  r.status = status;
  r.is_pinned = pin;
  r.temperature = temp;
  r.customer_grade = grade;
  return r;
}

GroupEntry ge(qint64 id) {
  GroupEntry g;
  g.cid = id;
  return g;
}

// Comparing ids in list order checks membership, order and repeats at once.
QList<qint64> ids(const QList<GroupEntry>& l) {
  QList<qint64> out;
  for (const auto& e : l) out << e.cid;
  return out;
}

TEST(TreeTabs, AdmissionByTab) {
  // Closed beats a pin, and an empty name hides even a status that "all" shows. A tab name the
  // rule does not know ("weird") still shows the row.
  struct Case {
    const char* tab;
    const char* status;
    int pin;
    const char* name;
    bool shown;
  } cases[] = {
      {"all", "跟进中", 0, "a", true},   {"all", "休眠", 0, "a", false},   {"all", "已关闭", 1, "a", false},
      {"pin", "跟进中", 0, "a", false},  {"pin", "跟进中", 1, "a", true},  {"coop", "合作客户", 0, "a", true},
      {"coop", "跟进中", 0, "a", false}, {"coop", "休眠", 0, "a", false},  {"all", "跟进中", 0, "", false},
      {"weird", "待破冰", 0, "a", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_check_customer_render_conditions(QString::fromUtf8(c.tab), QString::fromUtf8(c.status), c.pin,
                                                QString::fromUtf8(c.name), QString()),
              c.shown)
        << c.tab << " " << c.status;
  // The industry tree's rule: no grade, dormant hidden everywhere.
  struct VCase {
    const char* status;
    const char* temp;
    int pin, unread;
    const char* tab;
    bool shown;
  } vcases[] = {
      {"休眠", "", 1, 3, "all", false},     {"休眠", "", 1, 3, "coop", false},   {"跟进中", "温", 0, 0, "todo", false},
      {"跟进中", "温", 0, 1, "todo", true}, {"待破冰", "", 0, 0, "todo", false}, {"跟进中", "熟", 0, 0, "todo", true},
      {"已关闭", "", 1, 0, "pin", false},   {"待破冰", "", 0, 0, "other", true},
  };
  for (const auto& c : vcases)
    EXPECT_EQ(_check_customer_tab_visibility(QString::fromUtf8(c.status), QString::fromUtf8(c.temp), c.pin, c.unread,
                                             QString::fromUtf8(c.tab)),
              c.shown)
        << c.status << " " << c.tab;
}

TEST_F(TreeRules, PlacementByProductLine) {
  // The 7 is there on purpose: an entry that is not text must not upset the grouping.
  CONFIG.set("project_custom_product_lines", ojson::array({"机器人", 7}));
  // Both comma forms split the text, and a part matches a line when either contains the other:
  // "激光" is inside 激光设备, and "机器人手臂" contains 机器人. Row 8 has only separators and blanks, so no
  // part is left and it is unclassified.
  const QList<TreeRow> rows{row(9, "a", "数控机床，激光设备"), row(8, "b", " , ，  "), row(7, "c", "激光"),
                            row(6, "d", "机器人手臂"),          row(5, "e", "未分类"), row(4, "f", "数控,数控机床")};
  const GroupMap g = _group_customer_tree_data(rows, {}, TAB_ALL);
  // Row 4 is filed twice, since "数控" and "数控机床" both lead to this line; repeats within one
  // customer are kept.
  EXPECT_EQ(ids(g.value(QStringLiteral("数控机床"))), (QList<qint64>{9, 4, 4}));
  EXPECT_EQ(ids(g.value(QStringLiteral("激光设备"))), (QList<qint64>{9, 7}));
  EXPECT_EQ(ids(g.value(QStringLiteral("机器人"))), (QList<qint64>{6}));
  EXPECT_EQ(ids(g.value(UNCLASSIFIED)), (QList<qint64>{8, 5}));
  // Row 8 came in without a status, and its entry carries the default one.
  EXPECT_EQ(g.value(UNCLASSIFIED).first().status, QStringLiteral("待破冰"));
}

TEST_F(TreeRules, TodoListAndOrder) {
  const QList<TreeRow> rows{row(1, "warm", "", "跟进中", 0, "温"),          // not a to-do
                            row(2, "warmA", "", "跟进中", 0, "温", "A"),     // grade A
                            row(3, "unreadB", "", "待破冰", 0, "", ""),      // unread, grade B
                            row(4, "hot", "", "跟进中", 0, "热", "B"),       // hot, B, no unread
                            row(5, "hotpin", "", "跟进中", 1, "热", "B"),
                            row(6, "act", "", "需激活", 0, "冰", "C")};
  // Customer 3 has two unread items, its only ground for being on the list; its status alone would
  // not admit it.
  const GroupMap g = _group_customer_tree_data(rows, {{3, 2}}, QStringLiteral("todo"));
  EXPECT_EQ(g.titles(), QStringList{TODO_GROUP});
  const auto list = g.value(TODO_GROUP);
  // Grade decides first: 2 is A, then 3, 5 and 4 are B, then 6 is C. Within B, unread (3) comes
  // before pinned (5), and pinned before plain (4).
  EXPECT_EQ(ids(list), (QList<qint64>{2, 3, 5, 4, 6}));
  // Row 3 had no grade, so the B was filled in by the grouping.
  EXPECT_EQ(*list[1].grade, QStringLiteral("B"));
  // With nothing to do the map is empty; it does not hold a to-do group without entries.
  EXPECT_TRUE(_group_customer_tree_data({row(1, "x", "", "跟进中", 0, "温")}, {}, QStringLiteral("todo")).isEmpty());
}

TEST_F(TreeRules, RootLines) {
  // 激光设备 is also a dictionary line and 未分类 is always the first root, so only 机器人 adds a line.
  CONFIG.set("project_custom_product_lines", ojson::array({"激光设备", "机器人", "未分类"}));
  GroupMap g;
  g[QStringLiteral("外来线")].append(ge(1));
  g[UNCLASSIFIED].append(ge(2));
  g[QStringLiteral("外来线2")].append(ge(3));
  // The call also rewrites the map it is given, which the next two checks look at.
  EXPECT_EQ(_determine_tree_root_lines(g),
            (QStringList{UNCLASSIFIED, QStringLiteral("数控机床"), QStringLiteral("激光设备"), QStringLiteral("机器人")}));
  // Lines without customers now have empty groups, and the two foreign titles are gone.
  EXPECT_EQ(g.titles(), (QStringList{UNCLASSIFIED, QStringLiteral("数控机床"), QStringLiteral("激光设备"), QStringLiteral("机器人")}));
  // Customers of foreign lines are appended after those already unclassified: 2 was there, then 1
  // and 3 follow.
  EXPECT_EQ(ids(g.value(UNCLASSIFIED)), (QList<qint64>{2, 1, 3}));

  // Industry mode: every line a focus names, once; a focus naming none is a line itself.
  CONFIG.set("view_mode", "industry");
  // "激光" names 激光设备 and 激光切割, "设备" names 激光设备 again without repeating it, and "纺织" names nothing.
  // No focus names 数控机床, so customer 4 moves to the unclassified root.
  CONFIG.set("focus_industries", ojson::array({"激光", "设备", "纺织"}));
  CONFIG.set("project_custom_product_lines", ojson::array({"激光切割"}));
  GroupMap h;
  h[QStringLiteral("数控机床")].append(ge(4));
  EXPECT_EQ(_determine_tree_root_lines(h), (QStringList{UNCLASSIFIED, QStringLiteral("激光设备"),
                                                         QStringLiteral("激光切割"), QStringLiteral("纺织")}));
  EXPECT_EQ(ids(h.value(UNCLASSIFIED)), (QList<qint64>{4}));

  // The to-do list keeps its place and order.
  GroupMap t;
  // The to-do title is no product line either, yet its entries must not be moved out like those of
  // a foreign line. Ids 5, 3 would show up any sorting here.
  t[TODO_GROUP] = {ge(5), ge(3)};
  EXPECT_TRUE(_determine_tree_root_lines(t).contains(TODO_GROUP));
  EXPECT_EQ(ids(t.value(TODO_GROUP)), (QList<qint64>{5, 3}));
}

TEST(TreeOrder, GroupAndCategorySort) {
  auto e = [](qint64 id, int pin, int unread, const char* status) {
    GroupEntry g;
    g.cid = id;
    g.is_pinned = pin;
    g.intel_cnt = unread;
    g.status = QString::fromUtf8(status);
    return g;
  };
  // Expected: pinned 2 although dormant, then 1 for its unread items, then by status weight, with
  // the unknown status last. Equal entries go by falling id compared as a number, so 12 comes
  // before 7.
  QList<GroupEntry> l{e(1, 0, 5, "跟进中"), e(2, 1, 0, "休眠"), e(3, 0, 0, "奇怪"), e(4, 0, 0, "休眠"),
                      e(5, 0, 0, "待破冰"), e(7, 0, 0, "待破冰"), e(12, 0, 0, "待破冰")};
  sort_group_entries(l, status_weight_table());
  EXPECT_EQ(ids(l), (QList<qint64>{2, 1, 12, 7, 5, 4, 3}));

  // The last two values are pin and unread. Pinned 4 leads, 5 follows with 9 unread, then 需激活 goes
  // before 静默中, and the unknown status "x" ends the list.
  QList<CategoryEntry> c{{1, "a", "", "静默中", 0, 0}, {2, "b", "", "需激活", 0, 0}, {3, "c", "", "x", 0, 0},
                         {4, "d", "", "待破冰", 1, 0}, {5, "e", "", "待破冰", 0, 9}};
  sort_category_entries(c);
  QList<qint64> got;
  for (const auto& x : c) got << x.cid;
  EXPECT_EQ(got, (QList<qint64>{4, 5, 2, 1, 3}));
}

TEST(TreeTexts, CustomerRows) {
  GroupEntry e;
  e.cid = 3;
  e.name = QStringLiteral("张三");
  e.status = QStringLiteral("跟进中");
  e.temperature = QStringLiteral("热");
  e.is_pinned = 1;
  e.intel_cnt = 2;
  NameFlagsMap flags{{3, NameFlags{false, QStringLiteral("b1"), 0}}};
  // The order is fixed: prefix, name, status, pin, unread count, heat mark.
  EXPECT_EQ(customer_row_text(e, flags, TAB_ALL), QStringLiteral("【老客·待补全】 张三  ·  跟进中 📌 📡 2 🔥"));
  // On the pinned tab the pin mark would be on every row, so it is left out.
  EXPECT_EQ(customer_row_text(e, flags, QStringLiteral("pin")), QStringLiteral("【老客·待补全】 张三  ·  跟进中 📡 2 🔥"));
  struct Case {
    // The two halves of the prefix are independent: 待补全 follows from the false flag, while 老客
    // needs a batch text together with a zero in the last place.
    NameFlags f;
    const char* prefix;
  } cases[] = {{{false, "b", 1}, "【待补全】 "}, {{false, "", 0}, "【待补全】 "}, {{true, "b", 0}, "【老客】 "}, {{true, "b", 1}, ""}};
  // Clear the badges so that the cases differ in the prefix only; 温 adds no mark.
  e.is_pinned = 0;
  e.intel_cnt = 0;
  e.temperature = QStringLiteral("温");
  for (const auto& c : cases)
    EXPECT_EQ(customer_row_text(e, {{3, c.f}}, TAB_ALL), QString::fromUtf8(c.prefix) + QStringLiteral("张三  ·  跟进中"));
  // A customer without an entry in the flags gets no prefix, not the one for missing data.
  EXPECT_EQ(customer_row_text(e, {}, TAB_ALL), QStringLiteral("张三  ·  跟进中"));
  e.name.clear();
  // With neither name nor company there is nothing to show, and the text is empty.
  EXPECT_TRUE(customer_row_text(e, {}, TAB_ALL).isEmpty());
  e.company = QStringLiteral("某公司");
  e.status = QStringLiteral("需激活");
  e.grade = QStringLiteral("A");
  // On the to-do tab the grade replaces the name prefix, and a missing name is made up from a
  // label and the company.
  EXPECT_EQ(customer_row_text(e, {}, QStringLiteral("todo")), QStringLiteral("[A类] 需激活·某公司  ·  需激活"));
  e.grade = QString();
  e.status = QStringLiteral("静默中");
  // A null grade reads as B, and a status other than 需激活 gives the label 待破冰 here, while the real
  // status still follows at the end.
  EXPECT_EQ(customer_row_text(e, {}, QStringLiteral("todo")), QStringLiteral("[B类] 待破冰·某公司  ·  静默中"));

  // A company of blanks counts as none, so the name is shown with the 老客 mark.
  EXPECT_EQ(category_row_text({1, "李四", "  ", "待破冰", 1, 3}, TAB_ALL), QStringLiteral("[老客] 李四  ·  待破冰 📌 📡 3"));
  EXPECT_EQ(category_row_text({1, "", "某厂", "待破冰", 1, 0}, QStringLiteral("pin")), QStringLiteral("某厂  ·  待破冰"));
  // Orphan rows have single spaces around the dot, unlike the double ones above.
  EXPECT_EQ(orphan_row_text(IndustryRow{1, "王五", "", "", "休眠", 0, "", ""}), QStringLiteral("[老客] 王五 · 休眠"));
}

TEST(TreeTexts, HeadersAndTitles) {
  EXPECT_EQ(group_header_text(QStringLiteral("未分类"), 12, 3), QStringLiteral("▶  未分类   (12) 📡 3"));
  // A zero customer count is still written, a zero unread count is not.
  EXPECT_EQ(group_header_text(QStringLiteral("X"), 0, 0), QStringLiteral("▶  X   (0)"));
  struct Case {
    // The top title stops at the first ASCII bracket. The child title only cuts out bracketed
    // numbers with the blanks around them, so text after them, even the unread badge, stays.
    // Full-width brackets belong to the name, but a full-width digit inside ASCII brackets counts
    // as a number.
    const char* text;
    const char* top;
    const char* child;
  } cases[] = {
      {"▼  未分类   (12) 📡 3", "未分类", "未分类📡 3"},
      {"▶  激光 (3) 设备   (5)", "激光", "激光设备"},
      {"▶  机床（3）   (５)", "机床（3）", "机床（3）"},
      {"无箭头", "无箭头", "无箭头"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_top_title(QString::fromUtf8(c.text)), QString::fromUtf8(c.top)) << c.text;
    EXPECT_EQ(clean_child_title(QString::fromUtf8(c.text)), QString::fromUtf8(c.child)) << c.text;
  }
  // The wildcards and the backslash itself are escaped first; only the outer two percent signs
  // stay active.
  EXPECT_EQ(like_pattern(QStringLiteral("5%_a\\")), QStringLiteral("%5\\%\\_a\\\\%"));
}

TEST_F(TreeRules, IndustryKeyMatchAndCategories) {
  // Key order matters, because the first key that matches wins. The categories come as an object,
  // a list with a number in it, plain text and an empty object.
  const ojson dict = ojson::parse(R"J({
    "建材家居(JC)": {"categories": {"瓷砖": [], "地板": [], "卫浴": []}},
    "工业/机床展": {"categories": ["数控", 3, "激光"]},
    "新能源汽车": {"categories": "odd"},
    "ABC": {"categories": {}}
  })J");
  struct Case {
    const char* focus;
    const char* key;
  } cases[] = {
      {"工业机床展 (CIMT)", "工业/机床展"},  // Latin note and slash cleaned away
      {"机床", "工业/机床展"},               // containment
      {"家居软装", "建材家居(JC)"},          // keyword
      {"建材工业展", "建材家居(JC)"},        // an earlier key by keyword wins
      {"新能源汽车（上海）", "新能源汽车"},  // full-width note kept, still contains the key
      {"食品", "ABC"},                       // "ABC" cleans to empty and matches everything
      {"AB CD", "建材家居(JC)"},             // a focus of noise only matches the first key
  };
  for (const auto& c : cases)
    EXPECT_EQ(_match_matrix_industry_key(QString::fromUtf8(c.focus), dict).value_or(QString()), QString::fromUtf8(c.key))
        << c.focus;
  EXPECT_FALSE(_match_matrix_industry_key(QStringLiteral("x"), ojson::object()).has_value());

  // Entries are looked up by the focus name, not by the matched key, so the one under "建材家居(JC)"
  // must have no effect.
  CONFIG.set("custom_product_lines", ojson::parse(R"J({"F": {"hidden": ["地板"], "added": ["木门", "瓷砖"]},
                                                        "G": {"hidden": ["地板"], "added": ["地板"]},
                                                        "建材家居(JC)": {"added": ["不该出现"]},
                                                        "Bad": ["x"]})J"));
  const std::optional<QString> jc = QStringLiteral("建材家居(JC)");
  // 地板 is hidden, 木门 goes to the end, and the added 瓷砖 is already there and not repeated.
  EXPECT_EQ(_get_matrix_categories(jc, dict, QStringLiteral("F")), (QStringList{"瓷砖", "卫浴", "木门"}));
  // Hiding is applied before adding, so a line in both lists survives but moves to the end.
  EXPECT_EQ(_get_matrix_categories(jc, dict, QStringLiteral("G")), (QStringList{"瓷砖", "卫浴", "地板"}));
  EXPECT_EQ(_get_matrix_categories(jc, dict, QStringLiteral("H")), (QStringList{"瓷砖", "地板", "卫浴"}));
  EXPECT_EQ(_get_matrix_categories(QStringLiteral("工业/机床展"), dict, QStringLiteral("H")), (QStringList{"数控", "3", "激光"}));
  EXPECT_TRUE(_get_matrix_categories(QStringLiteral("新能源汽车"), dict, QStringLiteral("H")).isEmpty());
  // Without a matched industry only the added lines remain, in their own order.
  EXPECT_EQ(_get_matrix_categories(std::nullopt, dict, QStringLiteral("F")), (QStringList{"木门", "瓷砖"}));
  // A list where an object belongs is not tolerated: the call throws.
  EXPECT_THROW(_get_matrix_categories(jc, dict, QStringLiteral("Bad")), std::exception);
}

TEST(IndustryFilingRules, KeysTotalsAndHandOn) {
  // Row 3 has neither name nor company and row 5 is dormant, so both are dropped. Rows 1, 2 and 4
  // count, which gives the total of 3.
  const QList<IndustryRow> rows{{1, "a", "", "瓷砖", "待破冰", 0, "", ""},
                                {2, "b", "", "", "待破冰", 0, "", ""},
                                {3, "", "", "瓷砖", "待破冰", 0, "", ""},
                                {4, "d", "", "瓷砖 ", "待破冰", 1, "热", ""},
                                {5, "e", "", "木门", "休眠", 0, "", ""}};
  QList<IndustryRow> orphans;
  const IndustryFiling f = file_industry_rows(rows, {QStringLiteral("瓷砖")}, {{1, 2}}, TAB_ALL, QStringLiteral("F"), orphans);
  EXPECT_EQ(f.total_valid_customers, 3);
  EXPECT_EQ(f.by_key.value(QStringLiteral("瓷砖")).size(), 1);
  EXPECT_EQ(f.by_key.value(QStringLiteral("瓷砖")).first().intel_cnt, 2);
  // Stop here on a wrong size, since the lines below index into the list.
  ASSERT_EQ(orphans.size(), 2);
  EXPECT_EQ(orphans[0].product_line, UNCLASSIFIED);
  // Lines are compared exactly: the trailing blank keeps row 4 out of 瓷砖, and its text is handed
  // on untrimmed.
  EXPECT_EQ(orphans[1].product_line, QStringLiteral("瓷砖 "));
  // Row 4 went in with 热; orphans are handed on with 冰 and with the focus as their industry.
  EXPECT_EQ(orphans[1].temperature, QStringLiteral("冰"));
  EXPECT_EQ(orphans[1].industry, QStringLiteral("F"));
}

}  // namespace
}  // namespace vm
