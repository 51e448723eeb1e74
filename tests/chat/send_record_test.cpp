// A confirmed send stored as one record, and the usage marks of the answer's material.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ammo/ammo_snapshot.h"
#include "chat/ammo_usage.h"
#include "chat/answer_ops.h"
#include "chat/chat_print.h"
#include "chat/reply_controller.h"
#include "chat/send_record.h"
#include "chat/style_learning.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/text.h"
#include "core/timings.h"
#include "db/db.h"
#include "db/write_lock.h"
#include "exhibitions/cluster_id.h"
#include "records/customer_situation.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

// All three refreshes go into one list, so their order can be checked as well as their arguments.
// banner is the intel item the window claims to show; 0 stands for none.
struct RecordingOps : ChatWindowOps {
  void _refresh_all_ui(qint64 cid, bool chat) override { refreshed << QStringLiteral("all:%1:%2").arg(cid).arg(chat); }
  void _refresh_next_bar(qint64 cid) override { refreshed << QStringLiteral("bar:%1").arg(cid); }
  void _refresh_ammo_list(const QString& pl, qint64 cid) override { refreshed << QStringLiteral("ammo:%1:%2").arg(pl).arg(cid); }
  qint64 _current_intel_id(qint64) const override { return banner; }
  QStringList refreshed;
  qint64 banner = 0;
};

const QString EX = QStringLiteral("越南国际机床展");
const QString IND = QStringLiteral("工业/机床展");

