// Filing a finished material: the show it goes under (registering a new one), the
// industries of its blocks, its records in the library, the older material it replaces,
// and the audit of its attribution.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "ammo/ammo_dict.h"
#include "ammo/ammo_storer.h"
#include "ammo_fixture.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/text.h"
#include "exhibitions/dictionaries.h"
#include "records/customer_tables.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Runs the storer against a test database, with settings, clock and window hooks set up by the
// fixture. A test sets up shows and industries in `CONFIG`, files blocks through `store` or
// `_save_decomposed`, then reads the result back from the library, the audit table, the settings
// and the captured log. `ops` carries the window's side: its reload hook only notes the names it
// is given, so an empty `reloads` means that no selector refill was asked for. Settings, library
// and log build up within one test, and for this reason the table-driven tests reset or rename
// between rows wherever the rows must not affect each other.
class StorerTest : public test::AmmoDbTest {
 protected:
  // The base fixture comes first. The log is cleared last, so that the tests comparing the whole
  // log see only the lines of their own calls.
  void SetUp() override {
    test::AmmoDbTest::SetUp();
    QDir().mkpath(QStringLiteral("config"));
    // The records carry these very digits, "2026-03-05 09:30:15": the time is taken as the Beijing
    // wall clock, with no eight hours added for the UTC mark.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 5), QTime(9, 30, 15), Qt::UTC));
    ops._reload_exhibitions = [this](const QString& name) { reloads << name; };
    log.clear();
  }
  // The id source, the time offset and the dictionaries are set through free functions and outlive
  // the fixture object, so each is put back here. The id source matters most: a test may install
  // one that refers to its own local list, which is gone by now.
  void TearDown() override {
    _set_ammo_id_source_for_tests(nullptr);
    _reset_time_offset();
    _reset_dictionaries();
    test::AmmoDbTest::TearDown();
  }
  // `blocks` is taken by reference because saving writes the settled industries back into it. The
  // default title is shared, so two calls without one store two materials of the same title, and
  // neither replaces the other unless it names it.
  StoredMaterial store(ojson& blocks, const QString& exhibition = {}, const std::optional<Resolution>& r = std::nullopt,
                       const ojson& buckets = nullptr, const QString& title = QStringLiteral("越南报告.pdf")) {
    return _save_decomposed(title, QStringLiteral("/up/") + title, blocks, buckets, exhibition, r, ops);
  }
  // For blocks written in place, whose settled industries nobody reads. Inside, the named
  // parameter is an lvalue, so the call goes to the overload above and not back to this one.
  StoredMaterial store(ojson&& blocks, const QString& exhibition = {}, const std::optional<Resolution>& r = std::nullopt,
                       const ojson& buckets = nullptr, const QString& title = QStringLiteral("越南报告.pdf")) {
    return store(blocks, exhibition, r, buckets, title);
  }
  static ojson fact(const char* content, const char* industry = "", const char* dim = "市场") {
    return {{"content", content}, {"dimension", dim}, {"product_line", ""}, {"industry", industry}, {"quote", ""}, {"need_check", false}};
  }
  // Loads again on each call, so a read after a store sees what was stored, while `held` keeps the
  // loaded library alive for the references handed out. The result is const: `[]` adds no missing
  // key and needs the key to be there, so absence is tested with `contains`.
  const ojson& library() { return *(held = load_ammo_library()); }
  const ojson& entry(const QString& key) { return library()["exhibitions"][to_utf8(key)]; }
  // The values come in the order of the SELECT: show id, show name, confidence, evidence,
  // resolver. Without a row the list is empty, so callers assert the size of 5 before they index
  // it.
  QVariantList audit(const QString& sid) {
    auto c = conn()->execute(QStringLiteral("SELECT exhibition_id, exhibition_name, confidence, evidence, resolved_by "
                                            "FROM vm_source_resolution WHERE source_id = ?"), {sid});
    const auto row = c.fetchone();
    return row ? row->values() : QVariantList();
  }
  AmmoWindowOps ops;
  QStringList reloads;
  AmmoLibrary held;
  test::LogCapture log;
};

// --- registration ----------------------------------------------------------------

TEST_F(StorerTest, AKnownShowIsFoundByItsComparisonKey) {
  CONFIG.set("exhibitions", ojson::array({"第五届越南机械展（胡志明）", "迪拜五金展"}));
  CONFIG.set("custom_exhibitions", ojson::array({"Saudi Build Expo", "迪拜五金展 2026"}));
  // The key ignores the edition number, bracketed notes, spaces, separators and letter case. "第6届
  // 越南·机械展" and the stored "第五届越南机械展（胡志明）" both come down to 越南机械展, and the caller gets the stored
  // spelling, not its own. A blank name gives an empty one.
  const std::pair<QString, QString> cases[] = {
      {" ", ""},
      {"越南机械展", "第五届越南机械展（胡志明）"},
      {"第6届 越南·机械展", "第五届越南机械展（胡志明）"},
      {"saudi build-expo", "Saudi Build Expo"},
      {"迪拜五金展", "迪拜五金展"},
  };
  for (const auto& [name, known] : cases) EXPECT_EQ(_register_custom_exhibition(name, ops), known) << name.toStdString();
  // Finding a known show must have no side effect: no refill, no log line, and not even an empty
  // `exhibition_schedules` created in the settings.
  EXPECT_TRUE(reloads.isEmpty());
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_FALSE(CONFIG.contains("exhibition_schedules"));
}

