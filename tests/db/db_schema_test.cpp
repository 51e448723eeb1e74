// The schema run: a new file and an old file end with the same layout, a second run
// changes nothing, the stages' clean-ups and fills, and the order and guards of the
// registered start-up backfills.
#include <QFile>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "db/schema.h"
#include "db/write_lock.h"
#include "db_test_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

// Every table of the schema with its columns: "name TYPE default" (default as SQLite
// reports it; "-" for none), in the order a new file has them.
const std::map<QString, QStringList>& layout() {
  // Built on the first call and shared after that. The map sorts its tables by name, so only the
  // order inside each column list counts. A default is SQL text with its quotes: '' is an
  // empty-string default, while - means the column has none.
  static const std::map<QString, QStringList> t = {
      {"customers",
       {"id INTEGER -", "name TEXT -", "company TEXT -", "product_line TEXT -", "status TEXT '待破冰'", "note TEXT -",
        "created_at TEXT -", "last_interaction TEXT -", "image_path TEXT -", "full_name TEXT -", "search_confidence TEXT -",
        "anchor_name TEXT -", "search_evidence TEXT -", "history_summary TEXT -", "summary_until_id INTEGER 0", "phone TEXT -",
        "role TEXT -", "focus TEXT -", "registration TEXT -", "temperature TEXT -", "is_pinned INTEGER 0",
        "exhibition_ids TEXT ''", "role_type TEXT -", "exhibition_profiles TEXT '{}'", "product_subline TEXT -",
        "ignored_count INTEGER 0", "industry TEXT ''", "private_radar_done INTEGER 0", "customer_grade TEXT 'B'",
        "time_window TEXT ''", "time_logic TEXT ''", "customer_type TEXT ''", "target_country TEXT ''",
        "overseas_gaps TEXT ''", "booth_need TEXT ''", "budget TEXT ''", "import_batch_id TEXT ''", "is_activated INTEGER 0",
        "time_logic_at TEXT ''", "time_basis TEXT ''", "chat_digest TEXT ''", "temperature_locked INTEGER 0",
        "grade_locked INTEGER 0", "organizer_id INTEGER 0", "downstream TEXT ''", "segment_key TEXT ''", "tenant_id TEXT ''"}},
      {"customer_exhibitions",
       {"id INTEGER -", "customer_id INTEGER -", "exhibition_name TEXT -", "industry TEXT ''", "quarter TEXT ''",
        "created_at TEXT -", "tenant_id TEXT ''"}},
      {"fit_judgements",
       {"id INTEGER -", "customer_id INTEGER -", "intel_id INTEGER -", "rule_score INTEGER 0", "llm_score INTEGER 0",
        "verdict TEXT ''", "reason TEXT ''", "model TEXT ''", "created_at TEXT -"}},
      {"p2_meta", {"k TEXT -", "v TEXT -"}},
      {"radar_feedback",
       {"id INTEGER -", "customer_id INTEGER -", "intel_id INTEGER -", "action TEXT -", "segment_key TEXT ''",
        "sales_name TEXT ''", "target_exhibition TEXT ''", "industry TEXT ''", "created_at TEXT -", "tenant_id TEXT ''"}},
      {"messages",
       {"id INTEGER -", "customer_id INTEGER -", "role TEXT -", "content TEXT -", "created_at TEXT -", "thinking TEXT -",
        "search_text TEXT -", "search_source TEXT -", "thinking_time REAL -"}},
      {"message_events",
       {"id INTEGER -", "customer_id INTEGER -", "msg_id INTEGER 0", "kind TEXT -", "payload TEXT -", "created_at TEXT -"}},
      {"customer_facts",
       {"id INTEGER -", "customer_id INTEGER -", "key TEXT -", "value TEXT -", "owner TEXT 'customer'", "source TEXT ''",
        "confidence TEXT 'mid'", "created_at TEXT -"}},
      {"search_cache", {"id INTEGER -", "company TEXT -", "result TEXT -", "updated_at TEXT -", "source TEXT -"}},
      {"import_batches",
       {"id INTEGER -", "batch_no TEXT -", "file_name TEXT -", "created_at TEXT -", "total INTEGER 0", "success INTEGER 0",
        "skipped INTEGER 0", "missing_full INTEGER 0", "detail TEXT ''", "merged INTEGER 0"}},
      {"pending_snapshot_removals", {"customer_id INTEGER -"}},
      {"pending_upload_removals", {"customer_id INTEGER -", "path TEXT -"}},
      {"pending_exhibition_renames",
       {"id INTEGER -", "old_name TEXT -", "new_name TEXT -", "state TEXT 'running'", "created_at TEXT ''"}},
      {"pending_exhibition_rename_rows",
       {"rename_id INTEGER -", "tbl TEXT -", "row_id INTEGER -", "before TEXT -", "after TEXT -"}},
      {"intel_show_names", {"tbl TEXT -", "name TEXT -", "top_id INTEGER -"}},
      {"page_drafts",
       {"customer_id INTEGER -", "line TEXT ''", "pictures TEXT '[]'", "unsaved TEXT '[]'", "updated_at TEXT ''"}},
      {"build_tasks", {"task_key TEXT -", "stage TEXT ''", "cid INTEGER 0", "updated_at TEXT ''"}},
      {"enrich_queue",
       {"customer_id INTEGER -", "priority INTEGER 3", "status TEXT 'pending'", "tries INTEGER 0", "updated_at TEXT ''",
        "quality_reason TEXT ''", "quality_score INTEGER 0", "quality_seen INTEGER 0"}},
      {"organizers",
       {"id INTEGER -", "code TEXT -", "name TEXT ''", "aliases TEXT ''", "phone TEXT ''", "note TEXT ''"}},
      {"enrich_daily", {"day TEXT -", "done INTEGER 0", "failed INTEGER 0"}},
      {"ammo_usage", {"id INTEGER -", "block_id TEXT -", "customer_id INTEGER -", "sent_at TEXT -", "saying TEXT -"}},
      {"style_preferences",
       {"id INTEGER -", "rule TEXT -", "dimension TEXT '意图'", "is_active INTEGER 1", "source_count INTEGER 1",
        "blocked_count INTEGER 0", "situation TEXT 'all'"}},
      {"style_samples",
       {"id INTEGER -", "orig TEXT -", "edit TEXT -", "created_at TEXT -", "situation TEXT 'all'", "processed INTEGER 0"}},
      {"roleplay_sessions",
       {"id INTEGER -", "customer_id INTEGER -", "mode TEXT -", "score INTEGER -", "result TEXT -", "summary TEXT -",
        "created_at TEXT -", "title TEXT '未命名复盘'", "is_starred INTEGER 0"}},
      {"roleplay_messages", {"id INTEGER -", "session_id INTEGER -", "role TEXT -", "content TEXT -", "created_at TEXT -"}},
      {"ai_history", {"id INTEGER -", "title TEXT -", "created_at TEXT -", "is_pinned INTEGER 0"}},
      {"ai_messages",
       {"id INTEGER -", "history_id INTEGER -", "role TEXT -", "content TEXT -", "search_text TEXT -", "thinking TEXT -",
        "created_at TEXT -"}},
      {"daily_intel",
       {"id INTEGER -", "content TEXT -", "detail_content TEXT ''", "tags TEXT -", "intel_date TEXT -",
        "target_exhibition TEXT -", "industry TEXT '工业/机床展'", "source_url TEXT ''", "pub_date TEXT ''",
        "is_starred INTEGER 0", "signal_type TEXT ''", "product_line TEXT ''", "downstream TEXT ''", "country TEXT ''",
        "entity TEXT ''", "action TEXT ''", "content_hash TEXT ''", "intel_kind TEXT ''", "cluster_id TEXT ''",
        "tenant_id TEXT ''"}},
      {"customer_intel",
       {"id INTEGER -", "customer_id INTEGER -", "intel_id INTEGER -", "intel_date TEXT -", "status TEXT 'unread'",
        "target_exhibition TEXT -", "industry TEXT '工业/机床展'", "fit_score INTEGER 0", "fit_reason TEXT ''",
        "stage_at_push TEXT ''", "cluster_id TEXT ''", "tenant_id TEXT ''", "sales_name TEXT ''"}},
      {"p1_meta", {"k TEXT -", "v TEXT -"}},
      {"exhibitor_roster",
       {"id INTEGER -", "company_name TEXT -", "exhibition_name TEXT ''", "created_at TEXT -", "session_year TEXT ''"}},
      {"exhibitor_profile",
       {"company_name TEXT -", "norm_name TEXT ''", "main_business TEXT ''", "scale TEXT ''", "past_exhibitions TEXT ''",
        "overseas TEXT ''", "relation TEXT '未判'", "source TEXT ''", "updated_at TEXT ''"}},
      {"ammo_kv_store", {"id INTEGER -", "data TEXT -"}},
      {"customer_events", {"id INTEGER -", "customer_id INTEGER -", "event_type TEXT -", "content TEXT -", "created_at TEXT -"}},
      {"buyer_registration",
       {"id INTEGER -", "exhibition_name TEXT -", "company_name TEXT ''", "contact_name TEXT ''", "phone TEXT ''",
        "email TEXT ''", "country TEXT ''", "product_interest TEXT ''", "source TEXT ''", "status TEXT 'new'",
        "tenant_id TEXT ''", "created_at TEXT -"}},
      {"booth_inventory",
       {"id INTEGER -", "exhibition_name TEXT -", "booth_no TEXT ''", "hall TEXT ''", "area REAL 0", "price REAL 0",
        "status TEXT 'available'", "note TEXT ''", "tenant_id TEXT ''", "created_at TEXT -"}},
      {"subsidy_policy",
       {"id INTEGER -", "exhibition_name TEXT -", "country TEXT ''", "policy_name TEXT ''", "amount TEXT ''",
        "deadline TEXT ''", "requirements TEXT ''", "source_url TEXT ''", "status TEXT 'active'", "tenant_id TEXT ''",
        "created_at TEXT -"}},
      {"past_results",
       {"id INTEGER -", "exhibition_name TEXT -", "year TEXT ''", "exhibitor_count INTEGER 0", "buyer_count INTEGER 0",
        "deal_amount TEXT ''", "country_distribution TEXT ''", "note TEXT ''", "tenant_id TEXT ''", "created_at TEXT -"}},
      {"exhibition_milestones",
       {"exhibition_name TEXT -", "recruit_start TEXT ''", "early_bird TEXT ''", "booth_deadline TEXT ''",
        "visa_deadline TEXT ''", "updated_at TEXT -"}},
      {"radar_run_days",
       {"run_date TEXT -", "exhibition TEXT -", "industry TEXT -", "created_at TEXT -", "claimed_by TEXT ''"}},
      {"intel_pool",
       {"id INTEGER -", "intel_id INTEGER -", "route TEXT ''", "industry TEXT ''", "country TEXT ''", "intel_kind TEXT ''",
        "first_seen TEXT ''", "last_seen TEXT ''", "last_exhibition TEXT ''", "tenant_id TEXT ''"}},
  };
  return t;
}

