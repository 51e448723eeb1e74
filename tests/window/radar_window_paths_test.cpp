// The radar as the window drives it, where it meets the other parts of the program: the
// window's radar controller with the real worker thread, the shipped schedules of both
// editions, a database made by the schema run and the fake vendors answering the
// queries, the search, the judge and the fallback extraction. One row per path a user
// takes: a run for a show of the project edition, a pasted article before the day's run
// and before a forced refresh, a failed run and a restart, the industry edition's scope,
// a forced refresh after the day's run, forced refreshes that fail and one that replaces
// the day, a search whose items are all dropped, the judge's daily budget, the fallback
// road at the turn of the year, a practice review under the banner, and the chips and
// link actions after a paste.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <functional>

#include "ammo/manual_distribution.h"
#include "banner/banner_fixture.h"
#include "core/clock.h"
#include "core/timings.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/org_schedules.h"
#include "radar/dispatch_prefetch.h"
#include "welcome/intel_chips.h"
#include "radar/radar_controller.h"
#include "radar/radar_hub.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"

// Readable failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vm {
namespace {

const QDate kDay(2027, 1, 2);  // early January: the search window still reaches December
const QString kShanghai = QStringLiteral("上海机床展");
const QString kOwnWords = QStringLiteral("青机展（工业机床）");  // the project edition's industry as the window names it
const QString kKey = QStringLiteral("工业/机床展");             // the schedule's key of that trade
const QString kHcmc = QStringLiteral("越南（胡志明）国际机床及金属加工展");
const QString kIme = QStringLiteral("工业机械 (IME)");
// The fake vendor tells the kinds of request apart by these phrases: replies are set for them and
// calls counted by them. They have to match the wording of the program's prompts, or a request
// gets no scripted reply and the counts stay at 0.
const std::string kQueries = "你是顶级的B2B展会商业情报搜索专家";
const std::string kSearch = "你是顶级展会情报总监";
const std::string kFallback = "你是顶级的展会销售情报总监";
const std::string kJudge = "你是展会情报分发的边界裁判";

QString iso(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// One news item in the labelled lines the radar reads. The summary fills both places marked %1,
// and its hash ends the source link, so two different summaries get different links while a
// repeated summary repeats its link as well, which is how a test sends the same news twice.
QString block(const QString& summary, const QString& country, const QDate& published,
              const QString& tags = QStringLiteral("机床|买家")) {
  return QStringLiteral("[摘要] %1\n[发布] %2\n[国家] %3\n[类别] customer_news\n[标签] %4\n[分数] 90\n"
                        "[来源] https://news.example.com/%5\n📰【原文核心事实】\n%1")
      .arg(summary, iso(published), country, tags, QString::number(qHash(summary)));
}

// Items are parted by a line of three equals signs; a single block goes out without one.
QString answer_of(const QStringList& blocks) { return blocks.join(QStringLiteral("\n===\n")); }

// Only the content varies between pasted articles; the date is the pinned day and the place is
// China, even for the article about Vietnam.
ojson pasted(const QString& content) {
  return ojson{{"content", content.toStdString()},
               {"detail_content", "📰【事实】扩建二期工厂"},
               {"tags", "机床||买家"},
               {"pub_date_str", iso(kDay).toStdString()},
               {"geo_str", "中国"},
               {"src_str", "上海经信委"}};
}

// Reads the last message of the chat request, where the prompt stands after any earlier messages.
std::string prompt_of(const httplib::Request& req) {
  const ojson body = ojson::parse(req.body);
  return body["messages"].back()["content"].get<std::string>();
}

class RadarWindowPaths;
// The id becomes part of a GoogleTest name, so it has to be unique and made of letters and digits.
// The text in what is shown only when a check fails.
struct Row {
  const char* id;  // the test's name
  const char* what;
  std::function<void(RadarWindowPaths&)> run;
};

// Without this GoogleTest would print a row as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.id; }

// Runs the real controller and worker against one fake server, on top of the banner fixture's
// database and bar. The hooks and the signal fill toasts, run_ends, workers and pushes, and the
// helpers wait on those instead of sleeping. The fixture outlives a controller: restart() replaces
// only that object, so what a test reads afterwards still covers the time before.
class RadarWindowPaths : public test::BannerTest, public ::testing::WithParamInterface<Row> {
 public:
  // The rows: each runs in a fixture of its own.
  static std::vector<Row> rows();

 protected:
  void SetUp() override {
    BannerTest::SetUp();
    qputenv("VELMORAN_DEV_RUN", "1");
    wf.copy_shipped_config();
    // Schedules and dictionaries are cached for the whole process. They are dropped after the
    // shipped configuration is copied, so the next read comes from those files and not from an
    // earlier test.
    _reset_schedule_caches();
    _reset_dictionaries();
    // The exhibition date, the Beijing clock and the banner's clock are pinned separately, and all
    // three have to name the same day. If one were left on the machine's date, items dated from
    // kDay would look too old or still to come.
    set_exh_today(kDay);
    _set_beijing_time_for_tests(QDateTime(kDay, QTime(10, 0), Qt::UTC));
    bar.hooks.now = [] { return QDateTime(kDay, QTime(12, 0), Qt::UTC); };
    Timings t = timings();
    // The pauses are cut to milliseconds, since a row may start the radar several times and would
    // otherwise spend its time waiting.
    t.radar_debounce = ms(20);
    t.ds_error_pause = ms(5);
    set_timings(t);
    ds.start();
    // Both vendors are pointed at the one server, so their requests are answered and counted in
    // the same place.
    for (const char* key : {"deepseek_api_base", "zhipu_api_base"}) CONFIG.set(key, ds.base_url().toStdString());
    CONFIG.set("deepseek_api_key", "sk-radar-window-0000");
    CONFIG.set("zhipu_api_key", "zp-radar-window-0000");
    std::string queries;
    // Ten queries, one a line, ending in q1 to q10.
    for (int i = 1; i <= 10; ++i) queries += "机床 采购 扩产 q" + std::to_string(i) + "\n";
    ds.set_default_for("", kQueries, test::chat_reply(queries));
    // An empty list is the judge's standing answer, so rows that are not about the judge still get
    // a well-formed reply.
    ds.set_default_for("", kJudge, test::chat_reply("[]"));
    // Comes last, so that the controller finds the settings, clocks and server ready.
    make_controller();
  }
  void TearDown() override {
    // The controller goes first so that it starts nothing more, then the workers are waited for,
    // and only then does the server stop; a worker still running would otherwise lose its server
    // in the middle of a request. The pointers are guarded because a worker may already be
    // deleted.
    delete radar.data();
    for (const QPointer<DailyIntelWorker>& w : workers)
      if (w) w->wait(60000);
    ds.stop();
    // The clock offset and the caches belong to the process, so they are put back for the tests
    // that follow.
    _reset_time_offset();
    _reset_schedule_caches();
    _reset_dictionaries();
    BannerTest::TearDown();
  }

  // A window's radar controller with the real worker; a restart of the program is a new one.
  void make_controller() {
    // The hooks record and do nothing else. A run's end is counted by refresh_all_ui, and each
    // worker is noted as it starts, so the number of workers is the number of runs that got past
    // the controller's own checks.
    RadarControllerHooks h;
    h.show_toast = [this](const QString& s) { toasts << s; };
    h.refresh_all_ui = [this] { ++run_ends; };
    h.worker_started = [this](DailyIntelWorker* w) { workers << w; };
    radar = new RadarController(&window, &button, h);
    // The controller is also the context object of the connection, so the link disappears with it
    // and a restart does not count a signal twice.
    QObject::connect(radar.data(), &RadarController::manual_parse_success, radar.data(),
                     [this](int n) { pushes << n; });
  }
  void restart() {
    // The settings, the database, the vendor's request counts and the log all stay. That is what
    // lets a row check which marks of the day survive a restart, and why workers.size() still
    // includes the runs made before it.
    delete radar.data();
    make_controller();
  }
  void context(const char* mode, const QString& ex, const QString& ind) {
    // The controller reads its scope from these settings, so they are set before a start. The
    // project edition names a show and its trade; the industry edition is given an empty show.
    CONFIG.set("view_mode", mode);
    CONFIG.set("current_exhibition", ex.toStdString());
    CONFIG.set("current_industry", ind.toStdString());
  }
  void search_answers(const QString& answer, int status = 200) {
    // Replaces the earlier answer for the search phrase. A status of 500 plays a search that fails
    // at the vendor.
    ds.set_default_for("", kSearch, test::chat_reply(answer.toStdString(), {}, status));
  }
  // The industry edition with no working show, one focus industry and two items of news.
  void industry_edition_news() {
    // With no show set, the scope has to come from the focus industry. The two items are dated 1
    // January 2027 and 30 December 2026, so the pair also spans the turn of the year.
    context("industry", QString(), kIme);
    CONFIG.set("focus_industries", ojson::array({kIme.toStdString()}));
    search_answers(answer_of({block(QStringLiteral("越南胡志明市某汽车零部件厂扩建，采购数控机床二十台"), "越南", kDay.addDays(-1)),
                              block(QStringLiteral("越南平阳省某家电企业新建工厂，招标注塑机与机械手"), "越南", kDay.addDays(-3))}));
  }
  // One start of the day's radar, to the end of its run; false when none ran.
  bool run_day() {
    // Both counters are read before the start, so an earlier run cannot satisfy the waits. A
    // refused start makes no worker and gives false after three seconds. A started one must both
    // report its end and finish its thread, as these are separate events and the next step of a
    // test may need the thread gone.
    const int ends = run_ends;
    const qsizetype started = workers.size();
    radar->start_daily_intel();
    if (!test::wait_until([&] { return workers.size() > started; }, 3000)) return false;
    return test::wait_until([&] { return run_ends > ends && workers.back() && workers.back()->isFinished(); }, 120000);
  }
  void force_refresh() {
    const int ends = run_ends;
    test::ModalScript yes;
    // The confirmation is modal, so the step that accepts it is queued before the refresh is asked
    // for. The step answers only a MsgBox and reports false for another kind of window.
    yes.then([](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      box->accept();
      return true;
    });
    radar->_force_refresh_radar();
    // Waits for an end later than the count taken above, and for the newest worker's thread. A
    // refresh that never runs therefore fails here and not in a later check.
    ASSERT_TRUE(test::wait_until([&] { return run_ends > ends && workers.back()->isFinished(); }, 120000));
  }
  void paste(const QStringList& contents) {
    ojson items = ojson::array();
    for (const QString& c : contents) items.push_back(pasted(c));
    // The save reports back through manual_parse_success, possibly later, so the count is taken
    // first and the wait is for one more. The number it carries is how many customers were
    // reached: 0 is a valid result, while a negative one fails the test.
    const qsizetype before = pushes.size();
    radar->_execute_manual_intel_save(items);
    ASSERT_TRUE(test::wait_until([&] { return pushes.size() > before; }, 30000));
    ASSERT_GE(pushes.back(), 0);
  }
  qint64 customer(const QString& industry, const QString& show, const QString& product_line = QStringLiteral("机床"),
                  const QString& country = QStringLiteral("中国"), const QString& company = QStringLiteral("某某")) {
    // The company is stored as both the short and the full name. The show is a row of its own in
    // customer_exhibitions and needs the new id, so the customer is inserted first. The commit
    // makes both rows visible to other connections.
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO customers (name, company, full_name, status, industry, "
                                                "product_line, target_country) VALUES ('联系人', ?, ?, "
                                                "'跟进中', ?, ?, ?)"),
                                 {company, company, industry, product_line, country})
                          .lastrowid();
    c->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"), {id, show});
    c->commit();
    return id;
  }
  // The customers holding a push, in id order; `forget` drops the pushes afterwards, so
  // the next road starts with the day's limits untouched.
  QList<qint64> reached(bool forget = true) {
    auto c = conn();
    QList<qint64> out;
    // DISTINCT, because a customer holding pushes for two items still counts as one customer
    // reached.
    for (const DbRow& r : c->execute(QStringLiteral("SELECT DISTINCT customer_id FROM customer_intel ORDER BY customer_id")).fetchall())
      out << r[0].toLongLong();
    if (forget) {
      c->execute(QStringLiteral("DELETE FROM customer_intel"));
      c->commit();
    }
    return out;
  }
  // The day's start made while the start-up clock check waits for a clock site that
  // answers with `headers` when told, up to the end of the run. The machine's own clock
  // serves until the check has measured.
  void start_before_clock_check(const std::vector<std::pair<std::string, std::string>>& headers) {
    // Takes off the clock that SetUp pinned, so that today is truly unsettled until the check has
    // measured.
    _reset_time_offset();
    Timings t = timings();
    // The site is kept waiting on purpose. With the usual timeouts the check could give up by
    // itself before release() is called.
    t.clock_connect_timeout = t.clock_read_timeout = ms(120000);
    set_timings(t);
    test::FakeVendor clock_site;
    test::ScriptedReply stamp;
    // Holds the answer back until release(), which keeps the check pending for as long as the test
    // needs.
    stamp.hang = true;
    stamp.content_type = "text/plain";
    stamp.headers = headers;
    clock_site.set_default("/", stamp);
    clock_site.start();
    CONFIG.set("network_probe_url", (clock_site.base_url() + "/").toStdString());
    // The order matters: the check is scheduled first, so the start right after it meets a check
    // that is still pending.
    schedule_clock_check(&window, ms(0));
    radar->start_daily_intel();
    // The request has arrived at the site, so the check is really under way and not just queued.
    ASSERT_TRUE(test::wait_until([&] { return clock_site.count("/") == 1; }));
    // Nothing has read today yet: the first worker is made after the check.
    ASSERT_TRUE(test::wait_until([&] { return !workers.isEmpty() || log.contains(QStringLiteral("[雷达监控] 等待")); }));
    // The wait above also ends when a worker appears, so a start that did not hold back is caught
    // here at once instead of running into a timeout.
    EXPECT_TRUE(workers.isEmpty());
    clock_site.release();
    ASSERT_TRUE(test::wait_until([&] { return !clock_check_pending(); }));
    // Exactly one worker: the start that was held back runs once, and the end of the check does
    // not add a second run.
    ASSERT_TRUE(test::wait_until([&] { return run_ends > 0 && workers.size() == 1 && workers.back()->isFinished(); }, 120000));
  }
  // Counts since the server was set up for this test, restarts and forced refreshes included.
  int searches() const { return ds.count_for("", kSearch); }
  // Radar items carry a cluster id and pasted ones do not, so pasted articles are left out of this
  // number.
  qint64 radar_rows() { return scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE COALESCE(cluster_id,'') != ''")); }
  // Only the prompts for queries and for the search; those of the judge and the fallback are left
  // out.
  QStringList radar_prompts() const {
    QStringList out;
    for (const test::RecordedRequest& r : ds.requests()) {
      const QString p = QString::fromStdString(r.prompt);
      if (p.contains(QString::fromStdString(kQueries)) || p.contains(QString::fromStdString(kSearch))) out << p;
    }
    return out;
  }

  // The window is declared before the button and the controller that use it, as members are built
  // in this order and destroyed in reverse.
  QWidget window;
  QPushButton button{&window};
  // Guarded pointers: they turn null when the object is deleted elsewhere, so the teardown can
  // delete or skip them without knowing who got there first.
  QPointer<RadarController> radar;
  QList<QPointer<DailyIntelWorker>> workers;
  QList<int> pushes;
  int run_ends = 0;
  test::FakeVendor ds;
  test::LogCapture log;
};

const QString kPastedNews = QStringLiteral("上海嘉定某汽车零部件厂宣布扩建二期工厂，计划采购三十台数控机床");
const QString kPastedVietnam = QStringLiteral("越南平阳省某汽车零部件厂宣布扩建二期工厂，计划采购三十台数控机床");

// The row functions are written inside a member function, so they may use the fixture's protected
// helpers and members. An ASSERT in one returns from that function only, which ends the row
// because the test body does nothing after it.
std::vector<Row> RadarWindowPaths::rows() {
  using F = RadarWindowPaths;
  return {
      {"ShowOfTheProjectEdition", "上海机床展 is searched under its own trade",
       [](F& f) {
         f.context("project", kShanghai, kOwnWords);
         // The settings hold the trade as the window names it, while the schedule knows it by its
         // key; the prompts and the run's record below have to show the key.
         EXPECT_EQ(intel_industry_key(kShanghai, kOwnWords), kKey);
         f.search_answers(answer_of({block(QStringLiteral("上海某精密机械公司扩建新厂，采购五轴加工中心十台"), "中国", kDay.addDays(-1))}));
         ASSERT_TRUE(f.run_day());
         EXPECT_TRUE(f.log.contains(QStringLiteral("[雷达监控] 项目模式：只扫当前挂的市场 -> 上海机床展[工业/机床展]")));
         const QStringList prompts = f.radar_prompts();
         // At least one prompt for queries and one for the search, so the loop below cannot pass
         // on an empty list.
         ASSERT_GE(prompts.size(), 2);
         for (const QString& p : prompts) {
           EXPECT_FALSE(p.contains(QStringLiteral("汽车零部件展")));
           // Two spellings are accepted, as the prompts do not all put the trade in the same
           // brackets.
           EXPECT_TRUE(p.contains(QStringLiteral("行业：【工业/机床展】")) || p.contains(QStringLiteral("行业：'工业/机床展'")));
         }
         const QList<RadarHubRun> runs = radar_hub_recent_runs(f.conn()->raw(), iso(kDay.addDays(-2)));
         ASSERT_FALSE(runs.isEmpty());
         EXPECT_TRUE(radar_hub_run_line(runs.first()).contains(QStringLiteral("上海机床展 · 工业/机床展")));
       }},
      {"EveryRoadReachesTheContextsCustomers", "the day's radar, a paste and a hand push reach the same customers",
       [](F& f) {
         f.context("project", kShanghai, kOwnWords);
         // The item names both companies, so the radar's fit does not decide who is reached.
         const QString line = QStringLiteral("机床"), china = QStringLiteral("中国");
         // Same show, but one customer is stored under the window's name of the trade and the
         // other under the schedule's key; both must be found. The third belongs to another show
         // and stays out although the news names his company too.
         const qint64 own = f.customer(kOwnWords, kShanghai, line, china, QStringLiteral("上海精诚数控有限公司"));
         const qint64 keyed = f.customer(kKey, kShanghai, line, china, QStringLiteral("上海华锐机床有限公司"));
         f.customer(kOwnWords, QStringLiteral("青机展·青岛国际机床展览会"), line, china, QStringLiteral("青岛华锐机床有限公司"));
         const QList<qint64> both{own, keyed};
         f.search_answers(answer_of({block(QStringLiteral("上海精诚数控有限公司与上海华锐机床有限公司、青岛华锐机床有限公司合建新厂，采购五轴加工中心十台"),
                                           "中国", kDay.addDays(-1))}));
         ASSERT_TRUE(f.run_day());
         const qint64 item = f.scalar(QStringLiteral("SELECT id FROM daily_intel WHERE COALESCE(cluster_id,'') != ''"));
         // Reads and then clears the pushes. Without the clearing, the customers reached here
         // would still be listed after the paste and would hide a road that reached nobody.
         EXPECT_EQ(f.reached(), both);
         f.paste({kPastedNews});
         EXPECT_EQ(f.pushes.last(), 2);
         EXPECT_EQ(f.reached(), both);
         // The material window's hand push of the radar's item.
         EXPECT_EQ(_do_manual_distribute(item).match_count, 2);
         EXPECT_EQ(f.reached(), both);
       }},
      {"StartBeforeTheClockCheck", "a start that comes before the clock check dates its rows by the corrected clock",
       [](F& f) {
         f.context("project", kShanghai, kOwnWords);
         f.search_answers(answer_of({block(QStringLiteral("上海某精密机械公司扩建新厂，采购五轴加工中心十台"), "中国", kDay.addDays(-1))}));
         // The clock site says it is kDay in Beijing, whatever the machine's clock says.
         f.start_before_clock_check({{"Date", QLocale::c()
                                                  .toString(QDateTime(kDay, QTime(10, 0), Qt::UTC).addSecs(-8 * 3600),
                                                            QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                                  .toStdString()}});
         // The site's header is 10:00 on the pinned day less eight hours, so 02:00 GMT on 2
         // January 2027. Both the rows and the day's mark must come out as 2027-01-02, which shows
         // that the date was read after the correction and not when the start was asked for.
         EXPECT_EQ(f.text(QStringLiteral("SELECT group_concat(DISTINCT intel_date) FROM daily_intel")), iso(kDay));
         EXPECT_TRUE(QString::fromStdString(CONFIG.get("radar_ran_today").dump()).contains(iso(kDay)));
       }},
      {"StartBeforeAFailedClockCheck", "a clock check that measures nothing still lets the day's radar run",
       [](F& f) {
         f.context("project", kShanghai, kOwnWords);
         // The news is dated from the machine's own date here, because the clock pinned to kDay is
         // taken off and the check brings nothing to replace it.
         f.search_answers(answer_of({block(QStringLiteral("上海某精密机械公司扩建新厂，采购五轴加工中心十台"), "中国",
                                           local_wall_naive().date().addDays(-1))}));
         f.start_before_clock_check({});  // no Date header: the machine's clock stays
         EXPECT_EQ(f.searches(), 1);
         EXPECT_TRUE(QString::fromStdString(CONFIG.get("radar_ran_today").dump()).contains(iso(local_wall_naive().date())));
       }},
      {"PasteThenDailyStart", "a pasted article before the day's start leaves the day's paid search",
       [](F& f) {
         f.context("project", kHcmc, kKey);
         // The paste comes first and leaves a row of today in daily_intel. The run must not take
         // that row for a finished search.
         f.paste({kPastedVietnam});
         f.search_answers(answer_of({block(QStringLiteral("越南海防某精密机械公司扩建新厂，采购五轴加工中心十台"), "越南", kDay.addDays(-1)),
                                     block(QStringLiteral("越南北宁某机器人企业投产新基地，招标激光切割设备"), "越南", kDay.addDays(-2))}));
         ASSERT_TRUE(f.run_day());
         EXPECT_EQ(f.searches(), 1);
         EXPECT_FALSE(f.log.contains(QStringLiteral("今天已经搜过了，正常跳过")));
         // Two, although three rows were stored today: the pasted one is not the radar's, and the
         // toast leaves it out as well.
         EXPECT_EQ(f.radar_rows(), 2);
         EXPECT_EQ(f.toasts.last(), QStringLiteral("✅ 雷达扫描完毕，今日入库 2 条新鲜情报"));
       }},
      {"PasteThenForcedRefresh", "a forced refresh keeps the pasted item and its push",
       [](F& f) {
         f.context("project", kHcmc, kKey);
         // Matches the pasted article by show, trade, product line and country, so the paste makes
         // one push whose survival can be checked.
         const qint64 cid = f.customer(kKey, kHcmc, QStringLiteral("机床"), QStringLiteral("越南"));
         f.paste({kPastedVietnam});
         EXPECT_EQ(f.pushes.last(), 1);
         f.search_answers(answer_of({block(QStringLiteral("越南海防某精密机械公司扩建新厂，采购五轴加工中心十台"), "越南", kDay.addDays(-1))}));
         f.force_refresh();
         // The row and its link are checked apart: keeping the item but dropping the push would
         // pass this check and fail the next.
         EXPECT_EQ(f.scalar(QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE content = ?"), {kPastedVietnam}), 1);
         EXPECT_EQ(f.scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel ci JOIN daily_intel d ON d.id = ci.intel_id "
                                           "WHERE ci.customer_id = ? AND d.content = ?"),
                            {cid, kPastedVietnam}),
                   1);
         EXPECT_EQ(f.searches(), 1);
       }},
      {"FailedRunThenRestart", "a day's run that failed runs again after a restart",
       [](F& f) {
         f.context("project", kShanghai, kOwnWords);
         f.search_answers(QString(), 500);
         // True although the search failed: run_day() tells that a run started and ended, not that
         // it found anything.
         ASSERT_TRUE(f.run_day());
         EXPECT_TRUE(f.log.contains(QStringLiteral("[雷达锁] 本次未成功，已释放今日任务锁（可重跑）")));
         EXPECT_TRUE(f.toasts.last().startsWith(QStringLiteral("⚠️ 雷达扫描失败：【"))) << f.toasts.last().toStdString();
         const int before = f.searches();
         f.restart();
         ASSERT_TRUE(f.run_day());
         // Compared with the count before, so the row does not depend on how many requests a
         // failed run makes.
         EXPECT_GT(f.searches(), before);
         EXPECT_FALSE(f.log.contains(QStringLiteral("今天已经跑过（无入库也算）")));
       }},
      {"ScopeRoadOfTheIndustryEdition", "the industry edition's scope road is told as a success and keeps its day",
       [](F& f) {
         f.industry_edition_news();
         ASSERT_TRUE(f.run_day());
         // No show was set, so this one was chosen from the focus industry and the shipped
         // schedule.
         EXPECT_TRUE(f.log.contains(QStringLiteral("[雷达范围] 2027越南（胡志明）工业机械展[工业机械 (IME)]")));
         EXPECT_EQ(f.radar_rows(), 2);
         EXPECT_EQ(f.toasts.last(), QStringLiteral("✅ 雷达扫描完毕，今日入库 2 条新鲜情报"));
         // The next start of the program keeps the day's mark: no second run.
         f.restart();
         // Started directly, not through run_day(), because no worker is expected; the log line is
         // what shows that the start was handled.
         f.radar->start_daily_intel();
         ASSERT_TRUE(test::wait_until([&] { return f.log.contains(QStringLiteral("这个展会/行业今天已经跑过雷达，不重复跑。")); }));
         // The list still holds the worker from before the restart, so 1 means that no second one
         // was made.
         EXPECT_EQ(f.workers.size(), 1);
         EXPECT_EQ(f.searches(), 1);
       }},
      {"ForcedRefreshAfterTheDaysRun", "a forced refresh after the day's run tells what it stored, not the day's total",
       [](F& f) {
         f.industry_edition_news();
         ASSERT_TRUE(f.run_day());
         EXPECT_EQ(f.toasts.last(), QStringLiteral("✅ 雷达扫描完毕，今日入库 2 条新鲜情报"));
         // The same news again: a paid search that stores nothing new.
         f.force_refresh();
         // The second search was really made, yet both items were already stored, so the run's own
         // count is 0 beside the day's 2.
         EXPECT_EQ(f.searches(), 2);
         EXPECT_EQ(f.radar_rows(), 2);
         EXPECT_EQ(f.toasts.last(), QStringLiteral("📡 雷达扫描完毕，本次没有新情报入库（今日已有 2 条）"));
         // One new item among them: this run's one, beside the day's total.
         f.search_answers(answer_of({block(QStringLiteral("越南胡志明市某汽车零部件厂扩建，采购数控机床二十台"), "越南", kDay.addDays(-1)),
                                     block(QStringLiteral("越南同奈省某钢构企业扩建厂房，招标激光切割设备"), "越南", kDay.addDays(-2))}));
         f.force_refresh();
         // The first item repeats a stored one and only the second is new: 1 from this run, and 2
         // + 1 = 3 for the day. In this edition the refresh adds to the day's rows.
         EXPECT_EQ(f.toasts.last(), QStringLiteral("✅ 雷达扫描完毕，本次入库 1 条新鲜情报（今日共 3 条）"));
       }},
      {"ForcedRefreshThatFailsKeepsTheDay",
       "a forced refresh whose search fails or is cut keeps the day's rows, pushes and chips and says it failed; "
       "one that stores replaces them",
       [](F& f) {
         f.context("project", kShanghai, kOwnWords);
         const QString company = QStringLiteral("上海精诚数控有限公司");
         // Both items below name this company, so the run is sure to make pushes whose loss would
         // be noticed.
         f.customer(kOwnWords, kShanghai, QStringLiteral("机床"), QStringLiteral("中国"), company);
         f.search_answers(answer_of({block(company + QStringLiteral("扩建新厂，采购五轴加工中心十台"), "中国", kDay.addDays(-1)),
                                     block(company + QStringLiteral("新建二期产线，招标数控车床二十台"), "中国", kDay.addDays(-2))}));
         ASSERT_TRUE(f.run_day());
         // The ids are sorted in the inner query, since group_concat alone promises no order and
         // equal rows could then give different texts.
         const auto day_rows = [&f] {
           return f.text(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM daily_intel ORDER BY id)"));
         };
         const auto day_links = [&f] {
           return f.text(QStringLiteral("SELECT group_concat(intel_id) FROM (SELECT intel_id FROM customer_intel ORDER BY id)"));
         };
         const QString rows = day_rows(), links = day_links(), chips = build_welcome_chip_row();
         // The state to be kept must not be empty, or the comparisons below would hold even after
         // everything was lost.
         ASSERT_EQ(f.radar_rows(), 2);
         ASSERT_FALSE(links.isEmpty());
         ASSERT_FALSE(chips.isEmpty());
         // An answer that stops inside its first item. It is sent with status 200 and the finish
         // reason length, so only that reason tells the program that the text was cut.
         const std::string unfinished = QStringLiteral("[摘要] %1扩建新厂").arg(company).toStdString();
         const struct {
           const char* what;
           test::ScriptedReply reply;
           QString reason;
         } failures[] = {
             {"the search fails", test::chat_reply("", {}, 500), QStringLiteral("【")},
             {"the search is cut",
              test::json_reply(200, ojson{{"choices", {{{"message", {{"role", "assistant"}, {"content", unfinished}}},
                                                       {"finish_reason", "length"}}}}}
                                        .dump()),
              QStringLiteral("【回答没写完】")},
         };
         for (const auto& c : failures) {
           SCOPED_TRACE(c.what);
           f.ds.set_default_for("", kSearch, c.reply);
           // Each pass needs its own line about the released lock; without clearing, the second
           // pass could be satisfied by the line from the first.
           f.log.clear();
           f.force_refresh();
           // The same ids, links and chips as before the refresh: the day's rows may be removed
           // only once there is news to put in their place.
           EXPECT_EQ(day_rows(), rows);
           EXPECT_EQ(day_links(), links);
           EXPECT_EQ(build_welcome_chip_row(), chips);
           EXPECT_TRUE(f.log.contains(QStringLiteral("[雷达锁] 本次未成功，已释放今日任务锁（可重跑）")));
           EXPECT_TRUE(f.toasts.last().startsWith(QStringLiteral("⚠️ 雷达扫描失败：") + c.reason)) << f.toasts.last().toStdString();
           // The failure toast also tells the user that the 2 earlier items are still there.
           EXPECT_TRUE(f.toasts.last().endsWith(QStringLiteral("（今日已有 2 条情报保持不变）"))) << f.toasts.last().toStdString();
         }
         // A refresh that stores its news replaces the day's rows and their pushes.
         const QString fresh = company + QStringLiteral("宣布投资新建智能工厂，采购激光切割设备");
         f.search_answers(answer_of({block(fresh, "中国", kDay.addDays(-1))}));
         f.force_refresh();
         // group_concat would join several rows with commas, so equality with the one text also
         // proves that a single row is left.
         EXPECT_EQ(f.text(QStringLiteral("SELECT group_concat(content) FROM daily_intel")), fresh);
         EXPECT_EQ(f.text(QStringLiteral("SELECT group_concat(d.content) FROM customer_intel ci JOIN daily_intel d "
                                         "ON d.id = ci.intel_id")),
                   fresh);
         // The run's count and the day's total are both 1 after the replacement, so the toast uses
         // the plain wording without a separate total.
         EXPECT_EQ(f.toasts.last(), QStringLiteral("✅ 雷达扫描完毕，今日入库 1 条新鲜情报"));
       }},
      {"AnsweredRunThatStoredNothing", "a search that answered with nothing to keep counts as the day's run, and says so",
       [](F& f) {
         f.context("project", kShanghai, kOwnWords);
         // Only news from over a year ago: every item is dropped.
         f.search_answers(answer_of({block(QStringLiteral("上海某精密机械公司扩建新厂，采购五轴加工中心十台"), "中国", kDay.addDays(-400))}));
         // 400 days before the pinned day is 28 November 2025, far outside the search window. The
         // vendor did answer, though, which is what sets this run apart from a failed one.
         ASSERT_TRUE(f.run_day());
         EXPECT_EQ(f.searches(), 1);
         // An answered search was paid for, so the day stays marked even with nothing stored;
         // releasing the lock would pay for the same answer again at the next start.
         EXPECT_TRUE(f.log.contains(QStringLiteral("[雷达锁] 搜索已有回答但没有可入库的情报，今天按已跑过计（无入库也算），不再重复搜索")));
         EXPECT_FALSE(f.log.contains(QStringLiteral("已释放今日任务锁（可重跑）")));
         EXPECT_EQ(f.toasts.last(), QStringLiteral("⚠️ 扫描完毕。若频繁出现此提示，请检查网络或黑框日志中搜索引擎是否交白卷。"));
         const qsizetype toasts = f.toasts.size();
         // The next start of the day, in this window and after a restart, stops at the day's mark.
         for (int start = 1; start <= 2; ++start) {
           // The first pass uses the controller that made the run, the second a new one. The log
           // is not cleared, so the expected count of the line rises from 1 to 2.
           if (start == 2) f.restart();
           f.radar->start_daily_intel();
           ASSERT_TRUE(test::wait_until(
               [&] { return f.log.count(QStringLiteral("这个展会/行业今天已经跑过雷达，不重复跑。")) == start; }));
         }
         EXPECT_EQ(f.workers.size(), 1);
         // A start stopped by the mark is silent: no worker and no further toast.
         EXPECT_EQ(f.toasts.size(), toasts);
         EXPECT_FALSE(f.log.contains(QStringLiteral("今日任务锁没有对应情报，已自动释放")));
         // A start that reaches the worker without the settings' mark: no search, and the
         // toast speaks of none.
         CONFIG.erase("radar_ran_today");
         f.restart();
         // A worker does run this time, but finds the day's run on record outside the setting that
         // was erased, so the number of searches stays at 1.
         ASSERT_TRUE(f.run_day());
         EXPECT_EQ(f.searches(), 1);
         EXPECT_TRUE(f.log.contains(QStringLiteral("今天已经跑过（无入库也算）")));
         EXPECT_EQ(f.toasts.last(), QStringLiteral("📡 本次没有发起搜索：今天已经跑过或暂不需要搜索"));
       }},
      {"JudgeBudgetOfOne", "a judge budget of one is one paid call for three borderline items",
       [](F& f) {
         f.context("project", kHcmc, kKey);
         // Set before the run. Each of the three items would be a matter for the judge, so without
         // the limit there could be more than one request.
         CONFIG.set("p2_judge_daily_budget", 1);
         f.customer(kKey, kHcmc, QStringLiteral("激光"), QStringLiteral("越南"));
         const QString laser = QStringLiteral("激光|买家");
         f.search_answers(answer_of(
             {block(QStringLiteral("越南海防某精密激光有限公司扩产新工厂，采购激光切割设备"), "越南", kDay.addDays(-1), laser),
              block(QStringLiteral("越南北宁某电子厂新建二期车间，采购激光焊接设备"), "越南", kDay.addDays(-2), laser),
              block(QStringLiteral("越南同奈某钢构企业扩建厂房，招标激光打标与切割设备"), "越南", kDay.addDays(-3), laser)}));
         ASSERT_TRUE(f.run_day());
         EXPECT_EQ(f.ds.count_for("", kJudge), 1);
         // The line about the remaining budget appears once and shows 0: one call was spent out of
         // one.
         EXPECT_EQ(f.log.count(QStringLiteral("今日剩余预算 0 次")), 1);
         CONFIG.erase("p2_judge_daily_budget");
       }},
      {"FallbackRoadAtTheTurnOfTheYear", "late-December news read on 2 January is kept by the fallback road",
       [](F& f) {
         f.context("project", kHcmc, kKey);
         // Plain prose with none of the labelled lines, so the ordinary reading of the search
         // finds no item and the text goes on to the fallback extraction.
         f.search_answers(QStringLiteral("找到一些摘要：据越南当地媒体报道，胡志明市一家汽车零部件厂宣布扩建新厂，"
                                         "设备采购将于下月启动，涉及数控机床与加工中心等多类设备。"));
         // A model that keeps to the prompt: it drops what the year rule bans and writes
         // exactly the lines the format asks for.
         test::ScriptedReply r;
         // The reply is worked out from the prompt actually sent, so the row tests the prompt's
         // year rule and its output format together with the reading of the answer.
         r.body_fn = [](const httplib::Request& req) {
           const QString p = QString::fromStdString(prompt_of(req));
           // If the prompt banned the year 2026, this model would answer nothing and the row would
           // end without a stored date.
           if (p.contains(QStringLiteral("明确写有 2026 年"))) return test::chat_reply("").body;
           // Only the part from the format heading on is searched, so a mention of the country
           // line elsewhere in the prompt does not count. If the heading is absent, indexOf gives
           // -1 and mid then returns the whole prompt.
           const QString format = p.mid(p.indexOf(QStringLiteral("【输出格式")));
           QString out = QStringLiteral("[摘要]【买家】越南胡志明市某汽车零部件厂扩建新厂，急需采购十台数控机床\n[发布] 2026-12-30\n");
           // The country is written only when the format asks for it; an item that needs one to be
           // stored would otherwise be lost here.
           if (format.contains(QStringLiteral("\n[国家]"))) out += QStringLiteral("[国家] 越南\n");
           out += QStringLiteral("[类别] customer_news\n[标签]机床|买家|数控机床\n[分数]95\n"
                                 "[来源]https://vnexpress.net/a-123\n📰【原文核心事实（销售中文提炼）】\n- 主角与动作：扩建新厂");
           return test::chat_reply(out.toStdString()).body;
         };
         f.ds.set_default_for("", kFallback, r);
         ASSERT_TRUE(f.run_day());
         EXPECT_EQ(f.ds.count_for("", kFallback), 1);
         // One value, so one stored row. It keeps its December date, three days before the pinned
         // 2 January, and is not moved into the new year.
         EXPECT_EQ(f.text(QStringLiteral("SELECT group_concat(pub_date) FROM daily_intel")), QStringLiteral("2026-12-30"));
       }},
      {"PracticeReviewThenBanner", "a practice review is not the customer's reply",
       [](F& f) {
         const qint64 cid = f.customer(kKey, kHcmc);
         f.add_message(cid, QStringLiteral("assistant"), QStringLiteral("王总您好，展位图发您了，有问题随时找我"));
         // Added after the salesperson's message, so it is the newest entry in the conversation
         // and would be taken for the last word if roles were ignored.
         f.add_message(cid, QStringLiteral("system"), QStringLiteral("【实战复盘】本场得分 82 分"));
         f.open(cid);
         f.bar._refresh_next_bar(cid);
         EXPECT_NE(f.bar.next_title->text(), QStringLiteral("客户刚回消息，该你处理了"));
         // The second reader of the same conversation has to agree with the banner: the last
         // speaker is still the assistant, with the system entry passed over.
         const auto silent = DispatchPrefetch(QDateTime(kDay, QTime(10, 0)), iso(kDay))._get_silent_status(f.conn()->raw());
         EXPECT_EQ(silent.value(cid).role, QStringLiteral("assistant"));
       }},
      {"ChipAndLinkActionAfterAPaste", "a pasted item is the first chip, and completing it hands on the radar's waiting link",
       [](F& f) {
         f.context("project", kShanghai, kOwnWords);
         const qint64 cid = f.customer(kOwnWords, kShanghai);
         // Yesterday's radar item and its waiting link, filed as the radar files them.
         auto c = f.conn();
         const QString yesterday = iso(kDay.addDays(-1));
         // The cluster id and the trade's key mark the row as the radar's, unlike the pasted
         // article that follows.
         const qint64 item = c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, "
                                                       "industry, cluster_id) VALUES (?, '机床|买家|', ?, ?, ?, ?)"),
                                        {QStringLiteral("上海某压铸企业扩产，采购加工中心"), yesterday, kShanghai, kKey,
                                         radar_cluster_id(kShanghai)})
                                .lastrowid();
         // Pending means that the link waits its turn and is not yet shown to the customer's page
         // as unread; the end of this row checks that change.
         const qint64 waiting = c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, "
                                                          "status, target_exhibition, industry, cluster_id) "
                                                          "VALUES (?, ?, ?, 'pending', ?, ?, ?)"),
                                           {cid, item, yesterday, kShanghai, kKey, radar_cluster_id(kShanghai)})
                                   .lastrowid();
         c->commit();
         f.paste({kPastedNews});
         const qint64 mine = f.scalar(QStringLiteral("SELECT id FROM daily_intel WHERE content = ?"), {kPastedNews});
         const QString chips = build_welcome_chip_row();
         ASSERT_TRUE(chips.contains(QStringLiteral("intel_") + QString::number(mine)));
         // Also proves that yesterday's item is on the row: a missing chip gives -1, and no
         // position is smaller than that.
         EXPECT_LT(chips.indexOf(QStringLiteral("intel_") + QString::number(mine)),
                   chips.indexOf(QStringLiteral("intel_") + QString::number(item)));
         f.open(cid);
         f.bar._refresh_next_bar(cid);
         // The banner offers the pasted item ahead of the waiting link, so the click below
         // completes the paste and not the radar's item.
         ASSERT_EQ(f.bar._current_next_intel_id, std::optional<qint64>(mine));
         f.bar._on_complete_intel_click();
         EXPECT_TRUE(f.log.contains(QStringLiteral("[雷达补位] 客户 ") + QString::number(cid) +
                                    QStringLiteral(" 已完成一条，自动补位下一条！")));
         // Completing the first item moves the next one up, from pending to unread, even though
         // one was pasted and the other came from the radar.
         EXPECT_EQ(f.status_of(waiting), QStringLiteral("unread"));
       }},
  };
}

TEST_P(RadarWindowPaths, Path) {
  SCOPED_TRACE(GetParam().what);
  GetParam().run(*this);
}

// GoogleTest calls rows() while it registers the tests, before any fixture exists. The table may
// therefore only be built there; work on the database, the settings or the server belongs inside
// the row functions.
INSTANTIATE_TEST_SUITE_P(Paths, RadarWindowPaths, ::testing::ValuesIn(RadarWindowPaths::rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace vm
