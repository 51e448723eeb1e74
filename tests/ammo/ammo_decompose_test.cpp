// Cutting a material into fact blocks: the prompt as sent, the answer as read, and the
// exhibition the material is attributed to.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

#include "ai/ai_gateway.h"
#include "ammo/ammo_decompose.h"
#include "ammo/ammo_schema.h"
#include "ammo_fixture.h"
#include "core/text.h"
#include "core/timings.h"
#include "exhibitions/dictionaries.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

// The folder comes from VM_SOURCE_DIR when that is set, else from this source file's own path, two
// levels up. EXPECT_TRUE does not end the test: a file that cannot be opened is reported by name,
// and the comparison then runs against an empty string.
QString golden(const char* name) {
  QString root = qEnvironmentVariable("VM_SOURCE_DIR");
  if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..");
  QFile f(root + QStringLiteral("/tests/ammo/data/") + QLatin1String(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(f.readAll());
}

// Builds the JSON text a model would send. The list starts as an explicit array, so no blocks at
// all still gives "blocks": [] and not null.
std::string answer_of(const std::vector<ojson>& blocks, const std::string& exhibition = "") {
  ojson list = ojson::array();
  for (const ojson& b : blocks) list.push_back(b);
  return ojson{{"exhibition", exhibition}, {"blocks", list}}.dump();
}

// A complete block with the defaults most cases need. The quote is empty unless given, so a fact
// whose content holds a checkable number comes back flagged, while one without numbers does not.
ojson fact(const std::string& content, const std::string& quote = "", const std::string& dim = "市场") {
  return {{"content", content}, {"dimension", dim}, {"product_line", ""}, {"industry", "机械设备"}, {"quote", quote}};
}

class DecomposeTest : public test::AmmoDbTest {
 protected:
  // The capture is a member and so already listens while the base class sets up. Clearing it
  // afterwards lets the tests count exact lines from their own calls.
  void SetUp() override {
    test::AmmoDbTest::SetUp();
    log.clear();
  }
  // The dictionaries are process-wide, so a test that replaced them would change the prompts of
  // the next one. They are put back before the base class takes its own state down.
  void TearDown() override {
    _reset_dictionaries();
    test::AmmoDbTest::TearDown();
  }
  // Fills the settings with deliberately untidy values: a padded mixed-case view mode, a category
  // under two industries, an industry without categories, blank types and show names, a padded
  // schedule, and a show that has no schedule. The golden prompt then pins how each of these is
  // handled.
  void industry_edition() {
    CONFIG.set("view_mode", " Industry ");
    set_MATRIX_DICT(ojson::parse(R"({"industries": {
        "机械设备（MT）": {"categories": {"数控机床": [], "激光设备": []}},
        "建材五金（BM）": {"categories": {"激光设备": [], "卫浴": []}},
        "空行业": {}}})"));
    wf.write(QStringLiteral("config/ammo_common_types.json"), R"({"common_tag": " 通用类 ", "common_types": ["展商名录", " ", "价格表"]})");
    CONFIG.set("focus_industries", ojson::array({"不用的行业"}));
    CONFIG.set("exhibitions", ojson::array({"2026越南机械展", "", "迪拜五金展", "广交会"}));
    CONFIG.set("exhibition_schedules", {{"2026越南机械展", "2026.11.18-11.20"}, {"广交会", " 2026.10.15-19 "}});
  }
  // Reads an answer without a request. The default material holds neither a date nor a show's
  // name, so in tests that leave it out the show can come from the model's answer alone.
  Decomposition read(const std::string& answer, const QString& text = QStringLiteral("素材")) {
    return _read_decomposition(QString::fromStdString(answer), text);
  }
  test::LogCapture log;
};

TEST_F(DecomposeTest, ThePromptOfTheIndustryEditionWithItsDictionaries) {
  // The material carries a character outside the 16-bit range and a trailing newline, so the
  // golden text also pins how the end of the prompt is written.
  industry_edition();
  EXPECT_EQ(_decompose_prompt(QStringLiteral("素材正文🚀\n第二行\n")), golden("decompose_prompt_industry.txt"));
}

TEST_F(DecomposeTest, ThePromptWithNoDictionaryListOrShow) {
  EXPECT_EQ(_decompose_prompt(QStringLiteral("短素材")), golden("decompose_prompt_none.txt"));
}

// In this mode the product lines come from the categories of INDUSTRY_DICT, and MATRIX_DICT is
// left out although it is filled. The blank focus industry is dropped, so three entries give 机床、五金
// with no double separator.
TEST_F(DecomposeTest, OutsideTheIndustryEditionTheFocusIndustriesAndTheShowDictionaryServe) {
  CONFIG.set("view_mode", "project");
  CONFIG.set("focus_industries", ojson::array({"机床", "", "五金"}));
  set_MATRIX_DICT(ojson::parse(R"({"industries": {"不用": {"categories": {"不用的线": []}}}})"));
  set_INDUSTRY_DICT(ojson::parse(R"({"categories": {"车床": [], "铣床": []}})"));
  const QString p = _decompose_prompt(QString());
  EXPECT_TRUE(p.contains(QStringLiteral("【产品线列表】\n车床、铣床\n\n【行业判定")));
  EXPECT_TRUE(p.contains(QStringLiteral("下面的原串（不许简写、不许去掉括号后缀、不许加“行业”二字）：机床、五金\n3. ")));
  EXPECT_FALSE(p.contains(QStringLiteral("不用的线")));
  // With no categories in the industry dictionary, the plain product line list takes over as the
  // fallback.
  set_INDUSTRY_DICT(ojson::object());
  set_PRODUCT_LINES({QStringLiteral("旧线")});
  EXPECT_TRUE(_decompose_prompt(QString()).contains(QStringLiteral("【产品线列表】\n旧线\n")));
}

// The limit counts characters, not UTF-16 units. The text is one rocket short of the limit plus
// four more characters, so the cut keeps 尾 and drops 巴在此. Each rocket takes two units in a
// QString, so a cut by units would end after about half of them.
TEST_F(DecomposeTest, OnlyTheFirst25000CharactersOfTheMaterialGoIntoThePrompt) {
  const QString text = QString::fromUtf8("🚀").repeated(DECOMPOSE_PROMPT_CHARS - 1) + QStringLiteral("尾巴在此");
  const QString p = _decompose_prompt(text);
  EXPECT_TRUE(p.endsWith(QString::fromUtf8("🚀") + QStringLiteral("尾")));
  // The prompt for empty material is the fixed part, so the difference is exactly what the
  // material added.
  EXPECT_EQ(cp_len(p) - cp_len(_decompose_prompt(QString())), DECOMPOSE_PROMPT_CHARS);
}

// Two kinds of nothing are told apart by the resolution. An answer that is not a JSON object
// leaves it unset, and logs a line unless the answer was empty. An object without usable blocks
// sets it, though with an empty name, and logs nothing. A fence tagged in capitals is not
// stripped, so its content fails to parse. Among blocks, skip reports, content that is empty,
// null, zero or blank (the ideographic space included), and entries that are not objects are left
// out.
TEST_F(DecomposeTest, AnswersThatGiveNothing) {
  const struct {
    const char* name;
    std::string answer;
    bool record;      // the answer parsed as an object
    const char* log;  // a line that begins so, or none
  } cases[] = {
      {"empty", "", false, nullptr},
      {"a gateway failure text", DS_TEXT_BUSY.toStdString(), false, "[拆解解析失败] "},
      {"blank", " \n ", false, "[拆解解析失败] "},
      {"a JSON array", "[{\"content\": \"x\"}]", false, "[拆解解析失败] 'list' object has no attribute 'get'"},
      {"a fence tagged in capitals", "```JSON\n{\"blocks\": []}\n```", false, "[拆解解析失败] "},
      {"no blocks", "{\"exhibition\": \"\"}", true, nullptr},
      {"blocks that are no list", "{\"blocks\": \"many\"}", true, nullptr},
      {"only skip reports and empty blocks",
       answer_of({fact("跳过：公司简介（客户不关心）", "", "其他"), fact("  跳过:营销", "", "展位"), fact("合法内容", "", "跳过"),
                  {{"content", ""}}, {{"content", nullptr}}, {{"content", 0}}, {{"dimension", "市场"}}, "文字", 3, nullptr,
                  {{"content", " \u3000 "}}}),
       true, nullptr},
  };
  for (const auto& c : cases) {
    // The fixture's capture is shared by the loop, so it is emptied before each case for the line
    // count to be that case's own.
    log.clear();
    const Decomposition d = read(c.answer);
    EXPECT_TRUE(d.blocks.empty()) << c.name << ": " << d.blocks.dump();
    EXPECT_TRUE(d.exhibition.isEmpty()) << c.name;
    EXPECT_EQ(d.resolution.has_value(), c.record) << c.name;
    if (c.log) {
      ASSERT_EQ(log.lines().size(), 1) << c.name;
      EXPECT_TRUE(log.lines().first().startsWith(QString::fromUtf8(c.log))) << c.name << ": " << log.lines().first().toStdString();
      // A replacement character would show that the logged text was cut in the middle of a UTF-8
      // sequence.
      EXPECT_FALSE(log.lines().first().contains(QChar(QChar::ReplacementCharacter))) << c.name << ": a broken byte";
    } else {
      EXPECT_TRUE(log.lines().isEmpty()) << c.name << ": " << log.lines().join('|').toStdString();
    }
  }
}

// Shows how loose values become text. Null turns into an empty string, the number 12345 into
// "12345", and an array quote into its compact JSON. A missing dimension becomes 其他, but one given
// as empty stays empty. Unknown keys such as "extra" are not carried over, and the lower-case json
// fence is removed before parsing.
TEST_F(DecomposeTest, BlocksAreTakenTrimmedInTheAnswersOrder) {
  const std::string answer = "```json\n" +
                             answer_of({{{"content", " 越南市场规模 "}, {"dimension", " 市场 "}, {"product_line", nullptr},
                                         {"industry", " 机械设备 "}, {"quote", nullptr}},
                                        {{"content", "无维度"}},
                                        {{"content", "空维度"}, {"dimension", ""}, {"quote", ojson::array({"a", 1})}},
                                        {{"content", 12345}, {"dimension", 7}, {"quote", "共12345家"}, {"extra", true}},
                                        {{"content", "😀 emoji 块"}, {"dimension", "现场"}}}) +
                             "\n```";
  const Decomposition d = read(answer);
  const ojson expected = ojson::parse(R"([
    {"content": "越南市场规模", "dimension": "市场", "product_line": "", "industry": "机械设备", "quote": "", "need_check": false},
    {"content": "无维度", "dimension": "其他", "product_line": "", "industry": "", "quote": "", "need_check": false},
    {"content": "空维度", "dimension": "", "product_line": "", "industry": "", "quote": "[\"a\",1]", "need_check": false},
    {"content": "12345", "dimension": "7", "product_line": "", "industry": "", "quote": "共12345家", "need_check": false},
    {"content": "😀 emoji 块", "dimension": "现场", "product_line": "", "industry": "", "quote": "", "need_check": false}])");
  EXPECT_EQ(d.blocks, expected);
}

