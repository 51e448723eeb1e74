// Deleting 500 customers (20 messages and 2 uploaded images each) out of 100,000: the
// deletion's rows against the plain DELETE statements of the same rows in one
// transaction, the whole deletion with its files, and the longest wait of a user's pin
// for the write lock meanwhile.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <vector>

#include "bench_lock_probe.h"
#include "bench_records_db.h"
#include "core/clock.h"
#include "db/purge.h"
#include "deletion/customer_deletion.h"

using namespace vm;
using namespace vm::bench;

namespace {

constexpr int kCustomers = 100000, kDeleted = 500;

// Appends the 500 customers to delete, their messages and their upload files.
QList<qint64> add_victims(int round) {
  auto c = get_connection();
  QList<qint64> ids;
  std::vector<DbParams> msgs;
  QDir().mkpath(QStringLiteral("data/uploads"));
  for (int i = 0; i < kDeleted; ++i) {
    // The round number keeps names and files of different calls apart: customer 7 of round 3 gets
    // the tag r3_7.
    const QString tag = QStringLiteral("r%1_%2").arg(round).arg(i);
    const QString card = QStringLiteral("data/uploads/card_") + tag + QStringLiteral(".png");
    const QString shot = QStringLiteral("data/uploads/shot_") + tag + QStringLiteral(".png");
    for (const QString& f : {card, shot}) {
      QFile out(f);
      out.open(QIODevice::WriteOnly);
      out.write("png");
    }
    const qint64 id = c->execute(QStringLiteral("INSERT INTO customers (full_name, image_path) VALUES (?, ?)"),
                                 {QStringLiteral("待删除客户%1有限公司").arg(tag), card})
                          .lastrowid();
    ids << id;
    // The two files of a customer are referenced in different places: the card by image_path, the
    // shot by the [IMAGE] markers in message 0. The rows of all customers, 500 × 20 = 10,000, are
    // collected first and inserted in one batch.
    for (int m = 0; m < 20; ++m)
      msgs.push_back({id, m % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                      m == 0 ? QStringLiteral("[IMAGE]") + shot + QStringLiteral("[/IMAGE]")
                             : QStringLiteral("第%1条：报价和交期再确认一下，展位在主通道。").arg(m)});
  }
  c->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?,?,?)"), msgs);
  c->commit();
  return ids;
}

// The floor for delete_customer_rows. The write lock is held from before the first statement until
// after the single commit, so a competing writer waits for the whole batch. The purge runs on the
// same cursor, so its rows belong to the same transaction and to the floor's time.
void plain_delete(const QList<qint64>& ids) {
  WriteGuard guard;
  auto c = get_connection();
  DbCursor cur = c->cursor();
  for (const qint64 id : ids) {
    cur.execute(QStringLiteral("DELETE FROM search_cache WHERE company = ?"), {QStringLiteral("cid_") + QString::number(id)});
    cur.execute(QStringLiteral("DELETE FROM messages WHERE customer_id = ?"), {id});
    cur.execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {id});
    purge_customer_rows(cur, id);
  }
  c->commit();
}

double ms_since(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // A fixed time keeps the run independent of the day it is started on.
  _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
  BenchFolder folder(kCustomers);
  std::vector<double> rows, floor, whole;
  double longest_wait = 0;
  int round = 0;
  for (int r = 0; r < 5; ++r) {
    // Both sides delete their customers, so each needs its own fresh 500, added before its timer
    // starts.
    QList<qint64> ids = add_victims(round++);
    QElapsedTimer t;
    {
      PinProbe same_load(1);  // the floor runs beside the same pins
      t.start();
      plain_delete(ids);
      floor.push_back(ms_since(t));
      same_load.stop();
    }

    ids = add_victims(round++);
    PinProbe pin(1);
    t.start();
    CustomerDeletionResult res = delete_customer_rows(ids, QStringLiteral("[批量删除落库失败] "));
    rows.push_back(ms_since(t));
    // Needs the result of the row deletion, so it runs second. The timer is not restarted: rows of
    // 40 ms and files of 15 ms would be recorded as 40 in rows and 55 in whole.
    remove_deleted_traces(res);
    whole.push_back(ms_since(t));
    // The probe runs on through the file removal, so waits during that part count too. It is
    // stopped before its result is read.
    pin.stop();
    longest_wait = std::max(longest_wait, pin.longest_wait());
    // A deletion that skipped customers would look faster than it is, so the run ends without
    // figures. Unlike assert, abort also works in builds with NDEBUG.
    if (res.deleted.size() != kDeleted) std::abort();
  }
  std::sort(rows.begin(), rows.end());
  std::sort(floor.begin(), floor.end());
  std::sort(whole.begin(), whole.end());
  // With five rounds the median is index 2 of the sorted times. The ratio below divides the two
  // medians, whereas the longest wait is the maximum over all rounds.
  const double o = rows[rows.size() / 2], f = floor[floor.size() / 2];
  figure("customer_deletion_500_of_100k_rows", o, "ms");
  figure("customer_deletion_500_of_100k_floor", f, "ms");
  figure("customer_deletion_rows_vs_floor", o / f, "x");
  figure("customer_deletion_500_of_100k_with_files", whole[whole.size() / 2], "ms");
  figure("customer_deletion_longest_lock_wait_of_a_pin", longest_wait, "ms");
  return 0;
}