TEST_F(StorerTest, ANewShowIsRegisteredInTheSettingsAndTheSelector) {
  CONFIG.set("exhibitions", ojson::array({"越南机械展"}));
  CONFIG.set("exhibition_schedules", {{"越南机械展", "2026.11.18-11.20"}});
  CONFIG.set("my_markets", ojson::array({"越南机械展"}));
  EXPECT_EQ(_register_custom_exhibition(QStringLiteral("  2027印尼矿业展\u3000"), ops), "2027印尼矿业展");
  EXPECT_EQ(CONFIG.get("custom_exhibitions"), ojson::array({"2027印尼矿业展"}));
  EXPECT_EQ(CONFIG.get("exhibitions"), ojson::array({"越南机械展", "2027印尼矿业展"}));
  EXPECT_EQ(CONFIG.get("exhibition_schedules"), (ojson{{"越南机械展", "2026.11.18-11.20"}, {"2027印尼矿业展", ""}}));
  EXPECT_EQ(CONFIG.get("exhibition_meta"), (ojson{{"2027印尼矿业展", ojson::object()}}));
  EXPECT_EQ(CONFIG.get("my_markets"), ojson::array({"越南机械展", "2027印尼矿业展"}));
  EXPECT_EQ(reloads, QStringList{QString()}) << "refilled, the working show kept on the bar";
  EXPECT_EQ(log.lines(), QStringList{"[弹药库归属] 自动新建展会：2027印尼矿业展"});
  // Saved, the new keys in the order they were set.
  const QString file = QString::fromUtf8(wf.read(QStringLiteral("config/config.json")));
  // The search text includes both quotation marks, so "exhibitions" is not found inside
  // "custom_exhibitions". The three keys the test set come first, then the two that registering
  // created.
  QList<qsizetype> at;
  for (const char* key : {"exhibitions", "exhibition_schedules", "my_markets", "custom_exhibitions", "exhibition_meta"})
    at << file.indexOf(QStringLiteral("\"%1\"").arg(QLatin1String(key)));
  // `indexOf` gives -1 for a missing key. A rising list whose first position is not negative can
  // hold no -1, so this one check covers both presence and order.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.first() >= 0) << file.toStdString();
}

TEST_F(StorerTest, TheUsersMarketsGrowOnlyWhenTheyHoldOthersAndNotTheName) {
  // A null `markets` stands for a setting that is absent. It must stay absent, an empty list stays
  // empty, and a plain string is left as it is; only a list that already holds a show gets the new
  // one appended.
  const struct {
    ojson markets;
    ojson after;
  } cases[] = {
      {nullptr, nullptr},
      {ojson::array(), ojson::array()},
      {"越南机械展", "越南机械展"},
      {ojson::array({"A展"}), ojson::array({"A展", "新的展会"})},
  };
  for (const auto& c : cases) {
    // The settings are emptied for each row; otherwise the show registered by the first row would
    // be known to the next, and nothing would be appended.
    CONFIG.replace(ojson::object());
    if (!c.markets.is_null()) CONFIG.set("my_markets", c.markets);
    // These ops have no hooks set, so registering must also work when there is no window to
    // refill.
    _register_custom_exhibition(QStringLiteral("新的展会"), AmmoWindowOps{});
    EXPECT_EQ(CONFIG.get("my_markets"), c.after) << c.markets.dump();
  }
}

// A name of punctuation only has an empty comparison key: it is no known show.
TEST_F(StorerTest, AnEmptyComparisonKeyMatchesNoShow) {
  // "（待定）" is there as bait: without its bracketed note its key is empty too. If empty keys were
  // compared, "！！！" would be taken for it and never registered.
  CONFIG.set("exhibitions", ojson::array({"（待定）", "越南机械展"}));
  EXPECT_EQ(_register_custom_exhibition(QStringLiteral("！！！"), ops), "！！！");
  EXPECT_EQ(CONFIG.get("exhibitions"), ojson::array({"（待定）", "越南机械展", "！！！"}));
  EXPECT_EQ(reloads, QStringList{QString()});
}

TEST_F(StorerTest, ASettingOfTheWrongKindReachesTheCaller) {
  // A string where a list belongs is not treated as an empty list: the error goes up to the
  // caller, and the setting is not quietly replaced.
  CONFIG.set("custom_exhibitions", "A展");
  EXPECT_THROW(_register_custom_exhibition(QStringLiteral("新的展会"), ops), std::exception);
}

// --- the show and the records ------------------------------------------------------

