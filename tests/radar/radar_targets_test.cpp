// The day's radar targets, their skip rules, the search prompt and the single task's
// guards, driven headless on a real schema with the run's date set by the test.
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <algorithm>

#include "core/clock.h"
#include "core/config_tables.h"
#include "customers/exhibition_rename.h"
#include "exhibitions/org_schedules.h"
#include "radar/radar_search.h"
#include "radar/radar_skip_rules.h"
#include "radar/radar_targets.h"
#include "radar/radar_task.h"
#include "radar/run_days.h"
#include "query_plans.h"
#include "radar_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using Targets = RadarTargets;
using T = QPair<QString, QString>;
const QString kInd = QStringLiteral("工业/机床展");

class RadarTargetsTest : public test::RadarTest {
 protected:
  void SetUp() override {
    RadarTest::SetUp();
    qputenv("VELMORAN_DEV_RUN", "1");
    QDir().mkpath(QStringLiteral("config"));
    _reset_schedule_caches();
  }
  void TearDown() override {
    _reset_schedule_caches();
    RadarTest::TearDown();
  }
  void write_org(const QString& path, const ojson& industries) {
    wf.write(path + QStringLiteral(".bin"),
             encode_cfg_twin(QString::fromStdString(ojson{{"industries", industries}}.dump())).toLatin1());
    _reset_schedule_caches();
  }
  static ojson ev(const QString& name, const QString& date) {
    return {{"name", name.toStdString()}, {"date", date.toStdString()}};
  }
  static QString span(int from, int to) {
    return kToday.addDays(from).toString("yyyy.MM.dd") + "-" + kToday.addDays(to).toString("yyyy.MM.dd");
  }
  static std::string span_s(int from, int to) { return span(from, to).toStdString(); }
  Targets select(const QString& mode, const QString& ind = kInd) {
    set("view_mode", mode.toStdString());
    const auto it = ctx.settings.find("exhibition_schedules");
    return _select_target_exhibitions(ctx, conn()->raw(), mode, ind,
                                      it == ctx.settings.end() ? ojson::object() : *it);
  }
  void link(const QString& ids, const QString& status = "跟进中") {
    conn()->execute("INSERT INTO customers (name, status, exhibition_ids) VALUES ('客户', ?, ?)", {status, ids});
    conn()->commit();
  }
  test::LogCapture log;
};

TEST_F(RadarTargetsTest, FallbackRoadRanksByStartAndPutsTheCurrentShowFirst) {
  // The run of 10 June 2026.
  ctx.today = QDate(2026, 6, 10);
  ojson sched = ojson::object();
  sched["A"] = "2026.06.01-06.07";
  sched["B"] = "2026.05.30-06.06";
  sched["C"] = "待定";
  sched["D"] = "2027.03.07-03.09";
  sched["E"] = "2027.03.08-03.10";
  sched["F"] = "2026.07.01-07.03";
  set("exhibition_schedules", sched);
  ctx.force_ex = QStringLiteral("Y");
  EXPECT_EQ(select("industry"), (Targets{T{"A", kInd}, T{"F", kInd}, T{"D", kInd}}));
  EXPECT_TRUE(log.contains("[雷达模式] 行业模式忽略无效 force_ex=Y（不在当前排期），按行业盘子跑"));
  EXPECT_TRUE(log.contains("[雷达监控] 矩阵模式：启动多展并行扫描 -> A、F、D"));
  EXPECT_FALSE(ctx.force_ex.has_value());
  set("current_exhibition", "D");
  EXPECT_EQ(select("industry"), (Targets{T{"D", kInd}, T{"A", kInd}, T{"F", kInd}}));

  // One dated show and three unreadable ones; a map with a non-text date.
  ojson odd = ojson::object();
  odd["u1"] = "待定";
  odd["u2"] = 42;
  odd["dated"] = "2026.06.20-06.22";
  odd["u3"] = ojson::array();
  set("exhibition_schedules", odd);
  set("current_exhibition", "");
  EXPECT_EQ(select("industry"), (Targets{T{"dated", kInd}, T{"u1", kInd}, T{"u2", kInd}}));
}