// Thousands commas are ignored, so 1,200 is found in 1200. The number is looked for as a piece of
// the quote, so 100 counts as found in 2100. The bare two-digit 12 passes without a quote, while
// 3.5, 25,000 and 1,234 are flagged. That makes three flags, the number the log line gives.
TEST_F(DecomposeTest, BlocksWhoseNumbersTheQuoteLacksAreFlaggedNeverDropped) {
  const Decomposition d = read(answer_of({fact("营收1,200万", "营收1200万"), fact("展商25,000家", "很多展商"),
                                          fact("只有12家"), fact("3.5亿", ""), fact("100台", "2100台"), fact("1,234", "")}));
  ASSERT_EQ(d.blocks.size(), 6u);
  std::vector<bool> flags;
  // get<bool>() throws if need_check is missing or not a boolean, so this also holds every block
  // to carrying the flag.
  for (const ojson& b : d.blocks) flags.push_back(b["need_check"].get<bool>());
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false, true, false, true}));
  EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[弹药库出处] 3 条数字拿不出原文句，已标待核")});
}

TEST_F(DecomposeTest, LargeAnswersAreKeptWhole) {
  std::vector<ojson> many;
  // Indexes run from 0 to 499, so the oversized block that follows lands at index 500 and the
  // total is 501.
  for (int i = 0; i < 500; ++i) many.push_back(fact("第" + std::to_string(i) + "条"));
  const std::string huge(100000, 'x');
  many.push_back(fact(huge));
  const Decomposition d = read(answer_of(many));
  ASSERT_EQ(d.blocks.size(), 501u);  // the prompt asks for 20 at most; nothing enforces it
  EXPECT_EQ(d.blocks[499]["content"], "第499条");
  EXPECT_EQ(d.blocks[500]["content"].get<std::string>().size(), huge.size());
}

