// Show names and dates with odd characters, and settings values of the wrong kind.
#include <gtest/gtest.h>

#include "exh_fixture.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/exh_dates.h"
#include "exhibitions/markets.h"
#include "exhibitions/short_names.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Uses the fixture because show matching and the merge read CONFIG, which must not carry over
// between tests.
class ExhOddCharacters : public test::ExhTest {};

// 𝟎..𝟗 (U+1D7CE..U+1D7D7): decimal digits outside the BMP, two UTF-16 units each.
QString bold(const char* text) {
  QString out;
  // Swaps only ASCII digits; points, dashes and CJK text pass through, so a date keeps its shape.
  for (const QChar ch : QString::fromUtf8(text)) {
    if (ch >= u'0' && ch <= u'9')
      out += QStringView(QChar::fromUcs4(0x1D7CE + (ch.unicode() - u'0'))).toString();
    else
      out += ch;
  }
  return out;
}

// Such digits count wherever a digit may stand, also when only the end is written in them:
// 2026.11.18- with a bold 20 ends on the 20th. U+001F is skipped like a space around the dash, but
// U+180E is not, so there the range breaks off and the start day is also the end.
TEST_F(ExhOddCharacters, DateRanges) {
  const struct {
    QString text;
    const char* start;  // "" = no date
    const char* end;
  } cases[] = {
      {bold("2026.11.18"), "2026-11-18", "2026-11-18"},
      {bold("2026.11.18-20"), "2026-11-18", "2026-11-20"},
      {QStringLiteral("2026.11.18-") + bold("20"), "2026-11-18", "2026-11-20"},
      {QStringLiteral("2026.12.30-") + bold("1.2"), "2026-12-30", "2027-01-02"},
      {QStringLiteral("2026.11.18\u001f-\u001f11.20"), "2026-11-18", "2026-11-20"},
      {QStringLiteral("2026.11.18\u180e-11.20"), "2026-11-18", "2026-11-18"},
  };
  for (const auto& c : cases) {
    const ExhRange r = _parse_exh_range(c.text);
    EXPECT_EQ(r.start.toString(Qt::ISODate), QString::fromLatin1(c.start)) << c.text.toStdString();
    EXPECT_EQ(r.end.toString(Qt::ISODate), QString::fromLatin1(c.end)) << c.text.toStdString();
  }
}

TEST_F(ExhOddCharacters, YearMonthAndShowMatching) {
  // The digits come back as plain ASCII, whatever form they had in the text.
  EXPECT_EQ(_ex_year_month(QStringLiteral("𝟐𝟎𝟐𝟔年𝟏𝟏月展")), QStringLiteral("2026年11月"));

  // Both shows share place and month, so the day must decide: 12月20日 picks the show starting on
  // 12.20, and 12.5 the one starting on 12.05.
  CONFIG.set("exhibition_schedules", ojson::parse(R"J({"沙特 五金展": "2026.12.20-12.22", "沙特 建材展": "2026.12.05-12.07"})J"));
  const QStringList cands = {QStringLiteral("沙特 五金展"), QStringLiteral("沙特 建材展")};
  const struct {
    QString material;
    QString show;
  } cases[] = {
      {QStringLiteral("沙特站 ") + bold("2026年12月20日") + QStringLiteral(" 开幕"), QStringLiteral("沙特 五金展")},
      {QStringLiteral("沙特站 ") + bold("12.5"), QStringLiteral("沙特 建材展")},
      {QStringLiteral("沙特站 12\u001f月\u001f20\u001f日"), QStringLiteral("沙特 五金展")},
  };
  for (const auto& c : cases) EXPECT_EQ(_match_show_by_ym(c.material, cands), c.show) << c.material.toStdString();
}

TEST_F(ExhOddCharacters, SettingsOfTheWrongKindAreErrors) {
  const QString material = QStringLiteral("沙特站 2026年12月20日 开幕");
  // An array with entries throws, while the empty array below passes as no schedules and gives no
  // match.
  CONFIG.set("exhibition_schedules", ojson::parse(R"J(["沙特 五金展"])J"));
  EXPECT_THROW(_match_show_by_ym(material, {QStringLiteral("沙特 五金展")}), std::runtime_error);
  CONFIG.set("exhibition_schedules", ojson::array());
  EXPECT_EQ(_match_show_by_ym(material, {QStringLiteral("沙特 五金展")}), QString());

  // Each setting in turn gets the wrong kind. The merge logs the failure instead of throwing, and
  // CONFIG must come out unchanged: C may not be left in the show list without its date and facts.
  for (const char* key : {"exhibition_meta", "exhibition_schedules"}) {
    CONFIG.replace(ojson::object());
    CONFIG.set("exhibitions", ojson::parse(R"J(["A"])J"));
    CONFIG.set("custom_exhibitions", ojson::parse(R"J(["C"])J"));
    CONFIG.set(key, ojson::parse(R"J(["A"])J"));
    const ojson before = CONFIG.snapshot();
    test::LogCapture log;
    _merge_custom_exhibitions();
    EXPECT_TRUE(log.contains("[自定义展会合并失败] ")) << key;
    EXPECT_EQ(CONFIG.snapshot(), before) << key;
  }
}

}  // namespace
}  // namespace vm
