// The intel source hub: its industry and region rules, the followed-sources file (move,
// load, merge and save, an unreadable file kept aside), the manager dialog, the rotating
// line and the digs, and the AI recommendations against a fake vendor (cards, failure
// line, a hub hidden or closed before the answer).
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "core/themes.h"
#include "core/timings.h"
#include "intel_assistant/followed_sources.h"
#include "intel_assistant/intel_hub_dialog.h"
#include "intel_assistant/source_hub_rules.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "source_dialogs_fixture.h"

namespace vm {
namespace {

// Checks the hub from its plain rules up to the live dialog: text rules and answer parsing first,
// then the sources file, then hubs that send their request to a fake vendor on a local server.
// This text is part of the hub's prompt. The fake vendor picks its scripted reply by it and counts
// requests by it, so the two must change together. The prompt asks for 6 sources, but nothing
// below holds an answer to that number.
const std::string PROMPT_MARK = "请推荐 6 个该行业最值得关注的微信公众号";

TEST(SourceHubRules, IndustryRegionAndTheRotatingLine) {
  // Each group in ASCII brackets goes together with the space beside it, so 家具 and 软体 end up one
  // space apart. Full-width brackets are left alone, and a name that is nothing but a bracket
  // group becomes empty.
  const std::vector<std::pair<QString, QString>> industries = {
      {QStringLiteral("工业机械 (C34)"), QStringLiteral("工业机械")},
      {QStringLiteral("工业机械（C34）"), QStringLiteral("工业机械（C34）")},
      {QStringLiteral("家具 (A) 软体 (B)"), QStringLiteral("家具 软体")},
      {QStringLiteral("(C34)"), QString()},
      {QStringLiteral("  五金  "), QStringLiteral("五金")},
  };
  for (const auto& [in, out] : industries) EXPECT_EQ(clean_industry(in), out) << in.toStdString();

  // No name, or a name without a known place, means 全国. The place that comes first in the name
  // wins, so 越南 beats the later 深圳. 印度尼西亚 yields the shorter 印度, which starts at the same spot.
  const std::vector<std::pair<QString, QString>> regions = {
      {QString(), QStringLiteral("全国")},
      {QStringLiteral("展会"), QStringLiteral("全国")},
      {QStringLiteral("印度尼西亚家具展"), QStringLiteral("印度")},
      {QStringLiteral("美国·上海联合展"), QStringLiteral("美国")},  // first in the name, not in the list
      {QStringLiteral("2026 越南胡志明机床展（深圳组团）"), QStringLiteral("越南")},
  };
  for (const auto& [in, out] : regions) EXPECT_EQ(exhibition_region(in), out) << in.toStdString();

  // The limit is ten characters counted as code points: the ten emoji take 20 UTF-16 units in a
  // QString and still pass uncut.
  EXPECT_EQ(rotation_text(QStringLiteral("一二三四五六七八九十")), QStringLiteral("一二三四五六七八九十"));
  EXPECT_EQ(rotation_text(QStringLiteral("一二三四五六七八九十甲")), QStringLiteral("一二三四五六七八九十..."));
  EXPECT_EQ(rotation_text(QStringLiteral("😀😀😀😀😀😀😀😀😀😀")), QStringLiteral("😀😀😀😀😀😀😀😀😀😀"));
}

TEST(SourceHubRules, TheRecommendationArrayIsCutFromFirstToLastBracket) {
  const QString one = QStringLiteral(R"({"type": "竞品", "name": "海天精工", "reason": "龙头动态"})");
  struct Case {
    const char* what;
    QString answer;
    QStringList names;  // "type|name|reason"
    bool throws;
  };
  // The cut runs from the first '[' to the last ']'. A "[1]" in the prose or a second array
  // therefore leaves text inside the cut that is not JSON, and parsing throws. An answer without
  // ASCII brackets gives an empty list and no error; the full-width 【】 do not count. Entries that
  // are not objects are dropped, a missing type becomes 其他, and a name or reason that is not a
  // string becomes empty.
  const std::vector<Case> cases = {
      {"prose around", QStringLiteral("好的，推荐如下：\n[") + one + QStringLiteral("]\n希望有帮助"),
       {QStringLiteral("竞品|海天精工|龙头动态")}, false},
      {"fenced", QStringLiteral("```json\n[") + one + QStringLiteral("]\n```"), {QStringLiteral("竞品|海天精工|龙头动态")},
       false},
      {"bracket in prose", QStringLiteral("注[1]：\n[") + one + QStringLiteral("]"), {}, true},
      {"two arrays", QStringLiteral("[") + one + QStringLiteral("]\n[") + one + QStringLiteral("]"), {}, true},
      {"empty array", QStringLiteral("[]"), {}, false},
      {"no array", QStringLiteral("【AI服务繁忙】主备线路均超时，请稍后重试。"), {}, false},
      {"defaults and strays",
       QStringLiteral(R"([{"name": "甲"}, 3, "乙", {"type": "垂直媒体", "name": 5, "reason": ["x"]}, null])"),
       {QStringLiteral("其他|甲|"), QStringLiteral("垂直媒体||")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A throwing case has no list to compare, so it ends here.
    if (c.throws) {
      EXPECT_THROW(parse_source_recommendations(c.answer), SourceAnswerError);
      continue;
    }
    QStringList got;
    for (const QVariant& v : parse_source_recommendations(c.answer)) {
      const QVariantMap m = v.toMap();
      got << m[QStringLiteral("type")].toString() + "|" + m[QStringLiteral("name")].toString() + "|" +
                 m[QStringLiteral("reason")].toString();
    }
    EXPECT_EQ(got, c.names);
  }
  // Builds seven entries, with a comma before each one but the first; all seven come back, as the
  // parser sets no upper limit.
  QString seven = QStringLiteral("[");
  for (int i = 0; i < 7; ++i) seven += QStringLiteral(R"(%1{"type":"媒体","name":"N%2"})").arg(i ? "," : "").arg(i);
  EXPECT_EQ(parse_source_recommendations(seven + "]").size(), 7);

  // Types are matched whole: 垂直媒体 contains 媒体 but still gets the grey used for 其他.
  const std::vector<std::pair<QString, QString>> colours = {{QStringLiteral("竞品"), QStringLiteral("danger_border")},
                                                            {QStringLiteral("协会"), QStringLiteral("warn_border")},
                                                            {QStringLiteral("媒体"), QStringLiteral("primary")},
                                                            {QStringLiteral("垂直媒体"), QStringLiteral("text_gray")},
                                                            {QStringLiteral("其他"), QStringLiteral("text_gray")}};
  for (const auto& [type, key] : colours) EXPECT_EQ(source_tag_color_key(type), key);
}

class FollowedSources : public test::WorkFolderTest {
 protected:
  QString file() const { return QString::fromUtf8(wf.read(FOLLOWED_SOURCES_FILE)); }
  test::LogCapture log;
};

// Each save reads the file, replaces one industry's list and writes everything back.
TEST_F(FollowedSources, ASaveKeepsEveryOtherIndustryInPlaceInTheFilesOwnLayout) {
  const QString path = prepare_followed_sources_file();
  EXPECT_EQ(path, FOLLOWED_SOURCES_FILE);
  EXPECT_TRUE(QDir(FOLLOWED_SOURCES_DIR).exists());
  // Preparing makes the folder, and a file that does not exist yet loads as an empty list.
  EXPECT_TRUE(load_followed_sources(path, QStringLiteral("五金")).isEmpty());

  save_followed_sources(path, QStringLiteral("五金"), {QStringLiteral("五金商情"), QStringLiteral("A\"B")});
  save_followed_sources(path, QStringLiteral("家具"), {});
  save_followed_sources(path, QStringLiteral("五金"), {QStringLiteral("五金商情")});
  // 五金 was saved last but keeps its first place, and 家具 stays as an empty list. The exact text
  // also fixes the two-space indent, the unescaped Chinese and the missing final line break.
  EXPECT_EQ(file(), QStringLiteral("{\n  \"五金\": [\n    \"五金商情\"\n  ],\n  \"家具\": []\n}"));
  EXPECT_EQ(load_followed_sources(path, QStringLiteral("五金")), QStringList{QStringLiteral("五金商情")});

  // Loading is lenient inside a valid file: the number is skipped, and a value that is not a list
  // counts as no sources.
  wf.write(path, "{\"a\": [\"x\", 3, \"y\"], \"b\": \"not a list\"}");
  EXPECT_EQ(load_followed_sources(path, QStringLiteral("a")), (QStringList{"x", "y"}));
  EXPECT_TRUE(load_followed_sources(path, QStringLiteral("b")).isEmpty());
  // No temporary file may be left beside the real one after the saves.
  EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

TEST_F(FollowedSources, TheOlderFileMovesOnceAndOnlyWhenTheNewOneIsMissing) {
  wf.write(OLD_FOLLOWED_SOURCES_FILE, "{\"五金\": [\"旧的\"]}");
  EXPECT_EQ(load_followed_sources(prepare_followed_sources_file(), QStringLiteral("五金")),
            QStringList{QStringLiteral("旧的")});
  EXPECT_FALSE(QFile::exists(OLD_FOLLOWED_SOURCES_FILE));
  EXPECT_TRUE(log.contains(
      QStringLiteral("[自动迁移] 已将情报源文件移入专属文件夹: config/company_dicts/sales_sources/my_sources.json")));

  // A second old file appears while the new one exists. It must neither replace the newer list nor
  // be removed, and no move may be logged.
  wf.write(OLD_FOLLOWED_SOURCES_FILE, "{\"五金\": [\"更旧的\"]}");
  log.clear();
  EXPECT_EQ(load_followed_sources(prepare_followed_sources_file(), QStringLiteral("五金")),
            QStringList{QStringLiteral("旧的")});
  EXPECT_TRUE(QFile::exists(OLD_FOLLOWED_SOURCES_FILE));
  EXPECT_FALSE(log.contains(QStringLiteral("[自动迁移]")));
}

TEST_F(FollowedSources, AnUnreadableFileLoadsSilentlyAsEmptyAndIsKeptAsideBeforeASave) {
  const QString path = prepare_followed_sources_file();
  // Three ways to be unreadable: cut off in the middle, valid JSON behind a byte-order mark, and
  // valid JSON whose top level is not an object.
  const std::vector<std::pair<const char*, QByteArray>> bad = {
      {"not json", "{\"五金\": [\"甲\""},
      {"byte-order mark", "\xEF\xBB\xBF{\"五金\": [\"甲\"]}"},
      {"array at the top", "[\"五金\"]"},
  };
  int n = 0;
  for (const auto& [what, bytes] : bad) {
    SCOPED_TRACE(what);
    wf.write(path, bytes);
    log.clear();
    // Loading only reports an empty list. The file is set aside and the log line written when a
    // save is about to replace it.
    EXPECT_TRUE(load_followed_sources(path, QStringLiteral("五金")).isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
    save_followed_sources(path, QStringLiteral("家具"), {QStringLiteral("家具在线")});
    // The backups from earlier rounds are still there, so the names run .bak, .bak.1, .bak.2.
    const QString backup = path + (n == 0 ? QStringLiteral(".bak") : QStringLiteral(".bak.%1").arg(n));
    EXPECT_EQ(wf.read(backup), bytes);  // never over an older backup
    EXPECT_TRUE(log.contains(QStringLiteral("[情报源备份]")));
    EXPECT_EQ(load_followed_sources(path, QStringLiteral("家具")), QStringList{QStringLiteral("家具在线")});
    ++n;
  }
}

// Runs hubs against a fake vendor, with recording window operations in place of the main window.
// Both vendors' base addresses point at the same fake server, so a request that falls back to the
// second one also stays local.
class SourceHub : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    saved_timings = timings();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-source-hub-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", ds.base_url().toStdString());
    CONFIG.set("current_industry", "数控机床 (C342)");
    CONFIG.set("current_exhibition", "2026 越南河内国际机床展");
    // Shortens the pause after a vendor error to 1 ms, so the failing case does not wait out the
    // normal one.
    Timings t = timings();
    t.ds_error_pause = std::chrono::milliseconds(1);
    set_timings(t);
  }
  // The order matters. Hanging replies are released first, or the workers waiting for them would
  // hold up the shutdown. Then the workers end and their queued events are delivered. Only after
  // that do the old timings return and the server stop.
  void TearDown() override {
    ds.release();
    ops.shut_down(30000);
    QThreadPool::globalInstance()->waitForDone(30000);
    QCoreApplication::processEvents();
    set_timings(saved_timings);
    ds.stop();
  }
  // Gives one "type|name|reason" line per card in layout order. It relies on each card holding its
  // three labels in that order, even when the reason is empty.
  static QStringList card_names(IntelHubDialog& hub) {
    QStringList out;
    for (int i = 0; i < hub.card_layout->count(); ++i) {
      auto* card = qobject_cast<QFrame*>(hub.card_layout->itemAt(i)->widget());
      // QLabel is itself a QFrame, so the waiting or failure line would pass the first cast and
      // has to be excluded by the second. Items without a widget drop out here too.
      if (!card || qobject_cast<QLabel*>(card)) continue;
      const auto labels = card->findChildren<QLabel*>();
      out << labels.at(0)->text() + "|" + labels.at(1)->text() + "|" + labels.at(2)->text();
    }
    return out;
  }
  // Empty unless the layout holds exactly one item and that item is a label, so a line left
  // standing beside cards does not pass.
  static QString only_label(IntelHubDialog& hub) {
    if (hub.card_layout->count() != 1) return {};
    auto* l = qobject_cast<QLabel*>(hub.card_layout->itemAt(0)->widget());
    return l ? l->text() : QString();
  }
  test::FakeVendor ds;
  test::RecordingDialogOps ops;
  test::LogCapture log;
  Timings saved_timings;
};

TEST_F(SourceHub, TheHubTakesItsIndustryAndRegionAndDigsTheTrimmedTextOnly) {
  ds.set_default_for("", PROMPT_MARK, test::chat_reply("[]"));
  IntelHubDialog hub(&ops);
  EXPECT_EQ(hub.windowTitle(), QStringLiteral("⭐ AI 情报源与买家导航"));
  EXPECT_EQ(hub.size(), QSize(520, 600));
  // Centred with the frame's corner and the window's inner size: (1201 - 520) / 2 = 340 and (801 -
  // 600) / 2 = 100, both rounded down. The frame's own width of 1210 would give 345.
  EXPECT_EQ(hub.pos(), QPoint(101 + 340, 51 + 100));
  EXPECT_EQ(hub.clean_ind, QStringLiteral("数控机床"));
  EXPECT_EQ(hub.region, QStringLiteral("越南"));
  EXPECT_EQ(hub.dig_input->placeholderText(), QStringLiteral("例如：越南 数控机床 经销商 采购负责人"));
  QStringList labels;
  for (QLabel* l : hub.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("🧠 AI 实时推荐的情报源（数控机床）")));
  // No events have run since the hub was built, so the waiting line is still up whatever the
  // vendor answers.
  EXPECT_EQ(only_label(hub), QStringLiteral("⏳ AI 正在为您匹配行业头部公众号与媒体..."));

  hub.show();
  // Blank text only brings a toast, and the hub stays open so the user can type.
  hub.dig_input->setText(QStringLiteral("   "));
  hub.btn_dig->click();
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("请先输入您要寻找的买家画像")});
  EXPECT_TRUE(hub.isVisible());
  hub.dig_input->setText(QStringLiteral("  河内 机床 经销商 "));
  // A dig hides the hub without finishing the dialog, so the signal must not fire; the hub can be
  // shown again later.
  int finished = 0;
  QObject::connect(&hub, &QDialog::finished, [&] { ++finished; });
  Q_EMIT hub.dig_input->returnPressed();
  EXPECT_EQ(ops.searches, QStringList{QStringLiteral("河内 机床 经销商")});
  EXPECT_FALSE(hub.isVisible());
  EXPECT_EQ(finished, 0);