TEST_F(RadarTargetsTest, ForcedShowRoadAndAllIndustries) {
  ojson sched = ojson::object();
  sched["X"] = "2026.06.01-06.03";
  set("exhibition_schedules", sched);
  set("focus_industries", ojson::array({"B", " K ", "", "C"}));
  struct Case {
    bool all;
    Targets want;
    bool line;
  } cases[] = {
      {false, {T{"X", "K"}}, false},
      {true, {T{"X", "K"}, T{"X", "B"}, T{"X", "C"}}, true},
  };
  for (const Case& c : cases) {
    log.clear();
    ctx.force_ex = QStringLiteral("X");
    ctx.all_inds = c.all;
    EXPECT_EQ(select("industry", "K"), c.want);
    EXPECT_EQ(log.contains("[雷达模式] 手动刷新：按所选行业逐个跑 -> K、B、C"), c.line);
  }
  set("focus_industries", ojson::array({"K"}));
  log.clear();
  EXPECT_EQ(select("industry", "K"), (Targets{T{"X", "K"}}));
  EXPECT_FALSE(log.contains("手动刷新"));
}

TEST_F(RadarTargetsTest, ProjectRoadMatchesMarketsAgainstTheOrganizerSchedule) {
  write_org(QINGKE_SCHEDULE_PATH, {{"机床", {{"events", ojson::array({ev("2026越南国际机床展", "2026.11.18-11.20")})}}},
                                   {"食品", {{"events", ojson::array({ev("2026越南国际机床展", "2026.11.18-11.20")})}}}});
  struct Case {
    const char* mode;
    ojson markets;
    QString current;
    Targets want;
    const char* line;
  } cases[] = {
      {"project", ojson::array({"越南国际机床展", "越南国际机床展", " "}), "", {T{"越南国际机床展", "机床"}},
       "[雷达监控] 项目模式：只扫当前挂的市场 -> 越南国际机床展[机床]、越南国际机床展[机床]"},
      {"custom", ojson::array({"越南国际机床展"}), "", {T{"越南国际机床展", "机床"}}, "项目模式"},
      {" industry", ojson::array({"越南国际机床展"}), "", {T{"越南国际机床展", "机床"}}, "项目模式"},
      {"project", ojson::array({"越南国际机床展"}), "迪拜五金展", {}, "[雷达监控] 当前挂的市场不在排期里，跳过雷达搜索。"},
      {"project", ojson::array(), "", {}, "[雷达监控] 当前挂的市场不在排期里，跳过雷达搜索。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    log.clear();
    set("my_markets", c.markets);
    set("current_exhibition", c.current.toStdString());
    ctx.force_ex.reset();
    EXPECT_EQ(select(c.mode), c.want);
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.line)));
  }
}

// A renamed show is scanned as the organizer's entry it was renamed from, even where its
// new name scores better against another industry's show.
TEST_F(RadarTargetsTest, ProjectRoadTakesARenamedShowsOwnEntry) {
  write_org(QINGKE_SCHEDULE_PATH, {{"工业/机床展", {{"events", ojson::array({ev("青机展·上海国际机床展览会", "2027.3.10-3.13")})}}},
                                   {"家居建材展", {{"events", ojson::array({ev("2027沪上家居博览会", "2027.3.18-3.21")})}}}});
  set("exhibition_renames", {{"青机展·上海国际机床展览会", "2027沪上机床博览会"}});
  set("my_markets", ojson::array({"2027沪上机床博览会"}));
  set("current_exhibition", "2027沪上机床博览会");
  EXPECT_EQ(select("project"), (Targets{T{"2027沪上机床博览会", "工业/机床展"}}));
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达监控] 项目模式：只扫当前挂的市场 -> 2027沪上机床博览会[工业/机床展]")));
  // Without the rename the same name is the other industry's show.
  set("exhibition_renames", ojson::object());
  EXPECT_EQ(select("project"), (Targets{T{"2027沪上机床博览会", "家居建材展"}}));
}

