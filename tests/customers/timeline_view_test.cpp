// The timeline view's pieces: the situation inputs, the card lines, day groups and rows.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "customers/timeline.h"
#include "print_qstring.h"
#include "records/customer_rules.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Every test here runs with the clock pinned to one moment, because silence days, days to a show
// and the "today" label are all counted from now. The base class supplies the work folder.
class TimelineViewTest : public test::WorkFolderTest {
 protected:
  // The expected numbers follow from this date: a customer created 2026-03-01 12:00 has been
  // silent 9 days, a show starting 03.20 is 10 days ahead, and one that ended 03.03 is 7 days
  // past.
  TimelineViewTest() { _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)); }
  // The clock shift outlives the test object, so it is undone here; otherwise later tests in the
  // same process would run on the pinned date.
  ~TimelineViewTest() override { _reset_time_offset(); }
};

TEST_F(TimelineViewTest, SituationInputsFromTheCustomerValues) {
  // One show still to come and one already over, so the phase alone tells which of the two was
  // picked.
  CONFIG.set("exhibition_schedules", ojson{{"甲展", "2026.03.20-03.22"}, {"乙展", "2026.03.01-03.03"}});
  struct Case {
    const char* what;
    TimelineData d;
    QString working;
    int silent;
    QString phase;
    int days;
    QString objection;
    QString last_sent;
  };
  // Fills only the customer values that the situation depends on. An argument given as {} is a
  // null QString, which compares equal to an empty one.
  auto data = [](QString last_int, QString created, QString exids, QString digest, std::vector<TimelineAmmo> ammos = {}) {
    TimelineData d;
    d.c_last_int = last_int;
    d.created_at = created;
    d.c_exids = exids;
    d.c_digest = digest;
    d.ammos = std::move(ammos);
    return d;
  };
  // Three blanks, then 100 characters. The expected result is 60 characters without a blank, so
  // trimming comes before the cut; cutting first would leave just 57.
  const QString long_saying = QStringLiteral("   ") + QString(100, QChar(u'话'));
  // The working show beats the customer's own list: bound to 乙展 but working on 甲展 gives "pre" and
  // 10. Without a working show the first bound name counts, so " 乙展，甲展" is split at the full-width
  // comma, trimmed, and gives "post" and -7, counted from the show's last day. An objection runs
  // from its colon to a full-width semicolon or line end, at most 40 characters, and the first one
  // wins. An empty newest saying is not replaced by an older one.
  const std::vector<Case> cases = {
      {"silence from creation", data({}, QStringLiteral("2026-03-01 12:00"), {}, {}), {}, 9, {}, 0, {}, {}},
      {"working show wins", data(QStringLiteral("2026-03-09 12:00"), {}, QStringLiteral("乙展"), {}), QStringLiteral("甲展"), 1,
       QStringLiteral("pre"), 10, {}, {}},
      {"first bound show, full-width comma", data({}, {}, QStringLiteral(" 乙展，甲展"), {}), {}, 0, QStringLiteral("post"), -7, {}, {}},
      {"full-width colon", data({}, {}, {}, QStringLiteral("抗拒点：价格太高；交期也紧\n抗拒点：别的")), {}, 0, {}, 0,
       QStringLiteral("价格太高"), {}},
      {"ascii colon and blanks", data({}, {}, {}, QStringLiteral("抗拒点:   担心效果\n")), {}, 0, {}, 0, QStringLiteral("担心效果"), {}},
      {"ascii semicolon does not end it", data({}, {}, {}, QStringLiteral("抗拒点：贵;慢")), {}, 0, {}, 0, QStringLiteral("贵;慢"), {}},
      {"40 characters", data({}, {}, {}, QStringLiteral("抗拒点：") + QString(45, QChar(u'长'))), {}, 0, {}, 0, QString(40, QChar(u'长')), {}},
      {"newest saying only", data({}, {}, {}, {}, {{QStringLiteral("2026-03-09 10:00"), long_saying}, {QStringLiteral("2026-03-08 10:00"), QStringLiteral("旧")}}),
       {}, 0, {}, 0, {}, QString(60, QChar(u'话'))},
      {"newest saying empty", data({}, {}, {}, {}, {{QStringLiteral("2026-03-09 10:00"), QString()}, {QStringLiteral("2026-03-08 10:00"), QStringLiteral("旧")}}),
       {}, 0, {}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    const SituationInputs in = build_situation_inputs(c.d, c.working);
    EXPECT_EQ(in.silent, c.silent) << c.what;
    EXPECT_EQ(in.phase, c.phase) << c.what;
    EXPECT_EQ(in.days, c.days) << c.what;
    EXPECT_EQ(in.objection, c.objection) << c.what;
    EXPECT_EQ(in.last_sent, c.last_sent) << c.what;
    ASSERT_TRUE(in.info.has_value()) << c.what;
  }
  // No customer row: nothing known, the "ice" situation.
  EXPECT_EQ(build_situation_inputs(TimelineData{}, {}).situation, QStringLiteral("ice"));
}

TEST_F(TimelineViewTest, CardLinesWithDefaultsPhasesAndEscapedValues) {
  const Theme& t = T();
  const Situation& ice = situation_info(QStringLiteral("ice"));
  // Default inputs leave just the headline and the next step. Zero silent days, an empty
  // objection, an empty last saying and an empty cooperation line add nothing to the card.
  const QStringList empty = _card_lines(SituationInputs{}, {});
  ASSERT_EQ(empty.size(), 2);
  EXPECT_EQ(empty[0], QStringLiteral("<b style='font-size:15px;'>") + ice.name + QStringLiteral("</b>\u3000<span style='color:") + t["text_gray"] +
                          QStringLiteral(";'>温度 冰｜档期未知</span>"));
  EXPECT_EQ(empty[1], QStringLiteral("<span style='color:") + t["primary_dark"] + QStringLiteral(";'>下一步：") + ice.action +
                          QStringLiteral("（3 天内）</span>"));

  // The sign of the day count is dropped after a show, so -5 reads as 5 days. "during" ignores the
  // number. An unknown phase with a day count reads like "pre", while "pre" with 0 days counts as
  // no known date.
  struct Phase {
    QString phase;
    int days;
    QString text;
  };
  for (const Phase& p : std::vector<Phase>{{QStringLiteral("post"), -5, QStringLiteral("展后 5 天")},
                                           {QStringLiteral("during"), -1, QStringLiteral("展中")},
                                           {QStringLiteral("pre"), 12, QStringLiteral("距展 12 天")},
                                           {QStringLiteral("unknown"), 12, QStringLiteral("距展 12 天")},
                                           {QStringLiteral("pre"), 0, QStringLiteral("档期未知")}})
    EXPECT_EQ(phase_text(p.phase, p.days), p.text);

  // Each free text carries markup characters, because the card is rich text and customer values
  // must show up as plain characters. The objection, the last saying and the cooperation line take
  // places 1 to 3, right after the headline.
  SituationInputs in;
  in.temperature = QStringLiteral("<b>热</b>");
  in.silent = 9;
  in.objection = QStringLiteral("<img src=x>");
  in.last_sent = QStringLiteral("a&b");
  const QStringList lines = _card_lines(in, cooperation_line({QStringLiteral("<甲展>"), QStringLiteral("乙展")}, QStringLiteral(" 丙展 ")));
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("温度 &lt;b&gt;热&lt;/b&gt;｜档期未知｜静默 9 天</span>")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(";'>上次卡点：&lt;img src=x&gt;</span>")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(";'>我方上一招：a&amp;b</span>")));
  // cooperation_line escapes the show names itself and hands over finished markup, so _card_lines
  // has to insert it as it is; escaping again would garble the names. The blanks around 丙展 are
  // gone as well.
  EXPECT_EQ(lines[3], QStringLiteral("<span style='color:") + t["success_border"] + QStringLiteral(";'>合作过：&lt;甲展&gt;、乙展｜本场（丙展）未合作</span>"));

  // The remark about the current show appears only when that show is given and is not among the
  // past ones. With no past shows the whole line is empty, even if a current show is known.
  EXPECT_TRUE(cooperation_line({QStringLiteral("乙展")}, QStringLiteral("乙展")).contains(QStringLiteral("合作场次：乙展</span>")));
  EXPECT_TRUE(cooperation_line({QStringLiteral("乙展")}, {}).contains(QStringLiteral("合作场次：乙展</span>")));
  EXPECT_TRUE(cooperation_line({}, QStringLiteral("乙展")).isEmpty());
}

