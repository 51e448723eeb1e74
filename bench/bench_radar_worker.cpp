// The daily radar worker at the sizes of a busy installation: the industry edition's
// scope (5,000 live customers of three linked names each against 200 open shows of a
// 2,000-show schedule) beside the same name scores alone, the project edition's target
// selection of 50 markets, and a whole run of 10 targets against a loopback vendor that
// answers at once, each answer whole as the vendor ends one, with the vendor's round trips
// taken out. A run that stores or pushes nothing fails the benchmark.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "ai/ai_gateway.h"
#include "bench_common.h"
#include "bench_records_db.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/config_tables.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/ex_name_match.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/market_names.h"
#include "exhibitions/org_schedules.h"
#include "radar/radar_distribution.h"
#include "radar/radar_targets.h"
#include "radar/radar_task.h"

namespace {

using namespace vm;
using Clock = std::chrono::steady_clock;
// Runs three cases in sequence on one fixed day, each in a BenchFolder of its own: resolving the
// scope, selecting targets, and a run from vendor answer to stored rows. Each case writes its
// schedule file into the fresh folder and then resets the schedule caches, so that it does not
// work on the schedule of the case before. CONFIG is shared by the whole process, so the cases
// erase keys they have set. The last case also decides the exit code.
const QDate kToday(2026, 5, 20);
double ms_since(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

constexpr int kIndustries = 10;
constexpr int kShowsPerIndustry = 200;
const char* kCities[] = {"上海", "广州", "深圳", "青岛", "宁波", "成都", "武汉", "厦门", "天津", "重庆"};
const char* kTrades[] = {"机床", "食品饮料", "家居建材", "汽车零部件", "五金工具", "新能源", "包装印刷", "纺织服装"};

// The city shifts with the industry and the name ends in s, so all 2,000 names differ. For example
// (0, 45) gives 第16届成都国际新能源博览会45.
std::string show_name(int ind, int s) {
  return "第" + std::to_string(s % 30 + 1) + "届" + kCities[(ind + s) % 10] + "国际" + kTrades[(ind * 3 + s) % 8] +
         "博览会" + std::to_string(s);
}
// A three-day span counted from kToday, both ends included: dates(0) is 2026.05.20-2026.05.22.
QString dates(int from) {
  return kToday.addDays(from).toString("yyyy.MM.dd") + "-" + kToday.addDays(from + 2).toString("yyyy.MM.dd");
}

void write_twin(const QString& path, const ojson& industries) {
  QDir().mkpath(QFileInfo(path).path());
  QFile twin(path + ".bin");
  twin.open(QIODevice::WriteOnly);
  twin.write(encode_cfg_twin(QString::fromStdString(ojson{{"industries", industries}}.dump())).toLatin1());
}

// 2,000 shows; the focus industry's 200 all lie open within the next 60 days.
ojson schedule() {
  ojson inds = ojson::object();
  for (int i = 0; i < kIndustries; ++i) {
    ojson events = ojson::array();
    for (int s = 0; s < kShowsPerIndustry; ++s) {
      // Industry 0 starts its shows on days 0 to 59, wrapping every 60 (s = 125 falls on day 5);
      // the others start on days 400 to 599, far outside that window.
      events.push_back({{"name", show_name(i, s)}, {"date", dates(i == 0 ? s % 60 : 400 + s).toStdString()}});
    }
    inds["行业" + std::to_string(i)] = {{"events", events}};
  }
  return inds;
}

// Times _resolve_radar_scope against the bare name scoring it has to include. Customers, schedule
// and the current industry in ctx must agree on 行业0, or the floor would measure a different set of
// shows from the resolution.
void scope_resolution() {
  bench::BenchFolder folder(5000);
  write_twin(LANTOUR_SCHEDULE_PATH, schedule());
  _reset_schedule_caches();
  auto conn = get_connection();
  // Three linked names a customer: mostly the shows' own names, some written otherwise.
  std::vector<DbParams> rows;
  std::vector<QString> pieces;
  for (int c = 1; c <= 5000; ++c) {
    QStringList names;
    for (int k = 0; k < 3; ++k) {
      // The steps of 31 give a customer three different shows: c = 10 gets 70, 101 and 132.
      const int s = (c * 7 + k * 31) % kShowsPerIndustry;
      // One name in four is a short form without edition or number: c = 10, k = 2 has s = 132 and
      // becomes 深圳五金工具展.
      const QString n = (c + k) % 4 == 0 ? QString::fromUtf8(kCities[(s) % 10]) + QString::fromUtf8(kTrades[s % 8]) + "展"
                                         : QString::fromStdString(show_name(0, s));
      names << n;
      pieces.push_back(n);
    }
    // The values follow the order of the placeholders in the UPDATE below: the joined names first,
    // then the id.
    rows.push_back({names.join(","), c});
  }
  conn->raw().executemany("UPDATE customers SET status = '跟进中', exhibition_ids = ? WHERE id = ?", rows);
  conn->commit();
  RadarRunContext ctx;
  ctx.today = kToday;
  ctx.settings = {{"current_industry", "行业0"}};
  const ScheduleMap org = _load_org_events("industry");
  const ExIndex index = _radar_ex_index(*org);
  // Holds pointers into index, which therefore has to stay alive and unchanged while the floor
  // runs.
  std::vector<const ExIndexEntry*> window;
  for (const ExIndexEntry& e : index) {
    // The industry alone picks out the open shows, because schedule() puts all of this industry's
    // shows within the window.
    if (e.industry == "行业0") window.push_back(&e);
  }
  std::printf("index %zu shows, window %zu, %zu linked names\n", index.size(), window.size(), pieces.size());
  // Floor: every linked name normalised and scored against every window entry, nothing else.
  const auto floor = [&] {
    long long sum = 0;
    // Repeated names are normalised and scored again each time, 15,000 names in all, though s
    // takes just 200 values. A resolution that handles a repeated name once could therefore come
    // out below the floor.
    for (const QString& p : pieces) {
      const QString n = _norm_ex_name(p);
      const ExGrams g = _ex_grams(n);
      for (const ExIndexEntry* e : window) sum += _ex_name_score_pre(n, g, e->norm, e->grams);
    }
    benchmark::DoNotOptimize(sum);
  };
  std::vector<double> run_ms, floor_ms;
  RadarTargets got;
  for (int r = 0; r < 5; ++r) {
    run_ms.push_back(bench::median_ms([&] { got = _resolve_radar_scope(ctx, conn->raw()); }, 1));
    floor_ms.push_back(bench::median_ms(floor, 1));
  }
  std::sort(run_ms.begin(), run_ms.end());
  std::sort(floor_ms.begin(), floor_ms.end());
  std::printf("scope: %lld tasks\n", static_cast<long long>(got.size()));
  // Index 2 is the median of the five rounds; scope and floor took turns within each round.
  bench::figure("radar_scope_5k_customers_200_entries_ms", run_ms[2], "ms");
  bench::figure("radar_scope_name_scores_floor_ms", floor_ms[2], "ms");
  bench::figure("radar_scope_vs_floor", run_ms[2] / floor_ms[2], "x");
}

void target_selection() {
  bench::BenchFolder folder(10);
  write_twin(QINGKE_SCHEDULE_PATH, schedule());
  _reset_schedule_caches();
  ojson markets = ojson::array();
  // Odd m takes a name that is in the schedule (m * 3 is at most 147, below 200), even m a name
  // that is not, so 25 markets match exactly and 25 are unknown.
  for (int m = 0; m < 50; ++m) markets.push_back(m % 2 ? show_name(m % kIndustries, m * 3) : "陌生市场" + std::to_string(m));
  CONFIG.set("my_markets", markets);
  CONFIG.set("current_exhibition", "");
  RadarRunContext ctx;
  ctx.today = kToday;
  // The snapshot comes after the two settings above, so that ctx carries them.
  ctx.settings = CONFIG.snapshot();
  auto conn = get_connection();
  RadarTargets got;
  const double ms = bench::median_ms(
      [&] { got = _select_target_exhibitions(ctx, conn->raw(), "project", "", ojson::object()); }, 21);
  std::printf("selection: %lld targets\n", static_cast<long long>(got.size()));
  bench::figure("radar_targets_50_markets_2000_entries_ms", ms, "ms");
  bench::figure("radar_targets_per_market_us", ms * 1000.0 / 50, "us");
  CONFIG.erase("my_markets");
}

// Whether the run stored and pushed what the vendor answered.
bool whole_run() {
  // Atomic because the handler counts on the server's side while this thread runs the targets.
  std::atomic<int> requests{0};
  bench::LoopbackFake vendor;
  std::string blocks;
  for (int i = 0; i < 3; ++i) {
    blocks += "[摘要] 越南第" + std::to_string(i) + "家汽车零部件厂扩产新工厂，采购数控机床与激光切割设备\n[发布] " +
              kToday.addDays(-1).toString("yyyy-MM-dd").toStdString() +
              "\n[国家] 越南\n[类别] market\n[标签] 机床|买家\n[分数] 90\n[来源] https://vnexpress.net/n/" +
              std::to_string(i) + "\n📰【原文核心事实（销售中文提炼）】\n河内工厂扩建，设备招标下月开始。\n===\n";
  }
  std::string queries;
  for (int i = 0; i < 10; ++i) queries += "越南 机床 采购 q" + std::to_string(i) + "\\n";
  vendor.server.Post("/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    // Requests are told apart by a phrase of their prompt, which has to appear in the body as
    // plain UTF-8; rewording a prompt means changing the phrase here. A request that matches none
    // gets an empty list.
    std::string content = "[]";
    if (req.body.find("你是顶级展会情报总监") != std::string::npos) content = blocks;
    if (req.body.find("B2B展会商业情报搜索专家") != std::string::npos) content = queries;
    // The judge finds every customer it is shown related.
    if (req.body.find("边界裁判") != std::string::npos) {
      static const std::regex cid("cid=([0-9]+)");
      ojson verdicts = ojson::array();
      // Turns each cid=42 in the prompt into a verdict for customer 42 with push set, so no
      // customer shown is turned down by the judge.
      for (auto it = std::sregex_iterator(req.body.begin(), req.body.end(), cid); it != std::sregex_iterator(); ++it)
        verdicts.push_back({{"cid", std::stoll((*it)[1].str())}, {"push", true}, {"score", 75}, {"reason", "目标国一致"}});
      content = verdicts.dump();
    }
    // A whole answer, as the vendor ends one.
    res.set_content(ojson{{"choices", {{{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", content}}},
                                        {"finish_reason", "stop"}}}}}
                        .dump(),
                    "application/json");
  });
  vendor.start();
  CONFIG.set("deepseek_api_key", "sk-bench-radar-0000");
  CONFIG.set("deepseek_api_base", vendor.base());
  CONFIG.set("view_mode", "project");
  bench::BenchFolder folder(5000);
  ojson sched = ojson::object(), markets = ojson::array(), org = ojson::object();
  ojson events = ojson::array();
  for (int t = 0; t < 10; ++t) {
    // The same name goes into the schedule setting, the market list and the organisation's
    // schedule, and below into the customer links; the four have to match to the letter.
    const std::string name = "2026越南第" + std::to_string(t) + "届国际机床展";
    sched[name] = dates(20 + t).toStdString();
    markets.push_back(name);
    events.push_back({{"name", name}, {"date", dates(20 + t).toStdString()}});
  }
  org["工业/机床展"] = {{"events", events}};
  write_twin(QINGKE_SCHEDULE_PATH, org);
  _reset_schedule_caches();
  CONFIG.set("exhibition_schedules", sched);
  CONFIG.set("my_markets", markets);
  CONFIG.set("current_exhibition", "");
  auto conn = get_connection();
  std::vector<DbParams> rows;
  // Spreads the customers evenly, 500 to a market: c = 23 is linked to market 3.
  for (int c = 1; c <= 5000; ++c) rows.push_back({c, QString::fromStdString(markets[c % 10].get<std::string>())});
  conn->raw().executemany("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)", rows);
  // The industry equals the key of the schedule written above, and product line and country are
  // those the vendor's news items name.
  conn->execute("UPDATE customers SET status = '跟进中', industry = '工业/机床展', product_line = '机床', "
                "target_country = '越南'");
  conn->commit();

  RadarRunContext ctx;
  ctx.today = kToday;
  ctx.settings = CONFIG.snapshot();
  // Declared outside the factory because the function the factory returns refers to it and is
  // called after the factory has ended.
  std::optional<RadarDistribution> dist;
  const auto a = Clock::now();
  const RadarRunResult r = _run_radar_targets(ctx, [&](const RadarRunContext& c) -> RadarDistribute {
    dist.emplace(RadarDistSetup{c.today_str(), QDateTime(kToday, QTime(10, 0), Qt::UTC), "qingke", "project",
                                c.scope_countries, std::nullopt});
    return [&](DbConnection& cn, const QString& res, const QString& ex, const QString& ind) {
      return dist->_parse_and_distribute_intel(cn, res, ex, ind);
    };
  });
  const double run_ms = ms_since(a);
  // Read before the round trips below, which reach the same vendor and would raise the count.
  const int n = requests.load();
  const qint64 stored = (*conn->execute("SELECT COUNT(*) FROM daily_intel").fetchone())[0].toLongLong();
  const qint64 pushes = (*conn->execute("SELECT COUNT(*) FROM customer_intel").fetchone())[0].toLongLong();
  // One vendor round trip of the same kind, alone.
  ojson msg = ojson::array({{{"role", "user"}, {"content", "你是展会情报分发的边界裁判"}}});
  const double trip_ms = bench::median_ms([&] { benchmark::DoNotOptimize(_ds_call(msg).answer); }, 21);
  const bool distributed = r.any_success && stored > 0 && pushes > 0;
  std::printf("run %s, %d requests, %lld rows stored, %lld pushes, round trip %.3f ms\n",
              distributed ? "succeeded" : "failed", n, static_cast<long long>(stored), static_cast<long long>(pushes), trip_ms);
  // Comes after the round trips, which still need the vendor's address, and before the early
  // return, so that both ways out clear the settings.
  for (const char* k : {"my_markets", "exhibition_schedules", "deepseek_api_key", "deepseek_api_base"}) CONFIG.erase(k);
  // A run that stored nothing times no distribution: no figure of it.
  if (!distributed) return false;
  bench::figure("radar_run_10_targets_ms", run_ms, "ms");
  // With 40 requests of 2.5 ms in a run of 500 ms, (500 - 100) / 10 leaves 40 ms a target. The
  // requests are taken as made one after another.
  bench::figure("radar_run_own_cost_per_target_ms", (run_ms - n * trip_ms) / 10.0, "ms");
  bench::figure("radar_run_10_targets_rows_stored", double(stored), "rows");
  bench::figure("radar_run_10_targets_pushes", double(pushes), "rows");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qputenv("VELMORAN_DEV_RUN", "1");
  benchmark::Initialize(&argc, argv);
  // Both clocks are set to the day the schedules are counted from, before the first case; with the
  // real date the shows would drift out of their windows.
  set_exh_today(kToday);
  _set_beijing_time_for_tests(QDateTime(kToday, QTime(10, 0), Qt::UTC));
  scope_resolution();
  target_selection();
  const bool distributed = whole_run();
  benchmark::Shutdown();
  if (!distributed) std::fprintf(stderr, "the radar run of 10 targets distributed nothing\n");
  // A run that distributed nothing ends with exit code 1, so a script can notice it.
  return distributed ? 0 : 1;
}
