// The save of pasted intel on a database built by the schema run: what is stored, who
// receives a push and with what, the caps, duplicates and rejections, and a failure that
// leaves nothing behind.
#include <gtest/gtest.h>

#include "ammo/ammo_snapshot.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "customers/rename_moments.h"
#include "exhibitions/cluster_id.h"
#include "radar/manual_intel_save.h"
#include "radar_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Hands JSON items to _save_manual_intel and compares its result with the rows it leaves in
// daily_intel, customer_intel and p1_rejected_intel. The result is the number of pushes, or -1
// when the save failed and was undone. A test first plants customers bound to shows, and earlier
// pushes where they matter, then calls save(), which runs at a fixed hour of kToday. The last two
// tests rename the show before or during the save, and have to clear the noted renames afterwards
// because these outlive the save.
const QString kShow = QStringLiteral("2026越南国际机床展");
const QString kInd = QStringLiteral("工业/机床展");
// Contains 河内某汽车零部件厂, the company that the name-hit test looks for; a change to this text has to
// keep that name.
const QString kNews = QStringLiteral("越南河内某汽车零部件厂宣布扩建二期工厂并采购数控机床");

class ManualSaveTest : public test::RadarTest {
 protected:
  // The company is also stored as the full name. The status is a variant so that NULL can be
  // stored.
  qint64 customer(const QString& company, const QVariant& status = QStringLiteral("跟进中"),
                  const QString& industry = kInd, const QString& show = kShow) {
    auto c = conn();
    DbCursor cur = c->execute(
        "INSERT INTO customers (name, company, full_name, status, industry, product_line) VALUES ('联系人', ?, ?, ?, ?, '机床')",
        {company, company, status, industry});
    const qint64 id = cur.lastrowid();
    // Only a null name leaves the customer unbound; an empty but non-null one would be bound to a
    // show called "".
    if (!show.isNull()) c->execute("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)", {id, show});
    c->commit();
    return id;
  }
  // An earlier push. Its intel_id is 0, which keeps it apart from the pushes of the save under
  // test: those are looked up with intel_id > 0. The default status is "read", so it does not
  // count as one still waiting for the customer.
  void link(qint64 cid, const QString& date, const QString& show, const QString& status = QStringLiteral("read"),
            const QString& cluster = QString()) {
    auto c = conn();
    c->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry, cluster_id) "
               "VALUES (?, 0, ?, ?, ?, ?, ?)",
               {cid, date, status, show, kInd, cluster});
    c->commit();
  }
  // Has the same six keys that manual_items_to_json writes, with the tags already in their
  // double-bar form.
  static ojson item(const QString& content, const QString& pub = QStringLiteral("未知"),
                    const QString& detail = QStringLiteral("📰【事实】扩建")) {
    ojson o = ojson::object();
    o["content"] = to_utf8(content);
    o["detail_content"] = to_utf8(detail);
    o["tags"] = "机床||买家";
    o["pub_date_str"] = to_utf8(pub);
    o["geo_str"] = "越南";
    o["src_str"] = "越南工贸部";
    return o;
  }
  int save(const ojson& items, const QString& ex = kShow, const QString& ind = kInd) {
    const int n = _save_manual_intel(items, ManualSaveContext{ex, ind, QDateTime(kToday, QTime(10, 0))});
    _db_pool_close_thread();
    return n;
  }
  // Empty when the customer received nothing today from a save, which is how the tests check that
  // somebody was passed over.
  QString push_status(qint64 cid) {
    return text("SELECT status FROM customer_intel WHERE customer_id = ? AND intel_date = ? AND intel_id > 0",
                {cid, day(0)});
  }

  test::LogCapture log;
};