const QStringList kIndexes = {
    "idx_cust_exh_name", "idx_cust_exh_cid", "idx_cust_exh_ind", "idx_fit_judge_intel", "idx_radar_fb_seg",
    "idx_radar_fb_at", "idx_msg_events_cid", "idx_facts_cid", "idx_daily_intel_date", "idx_customer_intel_cid_date",
    "idx_daily_intel_hash", "idx_daily_intel_signal", "idx_daily_intel_kind", "idx_exhibitor_name",
    "idx_exhibitor_profile_norm", "idx_event_cid", "idx_cust_exh", "idx_cust_ind", "idx_cust_status", "idx_cust_pin",
    "idx_msg_cid", "idx_asset_buyer_ex", "idx_asset_buyer_country", "idx_asset_booth_ex", "idx_asset_booth_status",
    "idx_asset_subsidy_ex", "idx_asset_results_ex", "idx_daily_cluster", "idx_ci_cluster", "idx_cust_segment",
    "idx_intel_pool_industry", "idx_intel_pool_country", "idx_radar_fb_show", "idx_intel_pool_show"};

class DbSchemaTest : public DbTest {
 protected:
  // Registrations outlive a test, and the callbacks hold references to the test's local variables.
  // Without this the next test's init_db() would call into variables that are gone.
  ~DbSchemaTest() override { _clear_schema_registrations(); }

