// A customer database in a temporary working folder, for the records benchmarks.
#pragma once
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "db/db.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "db/schema.h"
#include "db/write_lock.h"

namespace vm::bench {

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

// Gives every customer the width of a stored one: beside name, company and full name a
// chat digest and the report-sized fields, about 650 bytes of text a row.
inline void widen_customers(DbConnection& c) {
  c.execute(QStringLiteral("UPDATE customers SET chat_digest = ? || id, note = ?, focus = ?, registration = ?, "
                           "time_logic = ?, overseas_gaps = ?, role = ?"),
            {QStringLiteral("客户在展会上咨询了数控车床和立式加工中心的报价，关心交期、安装调试与售后服务，计划明年春季扩产，"
                            "预算约两百万元，决策人是采购经理，需要我们提供同行案例和CE认证资料，下周再约视频会议。"),
             QStringLiteral("老板亲自对接，偏好微信沟通，晚上八点后回复较快，注意报价单要含税和运费。"),
             QStringLiteral("交期、售后响应速度、海外认证、付款方式"), QStringLiteral("广东省深圳市宝安区"),
             QStringLiteral("对方提到三月底前要定供应商，展会前两周是跟进窗口，错过则要等到下一季度预算。"),
             QStringLiteral("东南亚渠道空白，缺少本地服务网点"), QStringLiteral("采购经理")});
  c.commit();
}

// How long `f` holds DB_WRITE_LOCK: a watcher sees the lock taken and then waits for it,
// so that work `f` does after letting go of the lock is not counted.
template <class F>
double lock_held_ms(F f) {
  std::atomic_bool done{false};
  double held = 0;
  std::thread watcher([&] {
    while (DB_WRITE_LOCK.depth() == 0 && !done.load()) std::this_thread::yield();
    const auto a = std::chrono::steady_clock::now();
    WriteGuard guard;
    held = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  });
  f();
  done = true;
  watcher.join();
  return held;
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
    init_db();
    auto c = get_connection();
    for (int from = 0; from < n; from += 20000) fill_customers(c->raw(), from, std::min(n, from + 20000));
  }
  ~BenchFolder() {
    // Every connection closes and the checkpointer ends before the folder goes: a
    // checkpoint still at work would open the next case's file, or outlive main.
    _db_pool_close_all();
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
