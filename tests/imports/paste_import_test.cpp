// The company-page paste import in the window: the parse against a fake chat vendor that
// answers by a marker in the page, the guard against a second parse, and the hand-off
// with its recorded questions, the classification off the GUI thread, the stored card
// and the deep-dig worker.
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "cards/lead_files.h"
#include "cards/manual_search_worker.h"
#include "chat/answer_ops.h"
#include "chat/reply_controller.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/timings.h"
#include "exhibitions/classification.h"
#include "exhibitions/dictionaries.h"
#include "imports/paste_import.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/lists.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/manual_full_name_dialog.h"
#include "widgets/msg_box.h"

namespace vm {

// Receives the parse's record by name, as the window does.
class RecordTarget : public QObject {
  Q_OBJECT
 public:
  // Kept in arrival order, and no test clears it, so a test that runs several parses compares
  // sizes or takes the last entry.
  QList<QVariantMap> records;
 public Q_SLOTS:
  // The parse finds this slot by its name as a string, so renaming it would still compile but the
  // records would stop arriving. It has to stay a slot of a Q_OBJECT class.
  void _apply_tungee_data(const QVariantMap& data) { records << data; }
};

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
const std::string CHAT = "/chat/completions";

// Stands in for the chat window. Each call is written to a list or counter instead of touching
// widgets, and a question is answered at once with the value of yes, so no real box blocks the
// test.
struct RecordingOps : ChatWindowOps {
  void show_toast(const QString& t) override { toasts << t; }
  void warning(const QString& title, const QString& text) override { boxes << title + "|" + text; }
  bool question(const QString& title, const QString& text) override {
    boxes << title + "|" + text;
    return yes;
  }
  void set_customer(qint64 cid) override { opened << cid; }
  QString composer_text() const override { return composer; }
  // The two uses are kept apart: with refresh_chat the customer's chat was redrawn, without it
  // just the tree row. A card stored behind another page must land in rows and leave refreshed
  // empty.
  void _refresh_all_ui(qint64 cid, bool refresh_chat) override {
    if (refresh_chat)
      refreshed << cid;
    else
      rows << cid;
  }
  void _refresh_busy_state() override { ++busy; }
  QStringList toasts, boxes;
  QList<qint64> opened, refreshed, rows;
  QString composer;
  int busy = 0;
  bool yes = true;
};

// Runs a real PasteImport against the records database, a fake chat vendor and a host made of
// lambdas. The tests drive it through _parse_tungee_data and _apply_tungee_data, then wait on the
// counters that its two ended signals raise.
class PasteImportTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC));
    Timings t = timings();
    t.ds_error_pause = ms(1);
    set_timings(t);
    // The vendor has to be running before its base_url is read into the config below.
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-paste-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    // The project edition is set with a machine-tool exhibition, so a record's own industry is
    // compared with 工业/机床展: 通用设备制造业 agrees with it, 食品制造业 conflicts.
    CONFIG.set("view_mode", "project");
    CONFIG.set("current_exhibition", "青岛国际机床展");
    CONFIG.set("current_industry", "工业/机床展");
    _reset_dictionaries();
    // A small dictionary that knows 加工中心 and 车床. The default card's product 加工中心、五轴机床 is therefore
    // classified from here, while 磨床 is not listed and has to go to the model.
    set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {"金属切削机床": ["加工中心", "车床"]}})J"));
    // By default the classifying model answers an empty object, so no test reaches a real service.
    // Tests about the model's answer put their own function in its place.
    set_simple_ai_call([](const ojson&, int, double, int, const QString&) { return DsReply{QStringLiteral("{}"), {}}; });
    make();
  }
  void TearDown() override {
    // Held replies are let go first, so that a parse still waiting on the vendor can end before
    // the import is destroyed. The import goes before the workers, and the vendor is stopped after
    // both.
    ds.release();
    imp.reset();
    // The fixture owns the workers handed to start_worker. A test that deletes some of them itself
    // must also clear the list, or they would be deleted twice here.
    for (QThread* w : workers) delete w;
    set_simple_ai_call(nullptr);
    _reset_dictionaries();
    ds.stop();
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  void make() {
    PasteImportHost host;
    host.window = &window;
    host.live = &live;
    host.ops = &ops;
    host.apply_target = &target;
    host.reset_customer_list = [this] { ++list_resets; };
    host.check_report_toggles = [this] { ++toggles; };
    host.show_live_skeleton = [this](qint64 cid) { skeletons << cid; };
    host.connect_worker = [this](ManualSearchWorker*) { ++connected; };
    // The worker is stored and not started, so the tests can read its fields while no search runs.
    host.start_worker = [this](ManualSearchWorker* w) { workers << w; };
    host.strip_noise = [this](const QString& t) {
      // Stands for a failing noise filter. The import has to catch this and fall back on the
      // pasted text.
      if (strip_fails) throw std::runtime_error("strip failed");
      return S("stripped:") + t;
    };
    // The import reads its time from this field, so a test ages a parse by adding seconds to clock
    // instead of sleeping.
    host.now = [this] { return clock; };
    imp = std::make_unique<PasteImport>(std::move(host));
    QObject::connect(imp.get(), &PasteImport::parse_ended, [this](bool) { ++parses; });
    QObject::connect(imp.get(), &PasteImport::apply_ended, [this](qint64 cid) { applied << cid; });
  }
  static test::ScriptedReply answer(const std::string& content) { return test::chat_reply(content); }
  // Pass the number of parses ended so far; the wait finishes when one more has ended. It does not
  // wait for the record to reach the target, so tests that read target.records wait for that
  // separately.
  bool parse_and_wait(const QString& page, int parses_before) {
    imp->_parse_tungee_data(page);
    return test::wait_until([&] { return parses > parses_before; }, 20000);
  }
  // The count is taken before the call, so an apply that ends inside the call is noticed as well
  // as one that ends later from the background.
  bool apply_and_wait(const QVariantMap& data) {
    const int before = applied.size();
    imp->_apply_tungee_data(data);
    return test::wait_until([&] { return applied.size() > before; }, 20000);
  }
  // A record that passes without questions: the name ends in 有限公司 and the type 厂家 is no
  // distributor. Tests change one field at a time to reach the other paths.
  static QVariantMap card(const char* full_name, const char* business_type = "厂家", const char* phone = "13812345678") {
    return {{S("full_name"), S(full_name)},    {S("legal_person"), S("张三")},    {S("key_person"), S("")},
            {S("main_product"), S("加工中心、五轴机床")}, {S("brands"), S("")}, {S("business_type"), S(business_type)},
            {S("phone"), S(phone)},    {S("address"), S("青岛市")},       {S("industry"), S("通用设备制造业")}};
  }
  qint64 customers() { return scalar(S("SELECT COUNT(*) FROM customers")); }

  test::FakeVendor ds;
  QWidget window;
  ChatLiveState live;
  RecordingOps ops;
  RecordTarget target;
  std::unique_ptr<PasteImport> imp;
  QList<QThread*> workers;
  double clock = 1000.0;
  bool strip_fails = false;
  int parses = 0, list_resets = 0, toggles = 0, connected = 0;
  // applied holds the customer id of each ended apply, and 0 stands for a card that could not be
  // stored.
  QList<qint64> applied, skeletons;
};