  static QStringList columns(DbConnection& c, const QString& table) {
    QStringList out;
    for (const DbRow& r : c.execute(QStringLiteral("PRAGMA table_info(") + quote_identifier(table) + QStringLiteral(")")).fetchall()) {
      // SQLite reports the default as the SQL text of the declaration, or NULL when there is none:
      // a column declared DEFAULT 'B' arrives here as 'B' with its quotes.
      const QVariant d = r.value(QStringLiteral("dflt_value"));
      out << r.value(QStringLiteral("name")).toString() + QLatin1Char(' ') + r.value(QStringLiteral("type")).toString() +
                 QLatin1Char(' ') + (d.isNull() ? QStringLiteral("-") : d.toString());
    }
    return out;
  }
  // A connection of its own, apart from the pooled one that get_connection() returns to a thread,
  // so it sees only what a run has committed.
  std::shared_ptr<DbConnection> open_db() { return open_file(DB_PATH, true); }
  // Everything a run could change: the schema text and every row of every table.
  QString dump() {
    auto c = open_db();
    QString out;
    // sqlite_master also lists sqlite_sequence, so the AUTOINCREMENT counters are in the text too:
    // a run that added a row to such a table and deleted it again would still show. Sorting by
    // name keeps two dumps comparable.
    for (const DbRow& r : c->execute(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")).fetchall()) {
      out += r[0].toString() + QLatin1Char('|') + r[1].toString() + QLatin1Char('|') + r[2].toString() + QLatin1Char('\n');
      if (r[0].toString() == QLatin1String("table")) {
        for (const DbRow& row : c->execute(QStringLiteral("SELECT * FROM ") + quote_identifier(r[1].toString())).fetchall()) {
          for (const QVariant& v : row.values()) out += v.toString() + QLatin1Char(',');
          out += QLatin1Char('\n');
        }
      }
    }
    return out;
  }
};

TEST_F(DbSchemaTest, NewFileGetsTheWholeLayoutAndASecondRunChangesNothing) {
  LogCapture log;
  init_db();
  // A failed backfill is only logged and the run goes on, so the log is searched for the word 失败
  // (failed) as well as the tables being checked.
  EXPECT_FALSE(log.contains(QStringLiteral("失败"))) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("[数据库硬化] 千客级索引矩阵构建完毕！")));
  EXPECT_TRUE(log.contains(QStringLiteral("[数据清理] 已清理模型编造的模板对话记录")));
  EXPECT_FALSE(_db_is_plaintext(DB_PATH));

  auto c = open_db();
  QStringList tables;
  for (const DbRow& r : c->execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")).fetchall())
    tables << r[0].toString();
  // layout() has 41 entries as well, so this count together with the column check below leaves no
  // room for a table that is not listed. A new table needs both a higher count and an entry there.
  EXPECT_EQ(tables.size(), 41);
  for (const auto& [table, cols] : layout()) EXPECT_EQ(columns(*c, table), cols) << table.toStdString();
  for (const QString& idx : kIndexes) {
    EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND name=?"), {idx}).fetchone()->values()[0].toInt(), 1)
        << idx.toStdString();
  }
  auto orgs = c->execute(QStringLiteral("SELECT id, code, name FROM organizers ORDER BY id")).fetchall();
  ASSERT_EQ(orgs.size(), 3u);
  // The codes are joined in id order into one string, which checks all three and their order at
  // once. With the third id equal to 3, the seed has used 1, 2 and 3.
  EXPECT_EQ(orgs[0][1].toString() + orgs[1][1].toString() + orgs[2][1].toString(), QStringLiteral("qingkelantourcustom"));
  EXPECT_EQ(orgs[2][0].toInt(), 3);
  EXPECT_EQ(c->execute(QStringLiteral("PRAGMA journal_mode")).fetchone()->values()[0].toString(), QStringLiteral("wal"));
  c->close();

  const QString before = dump();
  init_db();
  const QString after = dump();
  EXPECT_TRUE(after == before) << "before:\n" << before.toStdString() << "\nafter:\n" << after.toStdString();
}