TEST_F(StorerTest, TheKeyAndTheNewShowFlag) {
  CONFIG.set("exhibitions", ojson::array({"第五届越南机械展", "迪拜五金展"}));
  CONFIG.set("custom_exhibitions", ojson::array({"沙特建材展"}));
  // The rows run in order against the same settings and library. The Bangkok show is registered by
  // its first row, so the two after it, with another date note and with "待公布", must find it:
  // `new_show` and `registered` are false for them.
  const struct {
    QString detected;
    QString key;
    bool new_show;
    bool registered;
  } cases[] = {
      {"", UNASSIGNED_EX, false, false},
      {" 迪拜五金展 ", "迪拜五金展", false, false},
      {"第六届越南机械展", "第五届越南机械展", false, false},
      {"沙特建材展", "沙特建材展", false, false},
      {"2027印尼矿业展", "2027印尼矿业展", true, true},
      // A new show written with its dates is the show the lists hold, without them: the
      // next material of the show, however its note reads, goes into the same group.
      {"2027泰国曼谷国际机床展览会（2027.11.5-8）", "2027泰国曼谷国际机床展览会", true, true},
      {"2027泰国曼谷国际机床展览会 (2027.11.5)", "2027泰国曼谷国际机床展览会", false, false},
      {"2027泰国曼谷国际机床展览会（待公布）", "2027泰国曼谷国际机床展览会", false, false},
      // The name a rename asked and not yet ended gives is the renamed show's.
      {"2027迪拜五金博览会（2027.5.20）", "迪拜五金展", false, false},
  };
  // Stands for a rename that was asked for but has not ended: the old name is still the one in the
  // lists, so material detected under the new name is filed under the old one.
  ops.renames_asked = [] { return QList<AskedRename>{{QStringLiteral("迪拜五金展"), QStringLiteral("2027迪拜五金博览会")}}; };
  for (const auto& c : cases) {
    reloads.clear();
    const StoredMaterial s = store(ojson::array({fact("事实")}), c.detected, std::nullopt, nullptr, c.detected + ".pdf");
    EXPECT_EQ(s.exhibition, c.key) << c.detected.toStdString();
    EXPECT_EQ(s.new_show, c.new_show) << c.detected.toStdString();
    EXPECT_EQ(!reloads.isEmpty(), c.registered) << c.detected.toStdString();
    // The show is written in three places, as the group's key, in the source and in each block,
    // and they must agree on the settled name, not on the detected one.
    const ojson& src = entry(c.key)["sources"][to_utf8(s.source_id)];
    EXPECT_EQ(src["exhibition"], to_utf8(c.key));
    EXPECT_EQ(entry(c.key)["blocks"][src["blocks"][0].get<std::string>()]["exhibition"], to_utf8(c.key));
  }
  EXPECT_EQ(CONFIG.get("custom_exhibitions"), ojson::array({"沙特建材展", "2027印尼矿业展", "2027泰国曼谷国际机床展览会"}));
  EXPECT_EQ(CONFIG.get("exhibitions"),
            ojson::array({"第五届越南机械展", "迪拜五金展", "2027印尼矿业展", "2027泰国曼谷国际机床展览会"}));
  // The dates in the bracket of the detected name are dropped, not taken over: the new show starts
  // with an empty schedule, although its note read 2027.11.5-8.
  EXPECT_EQ(CONFIG.get("exhibition_schedules"), (ojson{{"2027印尼矿业展", ""}, {"2027泰国曼谷国际机床展览会", ""}}));
  EXPECT_EQ(entry(QStringLiteral("2027泰国曼谷国际机床展览会"))["sources"].size(), 3u);
  const ojson& groups = library()["exhibitions"];
  for (auto it = groups.begin(); it != groups.end(); ++it)
    EXPECT_FALSE(QString::fromStdString(it.key()).contains(QStringLiteral("（"))) << it.key();
}