// Five kinds of model answer, from clean JSON to none. What the answer lacks is taken from the
// page where the page has it, and a field found in neither stays empty.
TEST_F(PasteImportTest, ParseHandsTheRecordOnByName) {
  // The phone comes back with dashes and must be handed on as the bare digits 13812345678.
  ds.push_for("", "MARK-CLEAN", answer(R"({"full_name":"甲机床有限公司","legal_person":"张三","phone":"138-1234-5678"})"));
  // Text before a fenced block and a comma before the closing brace: both must be tolerated. The
  // answer has no phone, so 13900000001 is read from the page.
  ds.push_for("", "MARK-FENCE", answer("结果：\n```json\n{\"full_name\": \"乙机床有限公司\",}\n```"));
  // The unescaped quote inside main_product makes this invalid JSON, yet the full name in front of
  // it must still be recovered.
  ds.push_for("", "MARK-BROKEN", answer(R"({"full_name": "丙机床有限公司", "main_product": "五轴"中心"})"));
  ds.push_for("", "MARK-FAIL", test::json_reply(500, "{}"));  // both lines overloaded
  ds.push_for("", "MARK-PROSE", answer("这是一家做数控机床的公司。"));
  struct Case {
    const char* page;
    const char* full_name;
    const char* phone;
  } cases[] = {
      {"MARK-CLEAN 页面 法定代表人 张三 联系方式见下", "甲机床有限公司", "13812345678"},
      {"MARK-FENCE 页面 联系人 13900000001 这是一段较长的正文", "乙机床有限公司", "13900000001"},
      {"MARK-BROKEN 页面 没有手机号码的一段较长的正文", "丙机床有限公司", ""},
      {"MARK-FAIL 页面 HOT 13700000002 这是一段较长的正文", "", "13700000002"},
      // No JSON at all: the page's own first line gives the registered name.
      {" 青岛海达数控机床有限公司 \nMARK-PROSE 法定代表人 张三 这是一段较长的正文", "青岛海达数控机床有限公司", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // n++ passes the parses ended before this case and leaves n at the number of records expected
    // after it: the first case waits for parses > 0, then for one record.
    ASSERT_TRUE(parse_and_wait(S(c.page), n++)) << c.page;
    EXPECT_FALSE(imp->is_parsing());
    ASSERT_TRUE(test::wait_until([&] { return target.records.size() == n; })) << c.page;
    EXPECT_EQ(target.records.last().value(S("full_name")).toString(), S(c.full_name)) << c.page;
    EXPECT_EQ(target.records.last().value(S("phone")).toString(), S(c.phone)) << c.page;
  }
  EXPECT_EQ(ops.toasts.count(S("正在解析探迹数据，请稍候...")), 5);
  // The page went to the model inside the prompt, on the short, cheap call.
  const auto reqs = ds.requests(CHAT);
  // The cases run one after another, so the first request belongs to MARK-CLEAN.
  ASSERT_FALSE(reqs.empty());
  const ojson body = ojson::parse(reqs.front().body);
  EXPECT_EQ(body["max_tokens"], 600);
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.1);
  EXPECT_NE(reqs.front().prompt.find("【探迹原文】\nMARK-CLEAN"), std::string::npos);
}