// A file of a version that indexed the intel or its pushes by show loses those indexes,
// which every clean-up of the radar kept up under the write lock.
TEST_F(DbSchemaTest, IntelIndexesByShowAreDropped) {
  init_db();
  // Only the two intel tables are asked about: kIndexes has names with _show that belong to other
  // tables, such as idx_radar_fb_show, and those are meant to stay.
  const auto indexes = [this] {
    auto c = open_db();
    QStringList out;
    for (const DbRow& r : c->execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                    "tbl_name IN ('daily_intel', 'customer_intel') ORDER BY name"))
                              .fetchall())
      out << r[0].toString();
    return out;
  };
  const QStringList fresh = indexes();
  {
    auto c = open_db();
    for (const char* sql : {"CREATE INDEX idx_daily_intel_show ON daily_intel(target_exhibition)",
                            "CREATE INDEX idx_customer_intel_show ON customer_intel(target_exhibition)",
                            "CREATE INDEX idx_daily_intel_show_date ON daily_intel(target_exhibition, intel_date)",
                            "CREATE INDEX idx_customer_intel_show_date ON customer_intel(target_exhibition, intel_date)"})
      c->execute(QString::fromUtf8(sql));
    c->commit();
  }
  init_db();
  EXPECT_EQ(indexes(), fresh);
  // Equal lists alone would also pass if a new file had such an index itself, so the names are
  // checked too.
  for (const QString& name : fresh) EXPECT_FALSE(name.contains(QLatin1String("_show"))) << name.toStdString();
}

