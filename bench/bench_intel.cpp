// The intel rule layer: the classifier per item at two text sizes against a floor of
// one indexOf per table word over the same evidence, and the customer segment backfill
// against the same UPDATE statements with precomputed values.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <vector>

#include "bench_common.h"
#include "bench_records_db.h"
#include "intel/intel_classifier.h"
#include "intel/intel_tables.h"
#include "intel/intel_tags.h"

namespace {

using namespace vm;

// The three texts that _classify_intel takes, in its order of arguments.
struct Item {
  QString content, tags, detail;
};

// Filler made of the words of real items, so that the patterns meet near-misses.
QString filler(QRandomGenerator& rng, int chars) {
  static const QStringList pieces = {
      QStringLiteral("越南市场"), QStringLiteral("当地工厂"), QStringLiteral("设备更新"), QStringLiteral("，"),
      QStringLiteral("产线改造"), QStringLiteral("进口"),     QStringLiteral("客户反馈"), QStringLiteral("。"),
      QStringLiteral("展会"),     QStringLiteral("价格"),     QStringLiteral("Hanoi "),   QStringLiteral("2026年"),
      QStringLiteral("零部件"),   QStringLiteral("物流"),     QStringLiteral("😀"),       QStringLiteral("\n")};
  QString out;
  while (out.size() < chars) out += pieces[rng.bounded(static_cast<int>(pieces.size()))];
  // The loop stops at or past the wanted length, so the tail is cut: three pieces of four
  // characters for a wanted ten give twelve, then ten.
  return out.left(chars);
}

// The fixed seed gives the same items on every run, so that figures from different runs can be
// compared.
std::vector<Item> make_items(int n, int chars) {
  QRandomGenerator rng(42);
  std::vector<Item> items;
  items.reserve(n);
  for (int i = 0; i < n; ++i) {
    // The filler adds up to chars. For 1500, part is 300: 150 go into the content, 450 into the
    // first section and 300 into each of the other three. The lead sentence and the headings come
    // on top.
    const int part = chars / 5;
    Item it;
    it.content = QStringLiteral("越南某机械有限公司%1扩产新工厂").arg(i) + filler(rng, part / 2);
    it.tags = QStringLiteral("机床|五轴|买家");
    it.detail = QStringLiteral("📰【原文核心事实（销售中文提炼）】\n") + filler(rng, part + part / 2) +
                QStringLiteral("\n📊【产业链推演】\n") + filler(rng, part) + QStringLiteral("\n🎯【适配画像与分发策略】\n") +
                filler(rng, part) + QStringLiteral("\n🛡️【展会现场截胡战术】\n") + filler(rng, part);
    items.push_back(it);
  }
  return items;
}

// Flattens the tables into one list for the floor. Some tables give their key as the word, others
// a list of words; a word found in two tables stays twice and is searched twice.
QStringList table_words() {
  QStringList w;
  for (const auto& r : _P1_COUNTRY_ALIASES()) w << r.key;
  w << _P1_DOMESTIC_WORDS();
  for (const auto& r : _P1_REGION_WORDS()) w << r.key;
  for (const auto* t : {&_P1_DOWNSTREAM_BUCKETS(), &_P1_PRODUCT_FAMILIES(), &_P1_DEMAND_WORDS(), &_P1_ACTION_WORDS()}) {
    for (const auto& r : *t) w << r.words;
  }
  return w;
}

// Items, evidence and word list are all made before the clock starts, so the floor is pure
// searching, while the classifier starts from the raw texts.
void classifier_figures(int n, int chars, const char* label) {
  const auto items = make_items(n, chars);
  std::vector<QString> evidence;
  for (const auto& it : items) evidence.push_back(_p1_evidence_text(it.content, it.detail));
  const QStringList words = table_words();
  qsizetype sink = 0;
  const double cls_ms = bench::median_ms(
      [&] {
        for (const auto& it : items) sink += _classify_intel(it.content, it.tags, it.detail).action.size();
      },
      3);
  const double floor_ms = bench::median_ms(
      [&] {
        for (const auto& e : evidence) {
          // indexOf gives -1 for an absent word, so the sum may fall as well as rise. Its value
          // means nothing; it just keeps the searches from being optimised away.
          for (const auto& w : words) sink += e.indexOf(w);
        }
      },
      3);
  // Gives sink a visible use. A sum of 42 would print one stray space and change no figure.
  if (sink == 42) std::printf(" ");
  char name[128];
  std::snprintf(name, sizeof name, "classify_intel_%s_per_item", label);
  // Milliseconds for the whole set become microseconds for one item: 500 ms over 10,000 items is
  // 50 us.
  bench::figure(name, cls_ms * 1000.0 / n, "us");
  std::snprintf(name, sizeof name, "classify_intel_%s_floor_per_item", label);
  bench::figure(name, floor_ms * 1000.0 / n, "us");
  std::snprintf(name, sizeof name, "classify_intel_%s_vs_floor", label);
  // Both sides cover the same n items, so the totals can be divided directly.
  bench::figure(name, cls_ms / floor_ms, "x");
}

// Works in a folder of its own that starts without customers, so n is the number of rows that both
// the pass and the floor go through.
void backfill_figures(int n, const char* label) {
  bench::BenchFolder folder(0);
  auto conn = get_connection();
  {
    QRandomGenerator rng(7);
    static const QStringList lines = {QStringLiteral("机床"), QStringLiteral("激光"), QStringLiteral("家具"),
                                      QStringLiteral("注塑"), QStringLiteral("包装")};
    static const QStringList subs = {QStringLiteral("五轴加工中心"), QStringLiteral("光纤切割机"), QStringLiteral("软床床垫"),
                                     QStringLiteral("注塑机 模具"), QStringLiteral("薄膜 制袋")};
    std::vector<DbParams> rows;
    for (int i = 0; i < n; ++i) {
      // One draw picks both line and subline, so the two lists must keep the same length and
      // order: k = 1 pairs 激光 with 光纤切割机.
      const int k = rng.bounded(5);
      rows.push_back({QStringLiteral("工业"), lines[k], subs[k], QStringLiteral("越南 印尼"),
                      QStringLiteral("做汽配和新能源电池托盘的客户%1").arg(i)});
    }
    conn->executemany(QStringLiteral("INSERT INTO customers (industry, product_line, product_subline, target_country, "
                                     "focus) VALUES (?,?,?,?,?)"),
                      rows);
    // Committed here, so the rollbacks below take back the updates and leave these rows in place.
    conn->commit();
  }
  // The values the pass computes, for the floor.
  std::vector<DbParams> updates;
  {
    // The reads below go by position: 0 is the id, 1 the industry, 2 the line, 3 the subline, 4
    // the country and 5 the focus. A change to this list must be carried over to them.
    DbCursor c = conn->execute(QStringLiteral("SELECT id, industry, product_line, product_subline, target_country, "
                                              "focus FROM customers"));
    for (const auto& r : c.fetchall()) {
      const QString down = _customer_downstream_text(r[2].toString(), r[3].toString(), r[5].toString());
      // In the order of the floor's placeholders, with the id last. The downstream text is worked
      // out first because the segment key is built from it as well.
      updates.push_back({down, _customer_segment_key(r[1].toString(), r[2].toString(), down, r[4].toString()), r[0]});
    }
  }
  // Pass and floor alternate, so both meet the same machine load.
  std::vector<double> pass, base;
  for (int run = 0; run < 5; ++run) {
    pass.push_back(bench::median_ms(
        [&] {
          // Given the raw connection, the same one that rolls back in the next statement; the
          // rollback is timed on both sides.
          _p1_backfill_segments(conn->raw());
          conn->rollback();
        },
        1));
    base.push_back(bench::median_ms(
        [&] {
          DbCursor c = conn->cursor();
          for (const auto& u : updates) {
            c.execute(QStringLiteral("UPDATE customers SET downstream=?, segment_key=? WHERE id=?"), u);
          }
          // Puts the columns back, so that the next round again changes rows and does not rewrite
          // equal values.
          conn->rollback();
        },
        1));
  }
  std::sort(pass.begin(), pass.end());
  std::sort(base.begin(), base.end());
  // Five rounds were sorted, so index 2 is the middle one.
  const double pass_ms = pass[pass.size() / 2];
  const double floor_ms = base[base.size() / 2];
  char name[128];
  std::snprintf(name, sizeof name, "segment_backfill_%s_per_row", label);
  bench::figure(name, pass_ms * 1000.0 / n, "us");
  std::snprintf(name, sizeof name, "segment_backfill_%s_floor_per_row", label);
  bench::figure(name, floor_ms * 1000.0 / n, "us");
  std::snprintf(name, sizeof name, "segment_backfill_%s_vs_floor", label);
  bench::figure(name, pass_ms / floor_ms, "x");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Both calls go through 15 million characters of filler, 10,000 times 1500 and 1,000 times
  // 15,000, so the two ratios show what text length alone changes.
  classifier_figures(10000, 1500, "1500ch");
  classifier_figures(1000, 15000, "15000ch");
  backfill_figures(10000, "10k");
  // Ten times the rows of the call before. A per-row figure that stays level means the cost grows
  // in line with the table.
  backfill_figures(100000, "100k");
  benchmark::Shutdown();
  return 0;
}
