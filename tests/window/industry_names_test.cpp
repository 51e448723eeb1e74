// The industry edition reads an industry alike by either of its two names: the focus name
// the start guide and the tabs store ("工业机械") and the matrix dictionary's key that
// earlier re-filings stored on customers ("工业机械 (IME)"). Each reader below is run once
// with the customer (or the working industry, or the material) stored under each name,
// through its real entry, and gives the same result.
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ammo/ammo_snapshot.h"
#include "ammo/product_buckets.h"
#include "cards/prompt_context.h"
#include "chat/ammo_pool.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/text.h"
#include "customers/country_capsules.h"
#include "customers/tree_actions.h"
#include "exhibitions/dictionaries.h"
#include "radar/dashboard_fixture.h"
#include "radar/product_rotation.h"
#include "radar/radar_distribution.h"
#include "radar/radar_todo.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

const QString kFocus = U("工业机械");
const QString kKey = U("工业机械 (IME)");
const QString kShow = U("2027越南（胡志明）工业机械展");
const QString kLine = U("A1 机床与金属加工");
const QString kCompany = U("海防精密激光有限公司");

// The words of a space-separated draw in a fixed order, whatever order the draw gave.
QString sorted_words(const QString& s) {
  QStringList w = s.split(u' ', Qt::SkipEmptyParts);
  std::sort(w.begin(), w.end());
  return w.join(u' ');
}

class IndustryNames : public test::DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    set_MATRIX_DICT(ojson::parse(R"J({
      "industries": {
        "工业机械 (IME)": {"categories": {"A1 机床与金属加工": ["数控机床", "加工中心", "激光切割"],
                                           "A2 智能制造及自动化": ["工业机器人", "机器视觉"],
                                           "五金工具与焊接设备": ["焊机", "电动工具"]}},
        "家电3C (HEA)": {"categories": {"厨房电器": ["电饭煲"]}}},
      "exhibition_batches": [{"batch_name": "2027东南亚波段", "countries": [
        {"country": "越南", "industry": "工业机械 (IME)", "exhibition_name": "2027越南（胡志明）工业机械展"},
        {"country": "泰国", "industry": "家电3C (HEA)", "exhibition_name": "2027泰国（曼谷）家电展"}]}]})J"));
    CONFIG.set("view_mode", "industry");
    CONFIG.set("focus_industries", ojson::array({"工业机械", "家电3C"}));
    CONFIG.set("current_industry", to_utf8(kFocus));
    CONFIG.set("current_exhibition", to_utf8(kShow));
    _set_beijing_time_for_tests(QDateTime(kToday, QTime(10, 0), Qt::UTC));
  }
  void TearDown() override {
    install_ammo_library(nullptr);
    _reset_dictionaries();
    _reset_time_offset();
    DashboardTest::TearDown();
  }
  // A live customer of the show, stored with `industry`.
  qint64 show_customer(const QString& industry, const test::Cols& more = {}) {
    const qint64 id = customer(U("客户"), test::merged({{U("full_name"), kCompany},
                                                       {U("company"), kCompany},
                                                       {U("industry"), industry},
                                                       {U("product_line"), kLine},
                                                       {U("target_country"), U("越南")}},
                                                      more));
    insert(U("customer_exhibitions"), {{U("customer_id"), id}, {U("exhibition_name"), kShow}});
    return id;
  }
  // The show's material: a fact filed under `material`, a common one and one of another industry.
  static ojson library(const QString& material) {
    ojson blocks = ojson::object();
    blocks["blk-01"] = {{"dimension", "买家"}, {"content", "越南买家名单"}, {"industry", to_utf8(material)}};
    blocks["blk-02"] = {{"dimension", "政策"}, {"content", "出口退税"}, {"industry", "通用"}};
    blocks["blk-03"] = {{"dimension", "买家"}, {"content", "厨电买家"}, {"industry", "家电3C (HEA)"}};
    ojson lib = ojson::object();
    lib["exhibitions"][to_utf8(kShow)]["blocks"] = blocks;
    return lib;
  }
  RadarRunContext run_context() {
    RadarRunContext ctx;
    ctx.today = kToday;
    ctx.rng.seed(7);
    ctx.settings = CONFIG.snapshot();
    return ctx;
  }
  // Drops the customer's row on the top-level root `root` of an industry tree and waits
  // for the notice: its industry, its line and the notice.
  QString drop_on_root(qint64 id, const QString& root) {
    QTreeWidget tree;
    tree.resize(400, 600);
    auto* own = new QTreeWidgetItem(QStringList{U("▼  工业机械   (1)")});
    tree.addTopLevelItem(own);
    auto* line = new QTreeWidgetItem(QStringList{U("▼  ") + kLine + U("   (1)")});
    own->addChild(line);
    auto* row = new QTreeWidgetItem(QStringList{U("客户")});
    row->setData(0, Qt::UserRole, id);
    line->addChild(row);
    auto* other = new QTreeWidgetItem(QStringList{U("▶  家电3C   (0)")});
    tree.addTopLevelItem(other);
    tree.expandAll();
    tree.show();
    CustomerId current = NO_CUSTOMER;
    TreeActions actions(current, TreeActionWidgets{nullptr, &tree});
    QString toast;
    actions.hooks.show_toast = [&](const QString& s) { toast = s; };
    tree.setCurrentItem(row);
    QMimeData mime;
    QDropEvent ev(tree.visualItemRect(root == kFocus ? own : other).center(), Qt::MoveAction, &mime, Qt::LeftButton,
                  Qt::NoModifier);
    EXPECT_TRUE(actions._tree_drop_event(&ev));
    EXPECT_TRUE(test::wait_until([&] { return !toast.isEmpty(); }));
    return text(U("SELECT industry || '/' || product_line FROM customers WHERE id = ?"), {id}) + U("｜") + toast;
  }
};