TEST_F(DbSchemaTest, OldFileIsCompletedWithoutLosingRows) {
  {
    auto c = open_db();
    // The layout of an early version: the customer record before its added columns.
    c->execute(QStringLiteral(
        "CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, company TEXT, product_line TEXT, "
        "status TEXT DEFAULT '待破冰', note TEXT, created_at TEXT, last_interaction TEXT, image_path TEXT, full_name TEXT, "
        "search_confidence TEXT, anchor_name TEXT, search_evidence TEXT, history_summary TEXT, summary_until_id INTEGER DEFAULT 0, "
        "phone TEXT, role TEXT, focus TEXT, registration TEXT, temperature TEXT, is_pinned INTEGER DEFAULT 0, "
        "exhibition_ids TEXT DEFAULT '', role_type TEXT, exhibition_profiles TEXT DEFAULT '{}', product_subline TEXT, "
        "ignored_count INTEGER DEFAULT 0, industry TEXT DEFAULT '', private_radar_done INTEGER DEFAULT 0)"));
    c->execute(QStringLiteral("CREATE TABLE style_preferences (id INTEGER PRIMARY KEY AUTOINCREMENT, rule TEXT)"));
    c->execute(QStringLiteral("CREATE TABLE daily_intel (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT, tags TEXT, "
                              "intel_date TEXT, target_exhibition TEXT, industry TEXT DEFAULT '工业/机床展', pub_date TEXT DEFAULT '')"));
    // code is UNIQUE and the row inserted below takes one of the seeded codes, so the seeding of
    // organizers meets a duplicate.
    c->execute(QStringLiteral("CREATE TABLE organizers (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE, name TEXT DEFAULT '', "
                              "aliases TEXT DEFAULT '', phone TEXT DEFAULT '', note TEXT DEFAULT '')"));
    c->execute(QStringLiteral("INSERT INTO customers (name, company) VALUES ('王五', '甲公司')"));
    c->execute(QStringLiteral("INSERT INTO style_preferences (rule) VALUES ('少用感叹号')"));
    c->execute(QStringLiteral("INSERT INTO daily_intel (content, intel_date) VALUES ('招标', '2026-12-01')"));
    c->execute(QStringLiteral("INSERT INTO organizers (code, name) VALUES ('lantour', '岚途名')"));
    c->commit();
  }
  init_db();
  auto c = open_db();
  // Same columns as a new file (old ones first, added ones appended).
  for (const auto& [table, cols] : layout()) {
    // ALTER TABLE ADD COLUMN puts a column last. detail_content is third in a new daily_intel but
    // comes after pub_date in this one, so the lists are sorted and only names, types and defaults
    // are compared.
    QStringList got = columns(*c, table), want = cols;
    got.sort();
    want.sort();
    EXPECT_EQ(got, want) << table.toStdString();
  }
  auto row = c->execute(QStringLiteral("SELECT name, customer_grade, tenant_id, organizer_id, segment_key FROM customers")).fetchall();
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0].toString(), QStringLiteral("王五"));
  // An added column with a DEFAULT gives its value to rows that were there before, so the old
  // customer reads B and needs no UPDATE.
  EXPECT_EQ(row[0][1].toString(), QStringLiteral("B"));
  EXPECT_EQ(row[0][2].toString(), QString(""));
  EXPECT_EQ(row[0][3].toInt(), 0);
  EXPECT_EQ(c->execute(QStringLiteral("SELECT source_count, situation FROM style_preferences")).fetchone()->values(),
            (QVariantList{1, QStringLiteral("all")}));
  auto orgs = c->execute(QStringLiteral("SELECT id, code, name FROM organizers ORDER BY id")).fetchall();
  ASSERT_EQ(orgs.size(), 3u);
  // The file's own lantour row keeps id 1 and its name. The seed adds just the missing codes,
  // which makes three rows and not four.
  EXPECT_EQ(orgs[0][1].toString(), QStringLiteral("lantour"));
  EXPECT_EQ(orgs[0][2].toString(), QStringLiteral("岚途名"));
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='idx_cust_segment'")).fetchone()->values()[0].toInt(), 1);
}

