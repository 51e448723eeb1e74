// The Excel import: 10,000 rows (a fifth of them known companies, a tenth with bad phones)
// into 100,000 customers against the same payloads stored by upsert_customer alone and a
// raw batched INSERT, with the events it writes and its longest hold of the write lock by
// kind (a chunk, a chunk's commit, the writer's start of the journal afresh between chunks),
// also beside a disk that another process keeps busy;
// reading workbooks of 10,000 and 50,000 rows against the reader's plain walk over
// their cells, with the peak memory of the read; and the peak memory of importing a
// workbook of 1,000,000 rows (past the row cap) beside the reader's walk of the same rows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <memory>

#include "bench_common.h"
#include "bench_disk_writer.h"
#include "bench_records_db.h"
#include "exhibitions/dictionaries.h"
#include "imports/excel_import_worker.h"
#include "records/customer_dedupe.h"
#include "support/document_fixtures.h"

namespace {

using namespace vm;

QString g_dir;
QString book(int rows) { return g_dir + QStringLiteral("/rows%1.xlsx").arg(rows); }

// A sheet as salespeople keep one: a title row, the header, then the customers.
void write_book(int rows) {
  std::vector<std::vector<test::FixtureCell>> data = {
      {QStringLiteral("2025年老客户名单")},
      {QStringLiteral("序号"), QStringLiteral("公司名称"), QStringLiteral("联系人"), QStringLiteral("联系电话"),
       QStringLiteral("微信"), QStringLiteral("意向等级"), QStringLiteral("主营产品"), QStringLiteral("跟进阶段"),
       QStringLiteral("上次联系")}};
  for (int i = 0; i < rows; ++i)
    data.push_back({double(i + 1), QStringLiteral("杭州新客%1机械有限公司").arg(i), QStringLiteral("联系人%1").arg(i),
                    double(13800000000LL + i), QStringLiteral("wx%1").arg(i), QString(QChar(u'A' + i % 4)),
                    i % 2 ? QStringLiteral("数控车床") : QStringLiteral("激光切割机"), QStringLiteral("跟进中"),
                    test::FixtureDate{2025, 1 + i % 12, 1 + i % 28}});
  test::write_workbook(book(rows), {{QStringLiteral("客户"), data}});
}

// The floor: every cell of every sheet walked by the reader.
std::size_t walk(const QString& path) {
  XlsxWorkbook wb(path);
  std::size_t n = 0;
  for (int s = 0; s < int(wb.sheets().size()); ++s)
    wb.read_rows(s, [&](const XlsxRow& r) {
      for (const XlsxValue& v : r.cells) n += v.index();
      return true;
    });
  return n;
}

// The peak resident memory one parse adds, in MiB.
double parse_peak_mib(const QString& path) {
  return bench::child_peak_rss_bytes([&] { benchmark::DoNotOptimize(parse_excel_rows_v2(path)); }) / 1048576.0;
}

void BM_ParseExcelRows(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_excel_rows_v2(book(int(state.range(0)))));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseExcelRows)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// ---- a workbook past the row cap

constexpr int MILLION = 1000000;
QString million_book() { return g_dir + QStringLiteral("/rows1m.xlsx"); }

// One sheet of a header and a million customers, their texts in the string table as a
// spreadsheet program writes them; written by hand, as the fixture writer would hold
// every cell in memory.
void write_million_book() {
  test::RawWorkbook wb;
  std::vector<std::string> strings = {"<t>公司名称</t>", "<t>联系人</t>", "<t>联系电话</t>"};
  strings.reserve(std::size_t(2 * MILLION + 3));
  std::string rows = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)";
  rows.reserve(std::size_t(MILLION) * 120);
  for (int i = 0; i < MILLION; ++i) {
    const std::string r = std::to_string(i + 2);
    const std::string company = std::to_string(strings.size());
    strings.push_back("<t>" + QStringLiteral("杭州新客%1机械有限公司").arg(i).toStdString() + "</t>");
    const std::string contact = std::to_string(strings.size());
    strings.push_back("<t>" + QStringLiteral("联系人%1").arg(i).toStdString() + "</t>");
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + company + "</v></c><c r=\"B" + r +
            "\" t=\"s\"><v>" + contact + "</v></c><c r=\"C" + r + "\"><v>" + std::to_string(13700000000LL + i) +
            "</v></c></row>";
  }
  wb.shared_strings = std::move(strings);
  wb.sheets = {{"客户", std::move(rows), "", false}};
  wb.write(million_book());
}

