// Storing a card from a pasted company page: the record for the write path, the write
// with its timeline entry, and the company's lead file beside the snapshot files.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>

#include "cards/lead_files.h"
#include "core/clock.h"
#include "core/text.h"
#include "imports/paste_card_storage.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// The baseline card: key_person is empty and final_role repeats legal_person, so the contact falls
// back to 张三 and the role counts as a repeat of the name. That is why the expected record carries
// an empty role.
TungeeSave sample() {
  TungeeSave s;
  s.new_full_name = S("青岛海达机床有限公司");
  s.new_phone = S("13812345678");
  s.new_address = S("青岛市城阳区");
  s.final_pl = S("金属切削机床");
  s.final_subline = S("加工中心、数控车床");
  s.final_role = S("张三");
  s.current_ex = S("青岛国际机床展");
  s.save_industry = S("工业/机床展");
  s.legal_person = S("张三");
  s.key_person = QString();
  s.note_extra = S("通用设备制造业");
  return s;
}

TEST(TungeeRecord, HasTheThirteenKeysOfTheWritePath) {
  const ojson r = tungee_customer_record(sample(), true, S("摘要"));
  const ojson expected = ojson::parse(R"({"name":"张三","company":"青岛海达机床","full_name":"青岛海达机床有限公司",
      "phone":"13812345678","registration":"青岛市城阳区","role":"","product_line":"金属切削机床",
      "product_subline":"加工中心、数控车床","exhibition_ids":"青岛国际机床展","industry":"工业/机床展",
      "note":"探迹一键建档｜探迹行业：通用设备制造业","has_chat":true,"digest":"摘要"})");
  EXPECT_EQ(r, expected);
  // Blank inputs take different ways out: an empty product line becomes 未分类, an empty note_extra
  // drops its part of the note together with the separator, and an empty full name gives an empty
  // company.
  TungeeSave bare = sample();
  bare.final_pl.clear();
  bare.note_extra.clear();
  bare.new_full_name.clear();
  const ojson b = tungee_customer_record(bare, false, {});
  EXPECT_EQ(b["product_line"], "未分类");
  EXPECT_EQ(b["note"], "探迹一键建档");
  EXPECT_EQ(b["company"], "");
  EXPECT_EQ(b["has_chat"], false);
}

// The key person is preferred as contact and the legal person is the fallback. A role that equals
// the chosen contact after trimming is blanked silently, while one carrying a 代理 bracket is
// blanked with a log line. 王总 and 采购经理 pass unchanged.
TEST(TungeeRecord, ContactAndRolePlausibility) {
  struct Case {
    const char* legal;
    const char* key;
    const char* role;
    const char* name;
    const char* stored_role;
    bool logged;
  } cases[] = {
      {"张三", "李四", "李四", "李四", "", false},
      {"张三", "", " 张三 ", "张三", "", false},
      {"", "", "", "", "", false},
      {"张三", "李四", "王总", "李四", "王总", false},
      {"张三", "李四", "采购经理", "李四", "采购经理", false},
      {"张三", "李四", "张三 (代理:某品牌)", "李四", "", true},
      {"", "", " (代理:马扎克)", "", "", true},
  };
  for (const Case& c : cases) {
    TungeeSave s = sample();
    s.legal_person = S(c.legal);
    s.key_person = S(c.key);
    s.final_role = S(c.role);
    test::LogCapture log;
    const ojson r = tungee_customer_record(s, false, {});
    EXPECT_EQ(r["name"], c.name) << c.role;
    EXPECT_EQ(r["role"], c.stored_role) << c.role;
    // Comparing with c.logged also proves the message absent in the quiet rows. The logged text
    // quotes the trimmed role, brackets included.
    EXPECT_EQ(log.contains(S("[探迹] 岗位字段不是岗位（") + py_strip(S(c.role)) + S("），已置空")), c.logged) << c.role;
  }
}