TEST_F(DbSchemaTest, TemplateRepliesAreRemovedAndRosterCompaniesGetProfiles) {
  const QString phrase = QStringLiteral("很高兴为您服务");
  // Makes a reply of exactly len characters: the phrase has 7, so pad(199) adds 192 filler
  // characters and pad(200) adds 193.
  auto pad = [&](int len) { return phrase + QString(len - phrase.size(), QChar(0x597D)); };
  {
    // A file written before the clean-up: its conversations already hold the template
    // replies the model once made up.
    auto c = open_db();
    c->execute(QStringLiteral("CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, role TEXT, "
                              "content TEXT, created_at TEXT, thinking TEXT, search_text TEXT, search_source TEXT, "
                              "thinking_time REAL)"));
    // One row per case, told apart by customer_id: 1 and 2 lie on either side of the limit of 200
    // characters, 3 has the phrase but is the user's, 4 is a short reply without it, and 5 holds
    // another template sentence. Rows 1 and 5 go, the rest stay.
    c->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, ?, ?)"),
                   {{1, QStringLiteral("assistant"), pad(199)},
                    {2, QStringLiteral("assistant"), pad(200)},
                    {3, QStringLiteral("user"), phrase},
                    {4, QStringLiteral("assistant"), QStringLiteral("好的")},
                    {5, QStringLiteral("assistant"), QStringLiteral("请问您有什么具体的需求吗？")}});
    c->commit();
  }
  // This run removes the template replies and makes the roster tables that the next block fills.
  // The second run then turns the roster into profiles.
  init_db();
  {
    auto c = open_db();
    // A company listed for two shows must get one profile, a company that has a profile must keep
    // it, and a row without a company name must get none. Four roster rows therefore end as two
    // profiles.
    c->executemany(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, ?)"),
                   {{QStringLiteral("acme Tools ltd"), QStringLiteral("展A")},
                    {QStringLiteral("acme Tools ltd"), QStringLiteral("展B")},
                    {QStringLiteral("已有公司"), QStringLiteral("展A")},
                    {QVariant(), QStringLiteral("展C")}});
    c->execute(QStringLiteral("INSERT INTO exhibitor_profile (company_name, relation, source) VALUES ('已有公司', '同行', '模型查询')"));
    c->commit();
  }
  init_db();
  auto c = open_db();
  const auto kept = [&c] {
    QStringList out;
    for (const DbRow& r : c->execute(QStringLiteral("SELECT customer_id FROM messages ORDER BY customer_id")).fetchall())
      out << r[0].toString();
    return out;
  };
  EXPECT_EQ(kept(), (QStringList{"2", "3", "4"}));
  auto p = c->execute(QStringLiteral("SELECT company_name, norm_name, relation, source, updated_at FROM exhibitor_profile ORDER BY company_name")).fetchall();
  ASSERT_EQ(p.size(), 2u);
  // The normal form is in capitals without spaces: acme Tools ltd becomes ACMETOOLSLTD.
  EXPECT_EQ(p[0][1].toString(), QStringLiteral("ACMETOOLSLTD"));
  EXPECT_EQ(p[0][2].toString(), QStringLiteral("未判"));
  EXPECT_EQ(p[0][3].toString(), QStringLiteral("名单导入"));
  EXPECT_EQ(p[0][4].toString().size(), 19);
  EXPECT_EQ(p[1][3].toString(), QStringLiteral("模型查询"));

  // What the user stores afterwards is the user's own and outlives every start: a pasted
  // transcript and a sent line are assistant rows too, however short and whatever they say.
  c->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, ?, ?)"),
                 {{6, QStringLiteral("assistant"), QStringLiteral("【销售】您好，很高兴为您服务\n【客户】主通道的展位，下周三前报价")},
                  {7, QStringLiteral("assistant"), QStringLiteral("王总，我想了解一下贵公司的出口市场，方便聊两句吗？")},
                  {8, QStringLiteral("assistant"), QStringLiteral("您有什么具体的需求吗？")}});
  c->commit();
  // Row 6 has the phrase, the role and the short length that removed row 1, so content alone
  // cannot tell the user's rows from the old replies. The clean-up has to run once per file, which
  // the key template_reply_cleanup_v1 in p2_meta marks. Two more starts must leave these rows
  // alone.
  init_db();
  init_db();
  EXPECT_EQ(kept(), (QStringList{"2", "3", "4", "6", "7", "8"}));
}