// The exhibition is a JSON value and not a string, since a model may also answer null or a number,
// and both have to be read without failing.
struct AttributionCase {
  const char* name;
  ojson exhibition;
  QString text;
  Resolution expected;
  const char* log;  // the one line expected, or none
};

// The cases walk one order of decision. A candidate that the model's name points to without doubt
// wins first (0.99 or 0.95) and logs nothing. Next come the rules over the material: a show's name
// in the text (0.95) or a date within its schedule (0.93). Then a name that looks like a show is
// taken as new (0.5), and otherwise the show stays empty.
TEST_F(DecomposeTest, TheExhibitionAModelAnswerIsFiledUnder) {
  // The two 迪拜五金展 differ in their bracketed season alone, so the plain name fits both and picks
  // neither. 11月18日 is the first day of the Vietnamese show's schedule, which is why the date rule
  // lands there.
  CONFIG.set("exhibitions", ojson::array({"2026越南机械展", "迪拜五金展（春季）", "迪拜五金展（秋季）", "沙特展会"}));
  CONFIG.set("exhibition_schedules", {{"2026越南机械展", "2026.11.18-11.20"}, {"沙特展会", "2026.6.1-6.3"}});
  const AttributionCase cases[] = {
      {"a candidate as written", "2026越南机械展", "", {"2026越南机械展", 0.99, "model_exact"}, nullptr},
      {"a candidate but for spaces and dashes", " 2026 越南-机械展 ", "", {"2026越南机械展", 0.99, "model_exact"}, nullptr},
      {"a name of two candidates goes to the rules", "迪拜五金展", "开幕 11月18日", {"2026越南机械展", 0.93, "date_hit"},
       "[弹药库归属] 规则命中（date_hit 0.93）：2026越南机械展"},
      {"the rules' date beats another show's name", "河内机械博览会", "开幕 11月18日",
       {"2026越南机械展", 0.93, "date_hit"}, "[弹药库归属] 规则命中（date_hit 0.93）：2026越南机械展"},
      {"a new show name", "2027印尼矿业展", "正文", {"2027印尼矿业展", 0.5, "model_new_name"},
       "[弹药库归属] 候选里没有「2027印尼矿业展」，按素材内容自动建展"},
      {"too short to be a show", "印尼展", "正文", {"", 0.0, "no_date_in_text"}, "[弹药库归属] 无法确认展会：印尼展（待归类，不猜）"},
      {"too long to be a show", ojson(std::string(41 * 3, 'a') + "展"), "正文", {"", 0.0, "no_date_in_text"}, "（待归类，不猜）"},
      {"no show word", "印尼矿业大会", "正文", {"", 0.0, "no_date_in_text"}, "[弹药库归属] 无法确认展会：印尼矿业大会（待归类，不猜）"},
      {"no name and no rule", nullptr, "正文", {"", 0.0, "no_date_in_text"}, nullptr},
      {"no name, the rules decide", "", "沙特展会现场", {"沙特展会", 0.95, "name_contains"},
       "[弹药库归属] 规则命中（name_contains 0.95）：沙特展会"},
      {"a number as the name", 7, "正文", {"", 0.0, "no_date_in_text"}, "[弹药库归属] 无法确认展会：7（待归类，不猜）"},
      // Loose matching never lets an empty or one-character name claim a show.
      {"brackets only", "（）", "正文", {"", 0.0, "no_date_in_text"}, "[弹药库归属] 无法确认展会：（）（待归类，不猜）"},
      {"one character", "展", "正文", {"", 0.0, "no_date_in_text"}, "[弹药库归属] 无法确认展会：展（待归类，不猜）"},
      {"a part of one candidate", "越南机械", "正文", {"2026越南机械展", 0.95, "model_contains"}, nullptr},
      {"a candidate within a longer name", "第五届沙特展会（利雅得）", "正文", {"沙特展会", 0.95, "model_contains"}, nullptr},
  };
  for (const auto& c : cases) {
    log.clear();
    const Decomposition d = read(ojson{{"exhibition", c.exhibition}, {"blocks", ojson::array({fact("事实")})}}.dump(), c.text);
    ASSERT_TRUE(d.resolution) << c.name;
    EXPECT_EQ(*d.resolution, c.expected) << c.name << ": " << d.resolution->name.toStdString() << " "
                                         << d.resolution->evidence.toStdString();
    EXPECT_EQ(d.exhibition, c.expected.name) << c.name;
    // The fact is kept even when no show could be settled, so attribution does not decide whether
    // blocks survive.
    EXPECT_EQ(d.blocks.size(), 1u) << c.name;
    if (c.log) {
      ASSERT_EQ(log.lines().size(), 1) << c.name << ": " << log.lines().join('|').toStdString();
      EXPECT_TRUE(log.lines().first().contains(QString::fromUtf8(c.log))) << c.name << ": " << log.lines().first().toStdString();
    } else {
      EXPECT_TRUE(log.lines().isEmpty()) << c.name << ": " << log.lines().join('|').toStdString();
    }
  }
}

