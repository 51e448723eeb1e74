// The public company directory's read paths at 10,000, 100,000 and 1,000,000 companies:
// the listing (no keyword, a keyword, three filters) and the filter options, each beside
// a plain SELECT of the same columns stepped to the end; the peak memory of a listing;
// and the detail look-up beside a bare indexed look-up.
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstdlib>
#include <string>

#include "bench_common.h"
#include "bench_hub_data.h"
#include "db/db.h"
#include "public_hub/hub_counts.h"
#include "public_hub/hub_db.h"
#include "public_hub/hub_detail.h"
#include "public_hub/hub_listing.h"

using namespace vm;
using namespace vm::hub_db;

namespace {

// Steps `sql` to its end without reading a value: the least any listing must pay.
void floor_select(const QString& sql, const QStringList& binds) {
  // Opened on every call, so the floor pays for a connection as well as for the query.
  auto conn = _connect();
  sqlite3_stmt* st = nullptr;
  const QByteArray text = sql.toUtf8();
  sqlite3_prepare_v2(conn->handle(), text.constData(), -1, &st, nullptr);
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so the bytes must live until the
  // statement is finalized. Growth of the vector moves only the QByteArray handles, not the text
  // they point to.
  std::vector<QByteArray> keep;
  for (int i = 0; i < binds.size(); ++i) {
    keep.push_back(binds[i].toUtf8());
    // Parameters count from 1 while the list counts from 0, and the length is in UTF-8 bytes, not
    // characters.
    sqlite3_bind_text(st, i + 1, keep.back().constData(), int(keep.back().size()), SQLITE_STATIC);
  }
  int n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++n;
  benchmark::DoNotOptimize(n);
  // Must come before the connection goes out of scope, since SQLite does not fully close a
  // connection that still has a live statement.
  sqlite3_finalize(st);
}

// The second place takes a WHERE clause or an empty string. There is no LIMIT, so this floor steps
// through all matching rows in name order, while the queries below ask for 300.
const QString LIST_SQL = QStringLiteral("SELECT %1 FROM master_companies%2 ORDER BY company_name");
// Two placeholders, so callers bind the same pattern twice.
const QString KEYWORD_WHERE = QStringLiteral(" WHERE (company_name LIKE ? OR core_black_words LIKE ?)");

// The keyword must stay the same text as the one inside main's pattern, or the listing and its
// floor would search for different things.
ListQuery with_keyword() {
  ListQuery q;
  q.keyword = QStringLiteral("机器人");
  q.limit = 300;
  return q;
}

// One value in each of three filters. Its floor in main has no WHERE clause and steps through the
// whole table.
ListQuery with_filters() {
  ListQuery q;
  q.provinces = {QStringLiteral("浙江")};
  q.exports = {QStringLiteral("海外")};
  q.idents = {QStringLiteral("厂家")};
  q.limit = 300;
  return q;
}

ListQuery plain() {
  ListQuery q;
  q.limit = 300;
  return q;
}

void BM_list_plain(benchmark::State& state) {
  // Chosen ahead of the loop, so that preparing the data file stays outside the timed part.
  set_db_path(bench::hub_data_file(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(list_companies(plain()));
}
// The million-company file is left to main, which limits the number of runs itself.
BENCHMARK(BM_list_plain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_list_filters(benchmark::State& state) {
  set_db_path(bench::hub_data_file(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(list_companies(with_filters()));
}
BENCHMARK(BM_list_filters)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_filter_options(benchmark::State& state) {
  set_db_path(bench::hub_data_file(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(filter_options());
}
BENCHMARK(BM_filter_options)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// The registered benchmarks run first, under the library's own flags; the paired figures follow
// and run whatever those flags select.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const QString cols = _LIST_COLS.join(QStringLiteral(", "));
  const QString opt_cols = QStringLiteral(
      "industry_category, identity_type, province, city, decision_makers");
  const QString pattern = QStringLiteral("%机器人%");
  // The runs fall as the table grows, from 9 at 10,000 companies to 3 at a million, to bound the
  // total time.
  for (const auto& [rows, label, runs] : {std::tuple{10000, "10k", 9}, std::tuple{100000, "100k", 5},
                                          std::tuple{1000000, "1m", 3}}) {
    set_db_path(bench::hub_data_file(rows));
    // Each figure beside its floor in turns, the order swapped every other round.
    const bench::Paired plain_p = bench::paired_ms([] { benchmark::DoNotOptimize(list_companies(plain())); },
                                                   [&] { floor_select(LIST_SQL.arg(cols, QString()), {}); }, runs);
    const bench::Paired kw_p =
        bench::paired_ms([] { benchmark::DoNotOptimize(list_companies(with_keyword())); },
                         [&] { floor_select(LIST_SQL.arg(cols, KEYWORD_WHERE), {pattern, pattern}); }, runs);
    const bench::Paired flt_p = bench::paired_ms([] { benchmark::DoNotOptimize(list_companies(with_filters())); },
                                                 [&] { floor_select(LIST_SQL.arg(cols, QString()), {}); }, runs);
    // Only the five columns named above are read, with no ORDER BY, so this floor carries no
    // sorting.
    const bench::Paired opt_p =
        bench::paired_ms([] { benchmark::DoNotOptimize(filter_options()); },
                         [&] { floor_select(QStringLiteral("SELECT %1 FROM master_companies").arg(opt_cols), {}); }, runs);
    // Taken for the filtered listing only. The value is in bytes and is divided by 1,048,576 when
    // reported, so 52,428,800 becomes 50 MiB.
    const double peak = bench::child_peak_rss_bytes([] { benchmark::DoNotOptimize(list_companies(with_filters())); });
    std::printf("%d companies: list %.1f ms (floor %.1f), keyword %.1f (floor %.1f), filters %.1f (floor %.1f), "
                "options %.1f (floor %.1f), peak %.2f MiB\n",
                rows, plain_p.figure_ms, plain_p.floor_ms, kw_p.figure_ms, kw_p.floor_ms, flt_p.figure_ms, flt_p.floor_ms,
                opt_p.figure_ms, opt_p.floor_ms, peak / (1024.0 * 1024.0));
    // The label goes into the figure's name, for example hub_10k_list_vs_floor.
    const std::string p = std::string("hub_") + label;
    bench::figure((p + "_list_vs_floor").c_str(), plain_p.ratio, "x");
    bench::figure((p + "_list_keyword_vs_floor").c_str(), kw_p.ratio, "x");
    bench::figure((p + "_list_three_filters_vs_floor").c_str(), flt_p.ratio, "x");
    bench::figure((p + "_filter_options_vs_floor").c_str(), opt_p.ratio, "x");
    bench::figure((p + "_list_peak_rss").c_str(), peak / (1024.0 * 1024.0), "MiB");
  }

  // The detail on an indexed file, beside a bare indexed look-up on its own connection.
  set_db_path(bench::hub_data_file(100000));
  // The number is padded with zeros to seven digits, giving 样例企业0054321有限公司. It has to be a name
  // the data file holds, or both sides would time a miss.
  const QString name = QStringLiteral("样例企业%1有限公司").arg(54321, 7, 10, QLatin1Char('0'));
  // A single look-up is too short to time well, so each round makes 200 and the printed times are
  // divided by that count. The ratio needs no division, as both sides do the same number.
  const int lookups = 200;
  const bench::Paired detail = bench::paired_ms(
      [&] {
        for (int k = 0; k < lookups; ++k) benchmark::DoNotOptimize(get_company(name));
      },
      [&] {
        // Each pass opens its own connection and prepares the statement anew inside floor_select,
        // so those costs are part of this floor too.
        for (int k = 0; k < lookups; ++k) {
          floor_select(QStringLiteral("SELECT %1 FROM master_companies WHERE company_name = ?")
                           .arg((_TXT_COLS + _DISPLAY_COLS).join(QStringLiteral(", "))),
                       {name});
        }
      },
      5);
  std::printf("get_company %.3f ms, bare indexed look-up %.3f ms\n", detail.figure_ms / lookups, detail.floor_ms / lookups);
  bench::figure("hub_get_company_vs_indexed_lookup", detail.ratio, "x");
  return 0;
}