struct MillionImport {
  double peak_mib = 0, floor_mib = 0;
};

// The import of the million-row workbook into an empty database, and beside it its
// floor: the reader alone walking the rows the import reads (it stops at the row cap).
// Each in a child process of its own, its peak resident memory.
MillionImport measure_million_import() {
  MillionImport out;
  const std::int64_t cap = DocumentCaps{}.excel_max_rows;
  out.floor_mib = bench::child_peak_rss_bytes([&] {
                    XlsxWorkbook wb(million_book());
                    std::int64_t rows = 0;
                    std::size_t n = 0;
                    wb.read_rows(0, [&](const XlsxRow& r) {
                      for (const XlsxValue& v : r.cells) n += v.index();
                      return ++rows <= cap + 1;
                    });
                    benchmark::DoNotOptimize(n);
                  }) /
                  1048576.0;
  out.peak_mib = bench::child_peak_rss_bytes([] {
                   bench::BenchFolder folder(0);
                   std::unique_ptr<ExcelImportWorker> w(
                       ExcelImportWorker::for_workbook(million_book(), QStringLiteral("上海机床展"), QStringLiteral("机床"),
                                                       QStringLiteral("IMP1M")));
                   w->start();
                   w->wait();
                   std::printf("import of the million-row workbook: %d created, %lld rows in its record\n",
                               w->state().success_count, (long long)w->state().total);
                   std::fflush(stdout);
                 }) /
                 1048576.0;
  return out;
}

// ---- the import

constexpr int CUSTOMERS = 100000;
constexpr int ROWS = 10000;
const QString EX = QStringLiteral("上海机床展");

