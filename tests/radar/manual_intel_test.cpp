// The pasted-article route: the parse of the AI's blocks, the publication date, and the
// controller's side (the busy mark and its reset, the fake vendor's answers, the toasts,
// the preview, the end of a save, the dialogs opened at most once).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QWidget>

#include "core/text.h"
#include "radar/manual_intel.h"
#include "radar/manual_intel_preview.h"
#include "radar/radar_controller.h"
#include "radar_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

using test::chat_reply;
using test::json_reply;
using test::ScriptedReply;

// Follows a pasted article from the prompt through the parse of the answer to the controller that
// joins the two. The parser tests call plain functions with hand-made answers. The controller
// tests start a fake vendor, point CONFIG at it and script its replies for prompts that contain
// kMarker, so this text must stay part of the real prompt. A parse goes on after the call that
// starts it has returned; the tests therefore wait for a toast, a request count or the busy mark
// instead of reading results at once.
const std::string kMarker = "你是一个顶级的展会销售情报专家";

// The default extra starts with a bracket on a new line, which is what ends the summary; the line
// after the tags becomes the detail.
QString block(const QString& summary, const QString& extra = QStringLiteral("[标签] 机床|同行\n📰【事实】越南工厂扩产")) {
  return QStringLiteral("[发布] 2026-05-18\n[地域] 越南\n[来源] 越南工贸部\n[摘要] ") + summary + QLatin1Char('\n') + extra;
}

// 24 characters, well above the ten that a summary needs, and without a bracket that would cut it.
const QString kSummary = QStringLiteral("越南某机床厂宣布新建二期工厂并采购五十台数控机床");

TEST(ManualIntelParse, BlocksBecomeItemsInOrder) {
  QStringList five;
  for (int i = 0; i < 5; ++i) five << block(kSummary + QString::number(i));
  const auto items = parse_manual_intel_answer(five.join(QStringLiteral("\n===\n")));
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[4].content, kSummary + "4");
  const ManualIntelItem& first = items[0];
  // The answer has two tags, 机床|同行, and the item three places: the middle one is left empty, which
  // gives the double bar.
  EXPECT_EQ(first.tags, "机床||同行");
  EXPECT_EQ(first.detail_content, "📰【事实】越南工厂扩产");
  EXPECT_EQ(first.pub_date_str, "2026-05-18");
  EXPECT_EQ(first.geo_str, "越南");
  EXPECT_EQ(first.src_str, "越南工贸部");
}

