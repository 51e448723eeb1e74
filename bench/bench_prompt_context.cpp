// The report message list of one customer without network (every roster profile stored),
// beside its floor: the same rows read with one plain query per table.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_common.h"
#include "ammo/ammo_snapshot.h"
#include "cards/prompt_context.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "db/schema.h"

using namespace vm;

namespace {

// Measures one customer's report message list on a throwaway database at two sizes. Each size
// fills a new fixture in a temporary folder, runs the build once untimed, then takes the median of
// 15 builds and the median of 15 runs of plain reads over the same rows. Customer, messages,
// pushes, usage and roster hang together through the customer's id and shared names. Working
// directory, key, clock, configuration and ammo library belong to the whole process, so only one
// fixture may live at a time.
struct Size {
  const char* name;
  // The order matters, because SIZES fills these by position. Blocks must be above zero wherever
  // usage is, since the usage rows take their block number modulo blocks.
  int messages, pushes, blocks, usage, roster, styles;
};

// The constructor does all the seeding and the destructor undoes the process-wide parts that would
// outlive the folder. The members are destroyed after the destructor's body, so the folder goes
// last.
struct Fixture {
  QTemporaryDir dir;
  QString old;
  qint64 cid = 0;

  // The working directory changes first, so that the relative path "data" lands in the temporary
  // folder. The key is set and this thread's pooled connection dropped before init_db, so that no
  // connection of an earlier fixture is carried into this one.
  explicit Fixture(const Size& s) {
    old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QDir().mkpath(QStringLiteral("data"));
    load_sqlcipher_driver();
    DB_KEY = QStringLiteral("bench-key-0123456789abcdef");
    _db_pool_close_thread();
    init_db();
    // With the clock fixed at 10 May 2026, the pushes dated 8 May are two days old whenever the
    // benchmark runs.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC));
    // The exhibition and industry here are repeated literally in the pushes, the roster rows and
    // the library below. Change one and the others must follow.
    CONFIG.set("current_exhibition", "青岛机床展");
    CONFIG.set("current_industry", "工业/机床展");
    CONFIG.set("deepseek_api_key", "");
    auto c = get_connection();
    cid = c->execute(QStringLiteral("INSERT INTO customers (name, company, full_name, product_line, product_subline, status, "
                                    "temperature, created_at, last_interaction, target_country) VALUES ('王', '样本机床', "
                                    "'样本机床有限公司', '数控机床', '五轴', '跟进中', '温', '2026-01-01 10:00', "
                                    "'2026-05-01 10:00', '德国、法国')"))
              .lastrowid();
    std::vector<DbParams> rows;
    // Roles alternate, starting with the user. More than 20 messages are needed: the summary mark
    // is the 21st newest id, so ids 1 to 2000 give 1980 and leave 20 messages after it. With 20 or
    // fewer the subquery finds no row and the mark becomes null.
    for (int i = 0; i < s.messages; ++i)
      rows.push_back({cid, i % 2 ? "assistant" : "user", QStringLiteral("第%1条消息，价格再考虑一下").arg(i)});
    c->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?,?,?)"), rows);
    // The stored summary already reaches the window, so no summary job starts.
    c->execute(QStringLiteral("UPDATE customers SET history_summary = '摘要', summary_until_id = "
                              "(SELECT id FROM messages WHERE customer_id = ?1 ORDER BY id DESC LIMIT 1 OFFSET 20) WHERE id = ?1"),
               {cid});
    // Each push is three rows tied by one id: the intel itself, its unread link to the customer
    // and its place in the pool. The country is one of the customer's two target countries.
    for (int i = 0; i < s.pushes; ++i) {
      const qint64 id = c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, intel_kind, country) "
                                                  "VALUES (?, '机床|数控|买家', '2026-05-08', 'tender', '德国')"),
                                   {QStringLiteral("情报%1").arg(i)})
                            .lastrowid();
      c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, "
                                "industry) VALUES (?, ?, '2026-05-08', 'unread', '青岛机床展', '工业/机床展')"),
                 {cid, id});
      c->execute(QStringLiteral("INSERT INTO intel_pool (intel_id, last_seen) VALUES (?, '2026-05-08')"), {id});
    }
    rows.clear();
    // The modulo keeps every usage row on an existing block. With 500 rows over 5000 blocks each
    // row names a different one, blk-0 to blk-499; repeats begin only when usage exceeds blocks.
    for (int i = 0; i < s.usage; ++i) rows.push_back({QStringLiteral("blk-%1").arg(i % s.blocks), cid, "2026-05-01 10:00", "话"});
    c->executemany(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES (?,?,?,?)"), rows);
    rows.clear();
    std::vector<DbParams> profiles;
    // Both tables get the same company name, so the floor's left join finds a profile for each
    // roster row.
    for (int i = 0; i < s.roster; ++i) {
      rows.push_back({QStringLiteral("展商%1有限公司").arg(i), "青岛机床展"});
      profiles.push_back({QStringLiteral("展商%1有限公司").arg(i), QStringLiteral("注塑机%1").arg(i)});
    }
    c->executemany(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?,?)"), rows);
    c->executemany(QStringLiteral("INSERT OR REPLACE INTO exhibitor_profile (company_name, main_business, relation) VALUES (?,?,'未判')"),
                   profiles);
    rows.clear();
    // Every fourth rule, from the first, is of the other dimension: 5 rules give two "意图" (0 and
    // 4) and three "表达".
    for (int i = 0; i < s.styles; ++i) rows.push_back({QStringLiteral("规则%1").arg(i), i % 4 ? "表达" : "意图"});
    c->executemany(QStringLiteral("INSERT INTO style_preferences (rule, dimension) VALUES (?,?)"), rows);
    c->commit();

    nlohmann::ordered_json blocks = nlohmann::ordered_json::object();
    const char* dims[] = {"买家", "政策", "同行", "市场", "其他"};
    // Dimensions rotate through the five names. Two blocks in three carry the customer's own
    // product line: of 100 blocks, 34 are "刀具" and 66 "数控机床".
    for (int i = 0; i < s.blocks; ++i)
      blocks["blk-" + std::to_string(i)] = {{"dimension", dims[i % 5]}, {"content", "事实" + std::to_string(i)},
                                            {"product_line", i % 3 ? "数控机床" : "刀具"}};
    install_ammo_library(std::make_shared<const nlohmann::ordered_json>(
        nlohmann::ordered_json{{"exhibitions", {{"青岛机床展", {{"blocks", blocks}}}}}}));
  }
  // The pooled connection is closed and the working directory restored before the folder is
  // removed, because some platforms refuse to delete an open file or the current directory.
  ~Fixture() {
    install_ammo_library(nullptr);
    _db_pool_close_thread();
    QDir::setCurrent(old);
  }

  // A new context each time, so nothing held in the object itself carries over from one round to
  // the next.
  void build() const {
    PromptContext ctx;
    benchmark::DoNotOptimize(ctx._build_ai_messages(cid));
  }

  // One plain query per table, roster and profiles joined.
  void floor() const {
    auto c = get_connection();
    std::size_t n = 0;
    // Binds the customer's id as the single parameter, so only queries with exactly one
    // placeholder go through here; the three without any call execute directly.
    auto all = [&](const QString& sql) { n += c->execute(sql, {cid}).fetchall().size(); };
    all(QStringLiteral("SELECT * FROM customers WHERE id = ?"));
    all(QStringLiteral("SELECT role, content FROM messages WHERE customer_id = ? ORDER BY id DESC LIMIT 20"));
    all(QStringLiteral("SELECT d.content, d.tags FROM daily_intel d JOIN customer_intel ci ON d.id = ci.intel_id WHERE ci.customer_id = ?"));
    all(QStringLiteral("SELECT block_id, sent_at FROM ammo_usage WHERE customer_id = ?"));
    n += c->execute(QStringLiteral("SELECT r.company_name, p.main_business FROM exhibitor_roster r LEFT JOIN exhibitor_profile p "
                                   "ON p.company_name = r.company_name WHERE r.exhibition_name = '青岛机床展'"))
             .fetchall()
             .size();
    n += c->execute(QStringLiteral("SELECT rule, dimension FROM style_preferences")).fetchall().size();
    all(QStringLiteral("SELECT content FROM customer_events WHERE customer_id = ?"));
    n += c->execute(QStringLiteral("SELECT d.content FROM intel_pool p JOIN daily_intel d ON d.id = p.intel_id WHERE d.country IN ('德国','法国')"))
             .fetchall()
             .size();
    benchmark::DoNotOptimize(n);
  }
};

// Read as messages, pushes, blocks, usage, roster, styles: the large case has 5000 blocks and 500
// usage rows.
const Size SIZES[] = {{"large", 2000, 200, 5000, 500, 3000, 30}, {"small", 50, 10, 100, 20, 100, 5}};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  for (const Size& s : SIZES) {
    // Destroyed at the end of each pass, before the next size sets up its own folder and library.
    Fixture f(s);
    f.build();  // warm the statement cache and the library
    const double list = vm::bench::median_ms([&] { f.build(); }, 15);
    const double floor = vm::bench::median_ms([&] { f.floor(); }, 15);
    std::printf("%s: list %.3f ms, floor %.3f ms\n", s.name, list, floor);
    char name[96];
    std::snprintf(name, sizeof name, "prompt_report_list_%s_median", s.name);
    vm::bench::figure(name, list, "ms");
    std::snprintf(name, sizeof name, "prompt_report_list_%s_vs_floor", s.name);
    // A list of 12 ms over a floor of 4 ms gives 3; a floor of zero gives 0 instead of a division
    // by zero.
    vm::bench::figure(name, floor > 0 ? list / floor : 0, "x");
  }
  return 0;
}
