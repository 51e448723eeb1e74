// The directory window's filter panel: its rows and their order, the province breadcrumb
// and the city rows grouped by name length, folding beyond 20 values, the clear-all row,
// and the list each choice reads; and a directory far larger than any real one.
#include <QLineEdit>
#include <gtest/gtest.h>

#include "hub_window_fixture.h"
#include "public_hub/hub_tables.h"

namespace vm::test {
namespace {

using hub::PublicHubWindow;

QStringList titles(const QList<QStringList>& rows) {
  QStringList out;
  for (const QStringList& r : rows) out << r.value(0);
  return out;
}

// The lines of a city row: the texts of each flow inside its value box.
QList<QStringList> city_lines(QHBoxLayout* row) {
  QList<QStringList> out;
  QWidget* box = row->itemAt(2)->widget();
  for (int i = 0; i < box->layout()->count(); ++i) {
    QStringList texts;
    HubWindowTest::collect(box->layout()->itemAt(i), texts);
    out << texts;
  }
  return out;
}

QStringList split(const char* s) { return QString::fromUtf8(s).split(' '); }

TEST_F(HubWindowTest, ANewPanelOffersProvincesFamiliesAndTheDirectorysValues) {
  open();
  const QList<QStringList> p = panel();
  EXPECT_EQ(titles(p), (QStringList{"省份地区", "行业分类", "企业性质", "销售市场", "参展区域"}));
  EXPECT_EQ(p[0].mid(1, 5), (QStringList{"全部", "北京市", "天津市", "上海市", "重庆市"}));
  EXPECT_EQ(p[0].size(), 1 + 1 + 28 + 1);  // and the fold button
  EXPECT_EQ(p[0].last(), "收起 ∧");
  EXPECT_EQ(p[1].mid(2, 13), hub::IND_ENUM());
  EXPECT_TRUE(p[1].contains("通用设备制造业"));
  EXPECT_EQ(p[3], (QStringList{"销售市场", "全部", "国内", "海外"}));
  EXPECT_EQ(button("全部")->objectName(), "fvalOn");
  // The municipalities stand on a line of their own.
  QWidget* box = win->_filter_lay->itemAt(0)->layout()->itemAt(2)->widget();
  ASSERT_EQ(box->layout()->count(), 2);
  EXPECT_EQ(box->layout()->itemAt(0)->layout()->count(), 4);
}

TEST_F(HubWindowTest, AProvinceFoldsIntoABreadcrumbWithItsCitiesAndNarrowsTheList) {
  open();
  click("浙江省");
  QList<QStringList> p = panel();
  EXPECT_EQ(p[0], (QStringList{"省份地区", "浙江省", "›", "全部"}));
  EXPECT_EQ(p[1], (QStringList{"浙江省", "全部"} + split("杭州市 宁波市 温州市 嘉兴市 湖州市 绍兴市 金华市 衢州市 舟山市 台州市 丽水市")));
  EXPECT_EQ(p.last(), QStringList{"清空全部条件"});
  EXPECT_EQ(rows().size(), 2);  // 浙江省 and 浙江 are one province

  click("宁波市");
  EXPECT_EQ(win->_flt["cities"], QSet<QString>{"宁波"});
  EXPECT_EQ(rows(), QStringList{"宁波远航国际贸易有限公司"});
  EXPECT_EQ(button("宁波市")->objectName(), "fvalOn");

  // Back through the breadcrumb: no province, no city, no clear-all row.
  click("浙江省");
  EXPECT_TRUE(win->_flt["provinces"].isEmpty());
  EXPECT_TRUE(win->_flt["cities"].isEmpty());
  p = panel();
  EXPECT_EQ(p[0].value(0), "省份地区");
  EXPECT_GT(p[0].size(), 20);
  EXPECT_NE(p.last(), QStringList{"清空全部条件"});
  EXPECT_EQ(rows().size(), 5);

  // A municipality has no city row.
  click("北京市");
  EXPECT_EQ(titles(panel()).mid(0, 2), (QStringList{"省份地区", "行业分类"}));
  EXPECT_EQ(win->lbl_count->text(), "共 0 家");
}

TEST_F(HubWindowTest, ClearAllEmptiesEveryChoiceAndKeepsTheRest) {
  PublicHubWindow& w = open();
  click("厂家");
  EXPECT_EQ(rows().size(), 3);
  click("海外");  // the first 海外 is the market row's
  w._toggle_open(QStringLiteral("idents"));
  w.ed_search->setText(QStringLiteral("留着"));
  EXPECT_TRUE(w._has_filter());
  int drawn = 0;
  QObject::connect(&w, &PublicHubWindow::page_drawn, [&drawn] { ++drawn; });
  click("清空全部条件");
  EXPECT_FALSE(w._has_filter());
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(w.ed_search->text(), "留着");
  EXPECT_TRUE(w._open.contains("idents"));
  EXPECT_EQ(button("清空全部条件"), nullptr);

  // The decision-maker flag alone counts as a filter; clearing it when off does nothing.
  w._clear_dm();
  EXPECT_FALSE(w.reload_pending());
  w._toggle_dm();
  EXPECT_NE(button("清空全部条件"), nullptr);
  settle();
  w._clear_dm();
  settle();
  EXPECT_FALSE(w._has_filter());

  // The family buttons compare with the normalised industry: the sample names none.
  click("工业装备");
  EXPECT_EQ(w.lbl_count->text(), "共 0 家");
}

// Two rebuilds before the event loop has shown the first one's widgets: none of the
// widgets taken out may turn up as a window of its own.
TEST_F(HubWindowTest, WidgetsTakenOutNeverShowAsWindows) {
  PublicHubWindow& w = open();
  w.show();
  w._toggle_open(QStringLiteral("provinces"));
  w._toggle_open(QStringLiteral("provinces"));
  w.lst->setCurrentRow(0);
  w._show_welcome();
  QCoreApplication::processEvents();
  QStringList stray;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != &w && top->isVisible()) stray << top->metaObject()->className();
  EXPECT_TRUE(stray.isEmpty()) << stray.join(' ').toStdString();
}

TEST_F(HubWindowTest, RowsFoldBeyondTwentyValuesAndKeepChosenOnesInView) {
  PublicHubWindow& w = open();
  hub_db::Counts pairs;
  for (int i = 1; i <= 30; ++i) pairs.push_back({QStringLiteral("值%1").arg(i), 0});
  const auto values = [&](QHBoxLayout* row) {
    QStringList texts;
    collect(row, texts);
    delete_row(row);
    return texts;
  };
  const hub_db::Counts twenty(pairs.begin(), pairs.begin() + 20);
  const hub_db::Counts twenty_one(pairs.begin(), pairs.begin() + 21);
  EXPECT_EQ(values(w._filter_row("idents", "企业性质", twenty)).size(), 1 + 1 + 20);
  QStringList folded = values(w._filter_row("idents", "企业性质", twenty_one));
  EXPECT_EQ(folded.size(), 1 + 1 + 20 + 1);
  EXPECT_EQ(folded.last(), "展开 ∨");
  w._toggle_open("idents");
  EXPECT_EQ(w._open["idents"], true);
  QStringList open_row = values(w._filter_row("idents", "企业性质", twenty_one));
  EXPECT_EQ(open_row.size(), 1 + 1 + 21 + 1);
  EXPECT_EQ(open_row.last(), "收起 ∧");
  w._toggle_open("provinces");
  EXPECT_EQ(w._open["provinces"], false);

  w._open.remove("idents");
  w._flt["idents"] = {QStringLiteral("值25")};
  QStringList chosen = values(w._filter_row("idents", "企业性质", pairs));
  EXPECT_EQ(chosen.size(), 1 + 1 + 21 + 1);
  EXPECT_EQ(chosen[22], "值25");
  EXPECT_EQ(chosen.last(), "展开 ∨");
  w._flt["idents"].clear();
}

TEST_F(HubWindowTest, CityRowsGroupByNameLength) {
  PublicHubWindow& w = open();
  struct Case {
    const char* province;
    QList<QStringList> lines;
  };
  const Case cases[] = {
      {"河北省", {split("唐山市 邯郸市 邢台市 保定市 承德市 沧州市 廊坊市 衡水市"), split("石家庄市 秦皇岛市 张家口市")}},
      {"黑龙江省",
       {split("鸡西市 鹤岗市 大庆市 伊春市 黑河市 绥化市"),
        split("哈尔滨市 齐齐哈尔市 双鸭山市 佳木斯市 七台河市 牡丹江市 大兴安岭地区")}},
      {"青海省", {split("西宁市 海东市 海北州 黄南州 海南州 果洛州 玉树州 海西州")}},
  };
  for (const Case& c : cases) {
    const QString prov = QString::fromUtf8(c.province);
    QHBoxLayout* row = w._city_row(prov, hub::CITY_MAP().value(prov));
    EXPECT_EQ(city_lines(row), c.lines) << c.province;
    delete_row(row);
  }
  QHBoxLayout* yunnan = w._city_row("云南省", hub::CITY_MAP().value("云南省"));
  const QList<QStringList> lines = city_lines(yunnan);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[1], QStringList{"西双版纳州"});
  EXPECT_TRUE(lines[0].contains("大理市"));
  delete_row(yunnan);
  // Two provinces (not reachable through the panel): one row titled 城市, each city once.
  w._flt["provinces"] = {QStringLiteral("江苏省"), QStringLiteral("浙江省")};
  w._build_filter();
  const QList<QStringList> p = panel();
  EXPECT_EQ(p[0], (QStringList{"省份地区", "江苏省", "›", "浙江省", "›", "全部"}));
  EXPECT_EQ(p[1].value(0), "城市");
  EXPECT_EQ(p[1].size(), 2 + 13 + 11);
}

