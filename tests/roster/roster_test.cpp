// The exhibitor roster: web profile lookups, the serial lookup queue and the import.
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "ammo/ammo_snapshot.h"
#include "core/clock.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "customers/rename_moments.h"
#include "roster/exhibitor_profile.h"
#include "roster/peer_queue.h"
#include "roster/roster_import.h"
#include "settings/settings_dialog.h"
#include "settings/settings_fixture.h"
#include "support/document_fixtures.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

// googletest finds PrintTo through the namespace of the argument's type. The Qt types are global,
// so both overloads stand outside namespace vm; inside it they would not be found for a QString,
// and a failed comparison would print its characters as numbers instead of text.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << "[" << l.join(" | ").toStdString() << "]"; }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vm {
namespace {

// Decodes the literal as UTF-8 whatever the system's locale is, so the Chinese names compare equal
// on any machine.
QString S(const char* s) { return QString::fromUtf8(s); }
const std::string CHAT = "/chat/completions";
const std::string SEARCH = "/v1/tools/search";

// The text holds 青岛海达机床有限公司, longer than the 青岛海达 the lookups ask for. The difference shows
// whether a prompt was built from the search text or merely from the name.
test::ScriptedReply search_hit() {
  return test::json_reply(200, R"({"data":[{"title":"海达","content":"青岛海达机床有限公司，主营数控机床","url":"https://a.cn/1"}]})");
}

// One fake vendor answers both the search path and the chat path, so ds.count(path) tells how far
// a lookup got before it ended.
class RosterTest : public test::SettingsTest {
 protected:
  RosterTest() {
    // Freezes the clock so that updated_at can be compared as exact text. Qt::UTC only carries the
    // wall-clock numbers here: the stored text is 2026-05-10 12:00, with no eight hours added.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC));
    // Starts from the timings in force and shortens two pauses, so the other values stay as they
    // were.
    Timings t = timings();
    t.ds_error_pause = ms(1);
    t.peer_queue_pause = ms(1);
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-roster-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  }
  // Waiting for the pool comes first: an import still running there would otherwise go on while
  // the vendor stops, the clock is reset and the base fixture is torn down.
  ~RosterTest() override {
    QThreadPool::globalInstance()->waitForDone();
    ds.release();
    ds.stop();
    _reset_time_offset();
  }
  // A missing row gives an empty list, a row with blank fields gives seven strings, so isEmpty()
  // means "no row" and not "nothing known". NULL and blank text both read as "".
  QStringList profile(const char* name) {
    auto c = get_connection();
    auto row = c->execute(S("SELECT main_business, scale, past_exhibitions, overseas, relation, source, updated_at "
                            "FROM exhibitor_profile WHERE company_name = ?"),
                          {S(name)})
                   .fetchone();
    QStringList out;
    if (row)
      for (const QVariant& v : row->values()) out << v.toString();
    return out;
  }
  // Rows come in the order of their ids, so comparing the list also checks the order the import
  // stored them in. The year is joined on only when there is one: "青岛海达贸易有限公司|2025" against plain
  // "1001".
  QStringList roster(const QString& exhibition) {
    auto c = get_connection();
    QStringList out;
    for (const auto& r : c->execute(S("SELECT company_name, session_year FROM exhibitor_roster WHERE exhibition_name = ? "
                                      "ORDER BY id"),
                                    {exhibition})
                             .fetchall())
      out << r[0].toString() + (r[1].toString().isEmpty() ? QString() : QLatin1Char('|') + r[1].toString());
    return out;
  }
  // The name is read as Latin-1, so it has to be ASCII.
  QString path(const char* name) const { return wf.work() + QLatin1Char('/') + QLatin1String(name); }
  test::FakeVendor ds;
};

// All cases look up the same company, so each one overwrites the row of the case before. An empty
// field in the expected list therefore also shows that the old value was cleared: the third case
// has no 往届参展 line, and the 暂无 stored by the second is gone.
TEST_F(RosterTest, ProfileLookupCleansAndStoresTheFourFields) {
  // In the first case 五轴加工中心 comes twice and is kept once, while 机床销售 and 数控系统研发 lose their last
  // two characters. In the second, ； separates as well as 、, the title marks go, and 设备销售代理 and
  // the one-character 刀 are dropped. In the third, the 13-character item is dropped, the next five
  // stay and the sixth, 子丑, is left out. An answer with no fields still counts as a lookup: it
  // stores blanks and logs 未知.
  struct Case {
    std::string answer;
    QStringList fields;  // main business, scale, past shows, overseas
    const char* log;
  } cases[] = {
      {"主营=五轴加工中心、机床销售、数控系统研发、数控车床、五轴加工中心\n规模=成立于2008年\n往届参展=青机展、CIMT\n出海=越南、泰国",
       {S("五轴加工中心、机床、数控系统、数控车床"), "", "", S("越南、泰国")}, "五轴加工中心、机床、数控系统、数控车床"},
      {"主营=设备销售代理；代理服务中心；《数控机床》；刀\n规模=员工300人\n往届参展=暂无\n出海=—",
       {S("代理服务中心、数控机床"), S("员工300人"), S("暂无"), S("—")}, "代理服务中心、数控机床"},
      {"主营=一二三四五六七八九十一二三、甲乙、丙丁、戊己、庚辛、壬癸、子丑\n规模=2015年6月注册\n出海=未知",
       {S("甲乙、丙丁、戊己、庚辛、壬癸"), "", "", ""}, "甲乙、丙丁、戊己、庚辛、壬癸"},
      {"主营=\n规模=员工300人", {S("规模=员工300人"), S("员工300人"), "", ""}, "规模=员工300人"},
      {"抱歉，资料不足", {"", "", "", ""}, "未知"},
  };
  for (const Case& c : cases) {
    ds.push(SEARCH, search_hit());
    ds.push(CHAT, test::chat_reply(c.answer));
    test::LogCapture log;
    // The name goes in with blanks around it; the row and the log line are expected under the
    // trimmed name.
    const auto got = query_exhibitor_profile(S(" 青岛海达 "));
    // ASSERT and not EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.answer;
    EXPECT_EQ(got->main_business, c.fields[0]) << c.answer;
    EXPECT_EQ(profile("青岛海达"), (c.fields + QStringList{S("未判"), S("联网查询"), S("2026-05-10 12:00")})) << c.answer;
    EXPECT_TRUE(log.contains(S("[参展商档案] 青岛海达 -> ") + S(c.log))) << c.answer;
  }
  // The prompt carries the search text, not the name.
  const auto prompts = ds.requests(CHAT);
  // back() on an empty list is undefined, so the test has to end here if no chat request arrived.
  ASSERT_FALSE(prompts.empty());
  EXPECT_NE(prompts.back().prompt.find("青岛海达机床有限公司"), std::string::npos);
}

// Three ways to get no profile, with different effects on the table: an empty search result
// overwrites the row, a failing chat leaves it alone, and a blank name does not even reach the
// vendor.
TEST_F(RosterTest, NothingFoundFailuresAndBlankNames) {
  // The row starts with a relation already judged. Clearing may touch the four fields, the source
  // and the time, but 真同行 has to survive.
  exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, main_business, scale, relation, source) "
         "VALUES ('青岛海达', 'X', '数控机床', '员工300人', '真同行', '联网查询')"));
  // No search text: the fields are emptied and the company no longer counts as due.
  ds.push(SEARCH, test::json_reply(200, R"({"data":[]})"));
  test::LogCapture log;
  EXPECT_FALSE(query_exhibitor_profile(S("青岛海达")));
  EXPECT_EQ(profile("青岛海达"), (QStringList{"", "", "", "", S("真同行"), S("联网查询（无结果）"), S("2026-05-10 12:00")}));
  EXPECT_TRUE(log.contains(S("[参展商档案] 青岛海达 -> 未搜到资料")));
  // With no search text there is nothing to summarise, so no chat request is spent.
  EXPECT_EQ(ds.count(CHAT), 0);

  // A failing gateway is no lookup: the row the import made stays due for one.
  exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, relation, source, updated_at) "
         "VALUES ('烟台海通', 'Y', '未判', '名单导入', '2026-05-01 08:00')"));
  // One setting of each default serves both lookups below. The search succeeds and the chat fails,
  // so the failure comes after the text was found.
  ds.set_default(SEARCH, search_hit());
  ds.set_default(CHAT, test::json_reply(500, R"({"error":"busy"})"));
  EXPECT_FALSE(query_exhibitor_profile(S("烟台海通")));
  EXPECT_EQ(profile("烟台海通"), (QStringList{"", "", "", "", S("未判"), S("名单导入"), S("2026-05-01 08:00")}));
  // This company has no row yet, and a failed lookup must not create one.
  EXPECT_FALSE(query_exhibitor_profile(S("威海蓝海")));
  EXPECT_TRUE(profile("威海蓝海").isEmpty());

  // The count is taken first because the lookups above have already searched. The blank name
  // includes U+3000, the full-width space of Chinese text, and must add no request.
  const int searches = ds.count(SEARCH);
  EXPECT_FALSE(query_exhibitor_profile(S(" \u3000")));
  EXPECT_EQ(ds.count(SEARCH), searches);

  // The source is compared as a whole: the "no result" mark also counts as looked up, but a
  // leading blank makes " 联网查询" a different value.
  for (const char* s : {"联网查询", "联网查询（无结果）"}) EXPECT_TRUE(has_online_profile(S(s)));
  for (const char* s : {"", "名单导入", "模型查询", " 联网查询"}) EXPECT_FALSE(has_online_profile(S(s)));
}