std::vector<ExcelImportRow> import_rows() {
  std::vector<ExcelImportRow> rows;
  for (int i = 0; i < ROWS; ++i) {
    ExcelImportRow r;
    if (i % 5 == 0) {  // a stored customer
      const int k = i * 7 % CUSTOMERS;
      r.fields = {{QStringLiteral("company"), bench::sample_full_name(k)},
                  {QStringLiteral("contact"), bench::sample_name(k)},
                  {QStringLiteral("phone"), bench::sample_phone(k)}};
    } else {
      r.fields = {{QStringLiteral("company"), QStringLiteral("杭州新客%1机械有限公司").arg(i)},
                  {QStringLiteral("contact"), QStringLiteral("新联系人%1").arg(i)},
                  {QStringLiteral("phone"), i % 10 == 1 ? QStringLiteral("138-%1").arg(i)
                                                        : QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0'))}};
    }
    r.fields.emplace_back(QStringLiteral("product"), i % 2 ? QStringLiteral("数控车床") : QStringLiteral("激光切割机"));
    r.fields.emplace_back(QStringLiteral("grade"), QString(QChar(u'A' + i % 4)));
    r.fields.emplace_back(QStringLiteral("wechat"), QStringLiteral("wx%1").arg(i));
    rows.push_back(std::move(r));
  }
  return rows;
}

// The database of 100,000 customers, put back before each measured store.
class Stores {
 public:
  Stores() : folder_(CUSTOMERS) {
    {  // as the program's start-up leaves it: the change log of the dedupe lookup made
      WriteGuard lock;
      auto c = get_connection();
      ensure_customer_key_log(c->raw());
      c->commit();
    }
    _db_pool_close_all();
    QFile::copy(QStringLiteral("data/velmoran.db"), QStringLiteral("template.db"));
  }
  void restore() {
    _db_pool_close_all();
    for (const char* ext : {"", "-wal", "-shm"}) QFile::remove(QStringLiteral("data/velmoran.db") + QLatin1String(ext));
    QFile::copy(QStringLiteral("template.db"), QStringLiteral("data/velmoran.db"));
    _reset_dedupe_memo();
  }
  qint64 count(const QString& sql) {
    auto c = get_connection();
    DbCursor cur = c->execute(sql);
    const qint64 n = (*cur.fetchone())[0].toLongLong();
    c->close();
    return n;
  }

 private:
  bench::BenchFolder folder_;
};

double since_ms(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

struct ImportRun {
  double ms = 0;
  SliceWriter::Holds holds;
  qint64 created = 0, events = 0;
};

ImportRun run_import(Stores& db, const std::vector<ExcelImportRow>& rows) {
  db.restore();
  const qint64 before = db.count(QStringLiteral("SELECT COUNT(*) FROM customer_events"));
  ExcelImportWorker w(rows, EX, QStringLiteral("机床"), QStringLiteral("IMPBENCH"));
  const auto a = std::chrono::steady_clock::now();
  w.start();
  w.wait();
  ImportRun out;
  out.ms = since_ms(a);
  out.created = w.state().success_count;
  out.holds = w.state().longest_holds;
  out.events = db.count(QStringLiteral("SELECT COUNT(*) FROM customer_events")) - before;
  return out;
}

// The same payloads, prepared beforehand, each chunk of 50 in one transaction.
std::vector<std::vector<ExcelPreparedRow>> prepared(const std::vector<ExcelImportRow>& rows) {
  ExcelImportState s;
  s.batch_no = QStringLiteral("IMPBENCH");
  s.current_ex = EX;
  s.current_ind = QStringLiteral("机床");
  s.now = QStringLiteral("2026-03-12 14:30");
  std::vector<std::vector<ExcelPreparedRow>> chunks;
  for (std::size_t i = 0; i < rows.size(); i += 50) {
    std::vector<ExcelImportRow> part(rows.begin() + std::ptrdiff_t(i),
                                     rows.begin() + std::ptrdiff_t(std::min(rows.size(), i + 50)));
    chunks.push_back(_excel_prepare_chunk(part, s).records);
  }
  return chunks;
}

template <class F>
double store_chunks(const std::vector<std::vector<ExcelPreparedRow>>& chunks, F&& store) {
  const auto a = std::chrono::steady_clock::now();
  for (const auto& chunk : chunks) {
    prepare_dedupe_memo();  // as the saver does, outside the lock
    WriteGuard lock;
    auto conn = get_connection();
    conn->execute(QStringLiteral("BEGIN"));
    store(conn->raw(), chunk);
    conn->commit();
    conn->close();
  }
  return since_ms(a);
}

double run_upsert_floor(Stores& db, const std::vector<std::vector<ExcelPreparedRow>>& chunks) {
  db.restore();
  // Sharing an index means building it once.
  const auto a = std::chrono::steady_clock::now();
  ExcelImportState s;
  _excel_build_dedupe_index(s);
  const double index_ms = since_ms(a);
  return index_ms + store_chunks(chunks, [&](DbConnection& c, const std::vector<ExcelPreparedRow>& chunk) {
    for (const ExcelPreparedRow& rec : chunk) upsert_customer(rec.payload, &c, QStringLiteral("Excel"), &s.dedupe_index);
  });
}

double run_raw_insert(Stores& db, const std::vector<std::vector<ExcelPreparedRow>>& chunks) {
  db.restore();
  return store_chunks(chunks, [](DbConnection& c, const std::vector<ExcelPreparedRow>& chunk) {
    std::vector<DbParams> rows;
    for (const ExcelPreparedRow& rec : chunk) {
      DbParams p;
      for (const char* k : {"name", "company", "full_name", "phone", "product_line", "product_subline", "note",
                            "exhibition_ids", "industry", "role", "registration", "grade"})
        p << QString::fromStdString(rec.payload.at(k).get<std::string>());
      p << rec.last_interaction << QStringLiteral("IMPBENCH");
      rows.push_back(p);
    }
    c.executemany(QStringLiteral("INSERT INTO customers (name, company, full_name, phone, product_line, product_subline, "
                                 "note, exhibition_ids, industry, role, registration, customer_grade, last_interaction, "
                                 "import_batch_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                  rows);
  });
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  g_dir = dir.path();
  set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {"金属切削机床": ["车床", "加工中心"], "激光设备": ["激光"]}})J"));
  write_book(10000);
  write_book(50000);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Reading, side by side with the floor, in turns. Both run on this thread alone and the
  // machine is shared: they are timed in its processor time.
  std::vector<double> parse_ms, walk_ms;
  for (int i = 0; i < 7; ++i) {
    parse_ms.push_back(bench::thread_ms_of([] { benchmark::DoNotOptimize(parse_excel_rows_v2(book(50000))); }));
    walk_ms.push_back(bench::thread_ms_of([] { benchmark::DoNotOptimize(walk(book(50000))); }));
  }
  const double peak = parse_peak_mib(book(50000));
  std::printf("parse of 50,000 rows %.1f ms, reader's walk %.1f ms, peak %.1f MiB\n", median(parse_ms),
              median(walk_ms), peak);

  // Before this process opens a database of its own: the children start from none.
  write_million_book();
  const MillionImport million = measure_million_import();
  QFile::remove(million_book());
  std::printf("import of a 1,000,000-row workbook: peak %.1f MiB, the reader's walk of the same rows %.1f MiB\n",
              million.peak_mib, million.floor_mib);

  // Storing, the three stores in turns; the import and its floor change places each round.
  const std::vector<ExcelImportRow> rows = import_rows();
  const auto chunks = prepared(rows);
  Stores db;
  std::vector<double> import_ms, upsert_ms, raw_ms;
  ImportRun last;
  SliceWriter::Holds holds;
  const auto widen = [](SliceWriter::Holds& to, const SliceWriter::Holds& h) {
    to.slice_ms = std::max(to.slice_ms, h.slice_ms);
    to.commit_ms = std::max(to.commit_ms, h.commit_ms);
    to.restart_ms = std::max(to.restart_ms, h.restart_ms);
  };
  for (int i = 0; i < 3; ++i) {
    if (i % 2) upsert_ms.push_back(run_upsert_floor(db, chunks));
    last = run_import(db, rows);
    import_ms.push_back(last.ms);
    widen(holds, last.holds);
    if (i % 2 == 0) upsert_ms.push_back(run_upsert_floor(db, chunks));
    raw_ms.push_back(run_raw_insert(db, chunks));
  }
  std::printf("import of %d rows into %d customers: %.0f ms (created %lld, events %lld); upsert alone %.0f ms; raw "
              "insert %.0f ms\n",
              ROWS, CUSTOMERS, median(import_ms), (long long)last.created, (long long)last.events, median(upsert_ms),
              median(raw_ms));
  // The same import beside a disk that another process keeps writing and syncing: a sync
  // made under the lock would show here.
  SliceWriter::Holds busy_holds;
  double disk_sync = 0;
  {
    bench::DiskWriter disk(QStringLiteral("disk_writer.bin"));
    widen(busy_holds, run_import(db, rows).holds);
    disk_sync = disk.longest_sync();
  }
  std::printf("longest holds of the lock: a chunk %.1f ms (its commit %.1f ms), the writer's start of the journal "
              "afresh %.1f ms; beside the busy disk (its longest sync %.0f ms): %.1f (%.1f) ms and %.1f ms\n",
              holds.slice_ms, holds.commit_ms, holds.restart_ms, disk_sync, busy_holds.slice_ms, busy_holds.commit_ms,
              busy_holds.restart_ms);

  bench::figure("excel_parse_50k_rows_vs_reader_walk", median(parse_ms) / median(walk_ms), "x");
  bench::figure("excel_parse_50k_rows_peak_rss", peak, "MiB");
  bench::figure("excel_import_1m_rows_peak_rss", million.peak_mib, "MiB");
  bench::figure("excel_import_1m_rows_reader_floor_peak_rss", million.floor_mib, "MiB");
  bench::figure("excel_import_1m_rows_peak_vs_floor", million.floor_mib > 0 ? million.peak_mib / million.floor_mib : 0, "x");
  bench::figure("excel_import_10k_vs_upsert_floor", median(import_ms) / median(upsert_ms), "x");
  bench::figure("excel_import_vs_raw_insert", median(import_ms) / median(raw_ms), "x");
  bench::figure("excel_import_events_per_created", last.created ? double(last.events) / double(last.created) : 0, "x");
  bench::figure("excel_import_events_added", double(last.events), "rows");
  bench::figure("excel_import_longest_lock_hold", std::max(holds.slice_ms, holds.restart_ms), "ms");
  bench::figure("excel_import_longest_chunk_hold", holds.slice_ms, "ms");
  bench::figure("excel_import_longest_chunk_commit", holds.commit_ms, "ms");
  bench::figure("excel_import_longest_journal_restart_hold", holds.restart_ms, "ms");
  bench::figure("excel_import_longest_lock_hold_beside_busy_disk", std::max(busy_holds.slice_ms, busy_holds.restart_ms),
                "ms");
  bench::figure("excel_import_longest_chunk_commit_beside_busy_disk", busy_holds.commit_ms, "ms");
  bench::figure("excel_import_longest_journal_restart_hold_beside_busy_disk", busy_holds.restart_ms, "ms");
  return 0;
}