// The length limit lies between 19 characters, ignored without a toast, and 20, which starts a
// parse. The rest follows two parses that overlap and checks that the later one keeps the guard
// and the result.
TEST_F(PasteImportTest, ShortPastesAreIgnoredAndAStaleParseIsTakenOver) {
  imp->_parse_tungee_data(S("一二三四五六七八九十一二三四五六七八九"));  // 19 characters
  EXPECT_FALSE(imp->is_parsing());
  EXPECT_TRUE(ops.toasts.isEmpty());

  test::ScriptedReply hang = answer(R"({"full_name":"旧机床有限公司"})");
  hang.hang = true;
  ds.push_for("", "MARK-OLD", hang);
  ds.push_for("", "MARK-NEW", answer(R"({"full_name":"新机床有限公司"})"));
  imp->_parse_tungee_data(S("MARK-OLD 一二三四五六七八九十一"));  // 20 characters
  EXPECT_TRUE(imp->is_parsing());
  // The old request must have reached the vendor and be held there before time moves on, otherwise
  // it would not be the stuck parse the test needs.
  ASSERT_TRUE(test::wait_until([&] { return ds.count_for("", "MARK-OLD") == 1; }));

  clock += 10;
  imp->_parse_tungee_data(S("MARK-NEW 一二三四五六七八九十一二三"));
  // Starting a parse shows this same toast, so the text alone does not prove a refusal. The
  // request count on the next line does.
  EXPECT_EQ(ops.toasts.last(), S("正在解析探迹数据，请稍候..."));
  EXPECT_EQ(ds.count_for("", "MARK-NEW"), 0);

  // The old parse began at 1000 and it is now 1070. At 10 seconds a second paste was refused; at
  // 70 it takes over.
  clock += 60;
  // Zero is still right here: the old parse has not ended and the refused paste did not count, so
  // the first parse to end is the new one.
  ASSERT_TRUE(parse_and_wait(S("MARK-NEW 一二三四五六七八九十一二三"), 0));
  EXPECT_TRUE(ops.toasts.contains(S("⚠️ 上次解析超时卡死，已为您强制重置，请重试。")));
  EXPECT_FALSE(imp->is_parsing()) << "the latest parse has ended";
  ASSERT_TRUE(test::wait_until([&] { return target.records.size() == 1; }));

  // The stale parse ends later: its record is dropped and the guard stays as it is.
  test::LogCapture log;
  ds.release();
  ASSERT_TRUE(test::wait_until([&] { return log.contains(S("[探迹] 旧的解析已被接管，结果不再使用")); }, 20000));
  // Delivers anything the stale parse may still have queued, so that the record count below would
  // show a record that slipped through.
  QCoreApplication::processEvents();
  EXPECT_FALSE(imp->is_parsing());
  EXPECT_EQ(target.records.size(), 1);
  EXPECT_EQ(target.records.front().value(S("full_name")).toString(), S("新机床有限公司"));
}