// The run's countries are those of its shows: a show renamed to a name without its
// country word keeps the country its old name held, so the run keeps that country's items.
TEST_F(RadarTargetsTest, TheRunsCountriesAreTheRenamedShowsOwn) {
  write_org(QINGKE_SCHEDULE_PATH, {{"工业/机床展", {{"events", ojson::array({ev("青机展·上海国际机床展览会", "2027.3.10-3.13"),
                                                                             ev("青机展·成都国际机床展览会", "2027.9.15-9.17"),
                                                                             ev("越南（胡志明）国际机床及金属加工展", "2027.7.7-7.9")})}}}});
  set("view_mode", "project");
  struct Case {
    const char* show;
    ojson renames;
    QSet<QString> countries;
  };
  const Case cases[] = {
      {"2027胡志明机床博览会", {{"越南（胡志明）国际机床及金属加工展", "2027胡志明机床博览会"}}, {"越南"}},
      // A show made from material, renamed.
      {"2027曼谷机床博览会", {{"2027泰国曼谷国际机床展览会", "2027曼谷机床博览会"}}, {"泰国"}},
      {"青机展·上海国际机床展览会", ojson::object(), {"中国"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show);
    set("exhibition_renames", c.renames);
    set("my_markets", ojson::array({c.show}));
    set("current_exhibition", c.show);
    const auto prepared = _prepare_radar_context(ctx, conn()->raw());
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->targets, (Targets{T{QString::fromUtf8(c.show), kInd}}));
    EXPECT_EQ(ctx.scope_countries, c.countries);
  }
}

TEST_F(RadarTargetsTest, ScopeResolutionWindowGateLinksAndClusters) {
  set("current_industry", "机床");
  // No early-open window on 20 May.
  write_org(LANTOUR_SCHEDULE_PATH,
            {{"机床", {{"events", ojson::array({
                                    ev("2026越南国际机床展", span(-6, -3)),    // ended 3 days ago: in
                                    ev("2026越南工业机床展", span(-6, -4)),    // ended 4 days ago: out
                                    ev("2026越南海防机床展", span(-6, -3)),    // same dates and country: one task
                                    ev("2026泰国曼谷机床展", span(10, 12)),
                                    ev("2026印尼雅加达机床展", span(200, 202)),  // past its open days
                                    ev("2026上海机床展", "待定"),
                                })}}},
             {"食品", {{"events", ojson::array({ev("2026越南食品展", span(5, 7))})}}}});
  link("2026越南海防机床展,,2026越南海防机床展");
  link("2026越南海防机床展, 2026泰国曼谷机床展");
  link("2026泰国曼谷机床展", "休眠");
  link("", "跟进中");
  link(QString(1000, u','));
  const Targets got = _resolve_radar_scope(ctx, conn()->raw());
  EXPECT_EQ(got, (Targets{T{"2026越南海防机床展", "机床"}, T{"2026泰国曼谷机床展", "机床"}}));
  EXPECT_TRUE(log.contains("[雷达范围] 开闸线：留 3 场，未到点 1 场（国内90 / 海外重货120 / 海外轻货60）"));
  EXPECT_TRUE(log.contains("[雷达范围] 客户挂的国家：泰国、越南（仅展示，扫描范围按当期排期）"));
  EXPECT_TRUE(log.contains("[雷达范围] 2026越南海防机床展[机床]/2客户；2026泰国曼谷机床展[机床]/1客户"));
  // The run takes the scope in its own order, the current exhibition wherever it stands.
  set("current_exhibition", "2026泰国曼谷机床展");
  ctx.force_ex.reset();
  EXPECT_EQ(select("industry", "机床"), got);

  // A focus that matches no industry key: no scope, and focus_industries is not asked.
  set("current_industry", "家具");
  set("focus_industries", ojson::array({"机床"}));
  EXPECT_TRUE(_resolve_radar_scope(ctx, conn()->raw()).isEmpty());
  set("current_industry", "");
  EXPECT_EQ(_resolve_radar_scope(ctx, conn()->raw()).size(), 2);

  // An unreadable customer table leaves the links out.
  conn()->execute("ALTER TABLE customers RENAME TO customers_gone");
  conn()->commit();
  log.clear();
  EXPECT_EQ(_resolve_radar_scope(ctx, conn()->raw()).size(), 2);
  EXPECT_TRUE(log.contains("[雷达范围] 读客户失败："));

  // A focus name the schedule spells with its code files the task under the focus name;
  // the log names the schedule's key.
  write_org(LANTOUR_SCHEDULE_PATH,
            {{"工业机械 (IME)", {{"events", ojson::array({ev("2026泰国曼谷机床展", span(10, 12))})}}}});
  set("current_industry", "工业机械");
  log.clear();
  EXPECT_EQ(_resolve_radar_scope(ctx, conn()->raw()), (Targets{T{"2026泰国曼谷机床展", "工业机械"}}));
  EXPECT_TRUE(log.contains("[雷达范围] 2026泰国曼谷机床展[工业机械 (IME)]/0客户"));
}