// Every name the user has for a show files its material under the show, under the name
// it has now, by the comparison key: no show is registered, and what the settings hold for
// the show stays as it was.
TEST_F(StorerTest, EveryNameTheUserHasForAShowFilesUnderIt) {
  // After a start: the organizer's shows, a renamed one under its new name, a show added by
  // hand in `my_markets` alone, and a removed show whose dates and details the settings keep.
  CONFIG.set("exhibitions", ojson::array({"2027申城国际机床展览会", "迪拜五金展"}));
  CONFIG.set("my_markets", ojson::array({"2027申城国际机床展览会", "2027 ThaiMach 曼谷机床展"}));
  // Saved renames map the old name to the new one. The old name is in neither list here, so this
  // map is the only way from it to the show.
  CONFIG.set("exhibition_renames", {{"青机展·上海国际机床展览会", "2027申城国际机床展览会"}});
  // 青岛 is in neither `exhibitions` nor `my_markets`; its entries in the schedules and the details
  // alone must be enough to make the name known.
  CONFIG.set("exhibition_schedules", {{"2027申城国际机床展览会", "2027.3.10-3.13"}, {"迪拜五金展", ""},
                                      {"青机展·青岛国际机床展览会", "2027.5.20-5.23"}});
  CONFIG.set("exhibition_meta", {{"青机展·青岛国际机床展览会", {{"city", "青岛"}, {"venue", "红岛国际会展中心"}}}});
  ops.renames_asked = [] { return QList<AskedRename>{{QStringLiteral("迪拜五金展"), QStringLiteral("2027迪拜五金博览会")}}; };
  // The whole settings are compared afterwards, so a change to any key shows up, not only one to
  // the lists.
  const ojson before = CONFIG.snapshot();
  const std::pair<const char*, const char*> cases[] = {
      {"青机展·上海国际机床展览会", "2027申城国际机床展览会"},         // a saved rename's old name
      {"青机展·上海国际机床展览会（2027.3.10-13）", "2027申城国际机床展览会"},
      {"2027 THAIMACH 曼谷机床展", "2027 ThaiMach 曼谷机床展"},         // a show added by hand, another case
      {"2027 迪拜五金博览会", "迪拜五金展"},                              // a running rename's new name
      {"第十届2027迪拜五金博览会", "迪拜五金展"},
      {"2027迪拜五金博览会（第一届）", "迪拜五金展"},
      {"青机展·青岛国际机床展览会", "青机展·青岛国际机床展览会"},         // a removed show
  };
  for (const auto& [detected, key] : cases) {
    const StoredMaterial s = store(ojson::array({fact("事实")}), QString::fromUtf8(detected));
    EXPECT_EQ(s.exhibition, QString::fromUtf8(key)) << detected;
    EXPECT_FALSE(s.new_show) << detected;
  }
  EXPECT_TRUE(reloads.isEmpty());
  EXPECT_EQ(CONFIG.snapshot(), before);
  // Each show's material in one group.
  for (const char* key : {"2027申城国际机床展览会", "2027 ThaiMach 曼谷机床展", "迪拜五金展", "青机展·青岛国际机床展览会"})
    EXPECT_TRUE(entry(QString::fromUtf8(key)).contains("sources")) << key;
  // Seven materials end in four groups: two under the renamed show, one under the show added by
  // hand, three under 迪拜五金展 and one under the removed show. A fifth group would mean that a
  // spelling had split a show.
  EXPECT_EQ(library()["exhibitions"].size(), 4u);

  // The old name made a show of its own again is that show.
  CONFIG.set("my_markets", ojson::array({"2027申城国际机床展览会", "青机展·上海国际机床展览会"}));
  // The saved rename is still in the settings, yet a name that the lists hold is taken as it is
  // before any rename is followed.
  EXPECT_EQ(store(ojson::array({fact("事实")}), QStringLiteral("青机展·上海国际机床展览会")).exhibition,
            QStringLiteral("青机展·上海国际机床展览会"));

  // A name only the settings' details hold (its dates gone) is that show too: registering it
  // lists nothing and writes no empty dates or details over it.
  CONFIG.set("exhibition_schedules", ojson::object());
  CONFIG.set("exhibition_meta", {{"2028新展", {{"city", "广州"}}}});
  EXPECT_EQ(_register_custom_exhibition(QStringLiteral("2028新展"), ops), QStringLiteral("2028新展"));
  EXPECT_EQ(CONFIG.get("exhibition_schedules"), ojson::object());
  EXPECT_EQ(CONFIG.get("exhibition_meta")["2028新展"]["city"], "广州");
  EXPECT_TRUE(reloads.isEmpty());
}