TEST_F(ManualSaveTest, AnItemIsStoredAndPushedToTheLiveBoundCustomersOfTheIndustry) {
  const qint64 live = customer(QStringLiteral("甲"));
  // Bound to a longer name that contains the show's name; that is enough to receive the push.
  const qint64 wider_show = customer(QStringLiteral("乙"), QStringLiteral("待破冰"), kInd, kShow + QStringLiteral("（秋季）"));
  // From here on each customer differs from the first in a single point that rules it out:
  // dormant, closed, no status, another industry, no show.
  const qint64 dormant = customer(QStringLiteral("丙"), QStringLiteral("休眠"));
  const qint64 closed = customer(QStringLiteral("丁"), QStringLiteral("已关闭"));
  const qint64 no_status = customer(QStringLiteral("戊"), QVariant());
  const qint64 other_ind = customer(QStringLiteral("己"), QStringLiteral("跟进中"), QStringLiteral("包装展"));
  const qint64 unbound = customer(QStringLiteral("庚"), QStringLiteral("跟进中"), kInd, QString());
  ojson items = ojson::array({item(kNews, QStringLiteral("2026年03月05日 14:30"))});
  EXPECT_EQ(save(items), 2);

  auto c = conn();
  DbCursor cur = c->execute(
      "SELECT content, tags, intel_date, target_exhibition, industry, source_url, pub_date, content_hash, signal_type "
      "FROM daily_intel");
  const auto rows = cur.fetchall();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].toString(), kNews);
  EXPECT_EQ(rows[0][1].toString(), "机床||买家");
  // Filed under the day of the save; the day of publication has its own column, where 2026年03月05日
  // 14:30 has become 2026-03-05.
  EXPECT_EQ(rows[0][2].toString(), day(0));
  EXPECT_EQ(rows[0][3].toString(), kShow);
  EXPECT_EQ(rows[0][4].toString(), kInd);
  EXPECT_EQ(rows[0][5].toString(), "手动投喂：越南工贸部");
  EXPECT_EQ(rows[0][6].toString(), "2026-03-05");
  EXPECT_FALSE(rows[0][7].toString().isEmpty());
  EXPECT_FALSE(rows[0][8].toString().isEmpty());
  EXPECT_EQ(push_status(live), "unread");
  EXPECT_EQ(push_status(wider_show), "unread");
  for (qint64 cid : {dormant, closed, no_status, other_ind, unbound}) EXPECT_TRUE(push_status(cid).isEmpty()) << cid;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel WHERE fit_reason = '' OR stage_at_push = ''"), 0);
}

TEST_F(ManualSaveTest, TheDailyLimitTheQueueAndTheNameHit) {
  const qint64 pushed_by_cluster = customer(QStringLiteral("甲"));
  // The name differs but the cluster is the one of kShow, so today's push counts against the daily
  // limit. The next customer is the reverse: same name, no cluster.
  link(pushed_by_cluster, day(0), QStringLiteral("别的名字"), QStringLiteral("read"), radar_cluster_id(kShow));
  const qint64 pushed_by_name = customer(QStringLiteral("乙"));
  link(pushed_by_name, day(0), kShow);
  const qint64 pushed_elsewhere = customer(QStringLiteral("丙"));
  // A push of today for another show does not use up this show's turn.
  link(pushed_elsewhere, day(0), QStringLiteral("2026印尼机床展"));
  const qint64 waiting = customer(QStringLiteral("丁"));
  // Three days old, so the daily limit does not apply, but still unread: the new push has to queue
  // behind it as "pending".
  link(waiting, day(-3), kShow, QStringLiteral("unread"));
  const qint64 named = customer(QStringLiteral("河内某汽车零部件厂"));
  // The news contains this name too, but three characters are too few to count as a hit. The next
  // company stands only in the detail, which does not count either.
  const qint64 short_name = customer(QStringLiteral("河内某"));
  const qint64 in_detail = customer(QStringLiteral("胡志明精工集团"));
  // Seven customers, less the two who already had their push today.
  EXPECT_EQ(save(ojson::array({item(kNews, QStringLiteral("未知"), QStringLiteral("📰胡志明精工集团也在扩产"))})), 5);

  EXPECT_TRUE(push_status(pushed_by_cluster).isEmpty());
  EXPECT_TRUE(push_status(pushed_by_name).isEmpty());
  EXPECT_EQ(push_status(pushed_elsewhere), "unread");
  EXPECT_EQ(push_status(waiting), "pending");
  const auto reason = [&](qint64 cid) {
    return text("SELECT fit_reason FROM customer_intel WHERE customer_id = ? AND intel_id > 0", {cid});
  };
  EXPECT_TRUE(reason(named).startsWith("命中客户主体｜"));
  // A name hit brings the score to at least 70.
  EXPECT_GE(scalar("SELECT fit_score FROM customer_intel WHERE customer_id = ? AND intel_id > 0", {named}), 70);
  EXPECT_FALSE(reason(short_name).startsWith("命中客户主体"));
  EXPECT_FALSE(reason(in_detail).startsWith("命中客户主体"));
  // An unknown publication date is stored as the day of the save.
  EXPECT_EQ(text("SELECT pub_date FROM daily_intel"), day(0));
}