TEST_F(RadarTargetsTest, PrepareLogsTheContextSetsCountriesAndCleansUp) {
  ojson sched = ojson::object();
  sched["2026迪拜五金展"] = span_s(10, 12);
  sched["2026阿联酋建材展"] = span_s(11, 13);
  sched["2026上海机床展"] = span_s(12, 14);
  set("exhibition_schedules", sched);
  set("view_mode", "industry");
  set("current_industry", "B");
  ctx.force_ind = "A";
  const auto r = _prepare_radar_context(ctx, conn()->raw());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(log.contains("[雷达模式] view_mode=industry｜force_ex=无｜行业=B"));
  EXPECT_EQ(ctx.scope_countries, (QSet<QString>{"阿联酋", "中国"}));
  EXPECT_EQ(r->seven_days_ago, day(-7));

  log.clear();
  set("view_mode", "Industry");
  set("exhibition_schedules", ojson::array({"not", "a map"}));
  set("my_markets", ojson::array());
  set("current_exhibition", "");
  ctx.force_ind.clear();
  ctx.scope_countries = {"x"};
  EXPECT_FALSE(_prepare_radar_context(ctx, conn()->raw()).has_value());
  EXPECT_TRUE(log.contains("[雷达模式] view_mode=Industry｜force_ex=无｜行业=B"));
  EXPECT_TRUE(log.contains("[雷达监控] 当前没有任何展会处于备战区，雷达静默待命。"));
  EXPECT_EQ(ctx.scope_countries, (QSet<QString>{"x"}));
}

// The clean-up before a run takes along the names it left no row of: the name check of a
// show gone from the radar a week ago reads as little as a free name's. A show whose rows
// and pushes all went is free; one whose newest row went, an older starred one kept, is
// still filed under by its intel (its pushes all went); a target keeps its rows and names.
TEST_F(RadarTargetsTest, TheCleanUpBeforeARunTakesTheNamesItLeftNoRowOf) {
  _set_beijing_time_for_tests(QDateTime(kToday, QTime(10, 0), Qt::UTC));
  const auto clock_back = qScopeGuard([] { _reset_time_offset(); });
  ojson sched = ojson::object();
  sched["越南展"] = span_s(10, 12);
  set("exhibition_schedules", sched);
  set("view_mode", "industry");
  set("current_industry", "机床");
  // A row and its push, as the radar files them; the ids of both.
  const auto filed = [this](const char* show, int age, int starred = 0) {
    const QString name = QString::fromUtf8(show);
    const qint64 row = conn()->execute("INSERT INTO daily_intel (content, intel_date, target_exhibition, intel_kind, "
                                       "is_starred) VALUES ('内容', ?, ?, 'customer_news', ?)",
                                       {day(-age), name, starred})
                           .lastrowid();
    const qint64 push = conn()->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition) "
                                        "VALUES (1, ?, ?, ?)",
                                        {row, day(-age), name})
                            .lastrowid();
    conn()->commit();
    return std::pair{row, push};
  };
  filed("泰国展", 9);
  filed("泰国展", 8);
  const qint64 starred = filed("印尼展", 30, 1).first;
  filed("印尼展", 8);
  filed("越南展", 1);
  const auto [row, push] = filed("越南展", 0);

  const auto prepared = _prepare_radar_context(ctx, conn()->raw());
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->targets, (Targets{T{"越南展", "机床"}}));
  QStringList names;
  for (const DbRow& r : conn()->execute("SELECT tbl, name, top_id FROM intel_show_names ORDER BY tbl, name").fetchall())
    names << r[0].toString() + " " + r[1].toString() + " " + r[2].toString();
  EXPECT_EQ(names, (QStringList{"customer_intel 越南展 " + QString::number(push), "daily_intel 印尼展 " + QString::number(starred),
                                "daily_intel 越南展 " + QString::number(row)}));
  EXPECT_FALSE(removed_show_named("泰国展"));
  EXPECT_TRUE(removed_show_named("印尼展"));
  EXPECT_TRUE(removed_show_named("越南展"));
}