// A chat line needs 客户 or 对方, a full or half-width colon, and some text after it. That text may
// start on the next line, as 在吗 does, but spaces alone or the end of the page do not count.
TEST(TungeeRecord, ChatLines) {
  struct Case {
    const char* text;
    bool chat;
  } cases[] = {
      {"客户：你好", true}, {"对方:\n在吗", true}, {"结尾 客户：", false}, {"客户 你好", false}, {"对方：  ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tungee_text_has_chat(S(c.text)), c.chat) << c.text;
}

class TungeeStore : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The expected timeline entry reads 10:00, so these digits are taken as Beijing wall time with
    // no eight hours added; Qt::UTC only carries them.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC));
  }
  void TearDown() override {
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  void exec(const QString& sql) {
    auto c = conn();
    c->execute(sql);
    // Committed at once, so a rollback inside the save under test cannot take the trigger away
    // with it.
    c->commit();
  }
};

TEST_F(TungeeStore, CreatedAndMergedCardsGetTheirTimelineEntry) {
  test::LogCapture log;
  // A chat line past the first 3,000 characters still marks the card as having a chat.
  const QString raw = QString(3100, QLatin1Char('x')) + S("\n客户：你好");
  const auto id = save_tungee_card(sample(), raw, false);
  ASSERT_TRUE(id && *id > 0);
  EXPECT_TRUE(log.contains(S("[探迹落库] id=") + QString::number(*id) + S("｜动作=created")));
  EXPECT_EQ(text(S("SELECT status FROM customers WHERE id = ?"), {*id}), S("跟进中"));
  EXPECT_EQ(column(S("SELECT event_type || '|' || created_at FROM customer_events WHERE customer_id = ?"), {*id}),
            QStringList{S("建档|2026-03-05 10:00")});

  // The same company and contact merge into the existing card: the id is unchanged and a second
  // entry, 建档更新, follows the first.
  const auto again = save_tungee_card(sample(), S("无聊天"), false);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  EXPECT_TRUE(log.contains(S("｜动作=updated")));
  EXPECT_EQ(column(S("SELECT event_type FROM customer_events WHERE customer_id = ? ORDER BY id"), {*id}),
            (QStringList{S("建档"), S("建档更新")}));

  // Clearing legal_person leaves no contact at all, as key_person is already empty. That only
  // causes a warning; the card is stored, and with no chat in the page its status is 待破冰 instead
  // of 跟进中.
  TungeeSave no_contact = sample();
  no_contact.new_full_name = S("青岛新客户科技有限公司");
  no_contact.legal_person.clear();
  const auto other = save_tungee_card(no_contact, S("页面"), false);
  ASSERT_TRUE(other && *other > 0);
  EXPECT_TRUE(log.contains(S("[警告] 探迹数据缺少联系人，全称为: 青岛新客户科技有限公司")));
  EXPECT_EQ(text(S("SELECT status FROM customers WHERE id = ?"), {*other}), S("待破冰"));
}

// Two failures with different results: a refused card insert gives 0, while a failed timeline
// entry gives nullopt and a rollback. The triggers force each one at its own step.
TEST_F(TungeeStore, FailuresStoreNothing) {
  {
    // The write path skips the card: the commit runs and 0 comes back.
    exec(S("CREATE TRIGGER no_cards BEFORE INSERT ON customers BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    test::LogCapture log;
    EXPECT_EQ(save_tungee_card(sample(), {}, false), std::optional<qint64>(0));
    EXPECT_TRUE(log.contains(S("[探迹落库] id=0｜动作=skipped")));
    // Must go before the next block, or the save would stop at the card and not reach the timeline
    // step.
    exec(S("DROP TRIGGER no_cards"));
  }
  {
    // The timeline entry fails: the card goes with it.
    exec(S("CREATE TRIGGER no_events BEFORE INSERT ON customer_events BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    test::LogCapture log;
    EXPECT_EQ(save_tungee_card(sample(), {}, false), std::nullopt);
    EXPECT_TRUE(log.contains(S("[探迹建档落库异常，已回滚] ")));
    exec(S("DROP TRIGGER no_events"));
  }
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM customers")), 0);
}

class TungeeLeadFile : public test::WorkFolderTest {};

TEST_F(TungeeLeadFile, IsWrittenOnlyWhenNoneExists) {
  test::LogCapture log;
  // The slash becomes an underscore in the file name, while the company field inside the file
  // keeps it.
  const QString name = S("青岛某某/测试有限公司");
  _save_to_local_dict(name);
  const QString path = LEAD_FILES_DIR + S("/青岛某某_测试有限公司.json");
  EXPECT_EQ(wf.read(path), QByteArray("{\n  \"company\": \"青岛某某/测试有限公司\",\n  \"alias\": [],\n  \"industries\": {}\n}"));
  EXPECT_TRUE(log.contains(S("[自我进化] 探迹建档已自动沉淀本地字典：") + path));

  // A snapshot (or an earlier lead) is never touched.
  const QByteArray snapshot = "{\"company\": \"x\", \"report\": {\"a\": 1}}";
  wf.write(path, snapshot);
  _save_to_local_dict(name);
  EXPECT_EQ(wf.read(path), snapshot);

  _save_to_local_dict(S("三字名"));
  EXPECT_EQ(QDir(LEAD_FILES_DIR).entryList(QDir::Files), QStringList{S("青岛某某_测试有限公司.json")});
}

// _save_to_local_dict has to look for the file while holding the lock. If it looked before, it
// could find nothing, wait, and then overwrite the snapshot.
TEST_F(TungeeLeadFile, WaitsForTheSnapshotWriterOfTheSameFile) {
  const QString name = S("青岛并发测试有限公司");
  const QString path = lead_file_path(name);
  ensure_lead_files_dir();
  const QByteArray snapshot = "{\"company\": \"青岛并发测试有限公司\", \"report\": {}}";
  // Declared outside the block so that the join comes after the lock is released; joining inside
  // would deadlock, since the thread waits for that same lock.
  std::thread writer;
  {
    // The snapshot writer holds the file's lock while it writes the file.
    auto lock = lock_lead_file(path);
    writer = std::thread([name] { _save_to_local_dict(name); });
    wf.write(path, snapshot);
  }
  writer.join();
  EXPECT_EQ(wf.read(path), snapshot);
}

}  // namespace
}  // namespace vm
