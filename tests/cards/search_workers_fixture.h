#pragma once
// A customer database from the real schema run, a pinned Beijing clock and a fake first
// vendor, for the search cache, the lead files and the search workers.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QString>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "db/db_test_fixture.h"
#include "db/schema.h"
#include "qstring_print.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm::test {

inline QString U(const char* s) { return QString::fromUtf8(s); }

// The pinned Beijing time of every test; stamps it writes read "2026-05-10 12:00".
inline const QDateTime BEIJING_NOW(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC);

// A cache stamp of a naive time.
inline QString stamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

class SearchDbTest : public DbTest {
 protected:
  void SetUp() override {
    _db_pool_close_thread();
    init_db();
    _set_beijing_time_for_tests(BEIJING_NOW);
    Timings t = timings();
    t.ds_error_pause = ms(1);
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-search-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    // Unscripted AI requests fail over to a second vendor without a key: "【AI服务繁忙】…".
    ds.set_default("/chat/completions", json_reply(500, "{}"));
    ds.set_default("/v1/tools/search", json_reply(200, R"({"data":[]})"));
    ds.set_default("/v1/tools/fetch", json_reply(200, R"({"content":""})"));
  }
  void TearDown() override {
    ds.release();
    ds.stop();
    _reset_time_offset();
    set_timings(Timings{});
    _db_pool_close_thread();
  }

  void exec(const QString& sql, const DbParams& params = {}) {
    auto c = get_connection();
    c->execute(sql, params);
    c->commit();
  }
  QVariant value(const QString& sql, const DbParams& params = {}) {
    auto row = get_connection()->execute(sql, params).fetchone();
    return row ? (*row)[0] : QVariant();
  }
  void cache_row(const QString& key, const QVariant& result, const QString& stamp, const QString& source = U("源")) {
    exec(U("INSERT OR REPLACE INTO search_cache (company, result, updated_at, source) VALUES (?,?,?,?)"),
         {key, result, stamp, source});
  }
  FakeVendor ds;
};

}  // namespace vm::test
