// The window's looks: first size, logo files and loader, sheets and presets, icons.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/themes.h"
#include "support/log_capture.h"
#include "support/work_folder.h"
#include "window/window_style.h"

namespace vm {
namespace {

// Calls the window's style helpers directly, without building a main window, and compares their
// plain results: sizes, file names, base64 text, style sheets and painted pixels. The sheet tests
// depend on the process-wide current theme, which pick_theme changes and T() reads, so a test that
// switches it has to put it back. The logo loader works on files in a per-test work folder, with
// the log captured to tell quiet failures from reported ones.
TEST(WindowSize, FollowsTheAvailableAreaWithinItsBounds) {
  struct Case {
    std::optional<QSize> available;
    QSize expected;
  };
  // The expected sizes equal 85 percent of the available area, held to 1000-1400 wide and 700-900
  // high. For 1366x728 that is 1161 by 618, and the height is raised to 700; for 1920x1040 the
  // width of 1632 is cut to 1400 and the height of 884 stays. Without a known area the size is a
  // fixed 1200x800.
  const std::vector<Case> cases = {
      {QSize(1920, 1040), QSize(1400, 884)}, {QSize(1366, 728), QSize(1161, 700)},
      {QSize(1024, 728), QSize(1000, 700)},  {QSize(2560, 1400), QSize(1400, 900)},
      {std::nullopt, QSize(1200, 800)},
  };
  for (const Case& c : cases) EXPECT_EQ(window_size_for(c.available), c.expected);
}

TEST(WindowLogos, EachThemeHasItsPairAndEveryOtherValueTheClassicBlueOne) {
  EXPECT_EQ(logo_files_for_theme("dark"),
            std::make_pair(QStringLiteral("assets/logo_dark.png"), QStringLiteral("assets/logo_small_dark.png")));
  EXPECT_EQ(logo_files_for_theme("forest_green").second, QStringLiteral("assets/logo_small_forest_green.png"));
  // Theme keys match case-sensitively, so "DARK" falls back just as a null or unknown key does.
  for (const QString& other : {QString(), QStringLiteral("neon"), QStringLiteral("DARK")})
    EXPECT_EQ(logo_files_for_theme(other),
              std::make_pair(QStringLiteral("assets/logo_classic_blue.png"),
                             QStringLiteral("assets/logo_small_classic_blue.png")));
}

class LogoLoader : public test::WorkFolderTest {};

TEST_F(LogoLoader, MissingEmptyUnreadableAndLargeFiles) {
  test::LogCapture log;
  EXPECT_EQ(_load_logo_b64(wf.work() + "/none.png"), QString());
  wf.write("empty.png", {});
  EXPECT_EQ(_load_logo_b64(wf.work() + "/empty.png"), QString());
  // A missing or empty logo is a normal case and must leave no log line.
  EXPECT_TRUE(log.lines().isEmpty());

  // A folder under the logo's name exists but cannot be read as a file, which is the case that
  // gets reported.
  QDir(wf.work()).mkpath("folder.png");
  EXPECT_EQ(_load_logo_b64(wf.work() + "/folder.png"), QString());
  EXPECT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines().value(0).startsWith(QStringLiteral("[logo读取失败] ")));

  QByteArray big(300 * 1024, '\0');
  // The factor 7 is odd, so the bytes run through all 256 values, zero and newline included,
  // before repeating.
  for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  wf.write("big.png", big);
  const QString b64 = _load_logo_b64(wf.work() + "/big.png");
  // Checked apart from the round trip, because fromBase64 skips newlines by default and would
  // decode a wrapped text just as well.
  EXPECT_FALSE(b64.contains('\n'));
  EXPECT_EQ(QByteArray::fromBase64(b64.toLatin1()), big);
}

TEST(WindowSheets, TooltipsAreWhiteOnDarkBlueInEveryTheme) {
  for (const Theme& theme : THEMES()) {
    pick_theme(theme.key);
    const QString sheet = _build_stylesheet();
    EXPECT_TRUE(sheet.startsWith(QStringLiteral("QToolTip { background-color: #1A1D2E; color: white;")));
    // The colour comes from the loop's theme and the sheet from the picked one, so a sheet that
    // ignored the switch would fail here.
    EXPECT_TRUE(sheet.contains(QStringLiteral("QMainWindow { background-color: ") + theme["bg_main"]));
    EXPECT_FALSE(sheet.contains(QStringLiteral("%{")));
  }
  // Later tests in the same process would otherwise run with the last theme of the list.
  pick_theme("classic_blue");
}

TEST(ButtonPresets, ActiveAndInactiveLooksAndOnlyTheLastSheetStays) {
  const Theme& t = T();
  QPushButton b;
  struct Case {
    void (*set)(QPushButton*, bool);
    QString active_bg, inactive_bg;
  };
  const std::vector<Case> cases = {
      {&_set_tool_btn_style, t["primary"], QStringLiteral("transparent")},
      {&_set_pill_small_style, t["primary"], QStringLiteral("transparent")},
      {&_set_ghost_btn_style, t["primary_light"], QStringLiteral("transparent")},
  };
  // One button serves all the presets, so each setter also has to replace the sheet left by the
  // one before.
  for (const Case& c : cases) {
    c.set(&b, true);
    c.set(&b, false);
    const QString inactive = b.styleSheet();
    EXPECT_TRUE(inactive.startsWith(QStringLiteral("QPushButton { background-color: ") + c.inactive_bg));
    // One sheet names QPushButton twice, in its base rule and its hover rule; a setter that
    // appended would give four or more.
    EXPECT_EQ(inactive.count(QStringLiteral("QPushButton")), 2);
    c.set(&b, true);
    EXPECT_TRUE(b.styleSheet().startsWith(QStringLiteral("QPushButton { background-color: ") + c.active_bg));
    EXPECT_EQ(b.styleSheet().count(QStringLiteral("QPushButton")), 2);
  }
  // The active ghost does not change under the mouse; the icon look changes only its text.
  EXPECT_TRUE(ghost_btn_sheet(true).endsWith(QStringLiteral("QPushButton:hover { background-color: ") +
                                            t["primary_light"] + QStringLiteral("; }")));
  EXPECT_TRUE(icon_only_sheet().endsWith(QStringLiteral("QPushButton:hover { color: ") + t["text_main"] +
                                         QStringLiteral("; }")));
  EXPECT_TRUE(send_btn_sheet().contains(QStringLiteral("border-radius: 15px")));
}

TEST(WindowIcons, GearAndFoldIcon) {
  const QImage gear = paint_gear_pixmap("#FF0000").toImage();
  EXPECT_EQ(gear.size(), QSize(24, 24));
  EXPECT_GT(qAlpha(gear.pixel(12, 3)), 0);   // the first tooth points straight up
  EXPECT_EQ(qAlpha(gear.pixel(12, 12)), 0);  // the hub is hollow
  EXPECT_EQ(qAlpha(gear.pixel(0, 0)), 0);
  const QImage open = paint_fold_pixmap(true, "#000000").toImage();
  const QImage folded = paint_fold_pixmap(false, "#000000").toImage();
  EXPECT_EQ(open.size(), QSize(22, 22));
  EXPECT_GT(qAlpha(open.pixel(8, 11)), 0);
  EXPECT_EQ(qAlpha(folded.pixel(8, 11)), 0);  // no divider while the column is folded
  // The frame's left edge is still painted, so the clear pixel above is not just the result of a
  // blank picture.
  EXPECT_GT(qAlpha(folded.pixel(2, 11)), 0);
}

}  // namespace
}  // namespace vm
