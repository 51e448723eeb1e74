// The morning report's data and cards, the intel chips and the pages of the empty chat
// area, on a database built by the real schema run with Beijing's clock pinned.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <stdexcept>

#include "core/text.h"
#include "core/themes.h"
#include "radar/dashboard_data.h"
#include "welcome/intel_chips.h"
#include "welcome/morning_report.h"
#include "welcome/welcome_fixture.h"
#include "welcome/welcome_pages.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::WelcomeDbTest;

// One text opens a tag by itself, the other first closes a quoted attribute. Pages have to show
// both as plain text, so the tests look for their escaped form and for the absence of a raw tag.
const QString kBadName = QStringLiteral("<img src=x onerror=alert(1)>");
const QString kBadItem = QStringLiteral("\"'><script>alert(2)</script>");

// The payloads of every `todo_click` / `chip_search` in a page, in order.
QStringList payloads(const QString& html, const QString& action) {
  static const QRegularExpression re(QStringLiteral("__VM__(\\w+?)__([^']*)'"));
  QStringList out;
  for (auto it = re.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(1) == action) out << m.captured(2);
  }
  return out;
}

// Content left out means a customer without a radar item, which is a different state from an item
// with empty text.
DashboardRow row(qint64 id, const QString& name, const QString& grade, std::optional<QString> content = std::nullopt,
                 const QString& company = QStringLiteral("河内精工"), const QString& last = QStringLiteral("2026-05-01")) {
  return {id, name, company, QStringLiteral("跟进中"), grade, last, std::move(content)};
}

// ---------------------------------------------------------------- dashboard data

class Dashboard : public WelcomeDbTest {};

TEST_F(Dashboard, ToDoEntriesComeFirstAndTheSilentQueryThenDoesNotRun) {
  // This customer would qualify for the silent list, so the empty silent_rows at the end shows
  // that the to-do entries kept it from being filled.
  add_customer("静默客户", "A", "跟进中", QVariant());
  int asked_limit = 0;
  DashboardSources src;
  // The stub ignores its limit and returns four entries for the three asked. The three rows that
  // remain show that _fetch_data cuts the list itself and doesn't rely on the source to do so.
  src.todo = [&](DbConnection&, const QString& ex, const QString& ind, int limit) {
    EXPECT_EQ(ex, kShow);
    EXPECT_EQ(ind, kInd);
    asked_limit = limit;
    QList<DashboardRow> out;
    for (int i = 1; i <= 4; ++i) out << row(i, "待办" + QString::number(i), "A", QStringLiteral("雷达"));
    return out;
  };
  const DashboardData d = _fetch_data(src);
  EXPECT_EQ(asked_limit, 3);
  ASSERT_EQ(d.radar_rows.size(), 3);
  EXPECT_EQ(d.radar_rows[0].name, QStringLiteral("待办1"));
  EXPECT_TRUE(d.silent_rows.isEmpty());
}

TEST_F(Dashboard, TheRadarsOwnToDoListByDefault) {
  add_customer("静默客户", "A", "跟进中", QVariant());
  const qint64 cust = add_customer("待办客户", "", "跟进中", "2026-05-01");
  const qint64 item = add_intel({QStringLiteral("【买家】河内新厂采购五轴"), QStringLiteral("买家"), -1});
  auto c = conn();
  // The to-do entry comes from this link between customer and item, so both must be inserted first
  // for their ids. The item's text then arrives as the row's content.
  c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, "
                            "industry, fit_score) VALUES (?, ?, ?, 'unread', ?, ?, 80)"),
             {cust, item, day(-1), kShow, kInd});
  c->commit();
  const DashboardData d = _fetch_data();
  ASSERT_EQ(d.radar_rows.size(), 1);
  EXPECT_EQ(d.radar_rows[0].customer_id, cust);
  EXPECT_EQ(d.radar_rows[0].name, QStringLiteral("待办客户"));
  EXPECT_EQ(d.radar_rows[0].content, QStringLiteral("【买家】河内新厂采购五轴"));
  EXPECT_TRUE(d.silent_rows.isEmpty());
}