TEST_F(StorerTest, TheRecordsOfOneMaterial) {
  // Stored as "project": the setting is trimmed and lowercased before it goes into the record. It
  // also keeps this test outside the industry edition, where an empty industry takes the current
  // one.
  CONFIG.set("view_mode", " Project ");
  CONFIG.set("current_industry", "机床");
  CONFIG.set("exhibitions", ojson::array({"越南机械展"}));
  // Three kinds of block: one with its own industry, one with an empty one, and one that lacks
  // most fields and has a number for `need_check`.
  ojson blocks = ojson::array({fact("规模1,000家", "五金"), fact("无行业"),
                               {{"content", "只有内容"}, {"quote", "原文"}, {"need_check", 1}}});
  const StoredMaterial s = _save_decomposed("越南报告.pdf", "/up/越南报告.pdf", blocks, nullptr, "越南机械展",
                                            Resolution{"越南机械展", 0.93, "date_hit"}, ops);
  const QRegularExpression src_id("^src-[0-9a-f]{8}$"), blk_id("^blk-[0-9a-f]{8}$");
  EXPECT_TRUE(src_id.match(s.source_id).hasMatch()) << s.source_id.toStdString();
  EXPECT_EQ(blocks[1]["industry"], "机床") << "the caller reads the settled industries";

  const ojson& e = entry("越南机械展");
  const ojson& src = e["sources"][to_utf8(s.source_id)];
  // The JSON type keeps insertion order, so the order of the keys is part of what is checked. A
  // field added to the record, or moved in it, has to be changed here as well.
  std::vector<std::string> keys;
  for (auto it = src.begin(); it != src.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "path", "uploaded_at", "blocks", "exhibition", "industry", "mode"}));
  EXPECT_EQ(src["title"], "越南报告.pdf");
  EXPECT_EQ(src["path"], "/up/越南报告.pdf");
  EXPECT_EQ(src["uploaded_at"], "2026-03-05 09:30:15");
  // The source takes 机床, which the second block settled on, and not the 五金 of its first block.
  EXPECT_EQ(src["industry"], "机床");
  EXPECT_EQ(src["mode"], "project");
  ASSERT_EQ(src["blocks"].size(), 3u);
  const ojson& b0 = e["blocks"][src["blocks"][0].get<std::string>()];
  keys.clear();
  for (auto it = b0.begin(); it != b0.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "source_id", "content", "dimension", "exhibition", "industry", "product_line",
                                            "quote", "need_check", "used_by", "reactions", "created_at"}));
  EXPECT_TRUE(blk_id.match(QString::fromStdString(b0["id"].get<std::string>())).hasMatch());
  EXPECT_EQ(b0["industry"], "五金");
  EXPECT_EQ(b0["created_at"], "2026-03-05 09:30:15");
  // Fields the block did not have are stored as empty strings rather than left out, and
  // `need_check` 1 becomes a real boolean.
  const ojson& b2 = e["blocks"][src["blocks"][2].get<std::string>()];
  EXPECT_EQ(b2["dimension"], "");
  EXPECT_EQ(b2["product_line"], "");
  EXPECT_EQ(b2["quote"], "原文");
  EXPECT_EQ(b2["need_check"], true);
  EXPECT_FALSE(e.contains("directory_index"));

  // The audit comes after the save: the show's row already has its id.
  const QVariantList row = audit(s.source_id);
  ASSERT_EQ(row.size(), 5);
  EXPECT_EQ(row[0].toLongLong(), scalar("SELECT id FROM vm_exhibition WHERE name = '越南机械展'"));
  EXPECT_EQ(row[1], "越南机械展");
  EXPECT_DOUBLE_EQ(row[2].toDouble(), 0.93);
  EXPECT_EQ(row[3], "date_hit");
  EXPECT_EQ(row[4], "auto");
}

TEST_F(StorerTest, TheAuditOfAMaterialWithoutItsOwnRecord) {
  // Confidence and evidence are filled in separately. Without a record, a material with a show
  // gets 0.99 and "model_exact", one without gets 0 and "unresolved". A record keeps its own
  // confidence even when that is 0, while its empty evidence still takes the default.
  const struct {
    QString detected;
    std::optional<Resolution> record;
    double confidence;
    QString evidence;
  } cases[] = {
      {"", std::nullopt, 0.0, "unresolved"},
      {"", Resolution{"", 0.0, "no_date_in_text"}, 0.0, "no_date_in_text"},
      {"越南机械展", std::nullopt, 0.99, "model_exact"},
      {"越南机械展", Resolution{"越南机械展", 0.0, ""}, 0.0, "model_exact"},  // a stored 0 stays 0
  };
  CONFIG.set("exhibitions", ojson::array({"越南机械展"}));
  int n = 0;
  for (const auto& c : cases) {
    const StoredMaterial s = store(ojson::array({fact("事实")}), c.detected, c.record, nullptr, QString::number(++n));
    const QVariantList row = audit(s.source_id);
    ASSERT_EQ(row.size(), 5);
    EXPECT_DOUBLE_EQ(row[2].toDouble(), c.confidence) << n;
    EXPECT_EQ(row[3].toString(), c.evidence) << n;
  }
}

TEST_F(StorerTest, IndustriesSettleOnTheIndustryEditionsOwn) {
  CONFIG.set("view_mode", "industry");
  // Names are compared without their trailing bracket, so 机械设备 finds "机械设备（MT）". A longer text
  // settles when it contains one known name, as 中国机械设备市场 does; "建材五金（BM）与五金" contains more than
  // one, so it is left empty rather than guessed.
  set_MATRIX_DICT(ojson::parse(R"({"industries": {"机械设备（MT）": {}, "建材五金（BM）": {}, "五金": {}}})"));
  wf.write(QStringLiteral("config/ammo_common_types.json"), R"({"common_tag": "通用"})");
  ojson blocks = ojson::array({fact("a", "机械设备"), fact("b", " 机械设备（MT） "), fact("c", "中国机械设备市场"),
                               fact("d", "建材五金（BM）与五金"), fact("e", ""), fact("f", "通用"), fact("g", "农业"),
                               fact("h", "农业")});
  store(blocks);
  std::vector<std::string> settled;
  for (const ojson& b : blocks) settled.push_back(b["industry"].get<std::string>());
  EXPECT_EQ(settled, (std::vector<std::string>{"机械设备（MT）", "机械设备（MT）", "机械设备（MT）", "", "", "通用", "", ""}));
  // Each unsettled value is listed once, though two blocks say 农业, and the list is in code point
  // order. The empty industry appears as '空'.
  EXPECT_EQ(log.lines(), QStringList{"[弹药库行业] 未判定行业，留空待确认：['农业', '建材五金（BM）与五金', '空']"});
}

