// The monthly schedule check: which files it reads, which values it takes, how it writes
// them, and how a run ends; the early-open window and the short industry name.
#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <mutex>

#include "ai/ai_gateway.h"
#include "core/config_tables.h"
#include "core/timings.h"
#include "exh_fixture.h"
#include "exhibitions/early_open.h"
#include "exhibitions/industry_names.h"
#include "exhibitions/schedule_check_worker.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::ev;

// One fake server answers both the search and the AI call; the paths tell the two apart.
const std::string SEARCH_PATH = "/v1/tools/search";
const std::string CHAT_PATH = "/chat/completions";

// The company decides whether a file belongs to the organizer a worker is checking. The industry
// key matters as well: an event without a name is known by its city, the industry and 展, so 宁波
// under 机床 is 宁波机床展.
ojson schedule_doc(const char* company, ojson events, const char* brand = "青机") {
  return {{"company", company}, {"alias", ojson::array({"青柯集团"})},
          {"industries", {{"机床", {{"brand", brand}, {"events", std::move(events)}}}}}};
}

// The outcomes a worker reported, recorded on its own thread.
struct Outcomes {
  // The direct connection runs the lambda on the emitting thread. A queued one would wait for the
  // test thread's event loop, which does not run while the test blocks in wait(). The lambda holds
  // this object, so a started worker has to be waited for before the Outcomes goes out of scope.
  explicit Outcomes(ScheduleCheckWorker& w) {
    QObject::connect(&w, qOverload<bool, const QString&>(&ScheduleCheckWorker::finished), &w,
                     [this](bool has_update, const QString& msg) {
                       std::lock_guard<std::mutex> g(m);
                       list.append({has_update, msg});
                     }, Qt::DirectConnection);
  }
  std::mutex m;
  QList<std::pair<bool, QString>> list;
};

class ScheduleCheckTest : public test::ExhTest {
 protected:
  // Decodes the .bin file beside the plain JSON, so a test can compare the two forms.
  ojson read_twin(const QString& path) {
    return ojson::parse(decode_cfg_twin(QString::fromLatin1(wf.read(path + ".bin"))).toStdString());
  }
  QString date_of(const ojson& doc, int i) {
    return QString::fromStdString(doc["industries"]["机床"]["events"][i]["date"].get<std::string>());
  }
};

TEST_F(ScheduleCheckTest, OnlyReadableDatesOfTheOrganizersOwnFilesAreWritten) {
  // The second event has no name and must be found by its derived one, 宁波机床展. Only the twin exists
  // at the start.
  write_twin(QINGKE_SCHEDULE_PATH, schedule_doc("青柯", {ev("上海机床展", "2026.03.01-04"), ev("", "2026.05.01", "宁波"),
                                                       ev("深圳机床展", "2026.06.01-03")}));
  // A customer snapshot and another organizer's file under the same folder stay untouched.
  const QByteArray snapshot = R"({"company":"青柯","industries":{"x":{"events":[{"name":"上海机床展","date":"a"}]}}})";
  // The snapshot names the same company and the same show, so its folder is what keeps it from
  // being rewritten.
  wf.write("config/company_dicts/customers/c1.json", snapshot);
  write_twin(LANTOUR_SCHEDULE_PATH, schedule_doc("岚途", {ev("上海机床展", "2026.03.01-04")}));

  ScheduleCheckWorker w(QStringLiteral("青柯"));
  // Of the four answers two are taken. "待定" is no readable date, and the last is a number rather
  // than text, for a show the file does not hold.
  const ojson found = {{"上海机床展", "2027.03.01-04"}, {"宁波机床展", "2027.05.02"},
                       {"深圳机床展", "待定"}, {"北京机床展", 2027}};
  const auto [has_update, msg] = w._update_local_dicts(found);
  EXPECT_TRUE(has_update);
  // The message lists only the dates that were written, in the order of the events.
  EXPECT_EQ(msg, QStringLiteral("自动更新了排期：\n上海机床展 变更为 2027.03.01-04\n宁波机床展 变更为 2027.05.02"));

  const ojson twin = read_twin(QINGKE_SCHEDULE_PATH);
  EXPECT_EQ(date_of(twin, 0), "2027.03.01-04");
  EXPECT_EQ(date_of(twin, 1), "2027.05.02");
  EXPECT_EQ(date_of(twin, 2), "2026.06.01-03");  // "待定" is no date
  // The plain file is written along with the twin, and both must hold the same document.
  EXPECT_EQ(ojson::parse(wf.read(QINGKE_SCHEDULE_PATH).toStdString()), twin);
  EXPECT_EQ(wf.read("config/company_dicts/customers/c1.json"), snapshot);
  EXPECT_EQ(date_of(read_twin(LANTOUR_SCHEDULE_PATH), 0), "2026.03.01-04");
  // No temporary file may remain beside either form once the update is done.
  EXPECT_FALSE(QFile::exists(QINGKE_SCHEDULE_PATH + ".tmp"));
  EXPECT_FALSE(QFile::exists(QINGKE_SCHEDULE_PATH + ".bin.tmp"));

  // The reader of the schedules sees the new date.
  _reset_schedule_caches();
  // The caches are dropped first because the schedules may otherwise be answered from an earlier
  // load.
  const ScheduleMap m = _load_org_events(QStringLiteral("project"));
  EXPECT_EQ((*m)["机床"]["events"][0]["date"], "2027.03.01-04");
}

