// A customer database in a temporary working folder, for the records benchmarks.
#pragma once
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_common.h"
#include "core/db.h"
#include "core/db_driver.h"
#include "core/db_key.h"
#include "core/db_pool.h"
#include "core/write_lock.h"

namespace vm::bench {

inline void create_tables(DbConnection& c) {
  const QStringList ddl = {
      "PRAGMA journal_mode=WAL",
      "PRAGMA synchronous=NORMAL",
      "CREATE TABLE IF NOT EXISTS customers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, company TEXT, "
      "product_line TEXT, status TEXT DEFAULT '待破冰', note TEXT, created_at TEXT, last_interaction TEXT, "
      "image_path TEXT, full_name TEXT, search_confidence TEXT, anchor_name TEXT, search_evidence TEXT, "
      "history_summary TEXT, summary_until_id INTEGER DEFAULT 0, phone TEXT, role TEXT, focus TEXT, "
      "registration TEXT, temperature TEXT, is_pinned INTEGER DEFAULT 0, exhibition_ids TEXT DEFAULT '', "
      "role_type TEXT, exhibition_profiles TEXT DEFAULT '{}', product_subline TEXT, ignored_count INTEGER DEFAULT 0, "
      "industry TEXT DEFAULT '', private_radar_done INTEGER DEFAULT 0, customer_grade TEXT DEFAULT 'B', "
      "time_window TEXT DEFAULT '', time_logic TEXT DEFAULT '', customer_type TEXT DEFAULT '', "
      "target_country TEXT DEFAULT '', overseas_gaps TEXT DEFAULT '', booth_need TEXT DEFAULT '', "
      "budget TEXT DEFAULT '', import_batch_id TEXT DEFAULT '', is_activated INTEGER DEFAULT 0, "
      "time_logic_at TEXT DEFAULT '', time_basis TEXT DEFAULT '', chat_digest TEXT DEFAULT '', "
      "temperature_locked INTEGER DEFAULT 0, grade_locked INTEGER DEFAULT 0, organizer_id INTEGER DEFAULT 0, "
      "downstream TEXT DEFAULT '', segment_key TEXT DEFAULT '', tenant_id TEXT DEFAULT '')",
      "CREATE INDEX IF NOT EXISTS idx_cust_exh ON customers(exhibition_ids)",
      "CREATE INDEX IF NOT EXISTS idx_cust_ind ON customers(industry)",
      "CREATE INDEX IF NOT EXISTS idx_cust_status ON customers(status)",
      "CREATE INDEX IF NOT EXISTS idx_cust_pin ON customers(is_pinned)",
      "CREATE TABLE IF NOT EXISTS customer_exhibitions (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "customer_id INTEGER NOT NULL, exhibition_name TEXT NOT NULL, industry TEXT DEFAULT '', "
      "quarter TEXT DEFAULT '', created_at TEXT, tenant_id TEXT DEFAULT '', UNIQUE(customer_id, exhibition_name))",
      "CREATE TABLE IF NOT EXISTS customer_events (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, "
      "event_type TEXT, content TEXT, created_at TEXT)",
      "CREATE INDEX IF NOT EXISTS idx_event_cid ON customer_events(customer_id)",
      "CREATE TABLE IF NOT EXISTS enrich_queue (customer_id INTEGER PRIMARY KEY, priority INTEGER DEFAULT 3, "
      "status TEXT DEFAULT 'pending', tries INTEGER DEFAULT 0, updated_at TEXT DEFAULT '', "
      "quality_reason TEXT DEFAULT '', quality_score INTEGER DEFAULT 0, quality_seen INTEGER DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS organizers (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE, "
      "name TEXT DEFAULT '', aliases TEXT DEFAULT '', phone TEXT DEFAULT '', note TEXT DEFAULT '')",
      "INSERT OR IGNORE INTO organizers (code) VALUES ('qingke')",
      "INSERT OR IGNORE INTO organizers (code) VALUES ('lantour')",
      "INSERT OR IGNORE INTO organizers (code) VALUES ('custom')",
  };
  for (const QString& s : ddl) c.execute(s);
  c.commit();
}

// The i-th sample customer: distinct full name, company, contact and phone.
inline QString sample_full_name(int i) { return QStringLiteral("深圳市样本%1电子科技有限公司").arg(i); }
inline QString sample_company(int i) { return QStringLiteral("样本%1电子").arg(i); }
inline QString sample_name(int i) { return QStringLiteral("联系人%1").arg(i); }
inline QString sample_phone(int i) { return QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')); }

inline void fill_customers(DbConnection& c, int from, int to) {
  std::vector<DbParams> rows;
  rows.reserve(to - from);
  for (int i = from; i < to; ++i)
    rows.push_back({sample_name(i), sample_company(i), sample_full_name(i), sample_phone(i), "照明",
                    "2026-01-01 10:00", "2026-01-01 10:00", "广州灯光展", "灯具"});
  c.executemany(QStringLiteral("INSERT INTO customers (name, company, full_name, phone, product_line, created_at, "
                               "last_interaction, exhibition_ids, industry) VALUES (?,?,?,?,?,?,?,?,?)"),
                rows);
  c.commit();
}

// A working folder of its own with data/velmoran.db holding `n` customers.
class BenchFolder {
 public:
  explicit BenchFolder(int n) {
    old_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    QDir().mkpath(QStringLiteral("data"));
    load_sqlcipher_driver();
    DB_KEY = QStringLiteral("bench-key-0123456789abcdef");
    _db_pool_close_thread();
    auto c = get_connection();
    create_tables(c->raw());
    for (int from = 0; from < n; from += 20000) fill_customers(c->raw(), from, std::min(n, from + 20000));
  }
  ~BenchFolder() {
    _db_pool_close_thread();
    QDir::setCurrent(old_);
  }
  QString db_file() const { return QDir(dir_.path()).absoluteFilePath(DB_PATH); }

 private:
  QTemporaryDir dir_;
  QString old_;
};

template <class F>
double median_us(int runs, F&& fn) {
  std::vector<double> t;
  t.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    fn(i);
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace vm::bench