// Base of the tests that send: a fixed clock, a local fake vendor for the learning request, and a
// real SendRecord on the test database. Only the window is replaced by a recorder.
class Send : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    test::RecordsDbTest::SetUp();
    // Stored times are cut to the minute, so every row written in these tests reads "2026-03-10
    // 12:05". The 30 seconds are there to show the cut.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 5, 30), Qt::UTC));
    CONFIG.set("view_mode", "project");
    CONFIG.set("current_exhibition", to_utf8(EX));
    CONFIG.set("current_industry", to_utf8(IND));
    Timings t;
    t.ds_error_pause = 1ms;
    set_timings(t);
    // Started before its base_url() is put into the configuration below.
    ds.start();
    // The learning request is answered with an empty JSON array.
    ds.set_default_for("", "你是一个顶级的销售风格提炼专家。", test::chat_reply("[]"));
    CONFIG.set("deepseek_api_key", "sk-send-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    // Starts without a material library; Usage installs its own afterwards.
    install_ammo_library(nullptr);
  }
  // Learning is shut down first, because its background work may still be using the vendor and the
  // database. The timings, the clock offset and the library outlive the fixture and are put back
  // for the next test.
  void TearDown() override {
    learning.shut_down(20000);
    ds.stop();
    set_timings(Timings{});
    _reset_time_offset();
    install_ammo_library(nullptr);
    test::RecordsDbTest::TearDown();
  }
  // Shortens the real call and changes the order of its arguments: the block id comes last here
  // but third there. The defaults describe a text sent just as it was copied.
  void send(qint64 cid, std::optional<qint64> msg, const QString& final_text, const QString& type = "sent",
            const QString& original = {}, std::optional<QString> bid = std::nullopt) {
    record._execute_send_action(cid, msg, bid, final_text, type, original);
  }
  // Committed at once, so a rollback in the code under test cannot take the row away again.
  qint64 add_message(qint64 cid, const QString& content, const QString& role = "assistant") {
    auto c = conn();
    auto cur = c->execute("INSERT INTO messages (customer_id, role, content) VALUES (?, ?, ?)", {cid, role, content});
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  // The date, the status and the show's name or cluster decide whether a send marks the link. The
  // industry is the configured one throughout, so it never decides a case.
  qint64 add_link(qint64 cid, qint64 iid, const QString& date, const QString& status, const QString& target,
                  const QString& cluster = {}) {
    auto c = conn();
    auto cur = c->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry, "
                          "cluster_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                          {cid, iid, date, status, target, IND, cluster});
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  QString link(qint64 id) { return text("SELECT status FROM customer_intel WHERE id=?", {id}); }
  qint64 samples() { return scalar("SELECT COUNT(*) FROM style_samples"); }

  // The order of these members matters: usage and record hold references to the ones above them,
  // and members are destroyed from the last to the first.
  test::FakeVendor ds;
  ChatLiveState state;
  RecordingOps ops;
  StyleLearning learning;
  AmmoUsageRecorder usage{state, ops};
  SendRecord record{ops, usage, learning};
};

// A send moves a customer to 跟进中 only from 待破冰 or from no status at all; the other statuses stay.
// In each case the ignored count goes from 4 to 0 and the last interaction becomes the time of the
// send.
TEST_F(Send, TheRecordsRowsAndTheStatusRule) {
  struct Case {
    QVariant status;
    QString after;
  };
  const std::vector<Case> cases = {{"待破冰", "跟进中"}, {QVariant(), "跟进中"}, {"跟进中", "跟进中"},
                                   {"休眠", "休眠"},     {"合作客户", "合作客户"}, {"已关闭", "已关闭"}};
  for (const Case& c : cases) {
    const qint64 cid = add_customer({{"name", "王总"}, {"status", c.status}, {"ignored_count", 4}});
    // The send is given the salesperson's own message as its source, and the record must still add
    // a new row with the role "assistant".
    const qint64 own = add_message(cid, "我自己的话", "user");
    ops.refreshed.clear();
    send(cid, own, "王总您好");
    EXPECT_EQ(text("SELECT status FROM customers WHERE id=?", {cid}), c.after) << c.status.toString().toStdString();
    EXPECT_EQ(text("SELECT last_interaction || '|' || ignored_count FROM customers WHERE id=?", {cid}), "2026-03-10 12:05|0");
    // Newest first, because the customer's own message above is already in the table.
    EXPECT_EQ(text("SELECT role || '|' || content || '|' || created_at FROM messages WHERE customer_id=? ORDER BY id DESC",
                   {cid}),
              "assistant|王总您好|2026-03-10 12:05");
    // The whole window first, then the next-step bar, and nothing else.
    EXPECT_EQ(ops.refreshed, (QStringList{QStringLiteral("all:%1:1").arg(cid), QStringLiteral("bar:%1").arg(cid)}));
  }
  EXPECT_EQ(samples(), 0);
  // Customer id 0 means that nobody is open, and nothing is written. An id without a customer row
  // is different: the update finds no row, but the message is stored.
  send(0, std::nullopt, "x");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE content='x'"), 0) << "no customer, no record";
  send(987654, std::nullopt, "无档案");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE content='无档案'"), 1) << "a missing customer still gets the message";
}

// A sample needs type "edited", a non-empty original and a length that differs by more than 2.
// From 20 characters, 22 and 18 give none, while 23 and 17 do. Only the length is compared: 20
// other characters count as no edit.
TEST_F(Send, ASampleOnlyForAnEditThatMovesTheLengthByMoreThanTwo) {
  // The two added emoji of a later case are four UTF-16 units but two characters, so counting with
  // size() would wrongly store a sample there.
  const QString orig = QString(20, QChar(0x597D));
  struct Case {
    const char* name;
    QString type, original, final_text;
    bool sample;
  };
  const std::vector<Case> cases = {
      {"22 characters", "edited", orig, QString(22, QChar(0x597D)), false},
      {"18 characters", "edited", orig, QString(18, QChar(0x597D)), false},
      {"same length, other words", "edited", orig, QString(20, QChar(0x574F)), false},
      {"23 characters", "edited", orig, QString(23, QChar(0x597D)), true},
      {"17 characters", "edited", orig, QString(17, QChar(0x597D)), true},
      {"emoji count one each", "edited", orig, orig + "😀😀", false},
      {"sent as copied", "sent", orig, orig + "再加几个字吧", false},
      {"no original", "edited", "", orig, false},
  };
  const qint64 cid = add_customer({{"name", "王总"}});
  for (const Case& c : cases) {
    const qint64 before = samples();
    send(cid, std::nullopt, c.final_text, c.type, c.original);
    // Compared as a difference, since all cases share a customer and the samples pile up.
    EXPECT_EQ(samples() - before, c.sample ? 1 : 0) << c.name;
  }
  // The oldest sample is the 23-character case. It is still unprocessed because the table yields
  // two samples in all, one short of what starts learning.
  EXPECT_EQ(text("SELECT orig || '|' || edit || '|' || created_at || '|' || processed FROM style_samples ORDER BY id LIMIT 1"),
            orig + "|" + QString(23, QChar(0x597D)) + "|2026-03-10 12:05|0");
}

TEST_F(Send, TheSampleSituationIsTheSendsCustomerNotTheOpenOne) {
  const qint64 cid = add_customer({{"name", "王总"}, {"status", "合作客户"}});
  const qint64 open = add_customer({{"name", "李总"}, {"status", "待破冰"}});
  // Without this the last check would hold whichever customer the situation was taken from.
  ASSERT_NE(situation_for_customer(cid), situation_for_customer(open));
  state.current_customer_id = open;
  // 15 characters against an original of 4, far enough apart to store a sample.
  send(cid, std::nullopt, "王总，合同今天发您，请查收附件", "edited", "王总您好");
  EXPECT_EQ(text("SELECT situation FROM style_samples"), situation_for_customer(cid));
}

// Two ways lead to "sent". The link of the banner's item is marked whatever its date or show.
// Beyond that, the customer's links dated today are marked if they were read or unread and belong
// to the current show, by name or by cluster. Each other link below misses one of these
// conditions.
TEST_F(Send, IntelMarks) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 other = add_customer({{"name", "李总"}});
  const QString cluster = radar_cluster_id(EX);
  ASSERT_FALSE(cluster.isEmpty());
  // Two days old and for another show, so only its intel id 77 can get it marked.
  const qint64 banner = add_link(cid, 77, "2026-03-08", "read", "别的展");
  // The same item linked to another customer; it must not change when the first customer is sent
  // to.
  const qint64 banner_other = add_link(other, 77, "2026-03-10", "unread", EX);
  const qint64 today_by_name = add_link(cid, 1, "2026-03-10", "unread", EX);
  // The name no longer matches the current show, but the cluster id does.
  const qint64 today_by_cluster = add_link(cid, 2, "2026-03-10", "read", "旧名字", cluster);
  const qint64 yesterday = add_link(cid, 3, "2026-03-09", "unread", EX);
  const qint64 other_show = add_link(cid, 4, "2026-03-10", "unread", "别的展");
  const qint64 ignored = add_link(cid, 5, "2026-03-10", "ignored", EX);
  // Not marked as sent. With the open links dealt with, it moves from "pending" to "unread",
  // although its date is three days back.
  const qint64 queued = add_link(cid, 6, "2026-03-07", "pending", EX);
  std::vector<std::tuple<qint64, qint64, QString>> feedback;
  // Replaces the real feedback writer, so the test sees the customer, the item and the action
  // without depending on the tables behind them.
  record.record_radar_feedback = [&](DbCursor&, qint64 c, qint64 i, const QString& a) { feedback.emplace_back(c, i, a); };
  ops.banner = 77;
  send(cid, std::nullopt, "王总您好");
  EXPECT_EQ(link(banner), "sent");
  EXPECT_EQ(link(banner_other), "unread");
  EXPECT_EQ(link(today_by_name), "sent");
  EXPECT_EQ(link(today_by_cluster), "sent");
  EXPECT_EQ(link(yesterday), "unread");
  EXPECT_EQ(link(other_show), "unread");
  EXPECT_EQ(link(ignored), "ignored");
  EXPECT_EQ(link(queued), "unread") << "the next pending link comes forward";
  ASSERT_EQ(feedback.size(), 1u);
  EXPECT_EQ(feedback[0], std::make_tuple(cid, qint64(77), QStringLiteral("sent")));

  // A banner item of another customer: no link of this one changes, the feedback is written.
  feedback.clear();
  send(other, std::nullopt, "李总您好");
  EXPECT_EQ(link(banner_other), "sent") << "today's link of the current show";
  ops.banner = 0;
  send(cid, std::nullopt, "再发一条");
  // The one entry comes from the send to the other customer, while the banner was still 77. This
  // last send, with banner 0, added none.
  EXPECT_TRUE(feedback.size() == 1u) << "no banner item, no feedback";
}