TEST_F(TimelineViewTest, DayGroupsAreRunsOfEqualKeysWithBuildingEventsFolded) {
  auto ev = [](QString time, QString type, QString content = QStringLiteral("内容")) { return TimelineEvent{time, type, content}; };
  // Grouping goes by neighbours, not by date overall: the first six events share 2026-03-10, then
  // 2026-03-09 cuts the run, then 2026-03-10 starts again. "近期" holds no date and gets the empty
  // key, so it joins the event without a time. That makes four groups of 6, 1, 1 and 2 events.
  const std::vector<TimelineEvent> list = {
      ev(QStringLiteral("2026-03-10 09:30"), QStringLiteral("销售"), QStringLiteral("报价")),
      ev(QStringLiteral("2026-03-10 09:20"), QStringLiteral("截图导入")),
      ev(QStringLiteral("2026-03-10 09:10"), QStringLiteral("状态变更"), QStringLiteral("建档初始状态：跟进中（来自截图）")),
      ev(QStringLiteral("2026-03-10 09:05"), QStringLiteral("全称锁定")),
      ev(QStringLiteral("2026-03-10 09:01"), QStringLiteral("AI建档报告")),
      ev(QStringLiteral("2026-03-10 09:00"), QStringLiteral("截图导入")),
      ev(QStringLiteral("2026-03-09"), QStringLiteral("雷达")),
      ev(QStringLiteral("2026-03-10 08:00"), QStringLiteral("销售")),
      ev(QStringLiteral("近期"), QStringLiteral("系统")),
      ev(QString(), QStringLiteral("建档")),
  };
  const std::vector<DayGroup> groups = day_groups(list);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].key, QStringLiteral("2026-03-10"));
  EXPECT_EQ(groups[2].key, QStringLiteral("2026-03-10"));  // a returning key opens a group of its own
  EXPECT_EQ(groups[3].key, QString());
  EXPECT_EQ(groups[0].events.size(), 6u);
  EXPECT_EQ(day_label(groups[0].key, QStringLiteral("2026-03-10")), QStringLiteral("03-10\u3000今天"));
  EXPECT_EQ(day_label(groups[1].key, QStringLiteral("2026-03-10")), QStringLiteral("03-09"));
  EXPECT_EQ(day_label(QString(), QStringLiteral("2026-03-10")), QStringLiteral("更早"));

  // Of the first group's six events only the sales entry is no building event, which leaves five
  // to fold into one row.
  std::vector<TimelineEvent> building;
  for (const TimelineEvent& e : groups[0].events)
    if (is_building_event(e)) building.push_back(e);
  ASSERT_EQ(building.size(), 5u);
  // Screenshot imports are counted (09:20 and 09:00 give 2), the name lock is only mentioned, and
  // the initial status is the part of the content between the colon and the full-width bracket.
  EXPECT_EQ(building_row_line(building), QStringLiteral("建档｜截图导入 2 次 · 全称锁定 · 报告 1 次 · 初始 跟进中"));
  // The folded row takes the time of the earliest event, here also the last in the list.
  EXPECT_EQ(building_row_time(building), QStringLiteral("09:00"));
  EXPECT_EQ(building_row_line({ev(QStringLiteral("2026-03-10 09"), QStringLiteral("建档"))}), QStringLiteral("建档"));
  EXPECT_EQ(building_row_time({ev(QStringLiteral("2026-03-10 09"), QStringLiteral("建档"))}), QStringLiteral("09"));
  EXPECT_FALSE(is_building_event(TimelineEvent{}));
}