// A search that fails is no lookup: nothing is stored, the fields of an earlier lookup
// stay, the roster's company stays due, and the next lookup with the search back stores.
TEST_F(RosterTest, AFailedSearchIsNoLookupAndTheNextOneStores) {
  // Read before the cases run, because one of them points the config at a closed port and the
  // address is needed again to bring the vendor back.
  const QString base = ds.base_url();
  // Each entry breaks one thing, either the search reply or a config value. The second half of the
  // loop restores the key, the address and the reply together, so it need not know which one was
  // broken.
  const struct {
    const char* name;
    std::function<void()> fail;
  } cases[] = {
      {"server error", [&] { ds.set_default(SEARCH, test::json_reply(500, R"({"error":"down"})")); }},
      {"rate limited", [&] { ds.set_default(SEARCH, test::json_reply(429, R"({"error":"slow down"})")); }},
      {"no key", [&] { CONFIG.set("deepseek_api_key", ""); }},
      {"no connection", [&] { CONFIG.set("deepseek_api_base", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toStdString()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before ended with a successful lookup of 烟台海通, so the table is rebuilt to start
    // from the same two rows.
    exec(S("DELETE FROM exhibitor_profile"));
    exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, main_business, scale, relation, source, updated_at) "
           "VALUES ('青岛海达', 'X', '数控机床', '员工300人', '真同行', '联网查询', '2026-05-01 08:00'), "
           "('烟台海通', 'Y', '', '', '未判', '名单导入', '2026-05-01 08:00')"));
    const QStringList kept = profile("青岛海达"), due = profile("烟台海通");
    c.fail();
    const int chats = ds.count(CHAT);
    test::LogCapture log;
    // The three names cover the three starting states: a row from an earlier lookup, a row made by
    // an import, and no row.
    for (const char* name : {"青岛海达", "烟台海通", "威海蓝海"}) EXPECT_FALSE(query_exhibitor_profile(S(name))) << name;
    EXPECT_EQ(profile("青岛海达"), kept);
    EXPECT_EQ(profile("烟台海通"), due);
    EXPECT_TRUE(profile("威海蓝海").isEmpty());
    EXPECT_EQ(ds.count(CHAT), chats);
    EXPECT_TRUE(log.contains(S("[参展商搜索失败] 烟台海通: "))) << log.lines().join("\n").toStdString();
    // A failure must not pass for an empty result, since an empty result clears the stored fields,
    // as the test above shows.
    EXPECT_FALSE(log.contains(S("未搜到资料")));

    CONFIG.set("deepseek_api_key", "sk-roster-000011112222");
    CONFIG.set("deepseek_api_base", base.toStdString());
    ds.set_default(SEARCH, search_hit());
    ds.push(CHAT, test::chat_reply("主营=数控车床\n规模=员工80人"));
    // The same company succeeds as soon as the search answers, so the failure left nothing behind
    // that blocks another try. Its relation is still 未判, as the import set it.
    ASSERT_TRUE(query_exhibitor_profile(S("烟台海通")));
    EXPECT_EQ(profile("烟台海通"),
              (QStringList{S("数控车床"), S("员工80人"), "", "", S("未判"), S("联网查询"), S("2026-05-10 12:00")}));
  }
}