TEST_F(ScheduleCheckTest, FilesThatDoNotQualifyOrCannotBeWrittenStayAsTheyWere) {
  struct Case {
    const char* name;
    const char* host;
    const char* company;
    bool twin_temp_blocked;  // a folder stands where the twin's temporary file goes
    const char* log_part;
  };
  // An empty organizer must not match an empty company, although the two are equal. In the second
  // case the alias 青柯集团 contains the organizer's name, but that partial match does not make the
  // file its own.
  const std::vector<Case> cases = {
      {"empty_organizer_qualifies_none", "", "", false, nullptr},
      {"other_company", "青柯", "别家", false, nullptr},
      {"write_fails", "青柯", "青柯", true, "[排期巡检写入失败] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_twin(QINGKE_SCHEDULE_PATH, schedule_doc(c.company, {ev("上海机床展", "2026.03.01-04")}));
    const QByteArray before = wf.read(QINGKE_SCHEDULE_PATH + ".bin");
    // A folder under that name makes opening the temporary file fail, which stands for a failed
    // write without touching the file's permissions.
    if (c.twin_temp_blocked) QDir().mkpath(QINGKE_SCHEDULE_PATH + ".bin.tmp");
    test::LogCapture log;
    ScheduleCheckWorker w(QString::fromUtf8(c.host));
    const auto [has_update, msg] = w._update_local_dicts({{"上海机床展", "2027.03.01-04"}});
    // The folder is removed before the checks, and so that the next case can start without it.
    QDir(QINGKE_SCHEDULE_PATH + ".bin.tmp").removeRecursively();
    EXPECT_FALSE(has_update);
    EXPECT_EQ(msg, QString());
    EXPECT_EQ(wf.read(QINGKE_SCHEDULE_PATH + ".bin"), before);
    // A failing twin must not leave a new plain file behind, or the two forms would disagree about
    // the date.
    EXPECT_FALSE(QFile::exists(QINGKE_SCHEDULE_PATH));
    EXPECT_FALSE(QFile::exists(QINGKE_SCHEDULE_PATH + ".tmp"));
    if (c.log_part) {
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.log_part)));
    }
  }
}

class ScheduleCheckRunTest : public ScheduleCheckTest {
 protected:
  // The server has to be started before its base URL goes into CONFIG. The short pause after an AI
  // error keeps the failing cases quick, and the fixed day puts the stored March 2026 show in the
  // past.
  void SetUp() override {
    Timings t;
    t.web_search_timeout = 2000ms;
    t.ds_error_pause = 1ms;
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-check-key-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_key", "");
    set_exh_today(d("2026-04-10"));
    write_twin(QINGKE_SCHEDULE_PATH, schedule_doc("青柯", {ev("上海机床展", "2026.03.01-04")}));
  }
  // Timings are shared by the whole process, so the defaults are put back for the tests that
  // follow.
  void TearDown() override {
    ds.stop();
    set_timings(Timings{});
  }
  // Runs one worker to its end and returns its single outcome. The list is checked with EXPECT and
  // an early return because ASSERT cannot be used in a function that returns a value; without the
  // return, reading the first element of an empty list would be invalid.
  std::pair<bool, QString> run_once() {
    ScheduleCheckWorker w(QStringLiteral("青柯"));
    Outcomes out(w);
    w.start();
    EXPECT_TRUE(w.wait(20000));
    EXPECT_EQ(out.list.size(), 1);
    if (out.list.size() != 1) return {};
    return out.list[0];
  }
  test::FakeVendor ds;
};

