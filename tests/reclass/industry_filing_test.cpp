// The industry edition files a customer where it says it did: after the re-filing, after a
// hand move and when stored under the dictionary's own key, the customer is listed under
// its focus industry's root and line, on both of the tree's read roads; the re-file row
// then counts and offers only the customers still unfiled.
#include <QMenu>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "customers/tree_actions.h"
#include "customers/tree_data.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/org_schedules.h"
#include "reclass/mode_reclass.h"
#include "reclass/mode_reclass_apply.h"
#include "records/records_fixture.h"

namespace vm {
namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

class IndustryFiling : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_schedule_caches();
    // The shape of the shipped dictionary: keys with a Latin code, focus names without.
    set_MATRIX_DICT(ojson::parse(R"J({"industries": {
        "电力新能源 (PNE)": {"categories": {"光伏及光热产品": ["光伏组件"]}},
        "工业机械 (IME)": {"categories": {"A1 机床与金属加工": ["数控车床"], "五金工具与焊接设备": ["焊机", "电动工具"]}}}})J"));
    CONFIG.set("view_mode", "industry");
    CONFIG.set("focus_industries", ojson::array({"工业机械"}));
    CONFIG.set("current_industry", "工业机械");
  }
  void TearDown() override {
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  IndustryTreeBuild industry_view() {
    return build_industry_tree({Q("工业机械")}, (*MATRIX_DICT())["industries"], {}, TAB_ALL, Q("上海展"), Q("工业机械"));
  }
  // A customer's row under a line of a root; none when it is not listed there.
  static std::optional<GroupEntry> listed(const IndustryTreeBuild& b, const QString& root, const QString& line,
                                          qint64 cid) {
    for (const IndustryRootBuild& r : b.roots)
      if (r.name == root)
        for (const IndustryCategoryBuild& c : r.categories)
          if (clean_top_title(c.header) == line)
            for (const GroupEntry& e : c.rows)
              if (e.cid == cid) return e;
    return std::nullopt;
  }
  static QList<qint64> unclassified(const IndustryTreeBuild& b) {
    QList<qint64> out;
    for (const GroupEntry& e : b.orphans) out << e.cid;
    return out;
  }
  // Picks a line of the move sub-menu of a customer's row, as the user does.
  void move_by_menu(qint64 cid, const QString& line) {
    QTreeWidget tree;
    tree.resize(400, 300);
    auto* row = new QTreeWidgetItem(QStringList{Q("客户")});
    row->setData(0, Qt::UserRole, cid);
    tree.addTopLevelItem(row);
    tree.show();
    CustomerId current = NO_CUSTOMER;
    TreeActions actions(current, TreeActionWidgets{nullptr, &tree});
    bool picked = false;
    actions.exec_menu = [&](QMenu* m, const QPoint&) -> QAction* {
      for (QAction* a : m->actions())
        if (a->menu() && a->text().contains(Q("移动到分组")))
          for (QAction* s : a->menu()->actions())
            if (s->text() == line) return picked = true, s;
      return nullptr;
    };
    actions._on_tree_context_menu(tree.visualItemRect(row).center());
    ASSERT_TRUE(picked) << "no move entry " << line.toStdString();
  }
};

TEST_F(IndustryFiling, ACustomerTheProgramFiledIsListedUnderItsRootAndLine) {
  const QString hardware = Q("五金工具与焊接设备");
  const qint64 refiled = add_customer({{"name", Q("李工")}, {"company", Q("宁波焊机厂")}, {"industry", Q("工业/机床展")},
                                       {"product_line", Q("焊接")}});
  const qint64 by_hand = add_customer({{"name", Q("王总")}, {"company", Q("某贸易行")}, {"industry", Q("未分类")},
                                       {"product_line", Q("未分类")}});
  const qint64 keyed = add_customer({{"name", Q("赵经理")}, {"company", Q("台州工具厂")}, {"industry", Q("工业机械 (IME)")},
                                     {"product_line", hardware}});
  const qint64 nothing = add_customer({{"name", Q("孙")}, {"company", Q("某咨询")}, {"industry", Q("")}});
  // Intel of the working industry filed under the dictionary's key counts as its own.
  conn()->execute(Q("INSERT INTO customer_intel (customer_id, intel_date, status, target_exhibition, industry) "
                    "VALUES (?, '2999-01-01', 'unread', '上海展', '工业机械 (IME)')"),
                  {keyed});
  conn()->commit();

  const QVariantMap summary = _auto_migrate_job(Q("industry"));
  EXPECT_EQ(summary.value("total").toInt(), 3) << "the customer stored under the key is filed already";
  EXPECT_EQ(summary.value("applied").toInt(), 1);
  move_by_menu(by_hand, hardware);

  struct Case {
    const char* what;
    qint64 cid;
    int unread;
  };
  const Case cases[] = {{"re-filed", refiled, 0}, {"moved by hand from 未分类", by_hand, 0}, {"stored with the key", keyed, 1}};
  for (const char* road : {"one read", "a read per root"}) {
    SCOPED_TRACE(road);
    // A pin that is no whole number makes the tree read root by root.
    if (QLatin1String(road) != QLatin1String("one read"))
      add_customer({{"name", Q("钱")}, {"industry", Q("工业机械")}, {"product_line", Q("A1 机床与金属加工")}, {"is_pinned", 0.5}});
    const IndustryTreeBuild view = industry_view();
    ASSERT_FALSE(view.error) << view.error->toStdString();
    for (const Case& c : cases) {
      const std::optional<GroupEntry> row = listed(view, Q("工业机械"), hardware, c.cid);
      EXPECT_TRUE(row) << c.what;
      EXPECT_EQ(row ? row->intel_cnt : -1, c.unread) << c.what;
    }
    // The re-file row counts the unclassified root: only what matched nothing.
    EXPECT_EQ(unclassified(view), QList<qint64>{nothing});
    EXPECT_EQ(view.orphan_count, 1);
  }
  // The row offers only the customer not yet filed, with no proposal for it.
  const ReclassAnalysis again = _analyze_mode_reclass();
  ASSERT_EQ(again.items.size(), 1u);
  EXPECT_EQ(again.items[0].id, nothing);
  EXPECT_FALSE(again.items[0].ok);
}

// A word both industries' lines hold, of equal length: the working industry's line wins,
// though the dictionary files it under the key and the working industry is the focus name.
TEST_F(IndustryFiling, AWordOfTwoIndustriesFilesUnderTheWorkingOne) {
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {
      "电力新能源 (PNE)": {"categories": {"储能系统及电池": ["逆变器"]}},
      "工业机械 (IME)": {"categories": {"新能源与电力设备": ["逆变器"]}}}})J"));
  const qint64 id = add_customer({{"name", Q("周")}, {"company", Q("某逆变器厂")}, {"industry", Q("")}});
  const ReclassAnalysis a = _analyze_mode_reclass();
  ASSERT_EQ(a.items.size(), 1u);
  EXPECT_EQ(a.items[0].id, id);
  EXPECT_EQ(a.items[0].new_ind, Q("工业机械"));
  EXPECT_EQ(a.items[0].new_pl, Q("新能源与电力设备"));
}

}  // namespace
}  // namespace vm