TEST_F(PasteImportTest, TheStoredPageIsTheStrippedOneOrThePasteItself) {
  // The answer is empty on purpose: the stored page does not depend on what the model finds.
  ds.set_default(CHAT, answer("{}"));
  const QString earlier = S("之前粘贴的一页：青岛海达机床有限公司的正文");
  ASSERT_TRUE(parse_and_wait(earlier, 0));
  EXPECT_EQ(imp->raw_text(), S("stripped:") + earlier);
  // The strip fails: the page of this paste, never the earlier one.
  strip_fails = true;
  const QString page = S("这一次粘贴的一页：青岛另一家机床有限公司的正文");
  // The current count is copied into the parameter before the parse starts, so the wait is for the
  // parse of this second page.
  ASSERT_TRUE(parse_and_wait(page, parses));
  EXPECT_EQ(imp->raw_text(), page);
}

TEST_F(PasteImportTest, StoredCardIsOpenedAndItsDeepDigStarts) {
  test::LogCapture log;
  ASSERT_TRUE(apply_and_wait(card("青岛海达机床有限公司")));
  ASSERT_EQ(applied.size(), 1);
  const qint64 cid = applied.front();
  ASSERT_GT(cid, 0);
  // The industry stored is the exhibition's, since the record's 通用设备制造业 agrees with it. The
  // record's own wording is kept in the note.
  EXPECT_EQ(text(S("SELECT product_line || '|' || industry || '|' || note FROM customers WHERE id = ?"), {cid}),
            S("金属切削机床|工业/机床展|探迹一键建档｜探迹行业：通用设备制造业"));
  EXPECT_TRUE(log.contains(S("[探迹建档分类] 最终判定：金属切削机床 -> 加工中心｜行业=工业/机床展｜冲突=False")));
  EXPECT_EQ(ops.opened, QList<qint64>{cid});
  EXPECT_EQ(ops.refreshed, QList<qint64>{cid});
  EXPECT_EQ(list_resets, 1);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(ops.toasts.last(), S("探迹底牌已秒填，正在全网深挖【青岛海达机床有限公司】的完整档案..."));
  EXPECT_EQ(skeletons, QList<qint64>{cid});
  EXPECT_EQ(live._progress_map[cid], S("正在基于探迹全称全网深挖底牌..."));

  ASSERT_EQ(workers.size(), 1);
  auto* w = qobject_cast<ManualSearchWorker*>(workers.front());
  ASSERT_TRUE(w);
  EXPECT_EQ(connected, 1);
  EXPECT_FALSE(w->isRunning());
  EXPECT_EQ(w->customer_id, cid);
  EXPECT_EQ(w->company_hint, S("青岛海达机床有限公司"));
  // The card has no key person, so the legal person 张三 becomes the contact's name for the search.
  EXPECT_EQ(w->name_hint, S("张三"));
  EXPECT_EQ(w->full_name, S("青岛海达机床有限公司"));
  EXPECT_TRUE(w->property("is_from_tungee").toBool());
  EXPECT_TRUE(live.answer_pipeline_workers.contains(QPointer<QThread>(w)));
  EXPECT_GE(ops.busy, 1);
  EXPECT_FALSE(imp->is_applying());

  // The lead file follows in the background.
  EXPECT_TRUE(test::wait_until([] { return QFileInfo::exists(lead_file_path(S("青岛海达机床有限公司"))); }));
}