TEST_F(Dashboard, SilentCustomersOfTheShowByGradeThenLongestSilent) {
  // Nine customers, three shown. The first three are graded A but drop out by status, and 别展 is
  // bound to another show. That leaves A无, A有, B旧, B新 and C级: the grade decides first, then the
  // longest silence, with no contact at all counting as longest. The limit of three cuts off B新
  // and C级.
  add_customer("合作", "A", "合作客户", QVariant());
  add_customer("休眠", "A", "休眠", QVariant());
  add_customer("关闭", "A", "已关闭", QVariant());
  add_customer("C级", "C", "跟进中", "2020-01-01");
  add_customer("B新", "B", "跟进中", "2026-05-10");
  add_customer("B旧", "B", "跟进中", "2026-01-10");
  add_customer("A有", "A", "跟进中", "2025-01-01", QStringLiteral("2026越南机床展(河内)"));  // by substring
  add_customer("A无", "A", "跟进中", QVariant());
  add_customer("别展", "A", "跟进中", QVariant(), QStringLiteral("泰国塑料展"));
  const DashboardData d = _fetch_data();
  QStringList names;
  for (const DashboardRow& r : d.silent_rows) {
    names << r.name;
    EXPECT_FALSE(r.content.has_value());
  }
  EXPECT_EQ(names, QStringList({"A无", "A有", "B旧"}));
}

TEST_F(Dashboard, TheShowNameIsTextNotAPatternButAnEmptyShowMatchesEveryBoundCustomer) {
  // Underscore and percent sign are wildcards of SQL's LIKE. Taken as a pattern, this name would
  // also match AxB展; taken as text, it is found just in the show of 包含.
  CONFIG.set("current_exhibition", "A_B%");
  add_customer("通配", "A", "跟进中", QVariant(), QStringLiteral("AxB展"));
  add_customer("包含", "B", "跟进中", QVariant(), QStringLiteral("2026 A_B% 展"));
  QStringList names;
  for (const DashboardRow& r : _fetch_data().silent_rows) names << r.name;
  EXPECT_EQ(names, QStringList{"包含"});

  // Every show name contains the empty text, so both customers come back, grade A before grade B.
  CONFIG.set("current_exhibition", "");
  names.clear();
  for (const DashboardRow& r : _fetch_data().silent_rows) names << r.name;
  EXPECT_EQ(names, QStringList({"通配", "包含"}));
}

TEST_F(Dashboard, WindowIntelIsToppedUpFromThePoolWithoutRepeatsAndPlaceholdersStandIn) {
  const QString long_text = QStringLiteral("越南河内某大型机床厂宣布扩产三条数控生产线并公开招标采购设备");
  // The dashboard's window is today and the six days before it, so -7 is out and -6 is in. An item
  // of another tenant is dropped, while one without a tenant is shared and stays.
  add_intel({QStringLiteral("旧闻：超出窗口"), "", -7});
  add_intel({long_text, QStringLiteral("买家"), -6});
  add_intel({QStringLiteral("别家租户的情报"), "", 0, QStringLiteral("qingke")});
  add_intel({QStringLiteral("共享的情报"), QStringLiteral("政策"), 0, QString()});
  DashboardSources src;
  src.pool = [&](DbConnection&, const QString&, const QString&, int limit) {
    EXPECT_EQ(limit, 5);
    // A pool entry can be a repeat without being equal: the first shares its opening 24 characters
    // with long_text and is dropped in spite of its other ending. The second 短 repeats the one
    // before it, so the pool is also compared with itself.
    return QList<DashboardIntel>{{day(0), cp_left(long_text, 24) + QStringLiteral("（不同结尾）"), "", ""},
                                 {day(0), QStringLiteral("短"), "", ""},
                                 {day(0), QStringLiteral("短"), "", ""},
                                 {day(0), QStringLiteral("池里的新机会"), "", ""}};
  };
  const DashboardData d = _fetch_data(src);
  QStringList contents;
  for (const DashboardIntel& it : d.all_intels) contents << it.content;
  // The window's items lead, the newest day first, and the pool's follow in their own order. Of
  // four pool entries two survive, which makes four items in all.
  EXPECT_EQ(contents, QStringList({"共享的情报", long_text, "短", "池里的新机会"}));
  // No customer: the first three items become placeholder lead cards, id 0.
  ASSERT_EQ(d.silent_rows.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.silent_rows[i].customer_id, PLACEHOLDER_LEAD_CID);
    EXPECT_EQ(d.silent_rows[i].name, QStringLiteral("雷达公海线索"));
    EXPECT_EQ(d.silent_rows[i].grade, QStringLiteral("A"));
    EXPECT_EQ(d.silent_rows[i].content, contents[i]);
  }
  EXPECT_TRUE(d.radar_rows.isEmpty());
}