TEST(PeerQueueTest, OneLookupAtATimeInOrderFromAnyThread) {
  // The handler runs on the queue's worker and uses these locals by reference. They are declared
  // before the queue so that they are destroyed after it.
  std::mutex m;
  std::condition_variable cv;
  QStringList done;
  std::atomic<int> active{0}, most{0};
  Timings t;
  t.peer_queue_pause = ms(0);
  // A plain TEST has no fixture to put the timings back, so the last line of the test does it.
  set_timings(t);
  PeerQueue queue([&](const PeerQueue::Item& item, const CancelToken*) {
    // ++active includes the lookup now starting, so the peak stays 1 as long as lookups never
    // overlap.
    most = std::max(most.load(), ++active);
    // Keeps the lookup open for a moment, so that a second one running beside it would be counted.
    std::this_thread::sleep_for(ms(1));
    --active;
    // done is filled on the worker and read by the waiting test thread, so both take m.
    std::lock_guard<std::mutex> g(m);
    done << item.name;
    cv.notify_all();
  });
  // Four names give two: " 甲 " and 甲 are the same once trimmed, and the empty name is skipped.
  // They are queued before the senders start, so they must also come out first.
  EXPECT_EQ(queue.enqueue({S(" 甲 "), S("甲"), S(""), S("乙")}, S("机床")), 2);
  std::vector<std::thread> senders;
  // Four senders with ten names each, plus the two above, make the 42 lookups waited for below.
  for (int s = 0; s < 4; ++s) {
    senders.emplace_back([&queue, s] {
      for (int i = 0; i < 10; ++i) queue.enqueue({QStringLiteral("公司%1-%2").arg(s).arg(i)});
    });
  }
  for (auto& th : senders) th.join();
  {
    // Waiting gives up m, which the handler needs to add a name. The condition is also tested
    // before the first wait, so it does not matter if all 42 finished earlier. The 30 seconds only
    // bound a hang.
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done.size() == 42; }));
  }
  EXPECT_EQ(most.load(), 1);
  // All 42 names are in, so the handler adds nothing more and done can be read without the lock.
  EXPECT_EQ(done.mid(0, 2), (QStringList{S("甲"), S("乙")}));
  for (int s = 0; s < 4; ++s) {  // each sender's names in the order it sent them
    QStringList mine;
    // The order between senders is left open, so the names are sorted out by prefix first. The
    // hyphen is part of it: "公司1-" takes the second sender's names alone.
    for (const QString& n : done)
      if (n.startsWith(QStringLiteral("公司%1-").arg(s))) mine << n;
    ASSERT_EQ(mine.size(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(mine[i], QStringLiteral("公司%1-%2").arg(s).arg(i));
  }
  EXPECT_EQ(queue.size(), 0);
  EXPECT_TRUE(queue.stop(std::chrono::seconds(10)));
  set_timings(Timings{});
}

// The handler loops until it is cancelled, so the lookup in flight can end only if stop passes the
// cancel on.
TEST(PeerQueueTest, StopCancelsTheLookupInFlightAndEndsTheWorker) {
  std::atomic<bool> started{false}, saw_cancel{false};
  PeerQueue queue([&](const PeerQueue::Item&, const CancelToken* cancel) {
    started = true;
    while (!is_cancelled(cancel)) std::this_thread::sleep_for(ms(1));
    saw_cancel = true;
  });
  EXPECT_EQ(queue.enqueue({S("甲"), S("乙"), S("丙")}), 3);
  while (!started) std::this_thread::sleep_for(ms(1));
  // Three names were queued and 甲 is already with the handler, so size() counts the two still
  // waiting. Without the wait for started the answer could be 3.
  EXPECT_EQ(queue.size(), 2);
  EXPECT_TRUE(queue.stop(std::chrono::seconds(30)));
  EXPECT_TRUE(saw_cancel);
  // A stopped queue takes no names and says so by returning 0.
  EXPECT_EQ(queue.enqueue({S("丁")}), 0);
  EXPECT_TRUE(queue.stop(std::chrono::seconds(1)));  // a second stop is harmless

  PeerQueue idle;  // never started
  EXPECT_TRUE(idle.stop(ms(1)));
}

TEST_F(RosterTest, ImportTakesColumnANamesYearsAndDedupes) {
  using Cell = test::FixtureCell;
  // The header row names both columns; neither heading may end up as a company.
  std::vector<std::vector<Cell>> rows = {{Cell(S("企业名称")), Cell(S("届数"))}};
  // A later year replaces an earlier one for the same name (2024, then 2025), but an empty year
  // leaves 2024年 in place. A blank inside the name or different case makes no new company: the
  // first spelling, ABC, stays, and the 2023 given beside abc is not taken over. 安达 is too short,
  // 序号 and 展商名称 are headings, and a year of blanks counts as none.
  const std::pair<const char*, Cell> names[] = {
      {"青岛海达贸易有限公司", Cell(2024.0)},   {"青岛海达贸易有限公司", Cell(2025.0)},
      {"烟台海通物流有限公司", Cell(S("2024年"))}, {"烟台海通物流有限公司", Cell()},
      {"烟台 海通物流有限公司", Cell()},        {"ABC机械制造有限公司", Cell()},
      {"abc机械制造有限公司", Cell(2023.0)},    {"安达", Cell()},
      {"序号", Cell()},                        {"展商名称", Cell()},
      {"济南泉城食品有限公司", Cell(S(" "))},
  };
  for (const auto& [n, y] : names) rows.push_back({Cell(S(n)), y});
  // A number in the name column is taken as its text, "1001" without decimals. The two rows after
  // it give nothing: a zero is no company even with a year beside it, and an empty name cell is
  // not made up for by its neighbour.
  rows.push_back({Cell(1001.0)});
  rows.push_back({Cell(0.0), Cell(2024.0)});
  rows.push_back({Cell(), Cell(S("空的A列"))});
  test::write_workbook(path("roster.xlsx"), {{S("名单"), rows}});

  CONFIG.set("current_exhibition", "2026 青岛机床展");
  // Two earlier rosters: the one of the current show must be replaced, the one of the other show
  // must stay.
  exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('旧公司甲', '2026 青岛机床展')"));
  exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('别展公司', '别的展')"));
  // This company is also in the file. Its profile came from a web lookup, and the import must not
  // reset it to a blank 名单导入 row.
  exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, main_business, relation, source) "
         "VALUES ('青岛海达贸易有限公司', 'K', '数控机床', '真同行', '联网查询')"));
  const RosterImportResult r = run_roster_import(path("roster.xlsx"));
  EXPECT_EQ(r.status, S("success"));
  // Fourteen data rows come down to five companies. 新增入库 counts roster rows: all five are new
  // there, though one of them already had a profile.
  EXPECT_EQ(r.msg, S("处理完毕！\n\n✅ 成功提取有效企业：5 家\n新增入库：5 家\n（旧的同展会名单已自动清空覆盖）"));
  EXPECT_EQ(roster(S("2026 青岛机床展")),
            (QStringList{S("青岛海达贸易有限公司|2025"), S("烟台海通物流有限公司|2024年"), S("ABC机械制造有限公司"),
                         S("济南泉城食品有限公司"), S("1001")}));
  EXPECT_EQ(roster(S("别的展")), QStringList{S("别展公司")});
  EXPECT_EQ(profile("青岛海达贸易有限公司").mid(0, 1), QStringList{S("数控机床")});  // kept as it was
  EXPECT_EQ(profile("1001"), (QStringList{"", "", "", "", S("未判"), S("名单导入"), S("2026-05-10 12:00")}));
  // The kept profile plus one for each of the four other companies.
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_profile")), 5);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_profile WHERE company_name = 'abc机械制造有限公司'")), 0);
}

