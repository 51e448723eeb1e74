/*
 * Checks the ranked list of customers to contact, which merges two sources: open links between
 * customers and intel from the last seven days, and pool items that a rule score matches to
 * customers without such a link. The tests store customers, items, links, messages and feedback,
 * then call build_radar_todo_top50 for the merged list or the pool step alone, and compare names
 * in order or whole RadarTodo values. Customer names double as case labels, and dates are offsets
 * from the fixed test day, so a row stays on its side of a window. Where an outcome hangs on a
 * score, the test asserts that score first, so a change in scoring shows there and not as a
 * puzzling order.
 */
#include <gtest/gtest.h>

#include "core/edition.h"
#include "dashboard_fixture.h"
#include "exhibitions/cluster_id.h"
#include "intel/intel_fit.h"
#include "radar/radar_todo.h"
#include "support/log_capture.h"

namespace vm {
// Has to stand in the namespace of RadarTodo, because GoogleTest finds PrintTo by
// argument-dependent lookup. It lets a failed comparison of two to-dos show their fields as text.
void PrintTo(const RadarTodo& t, std::ostream* os) {
  *os << "{" << t.customer_id << " " << t.name.toStdString() << " " << t.company.toStdString() << " "
      << t.status.toStdString() << " grade=" << t.grade.toStdString() << " " << t.last_interaction.toStdString()
      << " fit=" << t.fit << " cnt=" << t.intel_cnt << " reason=" << t.reason.toStdString() << " "
      << t.intel_date.toStdString() << " content=" << t.content.toStdString() << " " << t.stage.toStdString()
      << " silent=" << t.silent_days << " intel=" << t.intel_id << " seg=" << t.seg.toStdString()
      << " weight=" << t.weight << "}";
}
}  // namespace vm