// A company page pasted on the new-card page: what the user typed there while it was
// stored goes onto the card's page (the composer's draft becomes his, which his page's
// drawing keeps); a paste made on a customer's page carries nothing of his.
TEST_F(PasteImportTest, WhatWasTypedOnTheNewCardPageGoesOntoTheCardsPage) {
  for (const bool new_card_page : {true, false}) {
    SCOPED_TRACE(new_card_page ? "the new-card page" : "a customer's page");
    live._drafts.clear();
    // The new-card page has no current customer, so its draft is filed under NEW_CARD_DRAFT. In
    // the second round a real customer is added and his id is the key.
    live.current_customer_id = new_card_page ? std::nullopt : std::optional<qint64>(add_customer({{"name", S("王海")}}));
    live.new_card_page = new_card_page;
    const qint64 page_key = live.current_customer_id.value_or(NEW_CARD_DRAFT);
    live.draft_page = page_key;
    ops.composer = S("下一句：问下展位");
    // Each round uses another company name, because the card from the first round is still in the
    // database.
    ASSERT_TRUE(apply_and_wait(card(new_card_page ? "青岛海达机床有限公司" : "青岛远航机床有限公司")));
    const qint64 cid = applied.last();
    ASSERT_GT(cid, 0);
    // From the new-card page the draft's owner moves to the new card's id. From a customer's page
    // it stays with that customer, though the card was stored just the same.
    EXPECT_EQ(live.draft_page, std::optional<qint64>(new_card_page ? cid : page_key));
    EXPECT_EQ(ops.composer, S("下一句：问下展位"));
    // The text stays in the composer and must not also be filed as a saved draft of the card.
    EXPECT_FALSE(live._drafts.contains(cid));
  }
}