TEST_F(DbSchemaTest, IntelPoolFillRoutes) {
  init_db();
  // The rules these cases spell out: a tender goes to country; a market item goes to country with
  // signal policy, to no pool with buyer or onsite, and to industry with no signal; peer_layout
  // and compliance go to industry; an item without a kind gets no row.
  struct Case {
    QVariant kind, signal;
    QString route;  // empty: no pool row
  } cases[] = {
      {QStringLiteral("tender"), QString(), QStringLiteral("country")},
      {QStringLiteral("market"), QStringLiteral("policy"), QStringLiteral("country")},
      {QStringLiteral("market"), QStringLiteral("buyer"), QString()},
      {QStringLiteral("market"), QStringLiteral("onsite"), QString()},
      {QStringLiteral("market"), QVariant(), QStringLiteral("industry")},
      {QStringLiteral("peer_layout"), QString(), QStringLiteral("industry")},
      {QStringLiteral("compliance"), QString(), QStringLiteral("industry")},
      {QString(), QString(), QString()},
      {QVariant(), QVariant(), QString()},
  };
  {
    auto c = open_db();
    for (const Case& k : cases) {
      // The table was empty, so the ids run from 1 in the order of the cases, and the loop at the
      // end counts along with them. country is stored as NULL to test what the pool makes of it.
      c->execute(QStringLiteral("INSERT INTO daily_intel (content, intel_date, intel_kind, signal_type, country) VALUES ('x', '2026-12-10', ?, ?, NULL)"),
                 {k.kind, k.signal});
    }
    // An item that already has a pool row keeps it.
    c->execute(QStringLiteral("INSERT INTO intel_pool (intel_id, route, last_seen) VALUES (1, 'industry', '2026-12-18')"));
    c->commit();
  }
  init_db();
  auto c = open_db();
  int id = 0;
  for (const Case& k : cases) {
    ++id;
    auto r = c->execute(QStringLiteral("SELECT route, last_seen, country FROM intel_pool WHERE intel_id = ?"), {id}).fetchone();
    // The first item is a tender and would get route country, but a pool row with route industry
    // was there first. Its last_seen is still the stored one and not the item's intel_date, so the
    // fill left it alone, and the route in the case table does not apply.
    if (id == 1) {
      ASSERT_TRUE(r);
      EXPECT_EQ((*r)[1].toString(), QStringLiteral("2026-12-18"));
      continue;
    }
    if (k.route.isEmpty()) {
      EXPECT_FALSE(r) << id;
    } else {
      ASSERT_TRUE(r) << id;
      EXPECT_EQ((*r)[0].toString(), k.route) << id;
      // The fill takes last_seen from the item's intel_date, not from the day of the run.
      EXPECT_EQ((*r)[1].toString(), QStringLiteral("2026-12-10"));
      EXPECT_EQ((*r)[2].toString(), QString(""));
      // A NULL also reads as an empty string through toString(), so only isNull() shows that the
      // missing country was stored as ''.
      EXPECT_FALSE((*r)[2].isNull());
    }
  }
}

TEST_F(DbSchemaTest, BackfillsRunInOrderInsideTheirGuardsAndUnderTheLock) {
  QStringList calls;
  bool locked = true;
  // Makes a backfill that records its call and its lock state and leaves a row under its name.
  // name and fail are captured by value because they end with this call, while calls and locked
  // are shared by reference.
  auto fake = [&](const char* name, bool fail) {
    return [&, name, fail](DbConnection& conn) {
      calls << QString::fromLatin1(name);
      locked = locked && DB_WRITE_LOCK.held_by_current_thread();
      conn.execute(QStringLiteral("INSERT INTO p2_meta (k, v) VALUES (?, 'x')"), {QString::fromLatin1(name)});
      // Thrown after the insert, so the row in p2_meta tells later whether a failed backfill's
      // writes are kept.
      if (fail) throw DbError(1, QStringLiteral("boom ") + QString::fromLatin1(name));
    };
  };
  // Registered in a different order from the one expected below, so the run order must come from
  // the stage given and not from the order of these calls.
  register_schema_backfill(SchemaBackfill::P1Redistribute, fake("redistribute", false));
  register_schema_backfill(SchemaBackfill::P1Segments, fake("segments", false));
  register_schema_backfill(SchemaBackfill::P1Intel, fake("intel", false));
  register_schema_backfill(SchemaBackfill::P2CustomerExhibitions, fake("p2", false));
  // The drain is the opposite case: it must run when the write lock is no longer held, hence the
  // negated check.
  register_pending_facts_drain([&] {
    calls << QStringLiteral("drain");
    locked = locked && !DB_WRITE_LOCK.held_by_current_thread();
  });
  init_db();
  EXPECT_EQ(calls, (QStringList{"intel", "segments", "redistribute", "p2", "drain"}));
  EXPECT_TRUE(locked);

  // A failing intel backfill skips the two after it; the exhibition backfill and the
  // stages are still committed.
  calls.clear();
  open_db()->execute(QStringLiteral("DELETE FROM p2_meta"));
  {
    auto c = open_db();
    // Clears the first run's rows and the clean-up mark, so the keys read at the end come from the
    // second run alone.
    c->execute(QStringLiteral("DELETE FROM p2_meta"));
    c->commit();
  }
  // A second registration for the same stage replaces the first: intel appears once in the calls
  // below. The other three stay registered.
  register_schema_backfill(SchemaBackfill::P1Intel, fake("intel", true));
  // This drain does not add to calls, so its absence from the list is expected. The log line shows
  // that it ran and that init_db() caught its exception.
  register_pending_facts_drain([&] { throw std::runtime_error("drain broke"); });
  LogCapture log;
  init_db();
  EXPECT_EQ(calls, (QStringList{"intel", "p2"}));
  EXPECT_TRUE(log.contains(QStringLiteral("[P1回填失败，不影响启动] boom intel")));
  EXPECT_TRUE(log.contains(QStringLiteral("[事实台账补写启动失败] drain broke")));
  QStringList keys;
  for (const DbRow& r : open_db()->execute(QStringLiteral("SELECT k FROM p2_meta ORDER BY k")).fetchall()) keys << r[0].toString();
  // Beside them the mark of the template-reply repair, made again on the emptied table.
  EXPECT_EQ(keys, (QStringList{"intel", "p2", "template_reply_cleanup_v1"}));
}