// A roster imported for the show worked under, A, while A is renamed to B: while the
// rename writes in slices (its roster's rows moved already), while its last pass holds the
// write lock, after its database part ended and before the settings follow, or after they
// have. B's roster is the imported one, the old one cleared as the box says, and nothing
// is left under A. Once a show A is added again and worked under, the import is its own.
TEST_F(RosterTest, ARosterImportedWhileItsShowIsRenamedReplacesTheRosterUnderItsNameNow) {
  using Cell = test::FixtureCell;
  const QStringList imported = {S("新展商甲机械有限公司"), S("新展商乙机械有限公司"), S("新展商丙机械有限公司")};
  std::vector<std::vector<Cell>> rows = {{Cell(S("企业名称"))}};
  for (const QString& n : imported) rows.push_back({Cell(n)});
  test::write_workbook(path("roster.xlsx"), {{S("名单"), rows}});
  const QStringList old = {S("旧展商甲有限公司"), S("旧展商乙有限公司")};
  const std::pair<const char*, const char*> moments[] = {
      {"slices", "B"}, {"last_pass", "B"}, {"before_switch", "B"}, {"after_switch", "B"}, {"added_again", "A"}};
  // Each round sets up the show A with its old roster afresh, since the round before renamed it to
  // B.
  for (const auto& [when, want] : moments) {
    SCOPED_TRACE(when);
    for (const char* sql : {"DELETE FROM exhibitor_roster", "DELETE FROM pending_exhibition_renames",
                            "DELETE FROM pending_exhibition_rename_rows"})
      exec(S(sql));
    for (const QString& n : old) exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, 'A')"), {n});
    // Clearing the tables is not enough: what is remembered of past renames is dropped too, so an
    // earlier A to B cannot steer this round's import.
    _forget_show_renames();
    test::set_shows_for_rename({S("A"), S("X")});
    CONFIG.set("current_exhibition", "A");
    // Declared outside the callback because the checks run after the whole rename has ended, when
    // no later step of it can still move rows.
    RosterImportResult r;
    test::rename_a_to_b_with(S(when), [&](const std::function<void()>& switch_now) {
      switch_now();
      // Set after switch_now(), so that A is the value in force when the import reads the current
      // show. QLatin1String compares the text; == on two char pointers would compare addresses.
      if (QLatin1String(when) == QLatin1String("added_again")) CONFIG.set("current_exhibition", "A");
      r = run_roster_import(path("roster.xlsx"));
    });
    EXPECT_EQ(r.status, S("success")) << r.msg.toStdString();
    if (QLatin1String(want) == QLatin1String("B")) {
      EXPECT_EQ(roster(S("B")), imported);
      EXPECT_EQ(roster(S("A")), QStringList());
    } else {
      // Here A is a new show of its own: it gets the imported names, while B keeps the old roster
      // that the rename carried over.
      EXPECT_EQ(roster(S("A")), imported);
      EXPECT_EQ(roster(S("B")), old);
    }
  }
  forget_ammo_library();
  _forget_show_renames();
}