// The card opens only over the page the paste was made on: a user who opened another page
// during the page's parse or its classification stays there, with the search, the tabs
// and the composer's switches as they are; the tree shows the card, a toast names it and
// its deep dig runs in the background.
TEST_F(PasteImportTest, TheCardOpensOnlyOverThePageThePasteWasMadeOn) {
  ds.set_default(CHAT, answer(R"({"full_name":"青岛海达机床有限公司","legal_person":"张三","main_product":"加工中心"})"));
  enum class Left { Stayed, DuringTheParse, DuringTheClassification };
  const struct {
    const char* name;
    Left left;
  } cases[] = {
      {"the user stays", Left::Stayed},
      {"another page opened during the parse", Left::DuringTheParse},
      {"another page opened during the classification", Left::DuringTheClassification},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::condition_variable cv;
    // The model answers at once, except in the last case, where it is held until the test has
    // changed the page.
    bool answer_now = c.left != Left::DuringTheClassification;
    // This runs off the GUI thread, so answer_now is guarded by the mutex. The lambda refers to
    // locals of this round, so the round must not end before the classification has.
    set_simple_ai_call([&](const ojson&, int, double, int, const QString&) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return answer_now; });
      return DsReply{QStringLiteral("{\"category\": \"金属切削机床\", \"subs\": [\"加工中心\"]}"), {}};
    });
    set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {}})J"));  // the model classifies
    live.current_customer_id = 5;
    ops.opened.clear();
    ops.refreshed.clear();
    ops.rows.clear();
    ops.toasts.clear();
    skeletons.clear();
    // Workers of the previous round are freed here and the list emptied, so that the size check
    // below counts this round alone and TearDown does not delete them again.
    qDeleteAll(workers);
    workers.clear();
    list_resets = toggles = 0;
    const int n = target.records.size();
    ASSERT_TRUE(parse_and_wait(S("MARK 青岛海达机床有限公司 法定代表人 张三 主营加工中心"), parses));
    ASSERT_TRUE(test::wait_until([&] { return target.records.size() == n + 1; }));
    // The page changes after the paste and before the record is applied. The import must therefore
    // compare with the page noted at the paste, not with the one open when the apply begins.
    if (c.left == Left::DuringTheParse) live.current_customer_id = 9;
    const int before = applied.size();
    imp->_apply_tungee_data(target.records.last());
    // The classification is still blocked at this point, so the page change is certain to come
    // before its answer.
    if (c.left == Left::DuringTheClassification) {
      live.current_customer_id = 9;
      {
        std::lock_guard<std::mutex> lock(m);
        answer_now = true;
      }
      cv.notify_all();
    }
    ASSERT_TRUE(test::wait_until([&] { return applied.size() > before; }, 20000));
    const qint64 cid = applied.last();
    ASSERT_GT(cid, 0);
    const bool stayed = c.left == Left::Stayed;
    EXPECT_EQ(test::as_vector(ops.opened), stayed ? std::vector<qint64>{cid} : std::vector<qint64>{});
    EXPECT_EQ(test::as_vector(ops.refreshed), stayed ? std::vector<qint64>{cid} : std::vector<qint64>{});
    EXPECT_EQ(test::as_vector(ops.rows), stayed ? std::vector<qint64>{} : std::vector<qint64>{cid});
    EXPECT_EQ(list_resets, stayed ? 1 : 0);
    EXPECT_EQ(toggles, stayed ? 1 : 0);
    EXPECT_EQ(test::as_vector(skeletons), stayed ? std::vector<qint64>{cid} : std::vector<qint64>{});
    // The recording set_customer does not touch the live state, so 5 remains even when the card
    // was opened. The check shows that the import itself leaves the user's page alone.
    EXPECT_EQ(live.current_customer_id, std::optional<qint64>(stayed ? 5 : 9));
    ASSERT_FALSE(ops.toasts.isEmpty());
    EXPECT_TRUE(ops.toasts.last().contains(S("青岛海达机床有限公司"))) << ops.toasts.last().toStdString();
    EXPECT_EQ(workers.size(), 1) << "the deep dig runs either way";
    auto db = conn();
    // All three rounds store the same company, so its card is removed before the next one.
    db->execute(S("DELETE FROM customers"));
    db->commit();
  }
}