TEST_F(Dashboard, APoolOrWeeklyFailureNeverFailsTheDashboard) {
  add_intel({QStringLiteral("窗口里的一条"), "", 0});
  DashboardSources src;
  // The exception's text turns up in the log line below, so the pool's failure is caught inside
  // _fetch_data, and the item from the window is still delivered.
  src.pool = [](DbConnection&, const QString&, const QString&, int) -> QList<DashboardIntel> {
    throw std::runtime_error("no such table: intel_pool");
  };
  // A failed weekly read leaves an empty object, not a null, and _weekly_line turns an empty
  // object into no text at all. The report can therefore be drawn without checking for the
  // failure.
  src.weekly = [](DbConnection&) -> ojson { throw std::runtime_error("boom"); };
  test::LogCapture log;
  const DashboardData d = _fetch_data(src);
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达池] 读取失败（不影响大盘）：no such table: intel_pool")));
  EXPECT_EQ(d.all_intels.size(), 1);
  EXPECT_TRUE(d.radar_dashboard.is_object() && d.radar_dashboard.empty());
  // There is no customer here, so the single window item also becomes one placeholder card.
  EXPECT_EQ(d.silent_rows.size(), 1);

  // Nothing at all: three empty lists; the real weekly figures are read.
  conn()->execute(QStringLiteral("DELETE FROM daily_intel"));
  conn()->commit();
  const DashboardData none = _fetch_data();
  EXPECT_TRUE(none.radar_rows.isEmpty() && none.silent_rows.isEmpty() && none.all_intels.isEmpty());
  EXPECT_TRUE(none.radar_dashboard.contains("active"));
}

TEST_F(Dashboard, AFailingIntelQueryReachesTheCaller) {
  conn()->execute(QStringLiteral("DROP TABLE daily_intel"));
  conn()->commit();
  // Unlike the pool and the weekly figures, the main intel query isn't guarded in _fetch_data.
  // Whoever calls it has to catch the exception and decide what stays on screen.
  EXPECT_THROW(_fetch_data(), std::exception);
}

// ---------------------------------------------------------------- cards and the report

TEST(MorningCards, WhichListIsShownAndItsHeadline) {
  const QList<DashboardRow> radar{row(7, "王总", "A", QStringLiteral("雷达"))};
  const QList<DashboardRow> silent{row(8, "李总", "B"), row(9, "赵总", "B")};
  // Both lists are filled, yet just the radar customer gets a card: silent customers are drawn
  // when there is no radar row. The number in the description is the size of the list that is
  // shown, 1 here and 2 below.
  const CustomerCards r = _build_customer_cards(radar, silent);
  EXPECT_EQ(r.title_text, QStringLiteral("老舵手 AI 总监已就位"));
  EXPECT_EQ(r.desc_text, QStringLiteral("近 7 天为您锁定了 1 个高优雷达目标"));
  EXPECT_EQ(payloads(r.cards_html, "todo_click"), QStringList{"7"});

  const CustomerCards s = _build_customer_cards({}, silent);
  EXPECT_EQ(s.title_text, QStringLiteral("高优雷达已清零"));
  EXPECT_EQ(s.desc_text, QStringLiteral("以下 2 位客户静默较久，建议主动破冰"));
  EXPECT_EQ(payloads(s.cards_html, "todo_click"), QStringList({"8", "9"}));
  EXPECT_TRUE(s.cards_html.contains(QStringLiteral("💤 静默较久，建议主动跟进")));
  EXPECT_TRUE(s.cards_html.contains(T()["text_light"]));

  const CustomerCards e = _build_customer_cards({}, {});
  // No customers means no card markup at all; the headline and description alone carry the
  // message.
  EXPECT_TRUE(e.cards_html.isEmpty());
  EXPECT_EQ(e.title_text, QStringLiteral("今日核心任务已清零"));
  EXPECT_EQ(e.desc_text, QStringLiteral("暂无高优先客户需跟进，建议立即利用以下行业雷达开发新客户。"));
}