TEST(ManualIntelParse, SkippedBlocksAndDefaults) {
  struct Case {
    const char* name;
    QString answer;
    int items;
  };
  // Each case fails for one reason. The one on missing intel has 17 characters, so it is its
  // wording and not its length that rejects it; the bracket case keeps only 越南, two characters.
  // The last case also shows that the empty piece before the first === does no harm.
  const Case cases[] = {
      {"short block", QStringLiteral("[摘要] 短"), 0},
      {"no summary marker", QStringLiteral("[发布] 2026-05-18\n越南某机床厂宣布新建二期工厂"), 0},
      {"summary under ten", block(QStringLiteral("越南建厂")), 0},
      {"not enough intel", block(QStringLiteral("情报不足，无法提取任何商业动作信息")), 0},
      {"bracket cuts the summary short", block(QStringLiteral("越南[1]某机床厂宣布新建二期工厂并采购")), 0},
      {"gateway failure text", QStringLiteral("【AI服务繁忙】主备线路均超时，请稍后重试。"), 0},
      {"one good among bad", QStringLiteral("===\n短\n===\n") + block(kSummary), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_manual_intel_answer(c.answer).size(), c.items) << c.name;

  // A summary alone is enough for an item: the other fields take their defaults, and the detail
  // repeats the summary.
  const auto bare = parse_manual_intel_answer(QStringLiteral("[摘要] ") + kSummary);
  ASSERT_EQ(bare.size(), 1);
  EXPECT_EQ(bare[0].tags, "通用||同行");
  EXPECT_EQ(bare[0].detail_content, kSummary);
  EXPECT_EQ(bare[0].pub_date_str, "未知");
  EXPECT_EQ(bare[0].geo_str, "不限");
  EXPECT_EQ(bare[0].src_str, "外部投喂");

  // A summary cut at its "[" keeps what stands before it; a date marker alone on its line
  // takes the next line.
  const auto cut = parse_manual_intel_answer(QStringLiteral("[发布]\n  2026-05-01\n[摘要] ") + kSummary +
                                             QStringLiteral("[注1]后文"));
  ASSERT_EQ(cut.size(), 1);
  EXPECT_EQ(cut[0].content, kSummary);
  EXPECT_EQ(cut[0].pub_date_str, "2026-05-01");
}

TEST(ManualIntelParse, JsonKeepsTheSixKeysInOrderAndNonAscii) {
  const ManualIntelItem it{kSummary, "📰细节", "机床||同行", "未知", "不限", "外部投喂"};
  const QString json = manual_items_to_json({it});
  EXPECT_TRUE(json.contains(kSummary));
  const ojson back = ojson::parse(to_utf8(json));
  ASSERT_EQ(back.size(), 1u);
  QStringList keys;
  for (const auto& [k, v] : back[0].items()) keys << QString::fromStdString(k);
  // The expected order is not alphabetical (tags stands before geo_str), so a JSON type that sorts
  // its keys would fail here.
  EXPECT_EQ(keys, (QStringList{"content", "detail_content", "tags", "pub_date_str", "geo_str", "src_str"}));
}

TEST(ManualIntelParse, PromptCutsTheArticleAndPicksTheStrategy) {
  const QString article = QString(12000, QChar(0x6587));
  const QString p = manual_intel_prompt(article, "2026-05-20", "越南展", "", true);
  EXPECT_TRUE(p.contains("当前系统真实时间：2026-05-20。当前展会地域：越南展，行业：。"));
  EXPECT_TRUE(p.contains("用 `===` 分隔"));
  EXPECT_TRUE(p.contains("【国内内卷模式】"));
  // The heading is part of the compared ending. It proves that exactly 10000 of the 12000
  // characters follow it; the characters alone would also match an article that was not cut.
  EXPECT_TRUE(p.endsWith("【原始长文】\n" + QString(10000, QChar(0x6587))));
  // The last argument picks the strategy: true gives the home-market text, false the export one.
  EXPECT_TRUE(manual_intel_prompt(article, "", "", "", false).contains("【出海避险模式】"));
}

// The digits are collected across all separators and the first eight are read as year, month and
// day; full-width digits count too. Fewer than eight, or eight that make no real date, give today.
// "2026-3-5" has only six. "03/05/2026" reads as 0305-20-26, and there is no month 20. "2026-1-1
// 12:30" takes its last digits from the time: 20261112, the 12th of November.
TEST(ManualIntelParse, PublicationDateTakesTheFirstEightDigits) {
  const QDate today(2026, 5, 20);
  const struct {
    const char* text;
    QDate want;
  } cases[] = {
      {"", today},
      {"未知", today},
      {"2026-03-05", {2026, 3, 5}},
      {"2026年03月05日", {2026, 3, 5}},
      {"20260305", {2026, 3, 5}},
      {"2026-03-05 14:30", {2026, 3, 5}},
      {"２０２６－０３－０５", {2026, 3, 5}},
      {"2026-3-5", today},
      {"2026-02-30", today},
      {"2026-13-01", today},
      {"0000-01-01", today},
      {"03/05/2026", today},
      {"2026-1-1 12:30", {2026, 11, 12}},
  };
  for (const auto& c : cases) EXPECT_EQ(_parse_date(QString::fromUtf8(c.text), today), c.want) << c.text;
}

// ---------------------------------------------------------------- the controller

class ManualRouteTest : public test::RadarTest {
 protected:
  // The server is started before its address goes into CONFIG, and the settings are in place
  // before the controller is made. The hooks and the signal only write into the members below,
  // which is what the tests read.
  void SetUp() override {
    RadarTest::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-manual-0000");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("current_exhibition", "2026越南国际机床展");
    CONFIG.set("current_industry", "工业/机床展");
    RadarControllerHooks h;
    h.show_toast = [this](const QString& s) { toasts << s; };
    h.refresh_all_ui = [this] { ++refreshes; };
    radar = new RadarController(&window, nullptr, h);
    QObject::connect(radar, &RadarController::manual_parse_ready, [this](const QString& j) { ready << j; });
  }
  // Hanging answers are let go first. The controller is a plain pointer, so it is deleted here,
  // while the members that its hooks write to still exist.
  void TearDown() override {
    ds.release();
    delete radar;
    RadarTest::TearDown();
  }
  void answer(const QString& text) { ds.set_default_for("", kMarker, chat_reply(to_utf8(text))); }
  // Waits up to 30 seconds for the busy mark to go, because a result can be seen before the mark
  // is cleared.
  bool idle() { return test::wait_until([&] { return !radar->_is_parsing_manual(); }, 30000); }
  QString article() const { return QString(60, QChar(0x6587)); }

  QWidget window;
  RadarController* radar = nullptr;
  QStringList toasts, ready;
  int refreshes = 0;
  test::LogCapture log;
};

TEST_F(ManualRouteTest, AParseHandsItsItemsOnAndClearsTheMark) {
  answer(block(kSummary) + "\n===\n" + block(kSummary + "二"));
  radar->_parse_manual_intel(article());
  // Read without waiting: the mark and the first toast have to be there when the call returns, or
  // a second click could slip in.
  EXPECT_TRUE(radar->_is_parsing_manual());
  EXPECT_EQ(toasts.last(), "🧠 AI正在深度解析外部情报，请稍候...");
  ASSERT_TRUE(test::wait_until([&] { return !ready.isEmpty(); }, 30000));
  EXPECT_TRUE(idle());
  EXPECT_EQ(ojson::parse(to_utf8(ready[0])).size(), 2u);
  // What was really sent to the vendor, so the limits are checked in the request itself.
  const ojson body = ojson::parse(ds.requests().back().body);
  EXPECT_EQ(body["max_tokens"], 1500);
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.2);
  // No view mode at all: the home-market line.
  EXPECT_NE(ds.requests().back().prompt.find("【国内内卷模式】"), std::string::npos);
}