TEST_F(HubWindowTest, AHugeProvinceAndHugeValuesStillListAndShow) {
  std::vector<HubRow> many;
  const QString huge(10000, QChar(u'长'));
  for (int i = 0; i < 5000; ++i) {
    many.push_back({{QStringLiteral("company_name"), QStringLiteral("企业%1").arg(i, 4, 10, QLatin1Char('0'))},
                    {QStringLiteral("province"), QStringLiteral("浙江省")},
                    {QStringLiteral("city"), QStringLiteral("城%1").arg(i)},
                    {QStringLiteral("identity_type"), i == 0 ? huge : QStringLiteral("厂家")},
                    {QStringLiteral("core_black_words"), i == 0 ? huge + "|" + huge : QString()},
                    {QStringLiteral("source_urls"), i == 0 ? "https://e.example/" + huge : QString()}});
  }
  make(hub_full_layout(), many);
  PublicHubWindow& w = open();
  EXPECT_EQ(w.lbl_count->text(), "共 5000 家 · 本页 300 家");
  w.lst->setCurrentRow(0);
  EXPECT_NE(page_label(QStringLiteral("长长长")), nullptr);
  click("浙江省");
  EXPECT_EQ(w.lbl_count->text(), "共 5000 家 · 本页 300 家");
  click("杭州市");
  EXPECT_EQ(w.lbl_count->text(), "共 0 家");
}

}  // namespace
}  // namespace vm::test
