/*
 * Runs each prompt test against the real schema, at a fixed time and with a local vendor. SetUp
 * points the configured API base at the fake, so summary jobs started by prompt building talk to
 * it instead of the network. The helpers insert rows and commit at once, which lets work on
 * another connection see them. TearDown drains the job pool before it stops the fake and resets
 * the shared clock and timings.
 */
#pragma once
// A customer database from the real schema run, a pinned Beijing clock (2026-05-10
// 12:00) and a fake first vendor for the prompt-context tests.
#include <QDate>
#include <QDir>
#include <QThreadPool>

#include "ammo/ammo_snapshot.h"
#include "cards/prompt_context.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "db/db_test_fixture.h"
#include "db/schema.h"
#include "support/fake_ai_vendors.h"

namespace vm::test {

inline QString S(const char* s) { return QString::fromUtf8(s); }

class PromptTest : public DbTest {
 protected:
  void SetUp() override {
    _db_pool_close_thread();
    _reset_prompt_jobs_stop();
    init_db();
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC));
    Timings t = timings();
    t.ds_error_pause = ms(1);
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-prompt-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    ds.set_default("/chat/completions", chat_reply("主营=未知"));
    install_ammo_library(nullptr);
  }
  // The order matters: release() frees replies that a test left hanging, since waitForDone() would
  // otherwise wait on a job still blocked in its call. The fake stops only when no job can be
  // using it.
  void TearDown() override {
    ds.release();
    prompt_job_pool().waitForDone();
    ds.stop();
    install_ammo_library(nullptr);
    _reset_time_offset();
    set_timings(Timings{});
    _db_pool_close_thread();
  }

  PooledConnectionPtr conn() { return get_connection(); }
  // Execute and commit go through the same held connection, because a transaction belongs to its
  // connection.
  qint64 exec(const QString& sql, const DbParams& params = {}) {
    auto c = conn();
    DbCursor cur = c->execute(sql, params);
    c->commit();
    return cur.lastrowid();
  }
  // Gives a null QVariant both for a missing row and for a stored NULL, so a test that must tell
  // them apart has to know the row exists.
  QVariant value(const QString& sql, const DbParams& params = {}) {
    auto row = conn()->execute(sql, params).fetchone();
    return row ? (*row)[0] : QVariant();
  }
  // Without columns only the name is set and the rest keep their schema defaults. Otherwise one
  // placeholder is made per parameter, so the column list must name exactly as many.
  qint64 customer(const QString& columns = {}, const DbParams& params = {}) {
    if (columns.isEmpty()) return exec(S("INSERT INTO customers (name) VALUES ('张三')"));
    QStringList marks;
    for (int i = 0; i < params.size(); ++i) marks << S("?");
    return exec(S("INSERT INTO customers (%1) VALUES (%2)").arg(columns, marks.join(',')), params);
  }
  qint64 message(qint64 cid, const QString& role, const QString& content) {
    return exec(S("INSERT INTO messages (customer_id, role, content) VALUES (?,?,?)"), {cid, role, content});
  }
  // Odd numbers are user messages and even ones assistant messages, numbered from 1 in insertion
  // order: with n = 3, m1 user, m2 assistant, m3 user.
  void messages(qint64 cid, int n, const QString& prefix = S("m")) {
    auto c = conn();
    std::vector<DbParams> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({cid, i % 2 ? S("user") : S("assistant"), prefix + QString::number(i)});
    c->executemany(S("INSERT INTO messages (customer_id, role, content) VALUES (?,?,?)"), rows);
    c->commit();
  }
  static QString content(const ojson& m) { return QString::fromStdString(m.at("content").get<std::string>()); }
  static QString role(const ojson& m) { return QString::fromStdString(m.at("role").get<std::string>()); }
  static QStringList contents(const ojson& list, std::size_t from = 0) {
    QStringList out;
    for (std::size_t i = from; i < list.size(); ++i) out << content(list[i]);
    return out;
  }

  FakeVendor ds;
};

}  // namespace vm::test