// Each edited text has 15 characters against an original of 3, so each call stores one sample.
TEST_F(Send, LearningStartsAtThreeWaitingSamples) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const auto edited = [&](int i) { send(cid, std::nullopt, QStringLiteral("改过的话术，第%1条，长了很多字").arg(i), "edited", "原话术"); };
  edited(1);
  edited(2);
  // Waits before counting: a request started by mistake would otherwise arrive after the check and
  // go unnoticed.
  ASSERT_TRUE(learning.wait_for_done(20000));
  EXPECT_EQ(ds.count(), 0);
  edited(3);
  ASSERT_TRUE(learning.wait_for_done(20000));
  EXPECT_EQ(ds.count(), 1);
  // All three waiting samples are used up by the one request, so the next round starts again from
  // zero.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM style_samples WHERE processed = 1"), 3);
  send(cid, std::nullopt, "原样发送");
  ASSERT_TRUE(learning.wait_for_done(20000));
  EXPECT_EQ(ds.count(), 1) << "a send without a sample starts no learning";
}

// The message, the customer's update, the link's mark and the sample form one transaction.
// Dropping the sample table makes a single insert fail, and the checks show that the other writes
// are undone with it.
TEST_F(Send, AFailingSampleInsertLeavesNothingOfTheRecord) {
  const qint64 cid = add_customer({{"name", "王总"}, {"status", "待破冰"}, {"ignored_count", 2}});
  const qint64 l = add_link(cid, 1, "2026-03-10", "unread", EX);
  auto c = conn();
  c->execute("DROP TABLE style_samples");
  c->commit();
  test::LogCapture log;
  // Has to be an edit that is long enough; a plain send would not touch the missing table and
  // would succeed.
  send(cid, std::nullopt, "王总，合同今天发您，请查收附件", "edited", "王总您好");
  EXPECT_TRUE(log.contains(QStringLiteral("[发送话术落库失败] cid=%1: ").arg(cid)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 0);
  // COALESCE is needed because last_interaction is still NULL, and in SQL one NULL would turn the
  // whole joined text into NULL.
  EXPECT_EQ(text("SELECT status || '|' || ignored_count || '|' || COALESCE(last_interaction, '') FROM customers WHERE id=?", {cid}),
            "待破冰|2|");
  EXPECT_EQ(link(l), "unread");
  EXPECT_EQ(ops.refreshed.size(), 2) << "the window is refreshed all the same";
}

// --- the usage marks -------------------------------------------------------------

TEST(AmmoBids, FromTheFirstHiddenComment) {
  // Blanks around an id and empty pieces between commas are dropped, but a repeated id is kept
  // twice, so callers have to cope with duplicates. A second comment in the same text is ignored.
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"正文\n<!-- ammo: blk-xxx, blk-yyy -->", {"blk-xxx", "blk-yyy"}},
      {"<!--ammo:blk-xxx,blk-yyy-->", {"blk-xxx", "blk-yyy"}},
      {"<!-- ammo: blk-1,, blk-2 , -->", {"blk-1", "blk-2"}},
      {"<!-- ammo: blk-1 -->\n<!-- ammo: blk-2 -->", {"blk-1"}},
      {"<!-- ammo: blk-1, blk-1 -->", {"blk-1", "blk-1"}},
      {"没有注释的话", {}},
      {"", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(extract_ammo_bids(in), out) << in.toStdString();
}

// blk-1 already carries a mark for customer 7, blk-3 has no used_by at all, and blk-2 belongs to
// another show. Together they cover adding to a list, starting one, and leaving a block alone.
nlohmann::ordered_json library() {
  return {{"exhibitions",
           {{"工业/机床展", {{"blocks", {{"blk-1", {{"content", "买家数据"}, {"used_by", {7}}}}, {"blk-3", {{"content", "现场"}}}}}}},
            {"别的展", {{"blocks", {{"blk-2", {{"content", "别处"}}}}}}}}}};
}

// Send with a material library installed and a count of how often that library is stored.
class Usage : public Send {
 protected:
  void SetUp() override {
    Send::SetUp();
    CONFIG.erase("current_exhibition");  // the default "工业/机床展"
    install_ammo_library(std::make_shared<const nlohmann::ordered_json>(library()));
    // Every save of the material store writes the snapshot row once.
    auto c = conn();
    c->execute("CREATE TABLE saves (n INTEGER)");
    // The count is taken inside the database, so a save is seen whichever thread made it.
    c->execute("CREATE TRIGGER count_saves AFTER INSERT ON ammo_kv_store BEGIN INSERT INTO saves VALUES (1); END");
    c->commit();
  }
  void TearDown() override {
    forget_ammo_library();
    Send::TearDown();
  }
  // Gives null, not an empty array, for a block without marks. The id must be a block of 工业/机床展:
  // the library is const, and nlohmann's const operator[] must not be asked for a missing key.
  nlohmann::ordered_json used_by(const char* bid) {
    return (*load_ammo_library())["exhibitions"]["工业/机床展"]["blocks"][bid].value("used_by", nlohmann::ordered_json());
  }
  // The store's side, once every mark given to the library is stored.
  qint64 saves() {
    // Saves run in the background; without the wait the count could come too early.
    wait_for_ammo_saves();
    return scalar("SELECT COUNT(*) FROM saves");
  }
  nlohmann::ordered_json stored_library() {
    wait_for_ammo_saves();
    return nlohmann::ordered_json::parse(text("SELECT data FROM ammo_kv_store WHERE id = 1").toStdString());
  }
};

// Every block named in the answer gets a usage row, but only blocks of the current show are marked
// with the customer in the library. Three ids therefore give three rows and two marks, stored with
// a single save.
TEST_F(Usage, RowsAndMarksOfTheAnswersBlocks) {
  const qint64 cid = add_customer({{"name", "王总"}, {"product_line", "数控机床"}});
  state.current_customer_id = cid;
  const qint64 msg = add_message(cid, "### 📱 微信推送文案\n王总好\n<!-- ammo: blk-1, blk-2, blk-3 -->");
  send(cid, msg, "王总好");
  EXPECT_EQ(column("SELECT block_id || '|' || customer_id || '|' || sent_at || '|' || saying FROM ammo_usage ORDER BY id"),
            (QStringList{QStringLiteral("blk-1|%1|2026-03-10 12:05|王总好").arg(cid), QStringLiteral("blk-2|%1|2026-03-10 12:05|王总好").arg(cid),
                         QStringLiteral("blk-3|%1|2026-03-10 12:05|王总好").arg(cid)}));
  // The new customer is added after 7, the mark that was already there.
  EXPECT_EQ(used_by("blk-1"), nlohmann::ordered_json({7, cid}));
  EXPECT_EQ(used_by("blk-3"), nlohmann::ordered_json({cid}));
  EXPECT_FALSE((*load_ammo_library())["exhibitions"]["别的展"]["blocks"]["blk-2"].contains("used_by"))
      << "a block of another show gets its row only";
  ASSERT_EQ(saves(), 1);
  EXPECT_EQ(stored_library(), *load_ammo_library()) << "the marked library is stored, then installed";
  EXPECT_TRUE(ops.refreshed.contains(QStringLiteral("ammo:数控机床:%1").arg(cid)));

  // Sent again: no second row, the marks stay as they are; nothing new to store.
  send(cid, msg, "王总好");
  // For a message's blocks, a block and customer that already have a row get no second one: three
  // rows before, three after.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ammo_usage"), 3);
  EXPECT_EQ(used_by("blk-1"), nlohmann::ordered_json({7, cid}));
  EXPECT_EQ(saves(), 1);
}

// The send never waits for the library's store: the mark shows at once, the store has it
// after; a save that fails takes the mark back (the usage row stays) and redraws the list.
TEST_F(Usage, TheMarkShowsAtOnceIsStoredAfterAndAFailedSaveTakesItBack) {
  const qint64 cid = add_customer({{"name", "王总"}, {"product_line", "数控机床"}});
  state.current_customer_id = cid;
  const QString list = QStringLiteral("ammo:数控机床:%1").arg(cid);
  const qint64 first = add_message(cid, "王总好\n<!-- ammo: blk-3 -->");
  {
    // Keeps the background writer out while send(), on the same thread as the guard, still gets
    // its own writes through. That makes the moment between marking and storing long enough to
    // check.
    WriteGuard held;  // the library's writer waits while the test holds the lock
    send(cid, first, "王总好");
    EXPECT_EQ(used_by("blk-3"), nlohmann::ordered_json({cid})) << "marked at once";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM saves"), 0) << "not stored yet";
    EXPECT_EQ(ops.refreshed.count(list), 1);
  }
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(stored_library(), *load_ammo_library());

  auto c = conn();
  // From here on the snapshot cannot be written, while the usage rows still can.
  c->execute("CREATE TRIGGER fail BEFORE INSERT ON ammo_kv_store BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  c->commit();
  test::LogCapture log;
  // Cleared so that the count at the end covers only the second send.
  ops.refreshed.clear();
  const qint64 second = add_message(cid, "王总好\n<!-- ammo: blk-1 -->");
  {
    WriteGuard held;
    send(cid, second, "王总好");
    EXPECT_EQ(used_by("blk-1"), nlohmann::ordered_json({7, cid}));
  }
  wait_for_ammo_saves();
  // No event loop runs in this test, so what the failed save posted back has to be delivered by
  // hand before the marks are checked.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(log.contains("[弹药库 SQLite 写入失败] disk full"));
  EXPECT_EQ(used_by("blk-1"), nlohmann::ordered_json({7})) << "taken back with the failed save";
  EXPECT_EQ(used_by("blk-3"), nlohmann::ordered_json({cid})) << "the stored mark stays";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ammo_usage WHERE block_id = 'blk-1'"), 1);
  EXPECT_EQ(ops.refreshed.count(list), 2) << "drawn with the mark, then without it";
}

// Usage is recorded only after the send itself is stored. The text is an edit of 15 characters
// against 3, so the missing sample table makes the send fail.
TEST_F(Usage, AFailedSendRecordsNoMaterialUsage) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 msg = add_message(cid, "王总好\n<!-- ammo: blk-3 -->");
  auto c = conn();
  c->execute("DROP TABLE style_samples");
  c->commit();
  send(cid, msg, "王总，合同今天发您，请查收附件", "edited", "王总好");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ammo_usage"), 0) << "nothing went out, so no material was used";
  EXPECT_EQ(saves(), 0);
}

// The order of the ids counts: blk-3 goes in first and blk-1 is refused, so there is a row to roll
// back and a mark that must not show.
TEST_F(Usage, AFailedCommitLeavesTheSharedLibraryUnmarked) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 msg = add_message(cid, "王总好\n<!-- ammo: blk-3, blk-1 -->");
  // Kept to compare the shared pointer later: the very same library object must still be
  // installed, not an equal copy.
  const AmmoLibrary before = load_ammo_library();
  auto c = conn();
  // The second block's insert fails after the first one went in.
  c->execute("CREATE TRIGGER no_blk1 BEFORE INSERT ON ammo_usage WHEN NEW.block_id = 'blk-1' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  c->commit();
  test::LogCapture log;
  // Called directly, without a send, so that the failure can only come from the usage rows.
  usage._record_ammo_usage(msg, "王总好");
  EXPECT_TRUE(log.contains("[记录弹药使用失败] "));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ammo_usage"), 0);
  EXPECT_EQ(load_ammo_library(), before);
  EXPECT_FALSE(used_by("blk-3").is_array());
  EXPECT_EQ(saves(), 0);
}

// With a message given, the customer is the one the message belongs to, not the one open in the
// window. A block sent from its dialog has no message, so there the open customer counts, and only
// when it comes through a send that names them.
TEST_F(Usage, WhatIsRecordedAndWhatIsNot) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 open = add_customer({{"name", "李总"}});
  state.current_customer_id = open;
  // 604 characters, of which the row keeps the first 500. The opening words are those of a blocked
  // answer, yet the text is stored as it was sent.
  const QString long_text = "系统拦截" + QString(600, QChar(0x5B57));
  const qint64 msg = add_message(cid, "<!-- ammo: blk-3 -->");
  usage._record_ammo_usage(msg, long_text);
  EXPECT_EQ(text("SELECT saying FROM ammo_usage"), long_text.left(500)) << "never the failure text";
  EXPECT_FALSE(ops.refreshed.join(",").contains("ammo:")) << "another customer is open";

  // The customer already marked while the pair has no row yet: one entry stays.
  usage._record_ammo_usage(add_message(cid, "<!-- ammo: blk-1 -->"), "话术");
  EXPECT_EQ(used_by("blk-1"), nlohmann::ordered_json({7, cid}));

  // The salesperson's own message, and a block named without the customer it went to.
  const qint64 saves_before = saves();
  usage._record_ammo_usage(add_message(cid, "我自己的话", "user"), "我自己的话");
  usage._record_ammo_usage(std::nullopt, "话术", QStringLiteral("blk-3"));
  EXPECT_EQ(saves(), saves_before);
  // Sent from the block's dialog to the open customer: a row each time, the mark once,
  // and the open customer's list redrawn.
  ops.refreshed.clear();
  send(open, std::nullopt, "块话术", "sent", "块话术", QStringLiteral("blk-3"));
  send(open, std::nullopt, "块话术", "sent", "块话术", QStringLiteral("blk-3"));
  // Unlike the blocks of a message, a block sent from its dialog gets a row for each send, so two
  // sends give two rows.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ammo_usage WHERE block_id='blk-3' AND saying='块话术'"), 2);
  // cid is here from the first call of this test; the open customer is added once, although the
  // block was sent twice.
  EXPECT_EQ(used_by("blk-3"), nlohmann::ordered_json({cid, open}));
  // Only the first of the two sends changed the library, so only one more save is made.
  EXPECT_EQ(saves(), saves_before + 1);
  EXPECT_EQ(stored_library(), *load_ammo_library());
  // This customer was added without a product line, which leaves the part between the two colons
  // empty.
  EXPECT_TRUE(ops.refreshed.contains(QStringLiteral("ammo::%1").arg(open))) << ops.refreshed.join(",").toStdString();
}

}  // namespace
}  // namespace vm