TEST_F(PasteImportTest, ClassificationRunsOffTheWindowAndASecondRecordIsDropped) {
  std::mutex m;
  std::condition_variable cv;
  bool answer_now = false;
  int calls = 0;
  // Blocks until the test lets it go. If the classification ran on the GUI thread, the first apply
  // call would not return and the test would hang.
  set_simple_ai_call([&](const ojson&, int, double, int, const QString&) {
    std::unique_lock<std::mutex> lock(m);
    ++calls;
    cv.wait(lock, [&] { return answer_now; });
    return DsReply{QStringLiteral("{\"category\": \"金属切削机床\", \"subs\": [\"磨床\"]}"), {}};
  });
  QVariantMap first = card("青岛磨床有限公司");
  first[S("main_product")] = S("磨床");
  imp->_apply_tungee_data(first);
  EXPECT_TRUE(imp->is_applying());
  EXPECT_EQ(customers(), 0) << "nothing is stored before the classification answers";
  // This record arrives while the first is still being classified. It is dropped, not queued: the
  // model is called once and one card is stored.
  imp->_apply_tungee_data(card("青岛另一家机床有限公司"));
  {
    std::lock_guard<std::mutex> lock(m);
    answer_now = true;
  }
  cv.notify_all();
  ASSERT_TRUE(test::wait_until([&] { return !applied.isEmpty(); }, 20000));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(customers(), 1);
  EXPECT_EQ(text(S("SELECT full_name || '|' || product_line FROM customers")), S("青岛磨床有限公司|金属切削机床"));
}

TEST_F(PasteImportTest, QuestionsBeforeStoring) {
  // An empty record.
  imp->_apply_tungee_data({});
  EXPECT_EQ(ops.boxes, QStringList{S("解析失败|未能从文本中提取到有效数据，请检查复制的文本。")});
  ops.boxes.clear();

  // A name without a legal suffix: the full-name dialog, cancelled, then given a name.
  for (bool accept : {false, true}) {
    // A step returns true once it has handled the dialog it expects, and false for another widget.
    // Accepting runs the dialog's own _on_ok, so the typed name passes its checks.
    test::ModalScript script;
    QString title, prefilled;
    script.then([&](QWidget* w) {
      auto* dlg = qobject_cast<ManualFullNameDialog*>(w);
      if (!dlg) return false;
      title = dlg->windowTitle();
      prefilled = dlg->input->text();
      if (!accept) {
        dlg->reject();
        return true;
      }
      dlg->input->setText(S("青岛海达数控机床有限公司"));
      dlg->_on_ok();
      return true;
    });
    ASSERT_TRUE(apply_and_wait(card("海达数控")));
    EXPECT_EQ(title, S("探迹数据缺少全称或后缀不合规"));
    EXPECT_EQ(prefilled, S("海达数控"));
    // Cancelling ends the apply with nothing stored, and the import must be free again so that the
    // second round can run.
    EXPECT_EQ(customers(), accept ? 1 : 0);
    EXPECT_FALSE(imp->is_applying());
  }
  EXPECT_EQ(text(S("SELECT full_name FROM customers")), S("青岛海达数控机床有限公司"));

  // A distributor: asked (the value trimmed); No stores nothing.
  struct Case {
    const char* type;
    bool asked;
    // The type must equal 经销商 once blanks are trimmed. 经销 and 代理商 are not asked about, although
    // yes is false for them, and are stored directly.
    bool yes;
  } cases[] = {{" 经销商 ", true, false}, {"经销商", true, true}, {"经销", false, false}, {"代理商", false, false}};
  // Starts at 1 for the card stored through the dialog above. The four cases then leave 1, 2, 3
  // and 4 customers.
  int stored = 1;
  const char* names[] = {"青岛一号贸易有限公司", "青岛二号贸易有限公司", "青岛三号贸易有限公司", "青岛四号贸易有限公司"};
  const char* phones[] = {"13800000101", "13800000102", "13800000103", "13800000104"};
  int i = 0;
  for (const Case& c : cases) {
    ops.boxes.clear();
    ops.yes = c.yes;
    ASSERT_TRUE(apply_and_wait(card(names[i], c.type, phones[i])));
    ++i;
    EXPECT_EQ(ops.boxes.size(), c.asked ? 1 : 0) << c.type;
    if (c.asked) {
      EXPECT_EQ(ops.boxes.front(), S("⚠️ 客户身份提醒|AI 发现【") + S(names[i - 1]) +
                                       S("】疑似是经销商/商贸公司，可能参展意向较低。\n\n您还要继续为他建档吗？\n"
                                         "（注：经销商也是展会重要的专业买家）"));
    }
    if (!c.asked || c.yes) ++stored;
    EXPECT_EQ(customers(), stored) << c.type;
  }
}