// A name that loose matching empties, or a fragment of one character, is held in every
// candidate: it never claims one.
TEST_F(DecomposeTest, AnEmptyOrOneCharacterNameClaimsNoShow) {
  // A single candidate is the strictest setting here: with no second show to make a match
  // ambiguous, a name held in it would win at once.
  CONFIG.set("exhibitions", ojson::array({"沙特展会"}));
  for (const char* raw : {"（）", "【 】", "展", "会"}) {
    const Decomposition d = read(answer_of({fact("事实")}, raw), QStringLiteral("正文"));
    ASSERT_TRUE(d.resolution) << raw;
    EXPECT_EQ(*d.resolution, (Resolution{"", 0.0, "no_date_in_text"})) << raw;
  }
  // The counterpart: two characters that are part of the candidate are enough to claim it.
  EXPECT_EQ(*read(answer_of({fact("事实")}, "沙特"), QStringLiteral("正文")).resolution,
            (Resolution{"沙特展会", 0.95, "model_contains"}));
}

TEST_F(DecomposeTest, TheRulesReadTheWholeMaterialAndTheStoredAliases) {
  CONFIG.set("exhibitions", ojson::array({"2026越南机械展"}));
  // The tables have to exist before the two rows can be inserted.
  ensure_schema(conn()->raw());
  sql(QStringLiteral("INSERT INTO vm_exhibition (id, name) VALUES (1, '2026越南机械展')"));
  sql(QStringLiteral("INSERT INTO vm_exhibition_alias (alias_norm, exhibition_id, alias) VALUES ('VIMF', 1, 'VIMF')"));
  // The material is longer than the prompt's limit and holds neither a show nor a date. The show
  // can therefore be reached in one way: the model's "VIMF" through the stored alias to exhibition
  // 1.
  const QString text = QString(30000, QLatin1Char('x'));
  EXPECT_EQ(_read_decomposition(QString::fromStdString(answer_of({fact("事实")}, "VIMF")), text).exhibition, "2026越南机械展");
}

