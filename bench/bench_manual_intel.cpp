// The save of pasted intel at the size of a busy installation: three items against 5,000
// live customers bound to the show (20,000 older links, 50,000 messages). The whole save
// runs inside the write lock, so its time is how long every other writer waits; a pin
// probe measures that wait from the side of a user's one-row write.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>

#include "bench_common.h"
#include "bench_lock_probe.h"
#include "bench_records_db.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/exh_clock.h"
#include "db/sql_like.h"
#include "intel/intel_classifier.h"
#include "intel/intel_fit.h"
#include "radar/dispatch_prefetch.h"
#include "radar/manual_intel_save.h"

namespace {

using namespace vm;

// The one date behind day, the save's context and the clock set in main. They must agree, or the
// filled rows would fall outside the days that the save looks at.
const QDate kToday(2026, 5, 20);
const QString kShow = QStringLiteral("2026越南国际机床展");
const QString kInd = QStringLiteral("工业/机床展");

// Offsets count from kToday: day(0) is 2026-05-20 and day(-3) is 2026-05-17.
QString day(int offset) { return kToday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }

void fill(DbConnection& c, int customers) {
  QRandomGenerator rng(7);
  // Gives every customer the same industry and a live status, so that all of them pass the filters
  // of the candidate query further down.
  c.execute(QStringLiteral("UPDATE customers SET industry = ?, product_line = '金属切削机床', status = '跟进中'"), {kInd});
  std::vector<DbParams> rows;
  // Ids are taken to run from 1 to customers, as the folder numbers them; each is bound to the
  // show once.
  for (int i = 1; i <= customers; ++i) rows.push_back({i, kShow});
  c.executemany(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"), rows);
  rows.clear();
  // bounded leaves out its upper end, so ids run from 1 to customers and days from today back to
  // 29 days ago. Every third link is unread, 6,667 of the 20,000.
  for (int i = 0; i < 20000; ++i)
    rows.push_back({1 + static_cast<int>(rng.bounded(customers)), day(-static_cast<int>(rng.bounded(30))),
                    i % 3 ? "read" : "unread", kShow, kInd, radar_cluster_id(kShow)});
  c.executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, "
                               "industry, cluster_id) VALUES (?, 0, ?, ?, ?, ?, ?)"),
                rows);
  rows.clear();
  // About ten messages for each of 5,000 customers, spread over the last ten days and alternating
  // between user and assistant.
  for (int i = 0; i < 50000; ++i)
    rows.push_back({1 + static_cast<int>(rng.bounded(customers)), i % 2 ? "assistant" : "user",
                    day(-static_cast<int>(rng.bounded(10))) + QStringLiteral(" 10:00")});
  c.executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, 'x', ?)"), rows);
  c.commit();
}

// The run number goes into each content, so a later save does not paste the texts of an earlier
// one again: run 3 ends them with （第3批）.
ojson items(int run) {
  static const QStringList news = {QStringLiteral("越南河内某汽车零部件厂宣布扩建二期工厂并采购数控机床"),
                                   QStringLiteral("越南海防某电子厂扩建新厂房并计划采购贴片设备"),
                                   QStringLiteral("越南政府下调进口机床关税，自七月一日起生效")};
  ojson out = ojson::array();
  for (const QString& n : news) {
    ojson o = ojson::object();
    o["content"] = (n + QStringLiteral("（第%1批）").arg(run)).toStdString();
    o["detail_content"] = "📰【原文核心事实】扩产与采购\n📊【产业链推演】下游汽车零部件";
    o["tags"] = "机床||买家";
    o["pub_date_str"] = "2026-05-18";
    o["geo_str"] = "越南";
    o["src_str"] = "越南工贸部";
    out.push_back(o);
  }
  return out;
}