TEST(MorningCards, GradeNameStatusAndReasonOfOneCard) {
  const Theme& t = T();
  struct Case {
    DashboardRow row;
    QString expect_in;
    QString border;
  };
  // The border depends on an exact capital A. A lower-case a, an empty grade and any other text in
  // the table get the warning colour, as B does.
  const QString a_left = QStringLiteral("border-left:4px solid ") + t["danger_border"];
  const QString b_left = QStringLiteral("border-left:4px solid ") + t["warn_border"];
  // An empty grade is shown as B, an empty name gives way to the company, and an empty last
  // contact reads 无. The reason is taken from behind [摘要], or from the line below if the marker
  // stands alone, or else from the content itself. It is trimmed and cut to 40 characters, and
  // three dots follow even a text as short as 短.
  const Case cases[] = {
      {row(1, "王总", "A"), QStringLiteral(">A类</span>王总</div>"), a_left},
      {row(1, "王总", ""), QStringLiteral(">B类</span>王总</div>"), b_left},
      {row(1, "王总", "a"), QStringLiteral(">a类</span>"), b_left},
      {row(1, "", "B"), QStringLiteral("</span>河内精工</div>"), b_left},
      {row(1, "王总", "B", std::nullopt, "", ""), QStringLiteral("状态：跟进中 · 最近互动：无"), b_left},
      {row(1, "王总", "B", QStringLiteral("【买家】标题\n[摘要]  越南工厂扩产三条线  \n其余内容")),
       QStringLiteral("雷达触发：越南工厂扩产三条线...</div>"), b_left},
      {row(1, "王总", "B", QStringLiteral("标题\n[摘要]\n下一行才是摘要\n别的")), QStringLiteral("雷达触发：下一行才是摘要..."),
       b_left},
      {row(1, "王总", "B", QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十超出部分")),
       QStringLiteral("雷达触发：一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十...</div>"), b_left},
      {row(1, "王总", "B", QStringLiteral("短")), QStringLiteral("雷达触发：短...</div>"), b_left},
      {row(1, kBadName, "<b>", QStringLiteral("a&b<c>")),
       QStringLiteral("&lt;b&gt;类</span>&lt;img src=x onerror=alert(1)&gt;</div>"), b_left},
  };
  for (const Case& c : cases) {
    const QString html = _build_customer_cards({c.row}, {}).cards_html;
    EXPECT_TRUE(html.contains(c.expect_in)) << c.expect_in.toStdString() << "\n" << html.toStdString();
    EXPECT_TRUE(html.contains(c.border)) << c.expect_in.toStdString();
    // A card has no image of its own, so an image tag here could come just from a name or grade
    // that was inserted without escaping.
    EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << c.expect_in.toStdString();
  }
  // The ampersand is escaped once and the brackets once. Replacing the ampersand after the
  // brackets would escape the brackets' own entities a second time.
  EXPECT_TRUE(_build_customer_cards({row(1, "x", "B", QStringLiteral("a&b<c>"))}, {})
                  .cards_html.contains(QStringLiteral("a&amp;b&lt;c&gt;...")));
}

TEST(MorningCards, TheWeeklyLine) {
  // There is no line unless active is above zero, and a figure of the wrong type, such as covered
  // \"x\", also gives an empty text instead of an exception. A missing cost counts as 0 and prints
  // ¥0.00. The rates 0.125 and 0.375 are exact in binary, so their percentages are true ties and
  // really test the rounding.
  const std::pair<ojson, QString> cases[] = {
      {ojson::object(), ""},
      {ojson{{"active", 0}, {"covered", 3}}, ""},
      {ojson{{"active", 40}, {"covered", 12}, {"action_rate", 0.25}, {"ad_rate", 0.1}, {"cost_per_intel", 0.35}},
       "｜本周覆盖 12/40 · 动作率 25% · 广告率 10% · 单条成本 ¥0.35"},
      // printf rounds half to even: 12.5 -> 12, 37.5 -> 38.
      {ojson{{"active", 8}, {"covered", 1}, {"action_rate", 0.125}, {"ad_rate", 0.375}},
       "｜本周覆盖 1/8 · 动作率 12% · 广告率 38% · 单条成本 ¥0.00"},
      {ojson{{"active", 8}, {"covered", "x"}}, ""},
  };
  for (const auto& [dash, expected] : cases) EXPECT_EQ(_weekly_line(dash), expected) << dash.dump();
}

TEST(MorningCards, TheReportBodyWithAndWithoutLogo) {
  const CustomerCards cards = _build_customer_cards({}, {row(5, "李总", "B")});
  const ojson week{{"active", 40}, {"covered", 12}, {"action_rate", 0.25}, {"ad_rate", 0.1}, {"cost_per_intel", 0.35}};
  // An empty logo selects the round badge with 帆 in the theme's primary colour. The weekly line is
  // joined straight onto the description, and its own leading bar separates the two.
  const QString badge = morning_report_body("", cards, week);
  EXPECT_TRUE(badge.contains(QStringLiteral("background:") + T()["primary"] +
                             QStringLiteral("; color:white; border-radius:50%;")));
  EXPECT_TRUE(badge.contains(QStringLiteral(">帆</div>")));
  EXPECT_TRUE(badge.contains(QStringLiteral(">| 以下 1 位客户静默较久，建议主动破冰｜本周覆盖 12/40 · 动作率 25% · 广告率 10% · "
                                            "单条成本 ¥0.35</div>")));
  // The cards' HTML is inserted unchanged and last, followed by nothing but the div that closes
  // the report.
  EXPECT_TRUE(badge.endsWith(cards.cards_html + QStringLiteral("</div>")));
  // A logo is passed as bare base64 text; the page adds the data prefix, so a caller must not
  // include it.
  const QString logo = morning_report_body("QUJD", cards, ojson::object());
  EXPECT_TRUE(logo.contains(QStringLiteral("<img class=\"welcome-logo\" src=\"data:image/png;base64,QUJD\" "
                                           "style=\"width:40px; height:40px; margin:0; margin-right:16px;\">")));
  EXPECT_TRUE(logo.contains(QStringLiteral(">| 以下 1 位客户静默较久，建议主动破冰</div>")));
}

// ---------------------------------------------------------------- intel chips

TEST(IntelChip, LabelAndShownText) {
  struct Case {
    QString content;
    QString tags;
    QString label;
    QString colour;
    QString text;
  };
  // The label comes from the bracketed head or from the tags, and 市场 stands in when neither gives
  // one. With the tags 政策,同行 the result is 同行, so their order doesn't decide. A blank before the
  // head still lets it set the label, but the head then stays in the text. Fifteen characters fit;
  // with sixteen, the first fifteen are followed by three dots.
  const Case cases[] = {
      {"【买家】河内工厂采购五轴", "", "买家", "success_border", "河内工厂采购五轴"},
      {" 【同行】对手降价", "", "同行", "danger_border", "【同行】对手降价"},
      {"新规出台", "政策,同行", "同行", "danger_border", "新规出台"},
      {"新规出台", "政策", "政策", "warn_border", "新规出台"},
      {"展馆开放", "现场", "现场", "primary", "展馆开放"},
      {"【同行】抢单", "市场", "同行", "danger_border", "抢单"},
      {"行情", "", "市场", "text_gray", "行情"},
      {"一二三四五六七八九十一二三四五", "", "市场", "text_gray", "一二三四五六七八九十一二三四五"},
      {"一二三四五六七八九十一二三四五六", "", "市场", "text_gray", "一二三四五六七八九十一二三四五..."},
      {"第一行\n第二行 ", "", "市场", "text_gray", "第一行 第二行"},
  };
  for (const Case& c : cases) {
    const ChipLabel l = _chip_label(c.content, c.tags);
    EXPECT_EQ(l.label, c.label) << c.content.toStdString();
    EXPECT_EQ(l.colour_key, c.colour) << c.content.toStdString();
    EXPECT_EQ(_chip_text(c.content), c.text) << c.content.toStdString();
  }
}

TEST(IntelChip, HtmlPayloadAndEscaping) {
  const QString html = intel_chip_html(QStringLiteral("a<b & c\n") + kBadItem, QString(), 42);
  // When the id is known, the payload is that id alone and the item's text serves just for
  // display.
  EXPECT_EQ(payloads(html, "chip_search"), QStringList{"intel_42"});
  // The line break has become a blank, and the quote after it is the first character of kBadItem:
  // in element text quotes can stay as they are.
  EXPECT_TRUE(html.contains(QStringLiteral("a&lt;b &amp; c \"")));
  EXPECT_FALSE(html.contains(QStringLiteral("<script")));
  // A card without a known id sends its text: one line, quotes escaped for the script.
  const QString card = radar_intel_card_html(QStringLiteral("它's \"新\"\n规\\"), "", "https://a.example/x");
  // The text is escaped twice, in an order that matters. Backslashes and quotes first get a
  // backslash for the script string, then the quotes become entities for the HTML attribute around
  // it. The browser undoes the entities before it runs the script, so the script sees the
  // backslashes in place. The link follows behind three bars.
  EXPECT_TRUE(card.contains(QStringLiteral("__VM__chip_search__它\\&#39;s \\&quot;新\\&quot; 规\\\\|||https://a.example/x')")))
      << card.toStdString();
}

class ChipRows : public WelcomeDbTest {};

QStringList chip_ids(const QString& row) { return payloads(row, "chip_search"); }

TEST_F(ChipRows, TodaysItemsMoveOnEveryTwoHoursAndOlderOnesFillUp) {
  // Without items the result is an empty string, not an empty container, so no blank margin
  // appears on the page.
  EXPECT_TRUE(build_welcome_chip_row().isEmpty());
  QStringList ids;
  for (int i = 1; i <= 5; ++i)
    ids << "intel_" + QString::number(add_intel({QStringLiteral("今日第%1条：越南工厂扩产").arg(i), QStringLiteral("买家"), 0}));
  // The order is buyer first, then the newest id: today's order is ids 5..1.
  std::reverse(ids.begin(), ids.end());
  // This item and the next are today's buyer news with the newest ids, so they would lead the list
  // if tenant and show were not both filtered.
  add_intel({QStringLiteral("别家租户今天的"), QStringLiteral("买家"), 0, QStringLiteral("qingke")});
  add_intel({QStringLiteral("别的展今天的"), QStringLiteral("买家"), 0, QStringLiteral("lantour"), QStringLiteral("泰国展")});
  // The numbers are positions in today's five items. Each two-hour band starts three further on
  // and wraps around: hours 2 and 3 start at 3 and show 3, 4, 0, and hour 4 starts at 6 mod 5 = 1.
  // Odd hours are listed to show that nothing moves within a band.
  const std::pair<int, QList<int>> table[] = {{0, {0, 1, 2}}, {1, {0, 1, 2}}, {2, {3, 4, 0}}, {3, {3, 4, 0}}, {4, {1, 2, 3}}};
  for (const auto& [hour, pos] : table) {
    at_hour(hour);
    const QString row = build_welcome_chip_row();
    EXPECT_EQ(chip_ids(row), QStringList({ids[pos[0]], ids[pos[1]], ids[pos[2]]})) << hour;
    EXPECT_TRUE(row.startsWith(QStringLiteral("<div style=\"display:flex; gap:14px; justify-content:center; "
                                              "flex-wrap:nowrap; margin-top:36px;\">")));
  }
}

TEST_F(ChipRows, TwoOfTodayThenTheFirstDifferentOlderOne) {
  const qint64 a = add_intel({QStringLiteral("今日A：河内新厂"), "", 0});
  const qint64 b = add_intel({QStringLiteral("今日B：胡志明新规"), QStringLiteral("政策"), 0});
  add_intel({QStringLiteral("今日A：河内新厂!!"), "", -1});  // same fingerprint as A
  // C is a day newer than D but was inserted earlier. Within a rank the id decides and not the
  // date, so D takes the one free place and C is left out.
  add_intel({QStringLiteral("昨日C：海防扩产"), "", -2});
  // Older rows in the query's order: rank, then the newest id.
  const qint64 d = add_intel({QStringLiteral("前日D"), "", -3});
  EXPECT_EQ(chip_ids(build_welcome_chip_row()),
            QStringList({"intel_" + QString::number(b), "intel_" + QString::number(a), "intel_" + QString::number(d)}));
}

TEST_F(ChipRows, ALongRunOfOlderRepeatsStillLetsTheFirstDifferentOlderOneIn) {
  const qint64 a = add_intel({QStringLiteral("今日A：河内新厂"), "", 0});
  // Within reach by date, but its id is lower than those of the forty repeats, so it is read after
  // all of them. If the query fetched just a handful of older rows before repeats were dropped,
  // this item would be missed.
  const qint64 e = add_intel({QStringLiteral("上周E：岘港招标"), "", -5});
  // Newer, so read first: forty repeats of today's item among the older rows.
  for (int i = 0; i < 40; ++i) add_intel({QStringLiteral("今日A：河内新厂") + QString(i % 5 + 1, QLatin1Char('!')), "", -1});
  // Only two different items exist, so the row has two chips; a repeat is not used to fill the
  // third place.
  EXPECT_EQ(chip_ids(build_welcome_chip_row()),
            QStringList({"intel_" + QString::number(a), "intel_" + QString::number(e)}));
}

TEST_F(ChipRows, AnUnreadableDatabaseLeavesAnEmptyRowAndALogLine) {
  conn()->execute(QStringLiteral("DROP TABLE daily_intel"));
  conn()->commit();
  test::LogCapture log;
  // Each row builder catches the database error itself, logs it once under its own prefix and
  // returns an empty string, so the page around the row can still be drawn.
  EXPECT_TRUE(build_welcome_chip_row().isEmpty());
  EXPECT_EQ(log.count(QStringLiteral("[胶囊渲染异常] ")), 1);
  EXPECT_TRUE(build_hint_chip_row().isEmpty());
  EXPECT_EQ(log.count(QStringLiteral("[欢迎页情报加载失败] ")), 1);
}

// ---------------------------------------------------------------- new-customer page

class HintPage : public WelcomeDbTest {};

TEST_F(HintPage, SevenDaysOfTheContextBuyerNewsFirstAndThePills) {
  // With no intel the mark and both import pills are still there; just the chip row, recognised by
  // its top margin, is missing.
  const QString empty = new_customer_hint_body("");
  EXPECT_TRUE(empty.startsWith(QStringLiteral("<div class=\"placeholder\"><div class=\"welcome-mark\">⚓</div>")));
  EXPECT_FALSE(empty.contains(QStringLiteral("margin-top:36px")));
  EXPECT_TRUE(empty.contains(QStringLiteral("class=\"vm-pill-long\" onclick=\"console.log('__VM__trigger_pill__long_image')\"")));
  EXPECT_TRUE(empty.contains(QStringLiteral("class=\"vm-pill-excel\" onclick=\"console.log('__VM__trigger_pill__excel')\"")));
  EXPECT_TRUE(empty.contains(QStringLiteral(">📸 微信长图导入</div>")));
  EXPECT_TRUE(empty.contains(QStringLiteral(">📊 Excel 批量导入</div>")));

  const qint64 policy_new = add_intel({QStringLiteral("新政策"), QStringLiteral("政策"), 0});
  // The window of this page is a day longer than the dashboard's: seven days back still counts,
  // eight does not.
  const qint64 buyer_old = add_intel({QStringLiteral("七天前的买家"), QStringLiteral("买家"), -7});
  add_intel({QStringLiteral("八天前的买家"), QStringLiteral("买家"), -8});
  const qint64 peer = add_intel({QStringLiteral("【同行】对手"), QStringLiteral("市场"), -1});
  add_intel({QStringLiteral("无标签"), QString(), 0});
  add_intel({QStringLiteral("别家租户"), QStringLiteral("买家"), 0, QStringLiteral("qingke")});
  const QString body = new_customer_hint_body("QUJD");
  // The buyer item is the oldest of those shown and still comes first, so its tag outweighs the
  // date. Today's item without a tag isn't among the three.
  EXPECT_EQ(chip_ids(body), QStringList({"intel_" + QString::number(buyer_old), "intel_" + QString::number(policy_new),
                                         "intel_" + QString::number(peer)}));
  EXPECT_TRUE(body.contains(QStringLiteral("<img class=\"welcome-logo\" src=\"data:image/png;base64,QUJD\">")));
  // Mark, pills, chips.
  EXPECT_LT(body.indexOf(QStringLiteral("vm-pill-excel")), body.indexOf(QStringLiteral("chip_search")));
  // The item is tagged 市场, but its chip says 同行, because the head of the text wins over the tag.
  EXPECT_TRUE(body.contains(QStringLiteral(">同行</span>")));
}

// ---------------------------------------------------------------- greeting and opponents

TEST(GreetingPage, LogoGreetingAndChips) {
  EXPECT_EQ(greeting_body("", "早！<今天>", ""),
            QStringLiteral("<div class=\"placeholder\"><div class=\"welcome-mark\">⚓</div>"
                           "<h2 class=\"welcome-title\">早！&lt;今天&gt;</h2></div>"));
  // The greeting is escaped by the page, but the chip row goes in as finished HTML. Whoever builds
  // that row must already have escaped the outside text in it.
  EXPECT_EQ(greeting_body("QUJD", "晚上好", "<div>chips</div>"),
            QStringLiteral("<div class=\"placeholder\"><img class=\"welcome-logo\" src=\"data:image/png;base64,QUJD\">"
                           "<h2 class=\"welcome-title\">晚上好</h2><div>chips</div></div>"));
}

class Opponents : public WelcomeDbTest {};

TEST_F(Opponents, StockAndRealCustomerTexts) {
  // Without a target customer the stock texts are used and the builder isn't called, which is why
  // an empty one may be passed.
  const OpponentTexts stock = opponent_texts(std::nullopt, "该客户", {});
  EXPECT_EQ(stock.title, QStringLiteral("系统已根据你的雷达数据，生成了最刁钻的行业客户"));
  EXPECT_EQ(stock.subtitles[1], QStringLiteral("精通清关的老油条"));
  EXPECT_EQ(stock.tags[2], QStringLiteral("专治“太贵了、再考虑”"));

  auto c = conn();
  // The grade is stored with blanks around it on purpose: the tag expected below is 客户等级 B, so it
  // is trimmed on the way.
  const qint64 b = c->execute(QStringLiteral("INSERT INTO customers (name, customer_grade, product_line, time_logic) "
                                             "VALUES ('王总', ' B ', '数控机床', '展前三周')"))
                       .lastrowid();
  const qint64 bare = c->execute(QStringLiteral("INSERT INTO customers (name, customer_grade) VALUES ('李总', '')")).lastrowid();
  c->commit();
  QList<OpponentCopyDetail> seen;
  const OpponentCopyBuilder builder = [&](const QString& name, const OpponentCopyDetail& d) {
    seen << d;
    return OpponentCopy{"已根据【" + name + "】的底牌生成靶场", d.time_logic, "s2", "s3", "t1"};
  };
  const OpponentTexts real = opponent_texts(b, "王总", builder);
  EXPECT_EQ(real.title, QStringLiteral("已根据【王总】的底牌生成靶场"));
  EXPECT_EQ(real.subtitles[0], QStringLiteral("展前三周"));
  EXPECT_EQ(real.tags[0], QStringLiteral("t1"));
  // The builder supplies the title, the subtitles and the first tag. The second and third tags are
  // made from the customer's own product line and grade.
  EXPECT_EQ(real.tags[1], QStringLiteral("数控机床"));
  EXPECT_EQ(real.tags[2], QStringLiteral("客户等级 B"));

  const std::optional<qint64> targets[] = {bare, 99999};  // empty fields; a deleted record
  for (const auto& target : targets) {
    const OpponentTexts t = opponent_texts(target, "李总", builder);
    // An empty field and a record that no longer exists end alike: each tag falls back on its own
    // stock text, so no card has an empty tag.
    EXPECT_EQ(t.tags[1], QStringLiteral("专治：清关认证、行业门槛"));
    EXPECT_EQ(t.tags[2], QStringLiteral("专治：嫌贵拖延、疯狂比价"));
  }
  // One call for each of the three targets, the deleted record included: there the builder still
  // runs and gets empty details, so it has to cope with them.
  EXPECT_EQ(seen.size(), 3);
  EXPECT_TRUE(seen[2].product_line.isEmpty());
}

TEST_F(Opponents, ThePageCardsAndPillAndEscapedTexts) {
  OpponentTexts t = opponent_texts(std::nullopt, "", {});
  // The texts are left raw in OpponentTexts and escaped in opponent_body; the added ampersand
  // shows that it is escaped too.
  t.title = kBadName + "&";
  const QString html = opponent_body("", t);
  EXPECT_EQ(payloads(html, "pick_opponent"), QStringList({"cold", "pro", "price"}));
  EXPECT_TRUE(html.contains(QStringLiteral("console.log('__VM__show_replay__')")));
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;&amp;</h2>")));
  // This can be asked just because the logo is empty. With a logo the page has an image tag of its
  // own, as the last check shows.
  EXPECT_FALSE(html.contains(QStringLiteral("<img")));
  for (const char* heading : {"【冷启动破冰】", "【专业信任构建】", "【极限ROI逼单】"})
    EXPECT_TRUE(html.contains(QString::fromUtf8(heading)));
  EXPECT_TRUE(opponent_body("QUJD", t).contains(QStringLiteral(
      "<img class=\"welcome-logo\" src=\"data:image/png;base64,QUJD\" style=\"width: 96px; opacity: 0.08; "
      "margin-bottom: 16px;\">")));
}

}  // namespace
}  // namespace vm