TEST_F(ManualRouteTest, FailedAnswersToastAndOpenNothing) {
  const struct {
    ScriptedReply vendor;
    std::string view_mode;
    QString toast;
    const char* strategy;
  } cases[] = {
      {chat_reply(""), "industry", "❌ 解析失败，请检查网络或 API 余额", "【出海避险模式】"},
      {chat_reply("这篇文章只是企业名录"), "", "❌ 没有提取到有效情报，请检查文章内容。", "【出海避险模式】"},
      // Both lines overloaded: a failed call, not an answer without intel.
      {json_reply(500, "{}"), "project", "❌ 解析失败，请检查网络或 API 余额", "【国内内卷模式】"},
  };
  for (const auto& c : cases) {
    CONFIG.set("view_mode", c.view_mode);
    ds.set_default_for("", kMarker, c.vendor);
    toasts.clear();
    radar->_parse_manual_intel(article());
    // Two toasts: the one at the start and the one with the outcome.
    ASSERT_TRUE(test::wait_until([&] { return toasts.size() == 2; }, 30000)) << c.toast.toStdString();
    EXPECT_EQ(toasts[1], c.toast);
    EXPECT_TRUE(idle());
    EXPECT_NE(ds.requests().back().prompt.find(c.strategy), std::string::npos) << c.view_mode;
  }
  EXPECT_TRUE(ready.isEmpty());
}

TEST_F(ManualRouteTest, ABusyParseRefusesThenResetsAndDropsTheLateResult) {
  ScriptedReply stuck = chat_reply(to_utf8(block(kSummary + "旧")));
  stuck.hang = true;
  // Two hanging answers: one for the parse that gets stuck, one for the parse that replaces it.
  ds.push_for("", kMarker, stuck);
  ds.push_for("", kMarker, stuck);
  radar->_parse_manual_intel(article());
  ASSERT_TRUE(test::wait_until([&] { return ds.count_for("", kMarker) == 1; }, 30000));
  radar->_parse_manual_intel(article());
  EXPECT_EQ(toasts.last(), "正在解析中，请稍候...");
  // The refused call must not reach the vendor either.
  EXPECT_EQ(ds.count_for("", kMarker), 1);

  Timings t = timings();
  // With a limit of zero, any running parse counts as stuck, so the next call resets it and the
  // test need not wait.
  t.manual_parse_reset = ms(0);
  set_timings(t);
  radar->_parse_manual_intel(article());
  EXPECT_TRUE(toasts.contains("⚠️ 上次解析超时卡死，已为您强制重置，请重试。"));
  // The first call is cancelled; its late end neither reports nor clears the new mark.
  ASSERT_TRUE(test::wait_until([&] { return log.contains("[外部情报] 已被重置的解析迟到结果，已丢弃"); }, 30000));
  // This mark belongs to the second parse. If the late end of the first one cleared it, a third
  // parse could start beside the second.
  EXPECT_TRUE(radar->_is_parsing_manual());
  EXPECT_FALSE(toasts.contains("❌ 没有提取到有效情报，请检查文章内容。"));
  ASSERT_TRUE(test::wait_until([&] { return ds.count_for("", kMarker) == 2; }, 30000));
  ds.release();
  ASSERT_TRUE(test::wait_until([&] { return !ready.isEmpty(); }, 30000));
  EXPECT_TRUE(idle());
  // Both parses were started, but only the second may hand over its items.
  EXPECT_EQ(ready.size(), 1);
}

TEST_F(ManualRouteTest, TheCloseCancelsAHangingParseAndWaitsForIt) {
  ScriptedReply stuck = chat_reply(to_utf8(block(kSummary)));
  stuck.hang = true;
  ds.push_for("", kMarker, stuck);
  radar->_parse_manual_intel(article());
  ASSERT_TRUE(test::wait_until([&] { return ds.count_for("", kMarker) == 1; }, 30000));
  // The answer is still hanging and is not released, so the parse can only end by being cancelled.
  // The mark is read right after the call, which shows that the close waited for that end.
  EXPECT_TRUE(radar->shut_down_paste_jobs(30000));
  EXPECT_FALSE(radar->_is_parsing_manual());
}

TEST_F(ManualRouteTest, TheEndOfASaveToastsAndRefreshesOnlyOnSuccess) {
  // The argument is what a save returns: -1 for a failure, otherwise the number of customers
  // reached. Zero is therefore a success: the intel is stored and the screen has to be refreshed
  // although nobody received it.
  radar->_on_manual_parse_done(-1);
  EXPECT_EQ(toasts.last(), "❌ 入库失败，请检查网络或数据库状态");
  EXPECT_EQ(refreshes, 0);
  radar->_on_manual_parse_done(0);
  EXPECT_EQ(toasts.last(), "✅ 解析入库成功！已精准分发给 0 个客户");
  EXPECT_EQ(refreshes, 1);
}

}  // namespace
}  // namespace vm
