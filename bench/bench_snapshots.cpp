// Customer snapshot files: one build against its floor (the row read and a plain write of
// the same bytes) in databases of 1,000 and 100,000 customers, and the start-up check of
// 10,000 files with 200 customers missing against listing and parsing every file once,
// with the GUI thread's longest stall while the check runs on the writer.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "bench_records_db.h"
#include "cards/lead_files.h"
#include "core/clock.h"
#include "snapshots/snapshot_document.h"
#include "snapshots/snapshot_reconcile.h"
#include "snapshots/snapshot_sections.h"
#include "snapshots/snapshot_sync.h"

using namespace vm;
using namespace vm::bench;

namespace {

// A report of the usual size with the marks the report reader looks for.
QString report_text(int i) {
  return QStringLiteral("## 企业底牌 %1\n【主攻点】交期比同行快两周，售后两小时响应\n### 微信推送文案\n王总您好，苏州展上聊过的"
                        "立式加工中心，本周有现货，方便的话我把同行案例发您。\n📞 电话实战脚本\n王总，我是展会的小李，上次您"
                        "提到交期的问题……\n【官网有据】【有据】\n")
             .arg(i) +
         QString(600, QChar(u'述'));
}

// 2,000 messages, 200 pushes, events, sent scripts and a quality row for one customer.
void give_history(qint64 cid) {
  auto c = get_connection();
  std::vector<DbParams> msgs;
  for (int i = 0; i < 2000; ++i)
    msgs.push_back({cid, i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                    i % 50 == 1 ? report_text(i) : QStringLiteral("第%1条消息：报价和交期再确认一下").arg(i)});
  c->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?,?,?)"), msgs);
  std::vector<DbParams> intel, pushes;
  for (int i = 0; i < 200; ++i) intel.push_back({QStringLiteral("情报%1：苏州机床展扩馆，新增海外采购商专场").arg(i)});
  c->executemany(QStringLiteral("INSERT INTO daily_intel (content) VALUES (?)"), intel);
  for (int i = 0; i < 200; ++i) pushes.push_back({cid, i + 1, QStringLiteral("2026-02-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))});
  c->executemany(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date) VALUES (?,?,?)"), pushes);
  for (int i = 0; i < 20; ++i) {
    c->execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?,?,?,?)"),
               {cid, QStringLiteral("状态变更"), QStringLiteral("跟进第%1次").arg(i), QStringLiteral("2026-03-01 10:00")});
    c->execute(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES ('b', ?, ?, ?)"),
               {cid, QStringLiteral("2026-03-%1 10:00").arg(1 + i, 2, 10, QLatin1Char('0')), QStringLiteral("话术%1").arg(i)});
  }
  c->execute(QStringLiteral("INSERT INTO enrich_queue (customer_id, quality_score, quality_reason) VALUES (?, 80, '完整')"), {cid});
  c->commit();
}

// The least a write that survives a crash costs, without our code: a temporary file of
// the bytes, synced to disk and renamed over the target, so that after a crash the old
// or the new file is whole (the guarantee the store gives, no more).
void safe_write(const QString& path, const QByteArray& bytes) {
  const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".safe.tmp"));
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fdatasync(fd) != 0) std::abort();
  ::close(fd);
  if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) std::abort();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double build_once(int n) {
  BenchFolder folder(n);
  {
    auto c = get_connection();
    widen_customers(c->raw());
  }
  const qint64 cid = n / 2;
  give_history(cid);
  const ojson organizer = _sync_read_organizer();
  _sync_local_json(cid, &organizer);  // the file exists from here on, as after the first change
  const QString path = lead_file_path(sample_full_name(int(cid) - 1));
  const QByteArray bytes = [&] {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();

  std::vector<double> ours, floor, atomic_floor, safe_floor;
  for (int round = 0; round < 60; ++round) {
    QElapsedTimer t;
    t.start();
    _sync_local_json(cid, &organizer);
    ours.push_back(double(t.nsecsElapsed()) / 1e6);

    // A floor: the row read, then `write` of the same bytes.
    const auto row_and = [&](std::vector<double>& into, auto write) {
      t.start();
      auto c = get_connection();
      DbCursor cur = c->cursor();
      const auto row = _sync_customer_row(cur, cid);
      write();
      c->close();
      if (!row) std::abort();
      into.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    row_and(floor, [&] {
      QFile out(path + QStringLiteral(".plain"));
      out.open(QIODevice::WriteOnly | QIODevice::Truncate);
      out.write(bytes);
    });
    // The same floor with the atomic, synced replace every store makes (QSaveFile).
    row_and(atomic_floor, [&] { write_lead_file(path + QStringLiteral(".atomic"), bytes); });
    row_and(safe_floor, [&] { safe_write(path + QStringLiteral(".safe"), bytes); });
  }
  const std::string k = n >= 100000 ? "100k" : std::to_string(n / 1000) + "k";
  const double o = median(ours), f = median(floor);
  figure(("snapshot_build_" + k).c_str(), o, "ms");
  figure(("snapshot_build_floor_" + k).c_str(), f, "ms");
  figure(("snapshot_build_vs_floor_" + k).c_str(), o / f, "x");
  figure(("snapshot_build_vs_atomic_write_floor_" + k).c_str(), o / median(atomic_floor), "x");
  figure(("snapshot_build_safe_write_floor_" + k).c_str(), median(safe_floor), "ms");
  figure(("snapshot_build_vs_safe_write_floor_" + k).c_str(), o / median(safe_floor), "x");
  return o;
}

void reconcile_run() {
  constexpr int kFiles = 10000, kMissing = 200;
  BenchFolder folder(kFiles + kMissing);
  // About 3 KB a file: a real snapshot of the first customer, renamed for every other one.
  {
    auto c = get_connection();
    widen_customers(c->raw());
  }
  ensure_lead_files_dir();
  _sync_local_json(1);
  ojson proto = _sync_load_snapshot(lead_file_path(sample_full_name(0)));
  for (int i = 0; i < kFiles; ++i) {
    proto["cid"] = i + 1;
    proto["company"] = sample_full_name(i).toStdString();
    const QString path = lead_file_path(sample_full_name(i));
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(QByteArray::fromStdString(proto.dump(2, ' ', false)));
  }
  const auto drop_built = [&] {
    for (int i = kFiles; i < kFiles + kMissing; ++i) QFile::remove(lead_file_path(sample_full_name(i)));
  };

  std::vector<double> pass, floor, builds;
  for (int round = 0; round < 3; ++round) {
    drop_built();
    QElapsedTimer t;
    t.start();
    {
      auto c = get_connection();
      int rows = 0;
      c->cursor().execute_each(QStringLiteral("SELECT id, full_name, company FROM customers"), {},
                               [&](const DbRowView& r) { rows += r.text(1).isEmpty() ? 0 : 1; });
      c->close();
      int parsed = 0;
      for (const QString& name : QDir(LEAD_FILES_DIR).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::NoSort))
        parsed += read_lead_json(LEAD_FILES_DIR + QLatin1Char('/') + name).is_object() ? 1 : 0;
      if (rows == 0 || parsed == 0) std::abort();
    }
    floor.push_back(double(t.nsecsElapsed()) / 1e6);

    t.start();
    const ojson organizer = _sync_read_organizer();
    for (int i = kFiles; i < kFiles + kMissing; ++i) _sync_local_json(i + 1, &organizer);
    builds.push_back(double(t.nsecsElapsed()) / 1e6);

    drop_built();
    t.start();
    const ReconcileResult r = _reconcile_customer_leads();
    pass.push_back(double(t.nsecsElapsed()) / 1e6);
    if (r.builds != kMissing) std::abort();
  }
  const double p = median(pass), f = median(floor), b = median(builds);
  figure("snapshot_reconcile_10k_files", p, "ms");
  figure("snapshot_reconcile_floor_10k_files", f, "ms");
  figure("snapshot_reconcile_200_builds", b, "ms");
  figure("snapshot_reconcile_vs_floor_plus_builds", p / (f + b), "x");

  // The same pass from the window's side: on the writer, while a 5 ms timer ticks here.
  drop_built();
  SnapshotSync sync;
  bool done = false;
  QObject::connect(&sync, &SnapshotSync::idle, [&done] { done = true; });
  QElapsedTimer gap;
  double longest = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
    gap.restart();
  });
  gap.start();
  tick.start();
  sync.reconcile();
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  tick.stop();
  figure("snapshot_reconcile_gui_longest_stall", longest, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
  const double small = build_once(1000);
  const double large = build_once(100000);
  figure("snapshot_build_100k_vs_1k", large / small, "x");
  reconcile_run();
  return 0;
}
