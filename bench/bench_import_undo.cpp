// Undoing an Excel import of 10,000 customers, half of them followed up (3 messages
// each), out of 100,000: the undo against the plain statements of the same rows in one
// transaction (the untouched half deleted, the marks of the other half released), and
// the longest wait of a user's pin for the write lock meanwhile. Then the import records
// list of 200 batches against its one grouped count.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

#include "bench_lock_probe.h"
#include "bench_records_db.h"
#include "core/clock.h"
#include "db/purge.h"
#include "imports/import_batches.h"

using namespace vm;
using namespace vm::bench;

namespace {

// kBatch must stay even: main expects the undo to remove exactly kBatch / 2 customers and keep as
// many.
constexpr int kCustomers = 100000, kBatch = 10000;

// The batch's customers: every other one followed up. Returns the untouched ids.
QList<qint64> add_batch(const QString& batch_no) {
  auto c = get_connection();
  QList<qint64> untouched;
  // The child rows are gathered first and written in three bulk inserts, since each needs a
  // customer id that exists only after that customer's own insert.
  std::vector<DbParams> msgs, events, queue;
  for (int i = 0; i < kBatch; ++i) {
    const qint64 id = c->execute(QStringLiteral("INSERT INTO customers (full_name, company, import_batch_id) VALUES (?, ?, ?)"),
                                 {QStringLiteral("%1导入客户%2有限公司").arg(batch_no).arg(i), QStringLiteral("导入%1").arg(i), batch_no})
                          .lastrowid();
    events.push_back({id, QStringLiteral("批次导入"), QStringLiteral("Excel 批量导入")});
    queue.push_back({id});
    // Odd i counts as followed up. With kBatch at 10,000 that makes 5,000 customers with 15,000
    // messages and 5,000 returned ids.
    if (i % 2)
      for (int m = 0; m < 3; ++m) msgs.push_back({id, QStringLiteral("user"), QStringLiteral("第%1条：报价再确认一下。").arg(m)});
    else
      untouched << id;
  }
  c->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?,?,?)"), msgs);
  c->executemany(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content) VALUES (?,?,?)"), events);
  c->executemany(QStringLiteral("INSERT INTO enrich_queue (customer_id) VALUES (?)"), queue);
  // Ends the set-up's transaction before any undo is timed; left open, it would keep the pins'
  // connection from writing.
  c->commit();
  return untouched;
}

// The floor for revoke_import_batch. One guard and one commit span the whole loop, so a pin that
// arrives meanwhile waits for all the remaining rows.
void plain_undo(const QString& batch_no, const QList<qint64>& untouched) {
  WriteGuard guard;
  auto c = get_connection();
  DbCursor cur = c->cursor();
  for (const qint64 id : untouched) {
    // Cache rows of a customer are found by a key kept in the company column: id 57 gives cid_57.
    cur.execute(QStringLiteral("DELETE FROM search_cache WHERE company = ?"), {QStringLiteral("cid_") + QString::number(id)});
    cur.execute(QStringLiteral("DELETE FROM messages WHERE customer_id = ?"), {id});
    cur.execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {id});
    purge_customer_rows(cur, id);
  }
  // The untouched half is gone by now, so this meets just the 5,000 followed-up customers that
  // still carry the number.
  cur.execute(QStringLiteral("UPDATE customers SET import_batch_id = '' WHERE import_batch_id = ?"), {batch_no});
  c->commit();
}