  CONFIG.erase("current_industry");  // both settings missing
  CONFIG.erase("current_exhibition");
  IntelHubDialog bare(nullptr);
  EXPECT_EQ(bare.clean_ind, QStringLiteral("工业机械"));
  EXPECT_EQ(bare.region, QStringLiteral("全国"));
  bare.show();
  bare._do_dig();  // no main window: no toast, nothing asked
  EXPECT_TRUE(bare.isVisible());
}

TEST_F(SourceHub, TheFollowedSourcesRotateAndTheManagerEditsACopyThatOnlyItsSaveStores) {
  ds.set_default_for("", PROMPT_MARK, test::chat_reply("[]"));
  prepare_followed_sources_file();
  // Eleven characters, one over the limit: the label is cut, while the tooltip and the search use
  // the full name.
  save_followed_sources(FOLLOWED_SOURCES_FILE, QStringLiteral("数控机床"), {QStringLiteral("一二三四五六七八九十甲")});
  Timings t = timings();
  // Set before the hub is built so that its timer uses the short interval.
  t.source_rotation = std::chrono::milliseconds(20);
  set_timings(t);

  auto hub = std::make_unique<IntelHubDialog>(&ops);
  hub->show();
  EXPECT_EQ(hub->lbl_rotation->text(), QStringLiteral("一二三四五六七八九十..."));
  EXPECT_EQ(hub->lbl_rotation->toolTip(), QStringLiteral("一二三四五六七八九十甲"));
  // A single source has nothing to rotate to, so the timer stays off until there are two.
  EXPECT_FALSE(hub->_timer->isActive());
  test::press(hub->lbl_rotation);
  EXPECT_EQ(ops.searches, QStringList{QStringLiteral("一二三四五六七八九十甲 最新动态")});

  // Added in the manager and closed without saving: rotated, not stored.
  hub->show();
  // The click further down does not return until the manager is closed, so the steps to take
  // inside it are lined up beforehand.
  test::ModalScript script;
  script.then([](QWidget* w) {
    auto* d = qobject_cast<ManageSourcesDialog*>(w);
    if (!d) return false;
    d->input->setText(QStringLiteral("  机床商务网 "));
    Q_EMIT d->input->returnPressed();
    d->input->setText(QStringLiteral("机床商务网"));  // a repeat stays in the box
    d->_add_source();
    EXPECT_EQ(d->input->text(), QStringLiteral("机床商务网"));
    d->reject();
    return true;
  });
  hub->btn_manage_sources->click();
  // The hub takes over the manager's list even after a reject, while the file, checked below,
  // still has one name.
  EXPECT_EQ(hub->my_sources, (QStringList{QStringLiteral("一二三四五六七八九十甲"), QStringLiteral("机床商务网")}));
  EXPECT_TRUE(hub->_timer->isActive());
  const QString first = hub->lbl_rotation->text();
  ASSERT_TRUE(test::wait_until([&] { return hub->lbl_rotation->text() != first; }, 20000));
  EXPECT_EQ(load_followed_sources(FOLLOWED_SOURCES_FILE, QStringLiteral("数控机床")).size(), 1);

  // The index may lie past the end when the list has shrunk; it wraps, and 3 with two names gives
  // index 1, 乙.
  hub->_rotation_idx = 3;
  hub->my_sources = {QStringLiteral("甲"), QStringLiteral("乙")};
  hub->_update_rotation_label();
  EXPECT_EQ(hub->lbl_rotation->text(), QStringLiteral("乙"));

  // Emptied and saved: the label hides, the timer stops, the file holds "[]".
  test::ModalScript clear;
  // Each double-click removes its row, so taking row 0 again and again empties the list and ends
  // the loop. Accepting then saves the empty list.
  clear.then([](QWidget* w) {
    auto* d = qobject_cast<ManageSourcesDialog*>(w);
    if (!d) return false;
    while (d->list_widget->count()) Q_EMIT d->list_widget->itemDoubleClicked(d->list_widget->item(0));
    d->accept();
    return true;
  });
  hub->btn_manage_sources->click();
  EXPECT_TRUE(hub->my_sources.isEmpty());
  EXPECT_TRUE(hub->lbl_rotation->isHidden());
  EXPECT_FALSE(hub->_timer->isActive());
  EXPECT_TRUE(QString::fromUtf8(wf.read(FOLLOWED_SOURCES_FILE)).contains(QStringLiteral("\"数控机床\": []")));

  // A new hub starts from the file, so it shows whether the emptied list was really stored.
  hub.reset();
  IntelHubDialog again(&ops);
  EXPECT_TRUE(again.my_sources.isEmpty());
}

TEST_F(SourceHub, ANameHoldingTheRemoveHintIsStillRemovedByDoubleClick) {
  // The list shows each name with " (双击移除)" behind it. Cutting that hint out wherever it occurs
  // would turn this name into 奇怪 名字, which matches no source, and the double-click would remove
  // nothing.
  const QString odd = QStringLiteral("奇怪 (双击移除) 名字");
  ManageSourcesDialog d(nullptr, QStringLiteral("数控机床"), {odd, QStringLiteral("乙")});
  EXPECT_EQ(d.windowTitle(), QStringLiteral("⭐ 管理关注 - 数控机床"));
  ASSERT_EQ(d.list_widget->count(), 2);
  EXPECT_EQ(d.list_widget->item(0)->text(), odd + QStringLiteral(" (双击移除)"));
  Q_EMIT d.list_widget->itemDoubleClicked(d.list_widget->item(0));
  EXPECT_EQ(d.get_sources(), QStringList{QStringLiteral("乙")});
  d.accept();
  EXPECT_EQ(load_followed_sources(FOLLOWED_SOURCES_FILE, QStringLiteral("数控机床")), QStringList{QStringLiteral("乙")});
}

TEST_F(SourceHub, TheRecommendationsBecomeCardsOrOneFailureLine) {
  // Prose, a code fence, a stray 42 and entries with missing fields in one answer: seven cards
  // must come out, in the answer's order.
  const std::string seven =
      R"(推荐如下：
```json
[{"type": "竞品", "name": "海天精工", "reason": "龙头动态"},
 {"type": "协会", "name": "机床工具协会", "reason": "政策"},
 {"type": "媒体", "name": "机床商务网"}, {"name": "<b>无类</b>"}, {"type": "垂直媒体", "name": "MM"},
 {"type": "竞品", "name": "B"}, 42, {"type": "协会", "name": "C"}]
```)";
  struct Case {
    const char* what;
    test::ScriptedReply reply;
    QStringList cards;
    bool failure_log;
  };
  // The three failures show the same line to the user. Only the answer that cannot be parsed is
  // logged as a generation failure here; an empty array and a dead service are not.
  const std::vector<Case> cases = {
      {"seven with a stray", test::chat_reply(seven),
       {QStringLiteral("竞品|海天精工|龙头动态"), QStringLiteral("协会|机床工具协会|政策"), QStringLiteral("媒体|机床商务网|"),
        QStringLiteral("其他|<b>无类</b>|"), QStringLiteral("垂直媒体|MM|"), QStringLiteral("竞品|B|"),
        QStringLiteral("协会|C|")},
       false},
      {"empty array", test::chat_reply("[]"), {}, false},
      {"service down", test::json_reply(500, "{}"), {}, false},
      {"two arrays", test::chat_reply(R"([{"name":"a"}] 以及 [{"name":"b"}])"), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ds.push_for("", PROMPT_MARK, c.reply);
    // A pushed reply serves one request. For the failing service the default must fail too, or a
    // second try would get a different answer.
    if (c.reply.status != 200) ds.set_default("/chat/completions", c.reply);
    log.clear();
    IntelHubDialog hub(&ops);
    hub.show();
    int ready = 0;
    QObject::connect(&hub, &IntelHubDialog::sources_ready, [&] { ++ready; });
    ASSERT_TRUE(test::wait_until([&] { return ready == 1; }, 60000));
    // The signal has arrived, but slots queued behind it may not have run, so events are processed
    // once more before the cards are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(card_names(hub), c.cards);
    if (c.cards.isEmpty()) {
      EXPECT_EQ(only_label(hub), QStringLiteral("⚠️ 获取情报源失败，请重试。"));
    }
    EXPECT_EQ(log.contains(QStringLiteral("[情报源生成失败] ")), c.failure_log);
    if (!c.cards.isEmpty()) {
      // Labels come card by card, three to a card: 0 is the first card's type, 竞品, with its danger
      // colour, and 3 opens the second card. Plain text keeps markup in an answer, such as the <b>
      // above, from being rendered.
      const auto tags = hub.container->findChildren<QLabel*>();
      EXPECT_TRUE(tags.at(0)->styleSheet().contains(T()["danger_border"]));
      EXPECT_EQ(tags.at(3)->textFormat(), Qt::PlainText);
      // The third card's button, so the search must name 机床商务网, and digging from a card hides the
      // hub as well.
      auto* dig = hub.container->findChildren<QPushButton*>().at(2);
      EXPECT_EQ(dig->text(), QStringLiteral("🔍 深挖"));
      dig->click();
      EXPECT_EQ(ops.searches.last(), QStringLiteral("机床商务网 最新动态"));
      EXPECT_FALSE(hub.isVisible());
    }
    // Takes back the failing default, so the next case depends on its own pushed reply.
    ds.set_default("/chat/completions", test::json_reply(404, "{}"));
  }
  const auto reqs = ds.requests("/chat/completions");
  ASSERT_FALSE(reqs.empty());
  // The first request carries everything in a single user message, with the industry already
  // cleaned of its code and the region taken from the exhibition's name.
  const ojson body = ojson::parse(reqs.front().body);
  EXPECT_EQ(body["max_tokens"], 600);
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.3);
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("当前行业：数控机床，目标地域：越南。\n"),
            std::string::npos);
}