// The radar answer that names the customer: one item of the show's country, of `date`.
QString answer_naming_the_customer(const QString& date) {
  return U("[摘要] 越南海防精密激光有限公司扩产新工厂，采购激光切割设备\n[发布] %1\n[国家] 越南\n[类别] customer_news\n"
           "[标签] 激光|买家\n[分数] 90\n[来源] https://vnexpress.net/a\n📰【原文核心事实】\n"
           "越南海防精密激光有限公司扩产新工厂，采购激光切割设备")
      .arg(date);
}

TEST_F(IndustryNames, EveryReaderGivesTheSameResultForBothNames) {
  struct Reader {
    const char* what;
    std::function<QString(const QString& stored)> read;  // stored: the name under test
    QString expected;
  };
  const std::vector<Reader> readers = {
      {"the day's push to a customer of the show",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         RadarDistSetup s;
         s.today = day(0);
         s.now = QDateTime(kToday, QTime(10, 0), Qt::UTC);
         s.mode_snap = QStringLiteral("industry");
         RadarDistribution dist(s);
         EXPECT_TRUE(dist._parse_and_distribute_intel(conn()->raw(), answer_naming_the_customer(day(-1)), kShow, kFocus));
         return QString::number(scalar(U("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?"), {id}));
       },
       U("1")},
      {"the day's search direction from the customers' lines",
       [&](const QString& stored) {
         show_customer(stored);
         RadarRunContext ctx = run_context();
         const RotatedProductData rot = _get_rotated_product_data(ctx, kFocus, &conn()->raw());
         QStringList quota;
         for (const auto& [line, n] : rot.product_quota) quota << line + U(" ") + QString::number(n);
         return quota.join(U("、")) + U("｜") + sorted_words(rot.sub_query_str);
       },
       kLine + U(" 10｜") + sorted_words(U("数控机床 加工中心 激光切割"))},
      {"the welcome page's pool opportunity",
       [&](const QString& stored) {
         customer(U("池客"), {{U("industry"), stored},
                             {U("product_subline"), U("激光切割机")},
                             {U("downstream"), U("钣金")},
                             {U("target_country"), U("越南")}});
         // An item of the pool filed under the same name.
         pool(intel(U("越南钣金厂新上切割机产线"), day(-30),
                    {{U("signal_type"), U("competitor")},
                     {U("country"), U("越南")},
                     {U("intel_kind"), U("market")},
                     {U("industry"), stored}}),
              day(-1));
         QStringList offered;
         for (const RadarTodo& t : build_radar_todo_top50(conn()->raw(), QString(), kFocus))
           offered << t.name + U("｜") + t.reason.section(u'｜', 0, 0);
         return offered.join(U("、"));
       },
       U("池客｜池机会")},
      {"the welcome page's to-do of a push filed under the name",
       [&](const QString& stored) {
         const qint64 id = customer(U("待办客"), {{U("industry"), stored}});
         link(id, intel(U("越南钣金厂采购切割机"), day(-1), {{U("industry"), stored}}), day(-1),
              {{U("industry"), stored}, {U("target_exhibition"), kShow}});
         QStringList listed;
         for (const RadarTodo& t : build_radar_todo_top50(conn()->raw(), QString(), kFocus)) listed << t.name;
         return listed.join(U("、"));
       },
       U("待办客")},
      {"the profile's show capsules",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         QWidget w;
         auto* layout = new QVBoxLayout(&w);
         CountryCapsules capsules(&w, layout);
         capsules._render_matrix_countries(id);
         QStringList shown;
         for (const QPushButton* b : w.findChildren<QPushButton*>()) shown << b->text();
         return shown.join(U("、"));
       },
       U("越南")},
      {"a drop on the root of another industry",
       [&](const QString& stored) { return drop_on_root(show_customer(stored), U("家电3C")); },
       U("家电3C/") + kLine + U("｜✅ 已将客户归入【家电3C】，其产品线不在该行业下，暂列【未分类】，可右键「移动到分组」选择产品线")},
      {"a drop on the customer's own root",
       [&](const QString& stored) { return drop_on_root(show_customer(stored), kFocus); },
       kFocus + U("/") + kLine + U("｜✅ 已成功移动客户至【工业机械 · ") + kLine + U("】")},
      // The working industry by either name.
      {"the day's rotation without customers",
       [&](const QString& working) {
         test::LogCapture log;
         RadarRunContext ctx = run_context();
         const RotatedProductData rot = _get_rotated_product_data(ctx, working, nullptr);
         return QString::number(rot.cats.size()) + U("｜") + sorted_words(rot.sub_query_str) + U("｜") +
                QString::number(log.count(U("[雷达轮播] 今日主攻产品线: ")));
       },
       U("3｜") + sorted_words(U("焊机 电动工具")) + U("｜1")},
      {"the exhibitor workbook's buckets",
       [&](const QString& working) {
         CONFIG.set("current_industry", to_utf8(working));
         QStringList lines;
         for (const PeerBlock& b : build_bucket_blocks({{U("青岛精密数控有限公司"), U("数控机床"), {}},
                                                        {U("宁波焊接设备厂"), U("焊机"), {}},
                                                        {U("杭州茶叶公司"), U("茶叶"), {}}})
                                       .blocks)
           lines << b.bucket_name;
         CONFIG.set("current_industry", to_utf8(kFocus));
         return lines.join(U("、"));
       },
       kLine + U("、五金工具与焊接设备、其他")},
      // The material's industry by either name.
      {"the report prompt's material block",
       [&](const QString& material) {
         const qint64 id = show_customer(kFocus);
         install_ammo_library(std::make_shared<const ojson>(library(material)));
         PromptContext ctx;
         const QString block = ctx._build_ammo_context(id, kLine);
         QStringList ids;
         for (const char* b : {"blk-01", "blk-02", "blk-03"})
           if (block.contains(U("[") + U(b) + U("]"))) ids << U(b);
         return ids.join(U("、"));
       },
       U("blk-01、blk-02")},
      {"the customer page's material list",
       [&](const QString& material) {
         const AmmoPool pool = _get_classified_ammo_pool(library(material), QString(), std::nullopt, current_ammo_context());
         QStringList ids;
         for (const AmmoItem& i : pool.buyers + pool.policies + pool.competitors + pool.others) ids << i.id;
         ids.sort();
         return ids.join(U("、"));
       },
       U("blk-01、blk-02")},
  };
  for (const Reader& r : readers) {
    for (const QString& name : {kFocus, kKey}) {
      wipe();
      conn()->execute(U("DELETE FROM customer_exhibitions"));
      conn()->commit();
      EXPECT_EQ(r.read(name), r.expected) << r.what << " / " << name.toStdString();
    }
  }
}

}  // namespace
}  // namespace vm
