// The intel fit score on 10,000 customer-and-item pairs against a floor of one indexOf of
// every table word over the same evidence, and the radar claim of one customer against
// 200 and 2,000 candidate rows against reading and scoring the same rows, and how long
// the claim holds the write lock.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "bench_records_db.h"
#include "cards/radar_claim.h"
#include "core/edition.h"
#include "db/write_lock.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/market_names.h"
#include "intel/intel_classifier.h"
#include "intel/intel_fit.h"
#include "intel/intel_tables.h"

namespace {

using namespace vm;

// The rows are inserted with these two values and the claim asks for the same two, so a change
// here moves both sides together.
const QString kEx = QStringLiteral("越南机床展");
const QString kInd = QStringLiteral("工业");

// Filler made of the words of real items, so that the tables meet near-misses.
QString filler(QRandomGenerator& rng, int chars) {
  static const QStringList pieces = {
      QStringLiteral("越南市场"), QStringLiteral("当地工厂"), QStringLiteral("设备更新"), QStringLiteral("，"),
      QStringLiteral("产线改造"), QStringLiteral("进口"),     QStringLiteral("客户反馈"), QStringLiteral("。"),
      QStringLiteral("展会"),     QStringLiteral("价格"),     QStringLiteral("Hanoi "),   QStringLiteral("2026年"),
      QStringLiteral("零部件"),   QStringLiteral("物流"),     QStringLiteral("😀"),       QStringLiteral("\n"),
      QStringLiteral("机加工"),   QStringLiteral("钢材"),     QStringLiteral("电机"),     QStringLiteral("订单")};
  QString out;
  while (out.size() < chars) out += pieces[rng.bounded(static_cast<int>(pieces.size()))];
  // Cuts the last piece where it runs past the wanted length; the count is in QChar units, of
  // which the emoji takes two.
  return out.left(chars);
}

// Leads and signal types are both five long and picked by i % 5, so they go in fixed pairs: the
// first lead comes with buyer every time. The filler differs from item to item, and the seed makes
// the whole set repeatable.
std::vector<FitIntelView> make_items(int n) {
  static const QStringList leads = {QStringLiteral("越南某钣金厂扩产，采购激光切割机"),
                                    QStringLiteral("泰国汽配工厂新建产线，引进五轴加工中心"),
                                    QStringLiteral("印尼家具企业扩张，采购封边设备"),
                                    QStringLiteral("东南亚锂电项目开工，需求焊接自动化"),
                                    QStringLiteral("某包装厂更新注塑机")};
  static const QStringList signals = {QStringLiteral("buyer"), QStringLiteral("onsite"), QStringLiteral("competitor"),
                                      QStringLiteral("policy"), QStringLiteral("market")};
  QRandomGenerator rng(42);
  std::vector<FitIntelView> items;
  items.reserve(n);
  // Read once, so that a run across midnight cannot give the items two different todays.
  const QDate today = exh_beijing_today();
  for (int i = 0; i < n; ++i) {
    FitIntelView it;
    it.content = leads[i % leads.size()] + filler(rng, 150);
    it.detail_content = QStringLiteral("📰【原文核心事实（销售中文提炼）】\n") + filler(rng, 1300) +
                        QStringLiteral("\n🎯【适配画像与分发策略】\n") + filler(rng, 300);
    it.signal_type = signals[i % signals.size()];
    it.product_line = i % 2 ? QStringLiteral("激光") : QStringLiteral("机床");
    it.downstream = QStringLiteral("钣金");
    // Every third item, from i = 0 on, has no country, so the scoring also meets items that do not
    // name one.
    it.country = i % 3 ? QStringLiteral("越南") : QString();
    it.action = QStringLiteral("扩产");
    // The dates run from today back to eleven days ago and then start over: i = 13 is dated
    // yesterday, as i = 1 is.
    it.pub_date = today.addDays(-(i % 12)).toString(QStringLiteral("yyyy-MM-dd"));
    it.intel_date = it.pub_date;
    items.push_back(it);
  }
  return items;
}

// The customers differ in status, product, trade and country, and one has an empty status and two
// countries. The first must match the row that claim_figures inserts, since the floor there scores
// this view in place of that row.
std::vector<FitCustomerView> make_customers() {
  auto c = [](const char* status, const char* sub, const char* down, const char* countries) {
    FitCustomerView v;
    v.status = QString::fromUtf8(status);
    v.product_subline = QString::fromUtf8(sub);
    v.downstream = QString::fromUtf8(down);
    v.target_country = QString::fromUtf8(countries);
    return v;
  };
  return {c("跟进中", "激光切割机", "钣金", "越南"), c("", "五轴加工中心", "汽车零部件", "泰国、越南"),
          c("合作客户", "软床 床垫", "家具", "印尼"), c("需激活", "焊接机器人", "新能源", "马来西亚"),
          c("休眠", "注塑机", "包装", "德国")};
}

// The words the floor searches for. Tables that share a word add it again, so the floor does one
// search per entry, not per distinct word.
QStringList floor_words() {
  QStringList w = _P1_ALL_PRODUCT_TERMS();
  for (const auto* t : {&_P1_PRODUCT_FAMILIES(), &_P1_DOWNSTREAM_BUCKETS(), &_P1_DEMAND_WORDS()}) {
    for (const auto& r : *t) w << r.words;
  }
  for (const auto& r : _P1_REGION_WORDS()) w << r.key;
  return w;
}

// Scores n pairs and then searches the same n evidence texts. The evidence is joined before the
// timing, so the floor does not pay for building it.
void score_figures(int n) {
  const auto items = make_items(n);
  const auto customers = make_customers();
  std::vector<QString> evidence;
  double chars = 0;
  for (const auto& it : items) {
    evidence.push_back(_p1_evidence_text(it.content, it.detail_content));
    chars += evidence.back().size();
  }
  const QStringList words = floor_words();
  const QDate today = exh_beijing_today();
  qsizetype sink = 0;
  // Score and floor alternate, so both meet the same machine load.
  std::vector<double> score, base;
  for (int run = 0; run < 5; ++run) {
    score.push_back(bench::median_ms(
        [&] {
          // Customers and leads both go round in fives, so customer 0 meets the first lead each
          // time. Filler, country, product line and date are what vary between such pairs.
          for (int i = 0; i < n; ++i) sink += _score_intel_fit(customers[i % customers.size()], items[i], today).score;
        },
        1));
    base.push_back(bench::median_ms(
        [&] {
          for (const auto& e : evidence) {
            // Absent words add -1, so the sum has no meaning beyond keeping the searches in the
            // program.
            for (const auto& w : words) sink += e.indexOf(w);
          }
        },
        1));
  }
  // Makes the sum visible to the compiler as used; the figures do not depend on it.
  if (sink == 42) std::printf(" ");
  std::sort(score.begin(), score.end());
  std::sort(base.begin(), base.end());
  // The middle of five sorted rounds, which one slow round cannot move far.
  const double score_ms = score[score.size() / 2];
  const double floor_ms = base[base.size() / 2];
  std::printf("evidence: %.0f characters on average, floor words: %lld\n", chars / n,
              static_cast<long long>(words.size()));
  bench::figure("intel_fit_score_per_pair", score_ms * 1000.0 / n, "us");
  bench::figure("intel_fit_score_floor_per_pair", floor_ms * 1000.0 / n, "us");
  bench::figure("intel_fit_score_vs_floor", score_ms / floor_ms, "x");
}

// How long `work`, run on a thread of its own whose connection is already open (as a
// card worker's is), holds the write lock, as another thread watching the lock sees it.
template <typename F>
double lock_held_ms(F work) {
  // Both flags live on this stack frame and are used by the thread through references, so the join
  // below must come before the return.
  std::atomic<bool> ready{false}, done{false};
  std::thread t([&] {
    get_connection();
    ready = true;
    work();
    done = true;
  });
  // Spins without sleeping: even a sleep of 1 ms would blur the start of a short hold.
  while (!ready) {
  }
  using clock = std::chrono::steady_clock;
  // done is the way out when the work ends before this thread has seen the lock taken; without it
  // the loop would wait for ever. The time then comes out close to zero.
  while (DB_WRITE_LOCK.depth() == 0 && !done) {
  }
  const auto from = clock::now();
  // Ends at the first moment the lock is seen free, so one unbroken hold is timed. Nested guards
  // count as one, since the depth reaches 0 when the outermost lets go.
  while (DB_WRITE_LOCK.depth() != 0) {
  }
  const auto to = clock::now();
  // After the end time is taken, so whatever the work does once the lock is free stays out of the
  // result.
  t.join();
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Builds a folder with the given number of candidate rows and one customer, times the claim, its
// floor and the bare read in turn, then measures the lock hold in a loop of its own.
void claim_figures(int rows, const char* label) {
  bench::BenchFolder folder(0);
  auto conn = get_connection();
  // Written as the intel_date of every row in place of the item's own, so all rows fall on today
  // while their pub_date still spreads over twelve days.
  const QString window_day = exh_beijing_today().toString(QStringLiteral("yyyy-MM-dd"));
  {
    const auto items = make_items(rows);
    std::vector<DbParams> params;
    for (const auto& it : items) {
      // Twelve values in the order of the column list in the INSERT below; the two must be changed
      // together.
      params.push_back({it.content, it.detail_content, it.pub_date, window_day, it.signal_type, it.product_line,
                        it.downstream, it.country, it.action, kInd, kEx, current_tenant_id()});
    }
    conn->executemany(QStringLiteral("INSERT INTO daily_intel (content, detail_content, pub_date, intel_date, "
                                     "signal_type, product_line, downstream, country, action, industry, "
                                     "target_exhibition, tenant_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"),
                      params);
    // The first customer in an empty table, so it gets the id 1 that cid relies on. Its status,
    // product, trade and country are those of make_customers().front().
    conn->execute(QStringLiteral("INSERT INTO customers (name, status, product_subline, downstream, target_country) "
                                 "VALUES ('阮', '跟进中', '激光切割机', '钣金', '越南')"));
    conn->commit();
  }
  const qint64 cid = 1;
  const FitCustomerView cust = make_customers().front();
  const QDate today = exh_beijing_today();
  int sink = 0;
  std::vector<double> claim, base, reads;
  for (int run = 0; run < 7; ++run) {
    // Takes away the links of the round before, so that each claim starts from a customer with
    // none. It is done and committed outside the timed part.
    conn->execute(QStringLiteral("DELETE FROM customer_intel"));
    conn->commit();
    claim.push_back(bench::median_ms([&] { sink += claim_existing_radar(cid, kEx, kInd); }, 1));
    // The floor: the claim's own reading and scoring of every candidate, nothing written.
    base.push_back(bench::median_ms(
        [&] {
          DbCursor c = conn->cursor();
          // Reads with the claim's own query function, so both sides look at the same candidates.
          // Column 11 is passed on as the exhibition whose country the scoring takes.
          for (const DbRow& r : _fetch_candidate_radars(c, kEx, kInd)) {
            sink += _score_intel_fit(cust, _radar_candidate_view(r), today, country_of_exhibition(r[11].toString()))
                        .score;
          }
        },
        1));
    // The read without the scoring. Set against the floor, it tells how much of that time is
    // reading; it is printed as a plain line and is not one of the figures.
    reads.push_back(bench::median_ms(
        [&] {
          DbCursor c = conn->cursor();
          sink += int(_fetch_candidate_radars(c, kEx, kInd).size());
        },
        1));
  }
  std::sort(reads.begin(), reads.end());
  std::printf("reading the %d candidates alone: %.3f ms\n", rows, reads[reads.size() / 2]);
  if (sink == 42) std::printf(" ");
  std::sort(claim.begin(), claim.end());
  std::sort(base.begin(), base.end());
  // Seven rounds, so index 3 is the middle.
  const double claim_ms = claim[claim.size() / 2];
  const double floor_ms = base[base.size() / 2];
  char name[128];
  // The label is the row count as text: 200 gives radar_claim_200_rows.
  std::snprintf(name, sizeof name, "radar_claim_%s_rows", label);
  bench::figure(name, claim_ms, "ms");
  std::snprintf(name, sizeof name, "radar_claim_%s_rows_floor", label);
  bench::figure(name, floor_ms, "ms");
  std::snprintf(name, sizeof name, "radar_claim_%s_rows_vs_floor", label);
  bench::figure(name, claim_ms / floor_ms, "x");
  std::vector<double> held;
  for (int run = 0; run < 5; ++run) {
    conn->execute(QStringLiteral("DELETE FROM customer_intel"));
    // The claim now runs on another thread with another connection, so this delete must be
    // committed first; an open write here would block it.
    conn->commit();
    // A loop apart from the timed claims, because the watching thread spins and would take
    // processor time from them.
    held.push_back(lock_held_ms([&] { claim_existing_radar(cid, kEx, kInd); }));
  }
  std::sort(held.begin(), held.end());
  std::snprintf(name, sizeof name, "radar_claim_%s_rows_write_lock_held", label);
  bench::figure(name, held[held.size() / 2], "ms");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  score_figures(10000);
  // The second call has ten times the candidates, which shows how the claim and its lock hold grow
  // with the rows.
  claim_figures(200, "200");
  claim_figures(2000, "2000");
  benchmark::Shutdown();
  return 0;
}