// A block settled on a focus industry's dictionary key is filed under the focus name, the
// name the guide and the tabs store and every reader of the edition matches by.
TEST_F(StorerTest, IndustriesSettleOnTheFocusName) {
  CONFIG.set("view_mode", "industry");
  CONFIG.set("focus_industries", ojson::array({"工业机械"}));
  // The literal needs its own delimiter: a name ending in an ASCII bracket puts `)"` into the
  // text, which would end a plain raw string early.
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"工业机械 (IME)": {}, "电力新能源 (PNE)": {}}})J"));
  ojson blocks = ojson::array({fact("a", "工业机械"), fact("b", "工业机械 (IME)"), fact("c", "中国工业机械市场"),
                               fact("d", "电力新能源"), fact("e", "通用")});
  store(blocks);
  std::vector<std::string> settled;
  for (const ojson& b : blocks) settled.push_back(b["industry"].get<std::string>());
  // The three spellings of the focus industry, bare, with its code and inside a phrase, all end as
  // the focus name. 电力新能源 is no focus industry, so it keeps the full dictionary key.
  EXPECT_EQ(settled, (std::vector<std::string>{"工业机械", "工业机械", "工业机械", "电力新能源 (PNE)", "通用"}));
  EXPECT_EQ(entry(UNASSIGNED_EX)["sources"].begin()->at("industry"), "工业机械");
}

TEST_F(StorerTest, TheUnsettledListIsSortedAndCutAtEight) {
  CONFIG.set("view_mode", "industry");
  CONFIG.set("focus_industries", ojson::array({"机械"}));
  ojson blocks = ojson::array();
  // Eleven names, given out of order. Sorting comes before the cut: cutting first would have
  // listed c to j. After sorting, i, it's and j fall off the end.
  for (const char* ind : {"j", "i", "h", "g", "f", "e", "d", "c", "b", "a", "it's"}) blocks.push_back(fact("x", ind));
  store(blocks);
  EXPECT_EQ(log.lines(), QStringList{"[弹药库行业] 未判定行业，留空待确认：['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']"});
  // Outer spaces and one trailing bracket go, whether full-width or ASCII. Only the last of two
  // brackets is removed, a bracket inside the text stays, and nested brackets are left whole.
  EXPECT_EQ(_norm_ind(QStringLiteral(" 机械（MT） ")), "机械");
  EXPECT_EQ(_norm_ind(QStringLiteral("机械(A)（B）")), "机械(A)");
  EXPECT_EQ(_norm_ind(QStringLiteral("机械(A)中")), "机械(A)中");
  EXPECT_EQ(_norm_ind(QStringLiteral("机械((A))")), "机械((A))");
}