// Times the save twice, first alone and then beside a pinning user, and afterwards times its parts
// one by one to show where the time goes.
void save_under_lock() {
  bench::BenchFolder folder(5000);
  fill(get_connection()->raw(), 5000);
  const ManualSaveContext ctx{kShow, kInd, QDateTime(kToday, QTime(10, 0))};
  get_connection()->close();  // the thread's connection is open before the first timed save
  // Counts on through both timings, so the second does not start again at batch 0.
  int run = 0;
  int pushed = 0;
  // No other thread wants the lock here, so this is the save's own time and the source of the
  // lock-held figure.
  const double hold_ms = bench::median_ms([&] { pushed = _save_manual_intel(items(run++), ctx); }, 7);
  bench::PinProbe probe(1);
  // The same save while customer 1 is pinned again and again; this time also holds the save's
  // waits for the pins.
  const double probed_ms = bench::median_ms([&] { pushed = _save_manual_intel(items(run++), ctx); }, 7);
  // The longest single pin, from asking for the lock to the end of its commit and release, so it
  // is a little more than the wait alone.
  const double pin_ms = probe.stop();
  std::printf("with a user pinning meanwhile: %.2f ms a save\n", probed_ms);
  std::printf("%d saves, %d pushes in the last, %d pins meanwhile\n", run, pushed, probe.pins());
  // Where the time goes: the two counts, the candidates' read, the classification.
  DbConnection& raw = get_connection()->raw();
  // Built once outside the timing, so the figure covers the two count queries and not the
  // construction.
  const DispatchPrefetch prefetch(ctx.now, day(0));
  const double counts_ms = bench::median_ms([&] {
    prefetch._get_today_counts(raw, kShow, kInd, day(0));
    prefetch._get_unread_counts(raw, kShow, kInd, day(0));
  }, 5);
  // Walks over every matching row and just counts it, which leaves the cost of the query and of
  // stepping through its rows.
  const double read_ms = bench::median_ms([&] {
    int n = 0;
    raw.cursor().execute_each(
        QStringLiteral("SELECT id, full_name, company, product_line, product_subline, status, COALESCE(target_country,''), "
                       "COALESCE(focus,''), COALESCE(downstream,'') FROM customers WHERE status NOT IN ('休眠','已关闭') AND "
                       "id IN (SELECT customer_id FROM customer_exhibitions WHERE exhibition_name = ? OR exhibition_name "
                       "LIKE ? ESCAPE '\\') AND industry = ? ORDER BY id"),
        {kShow, like_contains(kShow), kInd}, [&](const DbRowView&) { ++n; });
  }, 5);
  const ojson three = items(0);
  // Classifies by content alone, without the tags and the detail text.
  const double classify_ms = bench::median_ms([&] {
    for (const ojson& it : three) _classify_intel(QString::fromStdString(it["content"].get<std::string>()));
  }, 5);
  // A customer like those that fill sets up, and the first news item as a buyer signal; the same
  // pair is scored thirty times.
  FitCustomerView cust;
  cust.status = QStringLiteral("跟进中");
  cust.product_line = QStringLiteral("金属切削机床");
  FitIntelView view;
  view.content = QString::fromStdString(three[0]["content"].get<std::string>());
  view.detail_content = QString::fromStdString(three[0]["detail_content"].get<std::string>());
  view.signal_type = QStringLiteral("buyer");
  const double score_ms = bench::median_ms([&] {
    for (int i = 0; i < 30; ++i) _score_intel_fit(cust, view, kToday, QStringLiteral("越南"));
  }, 5);
  std::printf("counts %.2f ms, candidates %.2f ms, classification of 3 %.2f ms, 30 scorings %.2f ms\n", counts_ms,
              read_ms, classify_ms, score_ms);
  // Taken from the timing without pins, whereas the pin figure comes from the second one.
  bench::figure("manual_intel_save_3_items_5k_customers_lock_held_ms", hold_ms, "ms");
  bench::figure("manual_intel_save_longest_pin_ms", pin_ms, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Must come before the save, so that code asking the exhibition clock gets the day the rows were
  // dated for.
  set_exh_today(kToday);
  save_under_lock();
  benchmark::Shutdown();
  return 0;
}