// The names come from the column the file check finds full company names in, whatever
// column that is; header cells and title lines are no companies.
TEST_F(RosterTest, ImportReadsTheCompanyColumnItFinds) {
  using Cell = test::FixtureCell;
  // The same twelve names are used in both layouts, so the expected lists differ only by the year.
  QStringList twelve;
  for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("青岛第%1机械制造有限公司").arg(i);
  // A title line stands above the headings, and the headings are in the second row. The title
  // names a show and the numbers fill column A, so neither the first row nor the first column can
  // be taken on trust.
  std::vector<std::vector<Cell>> in_b = {{Cell(S("2027 工业机械展 展商名录"))},
                                         {Cell(S("序号")), Cell(S("展商名称")), Cell(S("展位号")), Cell(S("参展年份"))}};
  std::vector<std::vector<Cell>> in_a = {{Cell(S("展商名称")), Cell(S("展位号"))}};
  for (int i = 0; i < 12; ++i) {
    // Booth numbers run from A101 to A112. Only this layout has a year column; its 2027.0 is
    // expected as "|2027" behind each name.
    in_b.push_back({Cell(double(i + 1)), Cell(twelve[i]), Cell(QStringLiteral("A%1").arg(101 + i)), Cell(2027.0)});
    in_a.push_back({Cell(twelve[i]), Cell(QStringLiteral("B%1").arg(i))});
  }
  // Five product names under a product heading: text of similar length, but none of it reads as a
  // full company name.
  std::vector<std::vector<Cell>> products = {{Cell(S("展品"))}};
  for (const char* p : {"数控机床", "激光切割设备", "工业机器人", "精密轴承", "注塑模具"}) products.push_back({Cell(S(p))});
  QStringList with_year;
  for (const QString& n : twelve) with_year << n + S("|2027");
  struct Case {
    const char* what;
    std::vector<std::vector<Cell>> rows;
    const char* status;
    QStringList stored;  // empty: the earlier roster stays
  } cases[] = {
      {"title row, 序号 first, names in B", in_b, "success", with_year},
      {"header word in A", in_a, "success", twelve},
      {"no company column", products, "error", {}},
  };
  CONFIG.set("current_exhibition", "2027 工业机械展");
  for (const Case& c : cases) {
    exec(S("DELETE FROM exhibitor_roster"));
    exec(S("DELETE FROM exhibitor_profile"));
    // One old company before each case shows the difference: a successful import removes it, a
    // refused one leaves it.
    exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('旧公司甲', '2027 工业机械展')"));
    test::write_workbook(path("roster.xlsx"), {{S("名单"), c.rows}});
    const RosterImportResult r = run_roster_import(path("roster.xlsx"));
    EXPECT_EQ(r.status, S(c.status)) << c.what << ": " << r.msg.toStdString();
    // An empty list marks the refused file. It must change neither table, so no profile rows
    // appear either.
    if (c.stored.isEmpty()) {
      EXPECT_TRUE(r.msg.startsWith(S("未找到企业名称列"))) << c.what << ": " << r.msg.toStdString();
      EXPECT_EQ(roster(S("2027 工业机械展")), QStringList{S("旧公司甲")}) << c.what;
      EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_profile")), 0) << c.what;
      continue;
    }
    // Twelve and not thirteen or fourteen: the headings and the title line are not counted.
    EXPECT_TRUE(r.msg.contains(S("✅ 成功提取有效企业：12 家\n"))) << c.what << ": " << r.msg.toStdString();
    EXPECT_EQ(roster(S("2027 工业机械展")), c.stored) << c.what;
    // Only the companies wait for a web look-up.
    EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_profile")), 12) << c.what;
  }
}