TEST_F(TimelineViewTest, RowLinesShortenAndEscape) {
  struct Case {
    TimelineEvent ev;
    QString time;
    QString line;
  };
  const QString ninety = QString(90, QChar(u'字'));
  // Line breaks become blanks and the ends are trimmed. The type is left out for a status change
  // and when the content already opens with it in brackets; a mention further in, as in
  // "一二三四五六AI助理", does not count. Exactly 90 characters stay whole, while 91 become 90 plus an
  // ellipsis. A date without a time gives an empty time.
  const std::vector<Case> cases = {
      {{QStringLiteral("2026-03-10 09:30"), QStringLiteral("销售"), QStringLiteral(" 你好\n再见 ")}, QStringLiteral("09:30"), QStringLiteral("销售｜你好 再见")},
      {{QStringLiteral("2026-03-10"), QStringLiteral("状态变更"), QStringLiteral("跟进中")}, QString(), QStringLiteral("跟进中")},
      {{QString(), QString(), QStringLiteral("无类型")}, QString(), QStringLiteral("无类型")},
      {{QString(), QStringLiteral("雷达"), QStringLiteral("【雷达】加场")}, QString(), QStringLiteral("【雷达】加场")},
      {{QString(), QStringLiteral("AI助理"), QStringLiteral("一二三四五六AI助理")}, QString(), QStringLiteral("AI助理｜一二三四五六AI助理")},
      {{QString(), QString(), ninety}, QString(), ninety},
      {{QString(), QString(), ninety + QStringLiteral("多")}, QString(), ninety + QStringLiteral("…")},
      {{QString(), QString(), QString()}, QString(), QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(event_row_time(c.ev), c.time);
    EXPECT_EQ(event_row_line(c.ev), c.line);
  }
  // The time column is cut from the stored text, and here that piece is itself markup, so time,
  // type and content each need escaping.
  const QString html = event_row_html({QStringLiteral("2026-03-10 <b>:3"), QStringLiteral("<b>"), QStringLiteral("<img src=x>")});
  EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;｜&lt;img src=x&gt;")));
}

TEST_F(TimelineViewTest, TraceLineCountsTheWholeList) {
  const Theme& t = T();
  // Reports and intel are counted by type: one and two out of three events. With an empty list
  // both counts are left out, the total still reads 0, and a missing creation date becomes a dash.
  const std::vector<TimelineEvent> events = {{{}, QStringLiteral("AI建档报告"), {}}, {{}, QStringLiteral("雷达"), {}}, {{}, QStringLiteral("雷达"), {}}};
  EXPECT_EQ(trace_html(events, QStringLiteral("2026-01-01 <x>")),
            QStringLiteral("<span style='color:") + t["text_light"] +
                QStringLiteral("; font-size:11px;'>建档 2026-01-01 &lt;x&gt;｜事件 3 条｜报告 1 次｜情报 2 条</span>"));
  EXPECT_TRUE(trace_html({}, {}).contains(QStringLiteral("建档 —｜事件 0 条</span>")));
}

}  // namespace
}  // namespace vm