// Nanoseconds are divided so that fractions of a millisecond survive.
double ms_since(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Sorts its own copy, so the caller's order stays. Three values give v[1], an even count gives the
// upper of the middle two, and an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
  BenchFolder folder(kCustomers);
  std::vector<double> undo, floor, ratio;
  double longest_wait = 0;
  // An undo uses up its batch, so every round adds two new ones of the same shape, one for each
  // side.
  for (int r = 0; r < 3; ++r) {
    const QString a = QStringLiteral("IMP_A%1").arg(r), b = QStringLiteral("IMP_B%1").arg(r);
    const QList<qint64> plain = add_batch(a);
    // The ids are dropped here because revoke_import_batch is given the batch number alone.
    add_batch(b);
    QElapsedTimer t;
    double f = 0, u = 0;
    {
      PinProbe same_load(1);  // the floor runs beside the same pins
      t.start();
      plain_undo(a, plain);
      // Read before stop, so that joining the probe's thread is not counted.
      f = ms_since(t);
      same_load.stop();
    }
    {
      // The constructor returns once the probe's thread has its connection open, so opening it
      // does not fall into the timed part.
      PinProbe pin(1);
      t.start();
      const ImportRevokeResult res = revoke_import_batch(b);
      u = ms_since(t);
      // stop joins the thread and makes the results readable, so it has to come before
      // longest_wait. A std::thread destroyed while still joinable would end the program.
      pin.stop();
      longest_wait = std::max(longest_wait, pin.longest_wait());
      // An undo that removed or kept another number of rows did other work than the floor, so the
      // run ends without a figure.
      if (res.removed != kBatch / 2 || res.kept != kBatch / 2 || res.failed) std::abort();
    }
    floor.push_back(f);
    undo.push_back(u);
    // Each ratio pairs two times from the same round; the median of these can differ from the
    // ratio of the two medians.
    ratio.push_back(u / f);
  }
  figure("import_undo_10k_of_100k", median(undo), "ms");
  figure("import_undo_10k_of_100k_floor", median(floor), "ms");
  figure("import_undo_vs_plain_deletes", median(ratio), "x");
  figure("import_undo_longest_lock_wait_of_a_pin", longest_wait, "ms");

  // 200 records, 100 customers each.
  {
    auto c = get_connection();
    for (int i = 0; i < 200; ++i) {
      const QString no = QStringLiteral("IMP_LIST%1").arg(i, 3, 10, QLatin1Char('0'));
      c->execute(QStringLiteral("INSERT INTO import_batches (batch_no, file_name, created_at, total, success, detail) "
                                "VALUES (?, '老客户.xlsx', '2026-03-10 12:00', 100, 100, '{\"skipped\": [], \"missing_full\": []}')"),
                 {no});
      // Half-open ranges keep the batches apart: i = 0 marks ids 1 to 100, i = 199 marks ids
      // 19,901 to 20,000.
      c->execute(QStringLiteral("UPDATE customers SET import_batch_id = ? WHERE id > ? AND id <= ?"),
                 {no, qint64(i) * 100, qint64(i + 1) * 100});
    }
    c->commit();
  }
  QStringList marks;
  DbParams params;
  for (int i = 0; i < 200; ++i) {
    marks << QStringLiteral("?");
    // One value for each question mark, padded as in the inserts: 7 becomes IMP_LIST007.
    params.push_back(QStringLiteral("IMP_LIST%1").arg(i, 3, 10, QLatin1Char('0')));
  }
  const QString grouped = QStringLiteral("SELECT import_batch_id, COUNT(*) FROM customers WHERE import_batch_id IN (") +
                          marks.join(QLatin1Char(',')) + QStringLiteral(") GROUP BY import_batch_id");
  qint64 sink = 0;
  const Paired list = paired_ms(
      [&] {
        const ImportBatchList l = read_import_batches(200);
        if (l.records.size() != 200 || l.records[0].live != 100) std::abort();
        // The text of every record is built too, so the figure covers the list's wording as well
        // as its read.
        for (const ImportBatchRecord& rec : l.records) sink += import_batch_item_text(rec).size();
      },
      [&] {
        auto c = get_connection();
        c->cursor().execute_each(grouped, params, [&sink](const DbRowView& row) { sink += row.integer(1).value_or(0); });
      },
      21);
  // Zero would mean that neither side read anything. The test also keeps the results in use.
  if (sink == 0) std::abort();
  figure("import_records_200_batches", list.figure_ms, "ms");
  figure("import_records_200_batches_floor", list.floor_ms, "ms");
  figure("import_records_vs_grouped_count", list.ratio, "x");
  return 0;
}