// An exhibitor list's own column titles are no companies; a company whose name holds one
// of them is one.
TEST_F(RosterTest, ColumnTitlesOfExhibitorListsAreNoCompanies) {
  // A cell is a title only when the whole of it is one, with an addition like （全称） allowed. 参展企业
  // is a title, 参展企业服务（深圳）有限公司 is a company.
  const struct {
    const char* cell;
    bool title;
  } cases[] = {
      {"参展企业", true},          {"参展单位", true},
      {"参展公司", true},          {"参展商名称", true},
      {"展商名称", true},          {"企业名称（全称）", true},
      {"公司名称", true},          {"参展企业服务（深圳）有限公司", false},
      {"上海参展单位服务中心有限公司", false}, {"青岛展商名称设计有限公司", false},
  };
  for (const auto& c : cases) EXPECT_EQ(roster_header_word(S(c.cell)), c.title) << c.cell;

  // Names in C under such a title: the count is the companies'.
  using Cell = test::FixtureCell;
  QStringList eight;
  for (int i = 1; i <= 7; ++i) eight << QStringLiteral("青岛第%1机械制造有限公司").arg(i);
  // The eighth name begins with a title word. A count of 7 would mean it was lost, a count of 9
  // that the heading was taken as well.
  eight << S("参展企业服务（深圳）有限公司");
  for (const char* title : {"参展企业", "参展单位"}) {
    std::vector<std::vector<Cell>> rows = {{Cell(S("序号")), Cell(S("展位号")), Cell(S(title))}};
    for (int i = 0; i < eight.size(); ++i)
      rows.push_back({Cell(double(i + 1)), Cell(QStringLiteral("A%1").arg(101 + i)), Cell(eight[i])});
    test::write_workbook(path("roster.xlsx"), {{S("名单"), rows}});
    const RosterImportResult r = run_roster_import(path("roster.xlsx"));
    EXPECT_EQ(r.status, S("success")) << title << ": " << r.msg.toStdString();
    EXPECT_EQ(r.companies, 8) << title;
    // No exhibition has been set in this test, and the roster is then filed under 未指定展会.
    EXPECT_EQ(roster(S("未指定展会")), eight) << title;
  }
}