class DecomposeRequestTest : public DecomposeTest {
 protected:
  // Points both chat lines and the network probe at local fake vendors, and shortens the waits so
  // that failing calls end quickly. The vendors are started before their base URLs are read into
  // the settings.
  void SetUp() override {
    DecomposeTest::SetUp();
    Timings t;
    t.ds_error_pause = 5ms;
    t.net_probe_timeout = 500ms;
    set_timings(t);
    ds.start();
    zp.start();
    CONFIG.set("deepseek_api_key", "sk-test-0123456789");
    CONFIG.set("zhipu_api_key", "zp-test-0123456789");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
    CONFIG.set("network_probe_url", (zp.base_url() + "/probe").toStdString());
  }
  // The timings are process-wide, so the defaults are put back for the tests that follow.
  void TearDown() override {
    ds.stop();
    zp.stop();
    set_timings(Timings{});
    DecomposeTest::TearDown();
  }
  test::FakeVendor ds, zp;
};

TEST_F(DecomposeRequestTest, OneRequestWithTheMaterialAndItsLimits) {
  CONFIG.set("exhibitions", ojson::array({"2026越南机械展"}));
  // The reply is tied to a marker in the material. Each request test here uses its own marker.
  ds.set_default_for("", "素材标记甲", test::chat_reply(answer_of({fact("规模1,000家", "规模1,000家")}, "2026越南机械展")));
  const Decomposition d = _decompose_to_blocks(QStringLiteral("素材标记甲 全文"));
  ASSERT_EQ(d.blocks.size(), 1u);
  EXPECT_EQ(d.exhibition, "2026越南机械展");
  const auto reqs = ds.requests("/chat/completions");
  // An ASSERT, since the next line indexes the first request and must not run on an empty list.
  ASSERT_EQ(reqs.size(), 1u);
  const ojson body = ojson::parse(reqs[0].body);
  EXPECT_EQ(body["max_tokens"], 4000);
  EXPECT_EQ(body["temperature"], 0.3);
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  // The prompt sent has to equal the one _decompose_prompt builds, which ties the golden files of
  // the tests above to what really goes out.
  EXPECT_EQ(QString::fromStdString(body["messages"][0]["content"].get<std::string>()),
            _decompose_prompt(QStringLiteral("素材标记甲 全文")));
}