TEST_F(DbSchemaTest, FailedStageRollsBackFromTheSeedRowsOnAndStillDrains) {
  {
    // A view where stage 4 indexes a table: its not-guarded index creation fails.
    auto c = open_db();
    // SQLite refuses to create an index on a view, and this one already has the name the run wants
    // for its table.
    c->execute(QStringLiteral("CREATE VIEW daily_intel AS SELECT 1 AS intel_date"));
  }
  bool drained = false;
  register_pending_facts_drain([&] { drained = true; });
  LogCapture log;
  // The failure comes back in the result and does not leave init_db() as an exception; a caller
  // learns of it through ok and the log.
  EXPECT_FALSE(init_db().ok);
  EXPECT_TRUE(log.contains(QStringLiteral("[数据库初始化失败] "))) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(drained);
  auto c = open_db();
  // Stages 1 and 2 stay; nothing from the seed rows on was committed.
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('customers','messages')")).fetchone()->values()[0].toInt(), 2);
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('ammo_usage','exhibitor_roster')")).fetchone()->values()[0].toInt(), 0);
  // The query itself shows that the organizers table was committed; only its seed rows were rolled
  // back.
  EXPECT_EQ(c->execute(QStringLiteral("SELECT count(*) FROM organizers")).fetchone()->values()[0].toInt(), 0);
  // The lock is free again.
  std::thread([] { WriteGuard g; }).join();
}

TEST_F(DbSchemaTest, FileTheKeyDoesNotOpen) {
  wf.write(DB_PATH, QByteArray(8192, 'q'));
  _reset_db_mode_for_tests();
  bool drained = false;
  register_pending_facts_drain([&] { drained = true; });
  LogCapture log;
  const SchemaRunResult r = init_db();
  EXPECT_TRUE(log.contains(QStringLiteral("[数据库初始化失败] file is encrypted or is not a database"))) << log.lines().join('\n').toStdString();
  // The run must leave a file it cannot open as it is, byte for byte, since it may be a good
  // database met with the wrong key.
  EXPECT_EQ(wf.read(DB_PATH), QByteArray(8192, 'q'));
  EXPECT_FALSE(r.ok);
  // The log keeps the engine's English words, while the user gets a sentence that names both
  // causes: a damaged or foreign file, and a key that does not match.
  EXPECT_EQ(schema_failure_reason(r), QStringLiteral("数据库文件已损坏，或不是澜帆的数据库文件（也可能是本机密钥与文件不匹配）。"));
  // The replay of pending facts would fail the same way: it is skipped with one line.
  EXPECT_FALSE(drained);
  EXPECT_TRUE(log.contains(QStringLiteral("[事实台账补写] 数据库未能打开，本次跳过。")));
}

TEST_F(DbSchemaTest, WritersWaitForTheRunInsteadOfFailing) {
  // Makes the tables first, so that the writer's INSERT depends only on the lock and not on how
  // far the second run has come.
  init_db();
  std::atomic<bool> in_run{false};
  std::atomic<bool> writer_done{false};
  // Backfills run while init_db() holds DB_WRITE_LOCK, so the sleep keeps the lock taken. in_run
  // lets the writer start only after that point.
  register_schema_backfill(SchemaBackfill::P1Intel, [&](DbConnection&) {
    in_run = true;
    // Pooled connections have a busy_timeout of 200 ms; an INSERT that relied on it alone could
    // give up as locked before these 400 ms are over.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // longer than the writers' busy wait
  });
  std::optional<std::string> err;
  std::thread writer([&] {
    while (!in_run) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    try {
      // Taken before the connection is used: the thread blocks here until the run gives the lock
      // up, and only then does it send its INSERT.
      WriteGuard g;
      auto c = get_connection();
      c->execute(QStringLiteral("INSERT INTO customers (name) VALUES ('等一下')"));
      c->commit();
    } catch (const std::exception& e) {
      // An exception that left the thread function would end the program, so its text is carried
      // out to the main thread, which reads it after the join.
      err = e.what();
    }
    writer_done = true;
  });
  init_db();
  writer.join();
  // The message after << is evaluated only when the check fails, so *err is not read while err is
  // empty.
  EXPECT_FALSE(err) << *err;
  EXPECT_EQ(open_db()->execute(QStringLiteral("SELECT count(*) FROM customers")).fetchone()->values()[0].toInt(), 1);
}

}  // namespace
}  // namespace vm::test