TEST_F(StorerTest, OutsideTheIndustryEditionAnEmptyIndustryTakesTheCurrentOne) {
  // A missing setting and an empty one differ: null stands for no setting and gives the built-in
  // default, while a stored "" is respected and leaves the block empty.
  const struct {
    ojson current;
    const char* expected;
  } cases[] = {{nullptr, "工业/机床展"}, {"", ""}, {"机床", "机床"}};
  int n = 0;
  for (const auto& c : cases) {
    CONFIG.erase("current_industry");
    if (!c.current.is_null()) CONFIG.set("current_industry", c.current);
    // The industry is a single space, which counts as empty.
    ojson blocks = ojson::array({fact("x", " ")});
    store(blocks, {}, std::nullopt, nullptr, QString::number(++n));
    EXPECT_EQ(blocks[0]["industry"], c.expected) << c.current.dump();
  }
  // The list of unsettled industries is logged for the industry edition only; here even a block
  // left empty is passed over in silence.
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(StorerTest, SpreadsheetMaterialKeepsItsBucketDirectory) {
  // The directory's total counts companies, not buckets: two under 数控机床 and one under 激光设备 give 3.
  const ojson buckets = {{"数控机床", {"甲公司", "乙公司"}}, {"激光设备", {"丙公司"}}};
  ojson blocks = ojson::array({{{"content", "数控机床：2 家"}, {"dimension", "同行"}, {"product_line", "数控机床"},
                                {"bucket_name", "数控机床"}, {"quote", ""}, {"need_check", false}},
                               {{"content", "其他"}, {"dimension", "同行"}, {"bucket_name", ""}}});
  const StoredMaterial s = _save_decomposed("展商名录.xlsx", "/up/展商名录.xlsx", blocks, buckets, {}, std::nullopt, ops);
  const ojson& e = entry(UNASSIGNED_EX);
  const ojson& ids = e["sources"][to_utf8(s.source_id)]["blocks"];
  // The reference joins the source id and the bucket name with "|", which leads a block back to
  // its companies in `directory_index`. A block with an empty `bucket_name` has no companies to
  // lead to and gets no such field.
  EXPECT_EQ(e["blocks"][ids[0].get<std::string>()]["directory_ref"], to_utf8(s.source_id) + "|数控机床");
  EXPECT_FALSE(e["blocks"][ids[1].get<std::string>()].contains("directory_ref"));
  EXPECT_EQ(e["directory_index"][to_utf8(s.source_id)], (ojson{{"buckets", buckets}, {"total", 3}}));
}

TEST_F(StorerTest, AnEmptyBlockListStoresASourceWithoutBlocks) {
  const StoredMaterial s = store(ojson::array());
  const ojson& src = entry(UNASSIGNED_EX)["sources"][to_utf8(s.source_id)];
  EXPECT_EQ(src["blocks"], ojson::array());
  // The source's industry comes from its blocks. With none it stays empty and does not fall back
  // to the current industry, as an empty block would.
  EXPECT_EQ(src["industry"], "");
}

TEST_F(StorerTest, ABlockThatIsNoMappingFailsBeforeAnythingIsStored) {
  // The first block is valid, so storing block by block would leave it behind. The library must
  // not even have gained its `exhibitions` key.
  ojson blocks = ojson::array({fact("x"), "文字"});
  EXPECT_THROW(store(blocks), std::exception);
  EXPECT_FALSE(library().contains("exhibitions"));
}

// --- replacing, failing, fresh ids ---------------------------------------------------

// A material takes the place of the cuts it names and of nothing else: another material
// of its title (another show's, the other edition's) stays with its blocks and usage.
TEST_F(StorerTest, AMaterialReplacesTheCutsItNamesAlone) {
  CONFIG.set("exhibitions", ojson::array({"越南机械展", "迪拜五金展"}));
  // Writes one usage row for each block of the material, so that later the number of usage rows
  // tells which blocks took theirs with them.
  const auto usage_of = [this](const StoredMaterial& m, const char* ex) {
    for (const ojson& id : entry(QString::fromUtf8(ex)).at("sources").at(to_utf8(m.source_id)).at("blocks"))
      sql(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id, sent_at) VALUES ('%1', 7, '2026-03-01')")
              .arg(QString::fromStdString(id.get<std::string>())));
  };
  struct Case {
    const char* what;
    bool name_first, name_second;  // the cuts the new material names
    QStringList left;              // of "first", "second", "other"
  } cases[] = {
      {"none named: both of the title stay", false, false, {"first", "second", "other"}},
      {"the first named", true, false, {"second", "other"}},
      {"both named", true, true, {"other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from an empty library and no usage rows, because the counts at the end are
    // taken over whole tables.
    ASSERT_EQ(update_ammo_library([](ojson& lib) {
                lib = ojson::object();
                return true;
              }),
              AmmoSave::Saved);
    sql(QStringLiteral("DELETE FROM ammo_usage"));
    // The first and second share a title but belong to different shows; the third shares the show
    // of the first but not its title. Neither a matching title nor a matching show may cause a
    // replacement.
    const StoredMaterial first = store(ojson::array({fact("旧一"), fact("旧二")}), "越南机械展");
    const StoredMaterial second = store(ojson::array({fact("另一展的")}), "迪拜五金展");
    const StoredMaterial other = store(ojson::array({fact("别的")}), "越南机械展", std::nullopt, nullptr, "别的.pdf");
    usage_of(first, "越南机械展");
    usage_of(second, "迪拜五金展");
    usage_of(other, "越南机械展");
    // A cut is named by its source id together with the show it is filed under.
    QList<StoredCut> named;
    if (c.name_first) named << StoredCut{first.source_id, first.exhibition};
    if (c.name_second) named << StoredCut{second.source_id, second.exhibition};
    ojson blocks = ojson::array({fact("新")});
    const StoredMaterial again =
        _save_decomposed("越南报告.pdf", "/up/越南报告.pdf", blocks, nullptr, "越南机械展", std::nullopt, ops, named);
    QStringList left;
    qint64 kept_blocks = 1;  // the new one's
    const std::pair<const char*, const StoredMaterial*> olds[] = {{"first", &first}, {"second", &second}, {"other", &other}};
    for (const auto& [name, m] : olds) {
      // `at` throws on a missing key, so this also requires that a show keeps its group, with
      // `sources` and `blocks`, after its only material was replaced, as happens to 迪拜五金展 when
      // both are named.
      const ojson& ex = entry(m->exhibition);
      if (!ex.at("sources").contains(to_utf8(m->source_id))) {
        for (const auto& [bid, blk] : ex.at("blocks").items()) EXPECT_NE(blk.at("source_id"), to_utf8(m->source_id)) << name;
        continue;
      }
      left << QString::fromUtf8(name);
      kept_blocks += qint64(ex.at("sources").at(to_utf8(m->source_id)).at("blocks").size());
    }
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(entry("越南机械展")["sources"].contains(to_utf8(again.source_id)));
    // The materials have 2, 1 and 1 blocks and the new one has 1. With none named that makes 5
    // blocks and 4 usage rows; with the first named 3 and 2; with both named 2 and 1. The new
    // block has not been used yet, hence the difference of one.
    EXPECT_EQ(rows("vm_block"), kept_blocks);
    EXPECT_EQ(rows("ammo_usage"), kept_blocks - 1) << "the usage rows of the replaced blocks go with them";
  }
}

TEST_F(StorerTest, ReplacedBucketMaterialTakesItsDirectoryEntryWithIt) {
  const ojson buckets = {{"数控机床", {"甲公司"}}};
  ojson blocks = ojson::array({{{"content", "数控机床：1 家"}, {"bucket_name", "数控机床"}}});
  const StoredMaterial first = _save_decomposed("名录.xlsx", "", blocks, buckets, {}, std::nullopt, ops);
  // Same title and same bucket again, with the first one named as replaced: the entries are kept
  // by source id, so the old one has to go and the new one must not be lost with it.
  const StoredMaterial second =
      _save_decomposed("名录.xlsx", "", blocks, buckets, {}, std::nullopt, ops, {StoredCut{first.source_id, first.exhibition}});
  const ojson& dir = entry(UNASSIGNED_EX)["directory_index"];
  EXPECT_FALSE(dir.contains(to_utf8(first.source_id)));
  EXPECT_TRUE(dir.contains(to_utf8(second.source_id)));
}

TEST_F(StorerTest, AFailedSaveLeavesNothingBehind) {
  CONFIG.set("exhibitions", ojson::array({"越南机械展"}));
  const StoredMaterial kept = store(ojson::array({fact("旧")}), "越南机械展");
  // Makes the database itself refuse the insert, so the failure comes in the middle of the save
  // and not from a check before it.
  sql(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON vm_block WHEN NEW.content = 'boom' "
                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  log.clear();
  try {
    store(ojson::array({fact("boom")}), "越南机械展", Resolution{"越南机械展", 0.93, "date_hit"}, nullptr, "失败.pdf");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // The caller sees the storer's own message, not the "disk full" raised by the trigger.
    EXPECT_EQ(error_text(e), AMMO_SAVE_FAILED);
  }
  EXPECT_TRUE(log.contains("[弹药库] 保存失败，素材 失败.pdf 未成功入库！"));
  // The library as loaded after the failure holds only the earlier material, so the refused one is
  // not left over in memory either.
  EXPECT_EQ(entry("越南机械展")["sources"].size(), 1u);
  // The one row belongs to the material stored before. The failed one was given a resolution, but
  // its audit is written only after a successful save.
  EXPECT_EQ(rows("vm_source_resolution"), 1);
  sql(QStringLiteral("DROP TRIGGER fail"));
  // A later save writes only what it stores itself.
  store(ojson::array({fact("新")}), "越南机械展", std::nullopt, nullptr, "新.pdf");
  QStringList titles;
  for (const ojson& src : entry("越南机械展")["sources"]) titles << QString::fromStdString(src["title"].get<std::string>());
  EXPECT_EQ(titles, (QStringList{"越南报告.pdf", "新.pdf"}));
  EXPECT_TRUE(entry("越南机械展")["sources"].contains(to_utf8(kept.source_id)));
}

TEST_F(StorerTest, ANewIdNeverTakesTheIdOfAnotherRecord) {
  // The first material takes a as its source and b as its block. The second draws a again, which
  // is taken, and gets c; its first block skips b and gets d; its second skips d, used just before
  // in the same material, and gets e.
  QStringList draws = {"aaaaaaaa", "bbbbbbbb", "aaaaaaaa", "cccccccc", "bbbbbbbb", "dddddddd", "dddddddd", "eeeeeeee"};
  _set_ammo_id_source_for_tests([&draws] { return draws.takeFirst(); });
  const StoredMaterial first = store(ojson::array({fact("一")}), {}, std::nullopt, nullptr, "一.pdf");
  const StoredMaterial second = store(ojson::array({fact("二"), fact("三")}), {}, std::nullopt, nullptr, "二.pdf");
  EXPECT_EQ(first.source_id, "src-aaaaaaaa");
  EXPECT_EQ(second.source_id, "src-cccccccc");
  const ojson& e = entry(UNASSIGNED_EX);
  ASSERT_TRUE(e["sources"].contains("src-cccccccc"));
  EXPECT_EQ(e["sources"]["src-cccccccc"]["blocks"], ojson::array({"blk-dddddddd", "blk-eeeeeeee"}));
  EXPECT_EQ(e["blocks"].size(), 3u);
  // All eight draws are used up: each clash costs exactly one more draw, and the source's id is
  // drawn before those of its blocks.
  EXPECT_TRUE(draws.isEmpty());
}

}  // namespace
}  // namespace vm