TEST_F(RosterTest, EmptyAndUnreadableFilesLeaveTheEarlierRoster) {
  exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('旧公司甲', '未指定展会')"));
  using Cell = test::FixtureCell;
  // The second sheet holds a full company name, yet the file is still refused: the import does not
  // fall back to another sheet.
  test::write_workbook(path("short.xlsx"), {{S("名单"), {{Cell(S("公司名称"))}, {Cell(S("安达"))}, {Cell(S("甲乙丙"))}}},
                                            {S("别的表"), {{Cell(S("青岛海达贸易有限公司"))}}}});
  // A column of brand short names, none long enough to be taken.
  test::write_workbook(path("brands.xlsx"), {{S("名单"), {{Cell(S("公司名称"))}, {Cell(S("海天"))}, {Cell(S("格力"))},
                                                           {Cell(S("美的"))}, {Cell(S("华为"))}, {Cell(S("联想"))}}}});
  // The same under a number column: the names are looked for in B.
  test::write_workbook(path("brands_b.xlsx"), {{S("名单"), {{Cell(S("序号")), Cell(S("公司名称"))}, {Cell(1.0), Cell(S("海天"))},
                                                             {Cell(2.0), Cell(S("格力"))}, {Cell(3.0), Cell(S("美的"))},
                                                             {Cell(4.0), Cell(S("华为"))}, {Cell(5.0), Cell(S("联想"))}}}});
  wf.write(path("old.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
  // Plain text under an .xlsx name: the ending alone does not make a workbook.
  wf.write(path("text.xlsx"), "青岛海达贸易有限公司\n");
  // "error" means the file could not be read or no column was recognised, "empty" that a column
  // was recognised but gave no name. Two short names in short.xlsx are not enough for a column;
  // the five in the brand files are, but each has two characters where four are needed.
  const struct {
    const char* file;
    const char* status;
    const char* msg;  // how the message begins
  } cases[] = {{"short.xlsx", "error", "未找到企业名称列：没有一列像公司全称。"},
               {"brands.xlsx", "empty",
                "未在表格中提取到有效的企业名称：识别到的企业名列是A列，但这一列没有4个字及以上的企业名称。本展会原有名单未改动。"},
               {"brands_b.xlsx", "empty",
                "未在表格中提取到有效的企业名称：识别到的企业名列是B列，但这一列没有4个字及以上的企业名称。本展会原有名单未改动。"},
               {"old.xls", "error", "读取 Excel 时出错："},
               {"text.xlsx", "error", "读取 Excel 时出错："},
               {"missing.xlsx", "error", "读取 Excel 时出错："}};
  // Whatever the reason, the old company must still be there after each file, so nothing may be
  // cleared before usable names are in hand.
  for (const auto& c : cases) {
    const RosterImportResult r = run_roster_import(path(c.file));
    EXPECT_EQ(r.status, S(c.status)) << c.file;
    EXPECT_TRUE(r.msg.startsWith(S(c.msg))) << c.file << ": " << r.msg.toStdString();
    EXPECT_EQ(roster(S("未指定展会")), QStringList{S("旧公司甲")}) << c.file;
  }
  // An exhibition set to the empty text files the roster under the empty name.
  CONFIG.set("current_exhibition", "");
  test::write_workbook(path("three.xlsx"), {{S("名单"), {{Cell(S("青岛海达贸易有限公司"))}, {Cell(S("烟台海通物流有限公司"))},
                                                          {Cell(S("济南泉城食品有限公司"))}}}});
  // This sheet has no heading, and its first row is a company like the others.
  EXPECT_EQ(run_roster_import(path("three.xlsx")).status, S("success"));
  EXPECT_EQ(roster(S("")), (QStringList{S("青岛海达贸易有限公司"), S("烟台海通物流有限公司"), S("济南泉城食品有限公司")}));
  // An empty exhibition name is a name of its own. It is kept apart from 未指定展会, so the import
  // above has not replaced this roster.
  EXPECT_EQ(roster(S("未指定展会")), QStringList{S("旧公司甲")});
}

TEST_F(RosterTest, OddColumnAValuesAndLongSheets) {
  using Cell = test::FixtureCell;
  // A name of a thousand characters has to be stored whole; the query below looks it up by its
  // full text.
  const QString long_name = QString(1000, QChar(0x6D77));
  std::vector<std::vector<Cell>> rows = {
      {Cell(S("企业名称"))},
      {Cell(long_name)},
      {Cell(test::FixtureFormula{"=1000+234", 1234})},
      {Cell(test::FixtureDate{2024, 5, 1})},
      {Cell(true)},
      {Cell(false)},
      {Cell(12.5)},
      {Cell(S("企业名称"))},  // the header again in the middle
      {Cell(S("甲乙丙"))},
  };
  // 100,000 rows with i % 50000 give every name twice, 50,000 rows apart, so duplicates must be
  // found across the whole sheet.
  for (int i = 0; i < 100000; ++i) rows.push_back({Cell(QStringLiteral("第%1号展商有限公司").arg(i % 50000))});
  test::write_workbook(path("odd.xlsx"), {{S("名单"), rows}});
  const RosterImportResult r = run_roster_import(path("odd.xlsx"));
  EXPECT_EQ(r.status, S("success"));
  // The long name, 1234, 2024-05-01, True, 12.5 and 50,000 names; false counts as an empty cell.
  EXPECT_EQ(r.companies, 50005);
  // Checks the stored text of the odd cells: the formula gives its value 1234, the date its ISO
  // form, and true becomes 'True'.
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_roster WHERE company_name IN (?, '1234', '2024-05-01', 'True', '12.5')"),
                   {long_name}),
            5);
}