// A name refused as a duplicate is not offered again: the field is empty for the next try.
TEST_F(PasteImportTest, ADuplicateNameIsNotOfferedAgain) {
  add_customer({{S("full_name"), S("青岛海达数控机床有限公司")}, {S("name"), S("李四")}});
  test::ModalScript script;
  QPointer<ManualFullNameDialog> dlg;
  QString warned, after;
  script.then([&](QWidget* w) {
    dlg = qobject_cast<ManualFullNameDialog*>(w);
    if (!dlg) return false;
    dlg->input->setText(S("青岛海达数控机床有限公司"));
    // The OK is posted rather than called, because it brings up the duplicate warning. This step
    // can then return first and the next step can deal with that box.
    QTimer::singleShot(0, dlg.data(), &ManualFullNameDialog::_on_ok);
    return true;
  });
  script.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    warned = box->windowTitle();
    box->btn_ok->click();
    return true;
  });
  script.then([&](QWidget* w) {
    // Once the warning is closed the same dialog must be in front again, not a new one. Its field
    // is read before it is cancelled.
    if (w != dlg) return false;
    after = dlg->input->text();
    dlg->reject();
    return true;
  });
  ASSERT_TRUE(apply_and_wait(card("海达数控")));
  EXPECT_TRUE(script.done());
  EXPECT_EQ(warned, S("查重拦截"));
  EXPECT_EQ(after, QString());
  // The one customer is the card added at the start; the refused name stored nothing.
  EXPECT_EQ(customers(), 1);
}

// Without a legal person, the key person gives both the name and the role, and the brands are
// added to the role as 代理. The food industry conflicts with the machine-tool exhibition, so the
// card keeps 食品制造业 and the closing toast says so.
TEST_F(PasteImportTest, RoleBrandsConflictAndStorageFailure) {
  QVariantMap rec = card("青岛食品机械有限公司");
  rec[S("legal_person")] = S("");
  rec[S("key_person")] = S("李经理");
  rec[S("brands")] = S("马扎克");
  rec[S("industry")] = S("食品制造业");
  rec[S("main_product")] = S("");
  ASSERT_TRUE(apply_and_wait(rec));
  const qint64 cid = applied.last();
  EXPECT_EQ(text(S("SELECT name || '|' || role || '|' || industry FROM customers WHERE id = ?"), {cid}),
            S("李经理|李经理 (代理:马扎克)|食品制造业"));
  EXPECT_EQ(ops.toasts.last(), S("⚠️ 客户属于【食品制造业】，已自动归入【未分类】"));
  ASSERT_EQ(workers.size(), 1);
  EXPECT_EQ(qobject_cast<ManualSearchWorker*>(workers.front())->name_hint, S("李经理"));

  // The card cannot be stored: a box, no worker, nothing opened.
  {
    auto c = conn();
    // Makes the database refuse each new customer, so the failure comes from the insert itself
    // while reading still works.
    c->execute(S("CREATE TRIGGER no_cards BEFORE INSERT ON customers BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    c->commit();
  }
  ops.boxes.clear();
  ASSERT_TRUE(apply_and_wait(card("青岛失败机床有限公司", "厂家", "13800000199")));
  EXPECT_EQ(applied.last(), 0);
  EXPECT_EQ(ops.boxes, QStringList{S("建档失败|数据库写入异常，未能生成客户ID。请检查数据库权限或重启重试。")});
  // The one worker and the one opened page are left from the first card; the failed one added
  // neither.
  EXPECT_EQ(workers.size(), 1);
  EXPECT_EQ(ops.opened.size(), 1);
}

}  // namespace
}  // namespace vm

#include "paste_import_test.moc"