TEST_F(DecomposeRequestTest, AStoppedJobAsksNothingAndGivesNothing) {
  // A good answer is ready on purpose: the empty result can then come from the stop flag and not
  // from a vendor with nothing to say.
  ds.set_default_for("", "素材标记乙", test::chat_reply(answer_of({fact("事实")})));
  // The flag is already set when the call begins, so the count of zero below means that no request
  // was started at all.
  std::atomic<bool> cancel{true};
  const Decomposition d = _decompose_to_blocks(QStringLiteral("素材标记乙"), &cancel);
  EXPECT_TRUE(d.blocks.empty());
  EXPECT_FALSE(d.resolution);
  EXPECT_EQ(ds.count_for("", "素材标记乙"), 0);
}

// A call that brings no answer gives its reason to the upload, and the log says what
// happened: the lines failed, or the job was stopped.
TEST_F(DecomposeRequestTest, AFailedCallGivesItsReasonAndItsOwnLogLine) {
  // Both cases run against the same failing vendors. The stop flag alone decides whether the
  // reason is the busy text or the stopped text, and which log prefix goes with it.
  const struct {
    const char* what;
    bool stopped;
    QString failure, line;
  } cases[] = {
      {"both lines answer 500", false, DS_TEXT_BUSY, QStringLiteral("[拆解失败] ") + DS_TEXT_BUSY},
      {"the job was stopped", true, DS_TEXT_STOPPED, QStringLiteral("[拆解已停止] ") + DS_TEXT_STOPPED},
  };
  ds.set_default_for("", "素材标记丙", test::json_reply(500, "{}"));
  zp.set_default_for("", "素材标记丙", test::json_reply(500, "{}"));
  for (const auto& c : cases) {
    // This local capture hides the fixture's member, so each case sees its own lines alone.
    test::LogCapture log;
    std::atomic<bool> cancel{c.stopped};
    const Decomposition d = _decompose_to_blocks(QStringLiteral("素材标记丙"), &cancel);
    EXPECT_TRUE(d.blocks.empty()) << c.what;
    EXPECT_EQ(d.failure, c.failure) << c.what;
    EXPECT_TRUE(log.contains(c.line)) << c.what << ": " << log.lines().join("\n").toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("超时"))) << c.what;
  }
  // An answer that arrived but cannot be parsed has its own reason, distinct from the texts of a
  // failed call.
  EXPECT_EQ(read("not json").failure, QStringLiteral("AI 的回答无法解析"));
}