TEST_F(RosterTest, TheDialogGetsTheResultOnlyWhileItExists) {
  using Cell = test::FixtureCell;
  test::write_workbook(path("one.xlsx"), {{S("名单"), {{Cell(S("青岛海达贸易有限公司"))}, {Cell(S("烟台海通物流有限公司"))},
                                                        {Cell(S("济南泉城食品有限公司"))}}}});
  CONFIG.set("current_exhibition", "2026 青岛机床展");
  {
    SettingsDialog dlg(nullptr, {});
    test::ModalScript script;
    // Set up before the import starts, because the result box is modal and has to be answered
    // while the test is waiting.
    answer_box(script);
    start_roster_import(dlg, path("one.xlsx"));
    // The call itself sets this text; the count replaces it once the import is done.
    EXPECT_EQ(dlg.lbl_exhibitor_count->text(), S("正在后台解析..."));
    EXPECT_TRUE(test::wait_until([&] { return dlg.lbl_exhibitor_count->text() == S("已导入 3 家"); }, 30000));
    // Waited for separately, as the label and the box need not change at the same moment.
    EXPECT_TRUE(test::wait_until([&] { return !boxes.isEmpty(); }, 30000));
    EXPECT_TRUE(boxes.front().startsWith(S("导入成功|处理完毕！")));
  }
  // Closed while the import runs: the import still stores, the result goes nowhere.
  boxes.clear();
  // On the heap, so that it can be deleted while the import is still under way.
  auto* dlg = new SettingsDialog(nullptr, {});
  start_roster_import(*dlg, path("one.xlsx"));
  delete dlg;
  QThreadPool::globalInstance()->waitForDone();
  // The import has ended, but what it sent to this thread is delivered only when events are
  // processed. The second call picks up anything queued during the first.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.isEmpty());
  // Three and not six: the second import replaced the same three companies.
  EXPECT_EQ(roster(S("2026 青岛机床展")).size(), 3);
}

}  // namespace
}  // namespace vm