TEST_F(RadarTargetsTest, SkipRulesTable) {
  const QString today = day(0);
  ojson sched = ojson::object();
  const struct Show {
    const char* name;
    QString dates;
  } shows[] = {{"p270", span(270, 272)}, {"p271", span(271, 273)}, {"p60", span(60, 61)}, {"p61", span(61, 62)},
               {"post", span(-9, -5)},   {"during", span(-1, 1)},   {"nodate", "待定"},     {"pending", span(5, 6)}};
  for (const Show& s : shows) sched[s.name] = s.dates.toStdString();
  set("exhibition_schedules", sched);
  set("exhibition_pending", ojson::array({"pending"}));
  // The radar's own row of today, and a pasted article's (no cluster), which is no run.
  conn()->execute("INSERT INTO daily_intel (intel_date, target_exhibition, industry, content, cluster_id) "
                  "VALUES (?, 'stored', ?, 'x', 'ex|stored|')",
                  {today, kInd});
  conn()->execute("INSERT INTO daily_intel (intel_date, target_exhibition, industry, content) VALUES (?, 'pasted', ?, 'y')",
                  {today, kInd});
  conn()->commit();
  _radar_mark_run(conn()->raw(), today, "ran", kInd);
  struct Case {
    const char* ex;
    QString ind;
    bool skip;
    bool degraded;
    const char* line;  // "" for none
    bool marked;
  } cases[] = {
      {"pending", kInd, true, false, "档期还没公布，今日不搜索。", false},
      {"stored", kInd, true, false, "stored - 工业/机床展 今天已经搜过了，正常跳过。", false},
      {"stored", "食品", false, true, "stored 无有效排期", true},
      {"pasted", kInd, false, true, "pasted 无有效排期", true},
      {"ran", kInd, true, false, "今天已经跑过（无入库也算），跳过，防重复烧钱。", true},
      {"p270", kInd, false, false, "[雷达长线] p270 距开展 270 天，长线期照跑。", true},
      {"p271", kInd, true, false, "[雷达熔断锁] p271 距离开展还有 271 天(>270天)，今日暂不搜索。", false},
      {"p60", kInd, false, false, "", true},
      {"p61", kInd, false, false, "[雷达长线] p61 距开展 61 天", true},
      {"post", kInd, false, true, "[雷达降级] post 已经结束，切换为【行业常规商机扫描】。", true},
      {"nodate", kInd, false, true, "[雷达降级] nodate 无有效排期，切换为【行业常规商机扫描】。", true},
      {"during", kInd, false, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ex);
    log.clear();
    const RadarSkipVerdict v = _check_radar_skip_rules(ctx, conn()->raw(), c.ex, c.ind);
    EXPECT_EQ(v.skip, c.skip);
    EXPECT_EQ(v.degraded, c.degraded);
    if (*c.line) {
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.line)));
    } else if (!c.skip) {
      EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    }
    EXPECT_EQ(_radar_ran_today(conn()->raw(), today, c.ex, c.ind), c.marked);
  }
  // A second call the same day is settled by the mark; a forced run looks past it and
  // past the stored intel, never past the pending list or the fuse.
  EXPECT_TRUE(_check_radar_skip_rules(ctx, conn()->raw(), "p60", kInd).skip);
  ctx.force_run = true;
  for (const char* ex : {"p60", "stored", "ran"}) EXPECT_FALSE(_check_radar_skip_rules(ctx, conn()->raw(), ex, kInd).skip) << ex;
  for (const char* ex : {"pending", "p271"}) EXPECT_TRUE(_check_radar_skip_rules(ctx, conn()->raw(), ex, kInd).skip) << ex;
}

// The count of the day's rows reads that day of the show, not every row of the show.
TEST_F(RadarTargetsTest, SkipRulesCountTheDaysRowsByDay) {
  const auto plans = test::plans_of(conn()->raw(), [&] { _check_radar_skip_rules(ctx, conn()->raw(), "s", kInd); });
  const auto count = std::find_if(plans.begin(), plans.end(),
                                  [](const test::PlannedStatement& s) { return s.sql.contains(QLatin1String("FROM daily_intel")); });
  ASSERT_NE(count, plans.end());
  EXPECT_FALSE(test::walks_past_its_days(*count)) << count->sql.toStdString() << "\n" << count->plan.join("\n").toStdString();
}

TEST_F(RadarTargetsTest, SkipRulesOnABrandNewDatabaseWithoutTheRunDaysTable) {
  set("exhibition_schedules", ojson{{"s", span(5, 6).toStdString()}});
  conn()->execute("DROP TABLE radar_run_days");
  conn()->commit();
  const RadarSkipVerdict v = _check_radar_skip_rules(ctx, conn()->raw(), "s", kInd);
  EXPECT_FALSE(v.skip);
  EXPECT_EQ(v.phase, "pre");
  EXPECT_EQ(v.days_left, 5);
  EXPECT_TRUE(log.contains("[雷达标记] 写入失败："));
}