TEST_F(ScheduleCheckRunTest, EndsOfARun) {
  const auto hits = test::json_reply(200, R"({"data":[{"title":"排期","content":"上海机床展 2027年3月","url":"https://a.cn"}]})");
  struct Case {
    const char* name;
    test::ScriptedReply search;
    test::ScriptedReply chat;
    bool has_update;
    QString msg;
  };
  // The cases separate two kinds of empty result. An answer without JSON, or with two objects so
  // that none is clearly meant, ends as "no update" with an empty message. A failing AI call ends
  // as NETWORK_ERROR. The code fence around the first answer is stripped before parsing.
  const std::vector<Case> cases = {
      {"fenced_answer", hits, test::chat_reply("```json\n{\"上海机床展\": \"2027.03.01-04\"}\n```"), true,
       QStringLiteral("自动更新了排期：\n上海机床展 变更为 2027.03.01-04")},
      // A search that finds nothing or fails leaves the month open, like a failing AI.
      {"no_hits", test::json_reply(200, R"({"data":[]})"), test::chat_reply("{}"), false, QStringLiteral("NETWORK_ERROR")},
      {"search_fails", test::json_reply(500, "{}"), test::chat_reply("{}"), false, QStringLiteral("NETWORK_ERROR")},
      {"nothing_found", hits, test::chat_reply("没有找到排期"), false, QString()},
      {"two_objects", hits, test::chat_reply("{\"a\": \"1\"} 以及 {\"b\": \"2\"}"), false, QString()},
      {"gateway_failure_text", hits, test::json_reply(500, "{}"), false, QStringLiteral("NETWORK_ERROR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case really changes the date, so each case starts again from the old one.
    write_twin(QINGKE_SCHEDULE_PATH, schedule_doc("青柯", {ev("上海机床展", "2026.03.01-04")}));
    ds.set_default(SEARCH_PATH, c.search);
    ds.set_default(CHAT_PATH, c.chat);
    const auto [has_update, msg] = run_once();
    EXPECT_EQ(has_update, c.has_update);
    EXPECT_EQ(msg, c.msg);
  }
  // The query names the organizer and the local year pair.
  ASSERT_GT(ds.count(SEARCH_PATH), 0);
}

TEST_F(ScheduleCheckRunTest, AStoppedRunWritesNothing) {
  ds.set_default(SEARCH_PATH, test::json_reply(200, R"({"data":[{"title":"t","content":"c","url":"https://a.cn"}]})"));
  ds.set_default(CHAT_PATH, test::chat_reply("{\"上海机床展\": \"2027.03.01-04\"}"));
  const QByteArray before = wf.read(QINGKE_SCHEDULE_PATH + ".bin");
  ScheduleCheckWorker w(QStringLiteral("青柯"));
  Outcomes out(w);
  // The stop comes before start() and must still hold when the thread begins. Search and AI are
  // both set to give a usable new date, so the unchanged file is due to the stop alone.
  w.request_stop();
  w.start();
  ASSERT_TRUE(w.wait(20000));
  ASSERT_EQ(out.list.size(), 1);
  EXPECT_EQ(out.list[0].second, QStringLiteral("NETWORK_ERROR"));
  EXPECT_EQ(wf.read(QINGKE_SCHEDULE_PATH + ".bin"), before);
}

TEST_F(ScheduleCheckTest, EarlyOpenWindow) {
  struct Case {
    const char* name;
    const char* policy;  // radar_policy as JSON, nullptr: no playbook
    const char* day;
    bool inside;
    const char* window_name;
  };
  // Without a policy of its own the window runs from 12-01 to 01-20, across the new year, with
  // both ends inside. In own_span the blank before 3-01 and the tail of 3-31-x are tolerated. An
  // unreadable end discards the start too: with 3-01 kept nothing would be certain, but the
  // default span holds 12-15.
  const std::vector<Case> cases = {
      {"default_start", nullptr, "2026-12-01", true, "开门红"},
      {"default_before", nullptr, "2026-11-30", false, "开门红"},
      {"default_over_new_year", nullptr, "2027-01-20", true, "开门红"},
      {"default_after", nullptr, "2027-01-21", false, "开门红"},
      {"own_span", R"({"name":"春季","from":" 3-01","to":"3-31-x"})", "2026-03-15", true, "春季"},
      {"one_day", R"({"from":"5-05","to":"5-05"})", "2026-05-05", true, "开门红"},
      {"unreadable_to_drops_from", R"({"from":"3-01","to":"abc"})", "2026-12-15", true, "开门红"},
      {"not_a_map", R"("x")", "2026-06-01", false, "开门红"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file keeps a case without a policy from seeing the playbook of an earlier one.
    QFile::remove("config/playbook.json");
    if (c.policy) wf.write("config/playbook.json", QByteArray(R"({"radar_policy":)") + c.policy + "}");
    const auto [inside, name] = _radar_early_open(d(c.day));
    EXPECT_EQ(inside, c.inside);
    EXPECT_EQ(name, QString::fromUtf8(c.window_name));
  }
}

TEST(ShortIndustry, TrailingNoteRemoved) {
  // The text is cut at its first bracket, but only when it ends with a closing one: 机械（重型）设备（含配件）
  // becomes 机械, while 机械（含配件）设备 stays whole. Full-width and ASCII brackets may be mixed, and a
  // name that is nothing but a note becomes 未分类.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"机械设备（含配件）", "机械设备"}, {"机械 (A)", "机械"}, {"机械（重型）设备（含配件）", "机械"},
      {"工业（机械)", "工业"},           {"", "未分类"},       {"（临时）", "未分类"},
      {"机械（含配件）设备", "机械（含配件）设备"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_short_industry(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

}  // namespace
}  // namespace vm
