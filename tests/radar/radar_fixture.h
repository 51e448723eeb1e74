#pragma once
// A database built by the real schema run, a radar run context dated by the test and the
// fake AI vendor the query writer talks to.
#include <QDate>
#include <QString>
#include <QStringList>

#include <ostream>

#include "core/config_store.h"
#include "core/timings.h"
#include "intel/intel_fixture.h"
#include "radar/radar_context.h"
#include "support/fake_ai_vendors.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << "[" << l.join(" | ").toStdString() << "]"; }

namespace vm::test {

inline const std::string kQueryMarker = "你是顶级的B2B展会商业情报搜索专家";

class RadarTest : public IntelDbTest {
 protected:
  void SetUp() override {
    IntelDbTest::SetUp();
    Timings t = timings();
    t.ds_error_pause = ms(5);
    set_timings(t);
    ctx.today = kToday;
    ctx.rng.seed(7);
    ctx.progress = [this](int cid, const QString& msg) { progress << QString::number(cid) + QStringLiteral(":") + msg; };
  }
  void TearDown() override {
    ds.stop();
    IntelDbTest::TearDown();
  }
  // The fake first vendor answers the query prompt with `answer`.
  void vendor_answers(const std::string& answer) {
    if (!started_) ds.start();
    started_ = true;
    CONFIG.set("deepseek_api_key", "sk-radar-queries-0000");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    ds.set_default_for("", kQueryMarker, chat_reply(answer));
  }
  // The prompt of the last query request.
  QString last_prompt() const {
    const auto reqs = ds.requests();
    if (reqs.empty()) return {};
    const ojson body = ojson::parse(reqs.back().body);
    return QString::fromStdString(body["messages"][0]["content"].get<std::string>());
  }
  void set(const std::string& key, ojson value) {
    CONFIG.set(key, value);
    ctx.settings[key] = std::move(value);
  }
  qint64 add_customer(const QString& industry, const QString& product_line, const QString& status = "跟进中") {
    auto c = conn();
    DbCursor cur = c->execute("INSERT INTO customers (name, industry, product_line, status) VALUES ('客户', ?, ?, ?)",
                              {industry, product_line, status});
    c->commit();
    return cur.lastrowid();
  }

  RadarRunContext ctx;
  QStringList progress;
  FakeVendor ds;

 private:
  bool started_ = false;
};

}  // namespace vm::test