TEST_F(RadarTargetsTest, SearchPromptYearsFollowTheRunDate) {
  struct Case {
    QDate today;
    const char* rule;
  } cases[] = {
      {QDate(2026, 11, 15), "【时间死律】A/B 线只准 2026 年；C 线最多回溯到近一年（可到 2025 年 11 月），再早一律不返回。"},
      {QDate(2027, 1, 10), "【时间死律】A/B 线只准 2026–2027 年；C 线最多回溯到近一年（可到 2026 年 1 月），再早一律不返回。"},
      {QDate(2027, 6, 1), "【时间死律】A/B 线只准 2027 年；C 线最多回溯到近一年（可到 2026 年 6 月），再早一律不返回。"},
  };
  for (const Case& c : cases) {
    const auto plan = _build_radar_search_plan("2026越南国际机床展", kInd, {}, {}, c.today);
    const QString p = _radar_search_prompt("2026越南国际机床展", kInd, _radar_lang_line("越南", "越南语", {"a", "b", "c", "d"}),
                                           plan, {"q1", "q2", "q3", "q4", "q5", "q6"}, c.today);
    EXPECT_TRUE(p.contains(QString::fromUtf8(c.rule))) << p.toStdString();
    EXPECT_TRUE(p.contains("请立刻开启你的【联网搜索】能力！"));
    EXPECT_TRUE(p.contains("【语言/站点路由】目的国：越南｜搜索语言：越南语。优先检索：a、b、c；当地语言关键词优先。\n"));
    EXPECT_TRUE(p.contains("参考搜索词：q1、q2、q3、q4、q5\n"));
    EXPECT_TRUE(p.contains("A线 " + plan[0].name + "（近30天，时间提示："));
  }
  EXPECT_EQ(_radar_lang_line("", "中文", {}), "【语言/站点路由】目的国：未识别｜搜索语言：中文。\n");
  EXPECT_TRUE(_radar_search_prompt("x", "y", "l\n", {}, {}, kToday).contains("\n参考搜索词：\n"));
}

TEST_F(RadarTargetsTest, ExtractionPromptCutsAndDates) {
  ctx.today = QDate(2026, 6, 5);
  ojson cats = ojson::object();
  ojson twelve = ojson::array();
  for (int i = 1; i <= 12; ++i) twelve.push_back("w" + std::to_string(i));
  cats["激光"] = twelve;
  const QString p = _build_radar_prompt(ctx, "展", kInd, cats, QString(20000, u'字'), "地");
  EXPECT_TRUE(p.contains("当前系统真实时间（非常重要）：2026-06-05。"));
  EXPECT_TRUE(p.contains("明确写有 2025 年（即去年）或更早的年份（如 2024年）"));
  // Early in the year the run's window still reaches into the last one: only the year
  // before it is thrown out.
  ctx.today = QDate(2026, 3, 5);
  EXPECT_TRUE(_build_radar_prompt(ctx, "展", kInd, cats, "s", "地").contains("明确写有 2024 年或更早的年份（如 2023年）"));
  ctx.today = QDate(2026, 6, 5);
  EXPECT_TRUE(p.contains("【激光】：w1, w2, w3, w4, w5, w6, w7, w8, w9, w10 等\n"));
  EXPECT_TRUE(p.contains(QString(15000, u'字') + "\n"));
  EXPECT_FALSE(p.contains(QString(15001, u'字')));
  const QString empty = _build_radar_prompt(ctx, "展", kInd, ojson::object(), "s", "地");
  EXPECT_TRUE(empty.contains("可选产品线大类（pl）：通用\n可选细分参考：\n【🚨 发布时间提取死律】"));
  EXPECT_THROW(_build_radar_prompt(ctx, "展", kInd, ojson::array(), "s", "地"), std::exception);
}

TEST_F(RadarTargetsTest, RegionText) {
  const std::pair<QString, QString> cases[] = {
      {"食品展", "食品展"}, {"2026越南机床展", "2026越南"}, {" 上海国际食品展 ", "上海国际"}, {"展", "展"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(_radar_region_str(in), want);
}

}  // namespace
}  // namespace vm
