// The working context's headless rules: the focus industry of a customer, the readings of
// the bound shows by each of their writers, and the country options.
#include <gtest/gtest.h>

#include "customers/bound_lists.h"
#include "customers/country_options.h"
#include "customers/focus_industry.h"
#include "print_qstring.h"

namespace vm {
namespace {

QStringList L(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* i : items) out << QString::fromUtf8(i);
  return out;
}

TEST(FocusIndustry, Resolution) {
  const QStringList focus = L({"工业（机械五金）", "家居", "（临时）"});
  // A name is matched by the part in front of its bracket, and the answer is the full entry of the
  // focus list: 工业 gives 工业（机械五金）. A longer name such as 家居建材 finds 家居. A name with nothing before
  // the bracket gives nothing, even when it stands in the list word for word, and mixed bracket
  // forms do not hinder a match.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"工业", "工业（机械五金）"},   {"家居建材", "家居"},        {"家居", "家居"},
      {"  ", ""},                   {"（临时）", ""},     {"（别的）", ""},
      {"工业（机械)", "工业（机械五金）"}, {"食品", ""},
  };
  for (const auto& [raw, want] : cases)
    EXPECT_EQ(_resolve_focus_industry(QString::fromUtf8(raw), focus), QString::fromUtf8(want)) << raw;
  // An empty focus list resolves nothing, whatever the name.
  EXPECT_EQ(_resolve_focus_industry(QStringLiteral("工业"), {}), QString());
}

TEST(BoundLists, EachWritersReading) {
  struct Case {
    const char* stored;
    QStringList lenient;
    QStringList plain;
  };
  // Both readings trim the pieces, drop empty ones and keep duplicates. They part at the
  // full-width comma: the lenient one splits there, the plain one keeps "A，B" as one show.
  const std::vector<Case> cases = {
      {"A,B", L({"A", "B"}), L({"A", "B"})},
      {"A，B", L({"A", "B"}), L({"A，B"})},
      {" A ,, B ,", L({"A", "B"}), L({"A", "B"})},
      {"A,A", L({"A", "A"}), L({"A", "A"})},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_bound_lenient(QString::fromUtf8(c.stored)), c.lenient) << c.stored;
    EXPECT_EQ(split_bound_plain(QString::fromUtf8(c.stored)), c.plain) << c.stored;
  }
  // Joining drops empty pieces but does not trim, so " A" keeps its blank; cleaning is left to the
  // reading side.
  const std::vector<std::pair<QStringList, const char*>> writes = {
      {L({"A", "", "B"}), "A,B"}, {L({"A", "A"}), "A,A"}, {L({" A"}), " A"}, {{}, ""}};
  for (const auto& [list, want] : writes) EXPECT_EQ(join_bound_list(list), QString::fromUtf8(want));
}

TEST(BoundLists, CapsuleToggle) {
  struct Case {
    QStringList current;
    const char* show;
    QStringList after;
    bool refused;
  };
  // Removing takes the first match only: A, B, A becomes B, A. The last show is refused and the
  // list comes back as it was, while an empty list simply gains the show.
  const std::vector<Case> cases = {
      {L({"A"}), "B", L({"A", "B"}), false},
      {L({"A", "B", "A"}), "A", L({"B", "A"}), false},
      {L({"A"}), "A", L({"A"}), true},
      {{}, "A", L({"A"}), false},
  };
  for (const Case& c : cases) {
    const BoundToggle t = toggle_bound_show(c.current, QString::fromUtf8(c.show));
    EXPECT_EQ(t.list, c.after) << c.show;
    EXPECT_EQ(t.refused, c.refused) << c.show;
  }
}

TEST(CountryOptions, CountriesOfABinding) {
  // A show counts through a country name in its own name, so the one named after the city of Dubai
  // (迪拜) adds nothing here.
  EXPECT_EQ(countries_of_binding(QStringLiteral("2026迪拜五金展,阿联酋建材展")), L({"阿联酋"}));
  // A show naming two countries gives one, here 越南. The Shanghai show and the blank piece give
  // none.
  EXPECT_EQ(countries_of_binding(QStringLiteral("越南泰国联展,上海展, ,2026巴西展 ")), L({"越南", "巴西"}));
}

// The schedule files its events under 家居建材 while the test asks for 家居, so the lookup has to match
// the industry by more than equality.
ojson schedule(ojson events) { return {{"家居建材", {{"events", std::move(events)}}}}; }
ojson show(const char* name, const char* date) { return {{"name", name}, {"date", date}}; }

TEST(CountryOptions, FromTheSchedule) {
  const QDate today(2026, 4, 1);
  // Each country keeps its nearest show, and the first listed one on equal dates, so 越南 is left
  // with the May show. 印度 ended the day before today, 上海 is domestic and 待定 is no date, so these
  // three drop out. The rest is ordered by start date: 泰国, 越南, 巴西, 波兰.
  const ojson sched = schedule({show("越南家居展六月", "2026.06.01-03"), show("越南家居展五月", "2026.05.10-12"),
                                show("越南家居展同日", "2026.05.10-12"), show("巴西家居展", "2026.08.20-22"),
                                show("泰国家居展", "2026.03.28-04.02"), show("印度家居展", "2026.03.20-03.31"),
                                show("上海家居展", "2026.04.20"), show("波兰家居展", "2027.01.10"),
                                show("墨西哥展", "待定")});
  const auto opts = country_options_from_schedule(QStringLiteral("家居"), sched, today, false);
  ASSERT_EQ(opts.size(), 4u);
  EXPECT_EQ(opts[0].country, "泰国");
  // The Thai show began on 28 March, four days before today, and runs until 2 April. It stays on
  // offer with negative days, and its quarter comes from the start date.
  EXPECT_EQ(opts[0].days, -4);
  EXPECT_EQ(opts[0].q_label, "2026年Q1");
  EXPECT_TRUE(opts[0].selectable);
  EXPECT_EQ(opts[1].ex, "越南家居展五月");
  EXPECT_FALSE(opts[1].selectable);  // quarter 2, base quarter is the running show's
  EXPECT_EQ(opts[2].country, "巴西");
  EXPECT_EQ(opts[2].q_label, "2026年Q3");
  EXPECT_EQ(opts[3].country, "波兰");
  // The last argument lifts the limit to the base quarter and makes each option selectable.
  for (const auto& o : country_options_from_schedule(QStringLiteral("家居"), sched, today, true))
    EXPECT_TRUE(o.selectable) << o.country.toStdString();
  EXPECT_TRUE(country_options_from_schedule(QString(), sched, today, false).empty());
  EXPECT_TRUE(country_options_from_schedule(QStringLiteral("食品"), sched, today, false).empty());
}

}  // namespace
}  // namespace vm