namespace vm::test {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Keeps the order of the list, so comparing the result also checks the ranking; tests that only
// ask who is listed sort it first.
QStringList names(const QList<RadarTodo>& todos) {
  QStringList out;
  for (const auto& t : todos) out << t.name;
  return out;
}

// Returns a pointer into the list passed in, so that list must be a named one that stays unchanged
// while the pointer is used. Gives the first match, or nullptr when the name is not listed.
const RadarTodo* find(const QList<RadarTodo>& todos, const QString& name) {
  for (const auto& t : todos) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// A salesperson of laser cutters for Vietnamese sheet-metal shops.
const Cols kLaser = {{QStringLiteral("product_subline"), QStringLiteral("激光切割机")},
                     {QStringLiteral("downstream"), QStringLiteral("钣金")},
                     {QStringLiteral("target_country"), QStringLiteral("越南")}};


class RadarTodoTest : public DashboardTest {
 protected:
  // A pool item: a daily_intel row a month old (no freshness points) and its pool entry.
  qint64 pool_item(const QString& content, const QString& signal, const QString& country,
                   const QString& kind = QStringLiteral("market"), int seen = -1, const Cols& more = {}) {
    // Entries in `more` win over the defaults given here, which is how a test sets an industry or
    // a publication date on the item.
    const qint64 id = intel(content, day(-30),
                            merged({{QStringLiteral("signal_type"), signal},
                                  {QStringLiteral("country"), country},
                                  {QStringLiteral("intel_kind"), kind}},
                                 more));
    // `seen` is the day the pool last saw the item and is separate from the item's own day, 30
    // days back. The pool step reads items by the former and judges their age by the latter.
    pool(id, day(seen));
    return id;
  }
  // Calls the pool step directly, so the customers already taken, the segment weights and the last
  // messages are whatever the test hands in and not what the database would give.
  QList<RadarTodo> opportunities(const QSet<qint64>& taken = {}, const QString& ex = QString(),
                                 const QString& industry = QString(), int limit = 3,
                                 const QHash<QString, int>& weights = {},
                                 const QHash<qint64, LastMessage>& silent = {}) {
    return _pool_opportunity_todos(conn()->raw(), ex, industry, taken, weights, silent, limit);
  }
  // The rule fit the pool step computes for a laser customer of `status`.
  static int laser_fit(const QString& status, const QString& content, const QString& signal, const QString& country,
                       const QString& pub_date = QString()) {
    // These three fields repeat kLaser and must change along with it. Otherwise the scores
    // asserted through this helper would no longer be those of the customers the tests store.
    FitCustomerView c;
    c.status = status;
    c.product_subline = QStringLiteral("激光切割机");
    c.downstream = QStringLiteral("钣金");
    c.target_country = QStringLiteral("越南");
    FitIntelView i;
    i.content = content;
    i.signal_type = signal;
    i.country = country;
    // The same day as in pool_item, so that freshness adds nothing to either score.
    i.intel_date = day(-30);
    i.pub_date = pub_date;
    return _score_intel_fit(c, i, kToday, QString(), QStringLiteral("project")).score;
  }
  void feedback(const QString& seg, const QStringList& actions) {
    for (const QString& a : actions) {
      insert(QStringLiteral("radar_feedback"), {{QStringLiteral("customer_id"), 1},
                                                {QStringLiteral("intel_id"), 1000 + (++feedback_rows_)},
                                                {QStringLiteral("action"), a},
                                                {QStringLiteral("segment_key"), seg},
                                                {QStringLiteral("created_at"), day(-1) + QStringLiteral(" 10:00:00")}});
    }
  }
  // Runs on across all feedback calls of one test, so the rows get the intel ids 1001, 1002 and so
  // on, and no two share a customer and item pair.
  int feedback_rows_ = 0;
};

// Each of these four texts names the laser customer's downstream trade and its kind of machine.
// With the signals, countries and statuses used below they score, in this order, 82, 78, 70 and
// 69.
const QString kCompetitor = u("越南钣金厂新上切割机产线");
const QString kBuyer = u("越南钣金厂采购切割机");
const QString kPolicy = u("钣金厂切割机进口新规");
const QString kMarket = u("越南钣金市场切割机需求回暖");

TEST_F(RadarTodoTest, OneToDoPerCustomerSumsUpItsOpenLinksOfTheWindow) {
  const qint64 a = customer(u("甲"), {{QStringLiteral("company"), u("甲公司")},
                                      {QStringLiteral("customer_grade"), QStringLiteral("A")},
                                      {QStringLiteral("last_interaction"), QStringLiteral("2026-05-01")},
                                      {QStringLiteral("segment_key"), QStringLiteral("seg-a")}});
  const qint64 i1 = intel(u("乙情报"), day(-1));
  const qint64 i2 = intel(u("丙情报"), day(-2));
  const qint64 i3 = intel(u("甲情报"), day(-3));
  const qint64 i4 = intel(u("丁情报（已读）"), day(-1));
  link(a, i1, day(-3), {{QStringLiteral("fit_score"), 60}, {QStringLiteral("fit_reason"), u("六十")}});
  link(a, i2, day(-6), {{QStringLiteral("fit_score"), 85}, {QStringLiteral("fit_reason"), u("八十五")}});
  link(a, i3, day(-1), {{QStringLiteral("fit_score"), 72}, {QStringLiteral("fit_reason"), u("七十二")},
                        {QStringLiteral("status"), QStringLiteral("pending")}});
  // Already read, so neither its 99, the highest score, nor its day(0), the latest day, may show
  // up in the result.
  link(a, i4, day(0), {{QStringLiteral("fit_score"), 99}, {QStringLiteral("status"), QStringLiteral("read")}});
  // A NULL score counts 0 and the link still counts; a link of a removed item does not.
  const qint64 b = customer(u("乙"), {{QStringLiteral("customer_grade"), QVariant()}, {QStringLiteral("company"), QVariant()}});
  link(b, intel(u("NULL 分"), day(-1)), day(-1), {{QStringLiteral("fit_score"), QVariant()}});
  link(b, intel(u("无分"), day(-1)), day(-2), {{QStringLiteral("fit_score"), 0}});
  // No item has this id. If the link counted, 乙 would show a fit of 90 and three items instead of
  // 0 and two.
  link(b, 999999, day(-1), {{QStringLiteral("fit_score"), 90}});

  const auto todos = build_radar_todo_top50(conn()->raw());
  ASSERT_EQ(todos.size(), 2);
  RadarTodo want;
  want.customer_id = a;
  want.name = u("甲");
  want.company = u("甲公司");
  want.status = u("跟进中");
  want.grade = QStringLiteral("A");
  want.last_interaction = QStringLiteral("2026-05-01");
  // The fields of one to-do come from different links: the fit of 85 and its reason from the
  // oldest link, of day(-6), the count from the three open ones, and the text from the link that
  // scored 72.
  want.fit = 85;
  want.intel_cnt = 3;
  want.reason = u("八十五");
  want.intel_date = day(-1);
  want.content = u("甲情报");  // the greatest text, not the highest-fit link's
  want.stage = QStringLiteral("following");
  want.seg = QStringLiteral("seg-a");
  // Compares the whole value, so fields not set in `want` must come back at their defaults.
  EXPECT_EQ(todos[0], want);
  EXPECT_EQ(todos[1].name, u("乙"));
  EXPECT_EQ(todos[1].fit, 0);
  EXPECT_EQ(todos[1].intel_cnt, 2);
  // A NULL grade comes out as B and a NULL company as empty text.
  EXPECT_EQ(todos[1].grade, QStringLiteral("B"));
  EXPECT_EQ(todos[1].company, QString());
}

TEST_F(RadarTodoTest, OnlyLiveCustomersOfTheTenantWithOpenLinksInTheWindowCount) {
  // Each row changes one thing about an otherwise listed customer. A customer with a NULL status
  // is left out while one with an empty status is listed, so the empty one is written as a
  // non-null empty string to keep the two cases apart.
  const struct {
    const char* name;
    Cols customer;
    Cols link;
    // Offset in days for both the item and its link. The window holds seven days with today
    // included, so -6 is in and -7 is out.
    int date;
    bool listed;
  } cases[] = {
      {"unread", {}, {}, -1, true},
      {"pending", {}, {{QStringLiteral("status"), QStringLiteral("pending")}}, -1, true},
      {"read", {}, {{QStringLiteral("status"), QStringLiteral("read")}}, -1, false},
      {"sent", {}, {{QStringLiteral("status"), QStringLiteral("sent")}}, -1, false},
      {"ignored", {}, {{QStringLiteral("status"), QStringLiteral("ignored")}}, -1, false},
      {"window start", {}, {}, -6, true},
      {"day before window", {}, {}, -7, false},
      {"dormant", {{QStringLiteral("status"), u("休眠")}}, {}, -1, false},
      {"closed", {{QStringLiteral("status"), u("已关闭")}}, {}, -1, false},
      {"null status", {{QStringLiteral("status"), QVariant()}}, {}, -1, false},
      {"empty status", {{QStringLiteral("status"), QString(QLatin1String(""))}}, {}, -1, true},
      {"other tenant", {{QStringLiteral("tenant_id"), QStringLiteral("lantour")}}, {}, -1, false},
      {"own tenant", {{QStringLiteral("tenant_id"), current_tenant_id()}}, {}, -1, true},
      {"no tenant", {{QStringLiteral("tenant_id"), QVariant()}}, {}, -1, true},
  };
  QStringList want;
  for (const auto& k : cases) {
    const qint64 cid = customer(QString::fromLatin1(k.name), k.customer);
    link(cid, intel(QString::fromLatin1(k.name), day(k.date)), day(k.date), k.link);
    if (k.listed) want << QString::fromLatin1(k.name);
  }
  // All the customers are stored side by side and the list is asked for once. Rank is not the
  // subject here, so both sides are sorted before they are compared.
  QStringList got = names(build_radar_todo_top50(conn()->raw()));
  got.sort();
  want.sort();
  EXPECT_EQ(got, want);
}

TEST_F(RadarTodoTest, ShowAndIndustryNarrowTheLinks) {
  const QString show = u("越南国际工业展");
  // The second link below carries another show's name but this cluster id: a link belongs to the
  // show if either its name or its cluster matches.
  const QString cluster = radar_cluster_id(show);
  const QString ind = u("工业/机床展");
  const struct {
    const char* name;
    Cols link;
  } links[] = {
      {"same show", {{QStringLiteral("target_exhibition"), show}, {QStringLiteral("industry"), ind}}},
      {"same cluster",
       {{QStringLiteral("target_exhibition"), u("别名展")}, {QStringLiteral("cluster_id"), cluster},
        {QStringLiteral("industry"), ind}}},
      {"other show", {{QStringLiteral("target_exhibition"), u("泰国展")}, {QStringLiteral("industry"), ind}}},
      {"other industry", {{QStringLiteral("target_exhibition"), show}, {QStringLiteral("industry"), u("家居展")}}},
  };
  for (const auto& k : links) {
    link(customer(QString::fromLatin1(k.name)), intel(QString::fromLatin1(k.name), day(-1)), day(-1), k.link);
  }
  const struct {
    QString ex, industry;
    // Must be written in alphabetical order, since only the result is sorted before the
    // comparison. An empty show or industry in the ask means no narrowing by it.
    QStringList want;
  } asks[] = {
      {show, ind, {"same cluster", "same show"}},
      {show, QString(), {"other industry", "same cluster", "same show"}},
      {QString(), ind, {"other show", "same cluster", "same show"}},
      {QString(), QString(), {"other industry", "other show", "same cluster", "same show"}},
  };
  for (const auto& a : asks) {
    QStringList got = names(build_radar_todo_top50(conn()->raw(), a.ex, a.industry));
    got.sort();
    EXPECT_EQ(got, a.want) << a.ex.toStdString() << " / " << a.industry.toStdString();
  }
}

TEST_F(RadarTodoTest, RanksByFitAndWeightThenGradeStageAndSilence) {
  // One sent and two done add up to a weight of 5 for this segment.
  feedback(QStringLiteral("seg-plus5"), {"sent", "done", "done"});
  feedback(QString(QLatin1String("")), {"done", "done", "done"});  // +6 for customers without a segment
  auto add = [&](const char* name, int fit, const Cols& more) {
    // No feedback exists for seg-none, so these customers weigh 0 and only the key under test sets
    // them apart. A customer with an empty segment would pick up the +6 stored above.
    const qint64 cid = customer(QString::fromLatin1(name), merged({{QStringLiteral("segment_key"), QStringLiteral("seg-none")}}, more));
    link(cid, intel(QString::fromLatin1(name), day(-1)), day(-1), {{QStringLiteral("fit_score"), fit}});
    return cid;
  };
  // The sums are 85, 84 and 86, so the order has to follow fit plus weight; by fit alone w84 would
  // come first.
  add("w80+5", 80, {{QStringLiteral("segment_key"), QStringLiteral("seg-plus5")}});
  add("w84", 84, {});
  add("w80+6 no segment", 80, {{QStringLiteral("segment_key"), QVariant()}});
  // The groups at 70, 60 and 50 cannot mix, so each tests one later key: grade, then stage, then
  // silence. Grades and stages are stored out of their expected order, so the order of storing
  // cannot pass for the ranking. The unknown grade X goes behind C.
  add("g-C", 70, {{QStringLiteral("customer_grade"), QStringLiteral("C")}});
  add("g-X", 70, {{QStringLiteral("customer_grade"), QStringLiteral("X")}});
  add("g-A", 70, {{QStringLiteral("customer_grade"), QStringLiteral("A")}});
  add("s-partner", 60, {{QStringLiteral("status"), u("合作客户")}});
  add("s-following", 60, {});
  add("s-activate", 60, {{QStringLiteral("status"), u("需激活")}});
  add("s-ice", 60, {{QStringLiteral("status"), u("待破冰")}});
  const qint64 quiet = add("silent 5 days", 50, {});
  const qint64 talked = add("customer spoke last", 50, {});
  add("no messages", 50, {});
  // Silence counts from the last message only if we sent it: here the assistant wrote 5 days ago
  // after the customer's message, which gives 5. For the other customer the last word was the
  // customer's own, which gives 0.
  message(quiet, QStringLiteral("user"), day(-20) + QStringLiteral(" 09:00"));
  message(quiet, QStringLiteral("assistant"), day(-5) + QStringLiteral(" 09:00"));
  message(talked, QStringLiteral("assistant"), day(-9) + QStringLiteral(" 09:00"));
  message(talked, QStringLiteral("user"), day(-8) + QStringLiteral(" 09:00"));

  const auto todos = build_radar_todo_top50(conn()->raw());
  EXPECT_EQ(names(todos), (QStringList{"w80+6 no segment", "w80+5", "w84", "g-A", "g-C", "g-X", "s-ice", "s-following",
                                       "s-activate", "s-partner", "silent 5 days", "customer spoke last",
                                       "no messages"}));
  EXPECT_EQ(find(todos, "w80+5")->weight, 5);
  EXPECT_EQ(find(todos, "w80+6 no segment")->weight, 6);
  EXPECT_EQ(find(todos, "silent 5 days")->silent_days, 5);
  EXPECT_EQ(find(todos, "customer spoke last")->silent_days, 0);
  EXPECT_EQ(names(build_radar_todo_top50(conn()->raw(), {}, {}, 2)), (QStringList{"w80+6 no segment", "w80+5"}));
  EXPECT_TRUE(build_radar_todo_top50(conn()->raw(), {}, {}, 0).isEmpty());
}

TEST_F(RadarTodoTest, AtTheCutSilenceDecidesWhoStaysForToDosAndPoolOpportunities) {
  // Equal in fit, grade and stage; the later customer is the silent one.
  const qint64 top = customer(u("领先"));
  link(top, intel(u("领先情报"), day(-1)), day(-1), {{QStringLiteral("fit_score"), 90}});
  // Both got a message from us 6 days ago, but tie-talked answered 2 days ago and so has 0 silent
  // days. It is stored first, so a cut made before silence is ranked could keep the wrong one.
  for (const char* name : {"tie-talked", "tie-silent"}) {
    const qint64 cid = customer(QString::fromLatin1(name));
    link(cid, intel(QString::fromLatin1(name), day(-1)), day(-1), {{QStringLiteral("fit_score"), 60}});
    message(cid, QStringLiteral("assistant"), day(-6) + QStringLiteral(" 09:00"));
    // Wrapped in a view because == on two plain char pointers would compare addresses, not text.
    if (QByteArrayView(name) == "tie-talked") message(cid, QStringLiteral("user"), day(-2) + QStringLiteral(" 09:00"));
  }
  const auto two = build_radar_todo_top50(conn()->raw(), {}, {}, 2);
  EXPECT_EQ(names(two), (QStringList{u("领先"), "tie-silent"}));
  EXPECT_EQ(two[1].silent_days, 6);

  // Four pool customers of equal fit for three places: the last, silent one gets one.
  QList<qint64> pool_customers;
  for (int i = 1; i <= 4; ++i) pool_customers << customer(u("池客%1").arg(i), kLaser);
  message(pool_customers[3], QStringLiteral("assistant"), day(-3) + QStringLiteral(" 09:00"));
  pool_item(kCompetitor, QStringLiteral("competitor"), u("越南"));
  const auto all = build_radar_todo_top50(conn()->raw());
  // First the link to-do at 90, then the three pool places at 82, then the two at 60. 池客4 leads
  // the pool customers through its 3 silent days, and 池客3, last among equals, gets no place.
  EXPECT_EQ(names(all), (QStringList{u("领先"), u("池客4"), u("池客1"), u("池客2"), "tie-silent", "tie-talked"}));
  EXPECT_EQ(all[1].silent_days, 3);
}

TEST_F(RadarTodoTest, PoolOpportunitiesJoinTheListButNeverForACustomerWithAToDo) {
  EXPECT_TRUE(build_radar_todo_top50(conn()->raw()).isEmpty());
  const qint64 linked = customer(u("有待办"), kLaser);
  // This customer would score 82 against the pool item below, yet it keeps its own to-do at 10: an
  // open link, however weak, shuts the pool out for that customer.
  link(linked, intel(u("低分情报"), day(-1)), day(-1), {{QStringLiteral("fit_score"), 10}});
  const qint64 top = customer(u("高分待办"), kLaser);
  link(top, intel(u("高分情报"), day(-1)), day(-1), {{QStringLiteral("fit_score"), 95}});
  customer(u("池客一"), kLaser);
  customer(u("池客二"), merged(kLaser, {{QStringLiteral("customer_grade"), QStringLiteral("A")}}));
  customer(u("池客三"), merged(kLaser, {{QStringLiteral("customer_grade"), QStringLiteral("C")}}));
  customer(u("池客四"), merged(kLaser, {{QStringLiteral("customer_grade"), QStringLiteral("C")}}));
  const qint64 item = pool_item(kCompetitor, QStringLiteral("competitor"), u("越南"));
  // The expected order rests on this score: 82 puts the pool customers between the to-dos at 95
  // and 10. Of the four that qualify at the same fit, grade picks three, and 池客四 loses to 池客三,
  // which has the same grade but was stored earlier.
  ASSERT_EQ(laser_fit(u("跟进中"), kCompetitor, QStringLiteral("competitor"), u("越南")), 82);

  const auto all = build_radar_todo_top50(conn()->raw());
  EXPECT_EQ(names(all), (QStringList{u("高分待办"), u("池客二"), u("池客一"), u("池客三"), u("有待办")}));
  // An entry from the pool carries the id of its item, while a to-do made from links leaves
  // intel_id at 0; this tells the two sources apart.
  EXPECT_EQ(find(all, u("池客二"))->intel_id, item);
  EXPECT_EQ(find(all, u("有待办"))->intel_id, 0);
  // The cut drops the customer's own to-do, and the pool does not offer it in its place.
  EXPECT_EQ(names(build_radar_todo_top50(conn()->raw(), {}, {}, 3)), (QStringList{u("高分待办"), u("池客二"), u("池客一")}));
}

TEST_F(RadarTodoTest, TheLinkQueryFailingGivesAnEmptyListAndItsLine) {
  link(customer(u("甲")), intel(u("情报"), day(-1)), day(-1));
  // Takes the table away under the link query. The failure must end in an empty list and a log
  // line and not reach the caller.
  conn()->execute(QStringLiteral("ALTER TABLE customer_intel RENAME TO customer_intel_gone"));
  conn()->commit();
  LogCapture log;
  EXPECT_TRUE(build_radar_todo_top50(conn()->raw()).isEmpty());
  EXPECT_TRUE(log.contains(u("[雷达待办] 查询失败：")));
}

TEST_F(RadarTodoTest, PoolOpportunityIsTheCustomersBestPoolItem) {
  ASSERT_EQ(laser_fit(u("跟进中"), kBuyer, QStringLiteral("buyer"), u("越南")), 78);
  const qint64 cid = customer(u("甲"), merged(kLaser, {{QStringLiteral("company"), u("甲公司")},
                                                    {QStringLiteral("segment_key"), QStringLiteral("seg")}}));
  pool_item(kBuyer, QStringLiteral("buyer"), u("越南"), QStringLiteral("market"), -1);
  // Wins with 82 over the buyer item's 78 although that one was seen a day later: fit comes first,
  // and the day last seen only settles a tie.
  const qint64 best = pool_item(kCompetitor, QStringLiteral("competitor"), u("越南"), QStringLiteral("peer_layout"), -2);
  // Equal fit: the more recently seen item stays.
  pool_item(kCompetitor + u("（旧）"), QStringLiteral("competitor"), u("越南"), QStringLiteral("peer_layout"), -3);

  const auto opps = opportunities({}, {}, {}, 3, {{QStringLiteral("seg"), 4}},
                                  {{cid, {QStringLiteral("assistant"), day(-4) + QStringLiteral(" 10:00")}}});
  ASSERT_EQ(opps.size(), 1);
  RadarTodo want;
  want.customer_id = cid;
  want.name = u("甲");
  want.company = u("甲公司");
  want.status = u("跟进中");
  // The plain fit. The segment's 4 stays apart in `weight` and is not added in here.
  want.fit = 82;
  want.intel_cnt = 1;
  // The braces fill both view structs by position, so adding or moving a field in either one means
  // these lists must be adjusted too.
  want.reason = u("池机会｜") + _score_intel_fit({u("跟进中"), {}, {}, u("激光切割机"), u("越南"), {}, u("钣金")},
                                                 {kCompetitor, {}, {}, day(-30), QStringLiteral("competitor"), {}, {},
                                                  u("越南"), {}, {}},
                                                 kToday, {}, QStringLiteral("project"))
                                    .reason;
  // The item's own day, not day(-2), when the pool last saw it.
  want.intel_date = day(-30);
  want.content = kCompetitor;
  want.stage = QStringLiteral("following");
  want.intel_id = best;
  want.seg = QStringLiteral("seg");
  want.weight = 4;
  want.silent_days = 4;
  EXPECT_EQ(opps[0], want);
}

TEST_F(RadarTodoTest, PoolKindsAgeTenantAndTheTwelveRowRead) {
  const struct {
    const char* kind;
    int age;
    const char* tenant;
    bool offered;
  } cases[] = {
      {"peer_layout", 30, "", true},      {"tender", 30, "", true},          {"compliance", 30, "", true},
      {"market", 30, "", true},           {"customer_news", 30, "", false},  {"", 30, "", false},
      {"market", 364, "", true},          {"market", 366, "", false},        {"market", 30, "lantour", false},
      {"market", 30, "qingke", true},
  };
  for (const auto& k : cases) {
    // Each row starts from empty tables, so the one item stored below is the only one that could
    // be offered. It was seen yesterday in every case, which leaves the kind, the item's age and
    // the tenant to decide.
    wipe();
    customer(u("甲"), kLaser);
    const qint64 id = intel(kCompetitor, day(-k.age),
                            {{QStringLiteral("signal_type"), QStringLiteral("competitor")},
                             {QStringLiteral("country"), u("越南")},
                             {QStringLiteral("intel_kind"), QString::fromLatin1(k.kind)}});
    pool(id, day(-1), {{QStringLiteral("tenant_id"), QString::fromLatin1(k.tenant)}});
    EXPECT_EQ(opportunities().size(), k.offered ? 1 : 0) << k.kind << " " << k.age << " " << k.tenant;
  }
  // Twelve more recently seen items that fit nobody hide a thirteenth that fits.
  wipe();
  customer(u("甲"), kLaser);
  // Would score 82 if it were read. It was seen 20 days ago and the twelve others 2 days ago, so
  // the read stops before it: the limit applies to rows, ahead of any scoring.
  pool_item(kCompetitor, QStringLiteral("competitor"), u("越南"), QStringLiteral("market"), -20);
  for (int i = 0; i < 12; ++i) pool_item(u("无关新闻%1").arg(i), QStringLiteral("market"), {}, QStringLiteral("market"), -2);
  EXPECT_TRUE(opportunities().isEmpty());
}

TEST_F(RadarTodoTest, PoolNarrowsByIndustryInTheIndustryEditionAndTendersByTheShowsCountry) {
  const QString ind = u("工业/机床展");
  customer(u("本行业"), merged(kLaser, {{QStringLiteral("industry"), ind}}));
  customer(u("别行业"), merged(kLaser, {{QStringLiteral("industry"), u("家居展")}}));
  pool_item(kCompetitor, QStringLiteral("competitor"), u("越南"), QStringLiteral("market"), -1,
            {{QStringLiteral("industry"), u("家居展")}});
  auto offered = [&](const QString& ex = QString()) {
    QStringList got = names(opportunities({}, ex, ind));
    got.sort();
    return got;
  };
  QStringList both = {u("本行业"), u("别行业")};
  both.sort();
  EXPECT_EQ(offered(), both);  // project edition: no narrowing
  // The mode is compared without regard to case and outer spaces, so this odd spelling still
  // switches to the industry edition.
  CONFIG.set("view_mode", " Industry ");
  // Customers of another industry are not scored; an item of another industry is skipped.
  EXPECT_TRUE(offered().isEmpty());
  // Stored without naming an industry, so it is not skipped, but only the customer of the asked
  // industry is scored against it.
  const qint64 open = pool_item(kCompetitor + u("！"), QStringLiteral("competitor"), u("越南"), QStringLiteral("market"), -1);
  ASSERT_EQ(offered(), QStringList{u("本行业")});
  EXPECT_EQ(opportunities({}, {}, ind)[0].intel_id, open);

  CONFIG.set("view_mode", "project");
  for (const auto& kind : {QStringLiteral("tender"), QStringLiteral("compliance"), QStringLiteral("market")}) {
    wipe();
    // Both countries are among the customer's targets, so the Thai item fits by score and only the
    // show's country can rule it out.
    customer(u("甲"), merged(kLaser, {{QStringLiteral("target_country"), u("越南、泰国")}}));
    pool_item(kCompetitor, QStringLiteral("competitor"), u("泰国"), kind);
    const bool market = kind == QLatin1String("market");
    // For a show in Vietnam the Thai tender and compliance items drop out while the market item
    // stays. A show name without a country, as in the next check, narrows nothing.
    EXPECT_EQ(opportunities({}, u("越南国际工业展")).size(), market ? 1 : 0) << kind.toStdString();
    EXPECT_EQ(opportunities({}, u("国际工业展")).size(), 1) << kind.toStdString();
  }
}

TEST_F(RadarTodoTest, PoolOffersFromSeventyUpAndTheBestThreeOfTheOthers) {
  // The two asserted scores sit on either side of the limit: 70 is offered and 69 is not.
  ASSERT_EQ(laser_fit(u("跟进中"), kPolicy, QStringLiteral("policy"), u("泰国")), 70);
  ASSERT_EQ(laser_fit(u("待破冰"), kMarket, QStringLiteral("market"), u("越南"), day(-15)), 69);
  customer(u("七十"), kLaser);
  customer(u("六十九"), merged(kLaser, {{QStringLiteral("status"), u("待破冰")}}));
  pool_item(kPolicy, QStringLiteral("policy"), u("泰国"));
  EXPECT_EQ(names(opportunities()), QStringList{u("七十")});
  wipe();
  customer(u("六十九"), merged(kLaser, {{QStringLiteral("status"), u("待破冰")}}));
  // The publication date must match the one given to laser_fit above, since the 69 depends on it.
  pool_item(kMarket, QStringLiteral("market"), u("越南"), QStringLiteral("market"), -1,
            {{QStringLiteral("pub_date"), day(-15)}});
  EXPECT_TRUE(opportunities().isEmpty());

  // Five that qualify, one taken: the best three of the other four by grade.
  wipe();
  // Has the best grade, so it would take the first place if the set of taken customers were
  // ignored.
  const qint64 taken = customer(u("已有待办"), merged(kLaser, {{QStringLiteral("customer_grade"), QStringLiteral("A")}}));
  customer(u("C"), merged(kLaser, {{QStringLiteral("customer_grade"), QStringLiteral("C")}}));
  customer(u("B"), kLaser);
  customer(u("X"), merged(kLaser, {{QStringLiteral("customer_grade"), QStringLiteral("X")}}));
  customer(u("A"), merged(kLaser, {{QStringLiteral("customer_grade"), QStringLiteral("A")}}));
  pool_item(kCompetitor, QStringLiteral("competitor"), u("越南"));
  // The four others tie on fit and are stored as C, B, X, A, so grade alone gives this order, and
  // X is the one left out.
  EXPECT_EQ(names(opportunities({taken})), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(names(opportunities({taken}, {}, {}, 1)), QStringList{"A"});
}

TEST_F(RadarTodoTest, PoolFailureGivesNoOpportunityAndItsLine) {
  customer(u("甲"), kLaser);
  pool_item(kCompetitor, QStringLiteral("competitor"), u("越南"));
  // Without the table the pool step has to deal with the error itself: it returns no opportunity
  // and writes its own log line, different from that of the link query.
  conn()->execute(QStringLiteral("DROP TABLE intel_pool"));
  conn()->commit();
  LogCapture log;
  EXPECT_TRUE(opportunities().isEmpty());
  EXPECT_TRUE(log.contains(u("[雷达待办] 池机会计算失败（不影响待办）：")));
}

}  // namespace
}  // namespace vm::test