TEST_F(SourceHub, AHubHiddenOrClosedBeforeTheAnswerGetsNothing) {
  // The reply is held back until release(), so both hubs are out of sight before any answer can
  // arrive.
  test::ScriptedReply hang = test::chat_reply(R"([{"type":"媒体","name":"迟到"}])");
  hang.hang = true;
  ds.set_default_for("", PROMPT_MARK, hang);

  IntelHubDialog hidden(&ops);
  hidden.show();
  int ready = 0;
  QObject::connect(&hidden, &IntelHubDialog::sources_ready, [&] { ++ready; });
  hidden.dig_input->setText(QStringLiteral("买家"));
  hidden._do_dig();

  auto* closed = new IntelHubDialog(&ops);
  closed->setAttribute(Qt::WA_DeleteOnClose);
  // Turns null once the hub is destroyed, which must happen while its request is still open.
  QPointer<IntelHubDialog> gone = closed;
  closed->show();
  closed->close();
  ASSERT_TRUE(test::wait_until([&] { return gone.isNull(); }, 20000));
  // Both requests must have reached the vendor before the release, otherwise no late answer would
  // be tested.
  ASSERT_TRUE(test::wait_until([&] { return ds.count_for("", PROMPT_MARK) == 2; }, 20000));

  ds.release();
  // Waits for the workers to end; the event rounds after it then deliver whatever they queued, so
  // a ready count of 0 means the answer was dropped and is not just late.
  ASSERT_TRUE(ops.shut_down(30000));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(ready, 0);
  hidden.show();  // the same hub again: still waiting, no new request
  EXPECT_EQ(only_label(hidden), QStringLiteral("⏳ AI 正在为您匹配行业头部公众号与媒体..."));
  EXPECT_EQ(ds.count_for("", PROMPT_MARK), 2);
}

}  // namespace
}  // namespace vm