TEST_F(ManualSaveTest, ThirtyPushesPerSaveAndLaterItemsReachNobody) {
  for (int i = 0; i < 40; ++i) customer(QStringLiteral("客户") + QString::number(i));
  // The limit of 30 holds for the whole save, not for each item: the first item uses it up with 30
  // of the 40 customers.
  EXPECT_EQ(save(ojson::array({item(kNews), item(QStringLiteral("越南胡志明市某家电厂新建注塑车间，计划采购大型注塑设备"))})), 30);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 2);
  // The second item is stored like the first, yet no push points to it.
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT intel_id) FROM customer_intel"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel"), 30);
}

TEST_F(ManualSaveTest, DuplicatesAndRejectionsAreNoFailure) {
  customer(QStringLiteral("甲"));
  // Stored for this show on an earlier day: skipped; for another show: stored again.
  const QString older = QStringLiteral("越南海防某电子厂扩建新厂房并计划采购贴片设备");
  EXPECT_EQ(save(ojson::array({item(older)})), 1);
  // Moves the stored row five days back, so that the skip below cannot rest on a comparison within
  // today.
  conn()->execute("UPDATE daily_intel SET intel_date = ?", {day(-5)});
  conn()->commit();
  // Two items are refused for their content and two are copies of the stored one. None of this is
  // an error, so the save returns 0 and not -1.
  const ojson rejected = ojson::array({item(QStringLiteral("展会招商开始，欢迎报名参展")),
                                       item(QStringLiteral("某企业荣获大奖")), item(older), item(older)});
  EXPECT_EQ(save(rejected), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM p1_rejected_intel"), 2);
  EXPECT_EQ(log.count("[手动入库] 同展会同内容已存在，跳过："), 2);
  EXPECT_TRUE(log.contains("[手动入库] 直接拒（招展广告）：展会招商开始"));
  // Under another show the older text is new again, and the second kNews is a copy within the same
  // save: 1 + 2 = 3 rows. Nobody is bound to that show, hence 0 pushes.
  EXPECT_EQ(save(ojson::array({item(older), item(kNews), item(kNews)}), QStringLiteral("2026印尼机床展")), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 3);
}

TEST_F(ManualSaveTest, AFailureLeavesNothingOfTheSave) {
  customer(QStringLiteral("甲"));
  ojson broken = item(QStringLiteral("越南某机床厂新建二期工厂并采购五十台数控机床"));
  // The third item fails only after the first was rejected and the second stored, so there is work
  // of both kinds to undo.
  broken.erase("tags");
  const ojson items = ojson::array({item(QStringLiteral("展会招商开始，欢迎报名参展")), item(kNews), broken});
  EXPECT_EQ(save(items), -1);
  EXPECT_TRUE(log.contains("[手动入库失败] "));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_intel"), 0);
  // Not even the audit of the rejected first item.
  const bool audit_table = scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'p1_rejected_intel'") > 0;
  EXPECT_EQ(audit_table ? scalar("SELECT COUNT(*) FROM p1_rejected_intel") : 0, 0);
}

TEST_F(ManualSaveTest, TheContextDecidesTheCandidates) {
  // In an SQL LIKE pattern "_" stands for any one character, so A_展 taken as a pattern would also
  // reach the customer of AB展.
  const qint64 a = customer(QStringLiteral("甲"), QStringLiteral("跟进中"), kInd, QStringLiteral("A_展"));
  const qint64 b = customer(QStringLiteral("乙"), QStringLiteral("跟进中"), kInd, QStringLiteral("AB展"));
  const qint64 blank = customer(QStringLiteral("丙"), QStringLiteral("跟进中"), QString(""), QStringLiteral("AB展"));
  // "_" in the show's name is no wildcard.
  EXPECT_EQ(save(ojson::array({item(kNews)}), QStringLiteral("A_展")), 1);
  EXPECT_FALSE(push_status(a).isEmpty());
  EXPECT_TRUE(push_status(b).isEmpty());
  // No exhibition: every bound customer of the industry; no industry: those without one.
  EXPECT_EQ(save(ojson::array({item(QStringLiteral("越南胡志明市某家电厂新建注塑车间，计划采购大型注塑设备"))}), QString("")),
            2);
  EXPECT_FALSE(push_status(b).isEmpty());
  // The customer without an industry is bound to AB展, so kShow does not reach it. The same text
  // then goes out without a show and is stored anew, not skipped as a copy.
  EXPECT_EQ(save(ojson::array({item(QStringLiteral("泰国罗勇府某车企新建冲压车间，采购大型压力机"))}), kShow, QString("")), 0);
  EXPECT_EQ(save(ojson::array({item(QStringLiteral("泰国罗勇府某车企新建冲压车间，采购大型压力机"))}), QString(""),
                 QString("")),
            1);
  EXPECT_FALSE(push_status(blank).isEmpty());
}

// A paste begun under a show that is renamed before it is saved: the intel and its
// pushes go under the name the show has now, to the show's customers.
TEST_F(ManualSaveTest, APasteSavedAfterARenameFilesUnderTheNewName) {
  const QString renamed = QStringLiteral("2026越南国际机床及激光展");
  const qint64 live = customer(QStringLiteral("甲"), QStringLiteral("跟进中"), kInd, renamed);
  // The customer is already bound to the new name; the save below still comes with the old one and
  // has to follow this note.
  note_show_renamed(kShow, renamed);
  EXPECT_EQ(save(ojson::array({item(kNews)}), kShow), 1);
  // The noted renames are held outside the database and would turn kShow into the new name in
  // later tests.
  _forget_show_renames();
  // group_concat joins the names of all rows, so an equal text also proves that there is just one
  // row.
  EXPECT_EQ(text("SELECT group_concat(target_exhibition) FROM daily_intel"), renamed);
  EXPECT_EQ(text("SELECT group_concat(target_exhibition) FROM customer_intel WHERE customer_id = ?", {live}), renamed);
}

// A paste for show A that waits for the write lock while A's rename to B holds it for its
// last pass: the intel and its pushes go under B, to the show's customers.
TEST_F(ManualSaveTest, APasteThatWaitsForARenamesLastPassFilesUnderTheNewName) {
  auto c = conn();
  // Written out here because customer() does not fill exhibition_ids, and this customer needs the
  // show there as well as in customer_exhibitions.
  const qint64 live = c->execute("INSERT INTO customers (name, company, full_name, status, industry, product_line, exhibition_ids) "
                                 "VALUES ('联系人', '甲', '甲', '跟进中', ?, '机床', 'A')",
                                 {kInd})
                          .lastrowid();
  c->execute("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, 'A')", {live});
  c->commit();
  test::set_shows_for_rename({QStringLiteral("A"), QStringLiteral("X")});
  CONFIG.set("current_exhibition", "A");
  int saved = 0;
  // The callback runs at the rename's step named last_pass, so the paste starts with the name A
  // while the rename is under way.
  test::rename_a_to_b_with(QStringLiteral("last_pass"), [&](const std::function<void()>&) {
    // Calls the save directly: save() would also close the thread's pooled connection, here in the
    // middle of the rename.
    saved = _save_manual_intel(ojson::array({item(kNews)}), ManualSaveContext{QStringLiteral("A"), kInd, QDateTime(kToday, QTime(10, 0))});
  });
  _forget_show_renames();
  forget_ammo_library();
  EXPECT_EQ(saved, 1);
  // The context still said A; the stored row and the push carry B, so the name was looked up again
  // after the wait.
  EXPECT_EQ(text("SELECT group_concat(target_exhibition) FROM daily_intel"), QStringLiteral("B"));
  EXPECT_EQ(text("SELECT group_concat(target_exhibition) FROM customer_intel WHERE customer_id = ?", {live}), QStringLiteral("B"));
}

}  // namespace
}  // namespace vm