// The shows offered and matched are the same before a start and after it, when a show
// added by hand is in `my_markets` alone and a renamed show's old name is a saved rename's.
TEST_F(DecomposeTest, TheShowsOfferedAndMatchedAreTheUsersBeforeAndAfterAStart) {
  const ojson added_by_hand = ojson::array({"2027申城国际机床展览会", "2027 ThaiMach 曼谷机床展"});
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started);
    // Before a start the list holds both shows. After it, the Bangkok show is left in `my_markets`
    // alone, so the prompt can offer both there if the two settings are joined.
    CONFIG.set("exhibitions", started ? ojson::array({"2027申城国际机床展览会"}) : added_by_hand);
    CONFIG.set("my_markets", added_by_hand);
    CONFIG.set("exhibition_renames", {{"青机展·上海国际机床展览会", "2027申城国际机床展览会"}});
    const QString prompt = _decompose_prompt(QStringLiteral("素材"));
    EXPECT_TRUE(prompt.contains(QStringLiteral("1. 2027申城国际机床展览会\n2. 2027 ThaiMach 曼谷机床展"))) << prompt.toStdString();
    // A difference in letter case and a renamed show's old name both count as an exact match, and
    // the result carries the user's present spelling.
    const std::pair<const char*, const char*> cases[] = {
        {"2027 THAIMACH 曼谷机床展", "2027 ThaiMach 曼谷机床展"},
        {"青机展·上海国际机床展览会", "2027申城国际机床展览会"},
    };
    for (const auto& [named, show] : cases) {
      const Decomposition d = read(ojson{{"exhibition", named}, {"blocks", ojson::array({fact("事实")})}}.dump());
      EXPECT_EQ(d.exhibition, QString::fromUtf8(show)) << named;
      ASSERT_TRUE(d.resolution);
      EXPECT_EQ(d.resolution->evidence, QStringLiteral("model_exact")) << named;
    }
    // The model names no show; the organizer's brochure writes the official name the show
    // was renamed from.
    const Decomposition d = read(ojson{{"exhibition", ""}, {"blocks", ojson::array({fact("事实")})}}.dump(),
                                 QStringLiteral("青机展·上海国际机床展览会招商资料。本届展会面积达8万平方米"));
    EXPECT_EQ(d.exhibition, QStringLiteral("2027申城国际机床展览会"));
  }
  // A renamed show's old name the user has made a show of its own again is that show.
  CONFIG.set("exhibitions", ojson::array({"2027申城国际机床展览会", "青机展·上海国际机床展览会"}));
  // The saved rename is still in the settings from the loop above. It gives way because the old
  // name is now in the list as a show itself.
  const Decomposition d = read(ojson{{"exhibition", ""}, {"blocks", ojson::array({fact("事实")})}}.dump(),
                               QStringLiteral("青机展·上海国际机床展览会招商资料"));
  EXPECT_EQ(d.exhibition, QStringLiteral("青机展·上海国际机床展览会"));
}

// The exception is not turned into a failure text, and it is thrown before any request goes out.
TEST_F(DecomposeRequestTest, ASettingOfTheWrongKindReachesTheCaller) {
  CONFIG.set("exhibitions", "不是列表");
  EXPECT_THROW(_decompose_to_blocks(QStringLiteral("素材")), std::exception);
  EXPECT_EQ(ds.count(), 0);
}

}  // namespace
}  // namespace vm
