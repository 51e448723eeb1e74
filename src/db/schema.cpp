#include "db/schema.h"

#include <mutex>

#include <sqlcipher/sqlite3.h>

#include "core/error_text.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "core/log.h"
#include "core/timings.h"
#include "db/wal_checkpointer.h"
#include "db/write_lock.h"

namespace vm {
namespace {

struct Registry {
  std::mutex mutex;
  SchemaBackfillFn p1_intel, p1_segments, p1_redistribute, p2_customer_exhibitions;
  std::function<void()> drain;
};
Registry& registry() {
  static Registry r;
  return r;
}

QString err_text(const std::exception& e) { return error_text(e); }

// A statement whose error ends the stage and the run.
void must(DbCursor& c, const char* sql) { c.execute(QString::fromUtf8(sql)); }

// A statement whose error is ignored: added columns are refused on a current file.
void silent(DbCursor& c, const char* sql) {
  try {
    c.execute(QString::fromUtf8(sql));
  } catch (const std::exception&) {
  }
}

}  // namespace

void register_schema_backfill(SchemaBackfill which, SchemaBackfillFn fn) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  switch (which) {
    case SchemaBackfill::P1Intel: r.p1_intel = std::move(fn); break;
    case SchemaBackfill::P1Segments: r.p1_segments = std::move(fn); break;
    case SchemaBackfill::P1Redistribute: r.p1_redistribute = std::move(fn); break;
    case SchemaBackfill::P2CustomerExhibitions: r.p2_customer_exhibitions = std::move(fn); break;
  }
}

void register_pending_facts_drain(std::function<void()> fn) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.drain = std::move(fn);
}

void _clear_schema_registrations() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.p1_intel = r.p1_segments = r.p1_redistribute = r.p2_customer_exhibitions = nullptr;
  r.drain = nullptr;
}

// ---------------------------------------------------------------- stage 1

void _initdb_customer_tables(DbCursor& c) {
  try {
    c.execute(QStringLiteral("PRAGMA journal_mode=WAL")).fetchall();
    c.execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
  } catch (const std::exception& e) {
    log_error_detail(QStringLiteral("Traceback (journal mode of the schema run):\n%1").arg(err_text(e)));
  }
  must(c, "CREATE TABLE IF NOT EXISTS customers ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, company TEXT, product_line TEXT, "
          "status TEXT DEFAULT '待破冰', note TEXT, created_at TEXT, last_interaction TEXT, image_path TEXT, "
          "full_name TEXT, search_confidence TEXT, anchor_name TEXT, search_evidence TEXT, history_summary TEXT, "
          "summary_until_id INTEGER DEFAULT 0, phone TEXT, role TEXT, focus TEXT, registration TEXT, "
          "temperature TEXT, is_pinned INTEGER DEFAULT 0, exhibition_ids TEXT DEFAULT '', role_type TEXT, "
          "exhibition_profiles TEXT DEFAULT '{}', product_subline TEXT, ignored_count INTEGER DEFAULT 0, "
          "industry TEXT DEFAULT '', private_radar_done INTEGER DEFAULT 0, customer_grade TEXT DEFAULT 'B', "
          "time_window TEXT DEFAULT '', time_logic TEXT DEFAULT '')");
  silent(c, "ALTER TABLE customers ADD COLUMN customer_grade TEXT DEFAULT 'B'");
  silent(c, "ALTER TABLE customers ADD COLUMN time_window TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN time_logic TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN customer_type TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN target_country TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN overseas_gaps TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN booth_need TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN budget TEXT DEFAULT ''");

  must(c, "CREATE TABLE IF NOT EXISTS customer_exhibitions ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER NOT NULL, exhibition_name TEXT NOT NULL, "
          "industry TEXT DEFAULT '', quarter TEXT DEFAULT '', created_at TEXT, "
          "UNIQUE(customer_id, exhibition_name))");
  must(c, "CREATE INDEX IF NOT EXISTS idx_cust_exh_name ON customer_exhibitions(exhibition_name)");
  must(c, "CREATE INDEX IF NOT EXISTS idx_cust_exh_cid ON customer_exhibitions(customer_id)");
  must(c, "CREATE INDEX IF NOT EXISTS idx_cust_exh_ind ON customer_exhibitions(industry, quarter)");

  must(c, "CREATE TABLE IF NOT EXISTS fit_judgements ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER NOT NULL, intel_id INTEGER NOT NULL, "
          "rule_score INTEGER DEFAULT 0, llm_score INTEGER DEFAULT 0, verdict TEXT DEFAULT '', "
          "reason TEXT DEFAULT '', model TEXT DEFAULT '', created_at TEXT, UNIQUE(customer_id, intel_id))");
  must(c, "CREATE INDEX IF NOT EXISTS idx_fit_judge_intel ON fit_judgements(intel_id)");

  must(c, "CREATE TABLE IF NOT EXISTS p2_meta (k TEXT PRIMARY KEY, v TEXT)");

  must(c, "CREATE TABLE IF NOT EXISTS radar_feedback ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER NOT NULL, intel_id INTEGER NOT NULL, "
          "action TEXT NOT NULL, segment_key TEXT DEFAULT '', sales_name TEXT DEFAULT '', "
          "target_exhibition TEXT DEFAULT '', industry TEXT DEFAULT '', created_at TEXT, "
          "UNIQUE(customer_id, intel_id, action))");
  must(c, "CREATE INDEX IF NOT EXISTS idx_radar_fb_seg ON radar_feedback(segment_key, sales_name, created_at)");
  must(c, "CREATE INDEX IF NOT EXISTS idx_radar_fb_at ON radar_feedback(created_at)");
  // The salesperson's weights (grouped by segment and action) and the week's action count
  // read these alone, without a visit to each row.
  must(c, "CREATE INDEX IF NOT EXISTS idx_radar_fb_sales ON radar_feedback(sales_name, segment_key, action, created_at)");
  must(c, "CREATE INDEX IF NOT EXISTS idx_radar_fb_at_action ON radar_feedback(created_at, action)");
  // A show rename finds the rows filed under the show by these.
  must(c, "CREATE INDEX IF NOT EXISTS idx_radar_fb_show ON radar_feedback(target_exhibition)");
}

// ---------------------------------------------------------------- stage 2

void _initdb_messages_and_facts(DbCursor& c) {
  must(c, "CREATE TABLE IF NOT EXISTS messages ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, role TEXT, content TEXT, created_at TEXT, "
          "thinking TEXT, search_text TEXT, search_source TEXT, thinking_time REAL)");
  must(c, "CREATE TABLE IF NOT EXISTS message_events ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, msg_id INTEGER DEFAULT 0, kind TEXT, "
          "payload TEXT, created_at TEXT)");
  silent(c, "CREATE INDEX IF NOT EXISTS idx_msg_events_cid ON message_events(customer_id, id)");
  must(c, "CREATE TABLE IF NOT EXISTS customer_facts ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, key TEXT, value TEXT, "
          "owner TEXT DEFAULT 'customer', source TEXT DEFAULT '', confidence TEXT DEFAULT 'mid', created_at TEXT)");
  silent(c, "CREATE INDEX IF NOT EXISTS idx_facts_cid ON customer_facts(customer_id, key)");
  must(c, "CREATE TABLE IF NOT EXISTS search_cache ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, company TEXT UNIQUE, result TEXT, updated_at TEXT, source TEXT)");
  must(c, "CREATE TABLE IF NOT EXISTS import_batches ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, batch_no TEXT, file_name TEXT, created_at TEXT, "
          "total INTEGER DEFAULT 0, success INTEGER DEFAULT 0, skipped INTEGER DEFAULT 0, "
          "missing_full INTEGER DEFAULT 0, detail TEXT DEFAULT '')");
  // Rows merged into customers stored before: counted beside the created ones.
  silent(c, "ALTER TABLE import_batches ADD COLUMN merged INTEGER DEFAULT 0");
  // Customers whose rows a deletion has removed, until the start-up check of the snapshot
  // folder has removed the files that still carry their ids: a deletion that ended before
  // its file step leaves no customer's snapshot behind.
  must(c, "CREATE TABLE IF NOT EXISTS pending_snapshot_removals (customer_id INTEGER PRIMARY KEY)");
  // The same for the files they uploaded, with the paths their rows named: the next start
  // removes those no remaining customer names.
  must(c, "CREATE TABLE IF NOT EXISTS pending_upload_removals (customer_id INTEGER, path TEXT, "
          "PRIMARY KEY (customer_id, path))");
  // A show rename under way, recorded before its first write, so that the next start
  // finishes it (or takes it back) when the program ended under it; and each row it has
  // changed so far, with the customer's show list as it was and as the rename wrote it,
  // so that a failed rename is taken back whole.
  must(c, "CREATE TABLE IF NOT EXISTS pending_exhibition_renames (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "old_name TEXT NOT NULL, new_name TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'running', "
          "created_at TEXT DEFAULT '')");
  must(c, "CREATE TABLE IF NOT EXISTS pending_exhibition_rename_rows (rename_id INTEGER NOT NULL, "
          "tbl TEXT NOT NULL, row_id INTEGER NOT NULL, before TEXT, after TEXT, "
          "PRIMARY KEY (rename_id, tbl, row_id)) WITHOUT ROWID");
  // What the program told the user it kept for a page (a customer's, or the new-card
  // page's under 0) until that page shows it: a line, pictures, unsaved answers.
  must(c, "CREATE TABLE IF NOT EXISTS page_drafts (customer_id INTEGER PRIMARY KEY, line TEXT DEFAULT '', "
          "pictures TEXT DEFAULT '[]', unsaved TEXT DEFAULT '[]', updated_at TEXT DEFAULT '')");
  silent(c, "ALTER TABLE customers ADD COLUMN import_batch_id TEXT DEFAULT ''");
  // The import records count and undo their customers by batch number.
  silent(c, "CREATE INDEX IF NOT EXISTS idx_cust_import_batch ON customers(import_batch_id)");
  silent(c, "ALTER TABLE customers ADD COLUMN is_activated INTEGER DEFAULT 0");
  silent(c, "ALTER TABLE customers ADD COLUMN time_logic_at TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN time_basis TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN chat_digest TEXT DEFAULT ''");
}

// ---------------------------------------------------------------- stage 3

void _initdb_queue_and_migrations(DbCursor& c) {
  silent(c, "CREATE TABLE IF NOT EXISTS build_tasks ("
            "task_key TEXT PRIMARY KEY, stage TEXT DEFAULT '', cid INTEGER DEFAULT 0, updated_at TEXT DEFAULT '')");
  silent(c, "CREATE TABLE IF NOT EXISTS enrich_queue ("
            "customer_id INTEGER PRIMARY KEY, priority INTEGER DEFAULT 3, status TEXT DEFAULT 'pending', "
            "tries INTEGER DEFAULT 0, updated_at TEXT DEFAULT '')");
  silent(c, "ALTER TABLE enrich_queue ADD COLUMN quality_reason TEXT DEFAULT ''");
  silent(c, "ALTER TABLE enrich_queue ADD COLUMN quality_score INTEGER DEFAULT 0");
  silent(c, "ALTER TABLE enrich_queue ADD COLUMN quality_seen INTEGER DEFAULT 0");
  // The enrichment's tick and pill count the queue by status on the GUI thread.
  silent(c, "CREATE INDEX IF NOT EXISTS idx_enrich_queue_status ON enrich_queue(status, priority)");
  silent(c, "ALTER TABLE customers ADD COLUMN temperature_locked INTEGER DEFAULT 0");
  silent(c, "ALTER TABLE customers ADD COLUMN grade_locked INTEGER DEFAULT 0");
  silent(c, "CREATE TABLE IF NOT EXISTS organizers ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE, name TEXT DEFAULT '', aliases TEXT DEFAULT '', "
            "phone TEXT DEFAULT '', note TEXT DEFAULT '')");
  // Everything from the seed rows to the run's commit is one transaction, even when
  // the seed insert itself fails.
  try {
    must(c, "BEGIN");
  } catch (const DbError& e) {
    if (!e.message().contains(QLatin1String("within a transaction"))) throw;
  }
  try {
    // Only missing codes reach an insert: any insert into this table, even one that adds
    // nothing, rewrites its autoincrement counter and so the file at every start.
    c.execute(QStringLiteral("SELECT code FROM organizers"));
    QStringList present;
    for (const DbRow& row : c.fetchall()) present << row[0].toString();
    for (const char* code : {"qingke", "lantour", "custom"})
      if (!present.contains(QLatin1String(code)))
        c.execute(QStringLiteral("INSERT OR IGNORE INTO organizers (code, name) VALUES (?, '')"),
                  {QString::fromLatin1(code)});
  } catch (const std::exception&) {
  }
  silent(c, "ALTER TABLE customers ADD COLUMN organizer_id INTEGER DEFAULT 0");
  silent(c, "CREATE TABLE IF NOT EXISTS enrich_daily (day TEXT PRIMARY KEY, done INTEGER DEFAULT 0, failed INTEGER DEFAULT 0)");
}

// ---------------------------------------------------------------- stage 4

void _initdb_style_and_ai(DbCursor& c) {
  must(c, "CREATE TABLE IF NOT EXISTS ammo_usage ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, block_id TEXT, customer_id INTEGER, sent_at TEXT, saying TEXT)");
  must(c, "CREATE TABLE IF NOT EXISTS style_preferences ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, rule TEXT, dimension TEXT DEFAULT '意图', is_active INTEGER DEFAULT 1)");
  silent(c, "ALTER TABLE style_preferences ADD COLUMN dimension TEXT DEFAULT '意图'");
  silent(c, "ALTER TABLE style_preferences ADD COLUMN is_active INTEGER DEFAULT 1");
  silent(c, "ALTER TABLE style_preferences ADD COLUMN source_count INTEGER DEFAULT 1");
  silent(c, "ALTER TABLE style_preferences ADD COLUMN blocked_count INTEGER DEFAULT 0");
  silent(c, "ALTER TABLE style_preferences ADD COLUMN situation TEXT DEFAULT 'all'");
  must(c, "CREATE TABLE IF NOT EXISTS roleplay_sessions ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, mode TEXT, score INTEGER, result TEXT, "
          "summary TEXT, created_at TEXT)");
  silent(c, "ALTER TABLE roleplay_sessions ADD COLUMN title TEXT DEFAULT '未命名复盘'");
  silent(c, "ALTER TABLE roleplay_sessions ADD COLUMN is_starred INTEGER DEFAULT 0");
  must(c, "CREATE TABLE IF NOT EXISTS roleplay_messages ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, session_id INTEGER, role TEXT, content TEXT, created_at TEXT)");
  // A match's turns are read, and trimmed with it, by its id.
  must(c, "CREATE INDEX IF NOT EXISTS idx_roleplay_msg_session ON roleplay_messages(session_id, id)");
  // The review's trim finds the unstarred sessions beyond the newest 30 by this.
  must(c, "CREATE INDEX IF NOT EXISTS idx_roleplay_sessions_starred ON roleplay_sessions(is_starred, id)");
  must(c, "CREATE TABLE IF NOT EXISTS ai_history ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, created_at TEXT, is_pinned INTEGER DEFAULT 0)");
  must(c, "CREATE TABLE IF NOT EXISTS ai_messages ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, history_id INTEGER, role TEXT, content TEXT, search_text TEXT, "
          "thinking TEXT, created_at TEXT)");
  // A thread's page reads its newest messages.
  must(c, "CREATE INDEX IF NOT EXISTS idx_ai_msg_history ON ai_messages(history_id, id)");
  must(c, "CREATE TABLE IF NOT EXISTS style_samples ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, orig TEXT, edit TEXT, created_at TEXT)");
  silent(c, "ALTER TABLE style_samples ADD COLUMN situation TEXT DEFAULT 'all'");
  silent(c, "ALTER TABLE style_samples ADD COLUMN processed INTEGER DEFAULT 0");
  must(c, "CREATE TABLE IF NOT EXISTS daily_intel ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT, detail_content TEXT DEFAULT '', tags TEXT, "
          "intel_date TEXT, target_exhibition TEXT, industry TEXT DEFAULT '工业/机床展', source_url TEXT DEFAULT '', "
          "pub_date TEXT DEFAULT '')");
  silent(c, "ALTER TABLE daily_intel ADD COLUMN detail_content TEXT DEFAULT ''");
  silent(c, "ALTER TABLE daily_intel ADD COLUMN source_url TEXT DEFAULT ''");
  silent(c, "ALTER TABLE daily_intel ADD COLUMN is_starred INTEGER DEFAULT 0");
  for (const char* col : {"signal_type", "product_line", "downstream", "country", "entity", "action", "content_hash", "intel_kind"}) {
    silent(c, (QStringLiteral("ALTER TABLE daily_intel ADD COLUMN ") + QString::fromLatin1(col) + QStringLiteral(" TEXT DEFAULT ''"))
                  .toUtf8()
                  .constData());
  }
  must(c, "CREATE TABLE IF NOT EXISTS customer_intel ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, intel_id INTEGER, intel_date TEXT, "
          "status TEXT DEFAULT 'unread', target_exhibition TEXT, industry TEXT DEFAULT '工业/机床展')");
  must(c, "CREATE INDEX IF NOT EXISTS idx_daily_intel_date ON daily_intel(intel_date)");
  must(c, "CREATE INDEX IF NOT EXISTS idx_customer_intel_cid_date ON customer_intel(customer_id, intel_date)");
  // No index by show on the intel or its pushes: every clean-up of the radar would keep it
  // up under the write lock, and a show rename reads them past the ids it has read instead.
  // Files of the versions that had one lose it here.
  must(c, "DROP INDEX IF EXISTS idx_daily_intel_show");
  must(c, "DROP INDEX IF EXISTS idx_customer_intel_show");
  must(c, "DROP INDEX IF EXISTS idx_daily_intel_show_date");
  must(c, "DROP INDEX IF EXISTS idx_customer_intel_show_date");
  // Instead each name their rows are filed under is kept, with its newest row, by the
  // inserts (rows come only by insert, and only a show rename moves one to another name,
  // taking the entry with it), so whether a name has rows there is read by key: the
  // clean-up deletes rows without keeping anything up under the lock, and the names it
  // left no row of are refreshed after it (db/intel_show_names.h). A file without it gets
  // it filled from the rows it holds.
  const bool names_kept = c.execute(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                                   "name = 'intel_show_names'"))
                              .fetchone()
                              .has_value();
  must(c, "CREATE TABLE IF NOT EXISTS intel_show_names (tbl TEXT NOT NULL, name TEXT NOT NULL, top_id INTEGER NOT NULL, "
          "PRIMARY KEY (tbl, name)) WITHOUT ROWID");
  for (const char* table : {"daily_intel", "customer_intel"}) {
    const QString t = QString::fromLatin1(table);
    c.execute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_show_name AFTER INSERT ON %1 "
                             "WHEN COALESCE(NEW.target_exhibition, '') <> '' BEGIN "
                             "INSERT OR IGNORE INTO intel_show_names (tbl, name, top_id) VALUES ('%1', NEW.target_exhibition, NEW.id); "
                             "UPDATE intel_show_names SET top_id = NEW.id WHERE tbl = '%1' AND name = NEW.target_exhibition "
                             "AND top_id < NEW.id; END")
                  .arg(t));
    if (!names_kept)
      c.execute(QStringLiteral("INSERT OR REPLACE INTO intel_show_names (tbl, name, top_id) SELECT '%1', target_exhibition, "
                               "MAX(id) FROM %1 WHERE COALESCE(target_exhibition, '') <> '' GROUP BY target_exhibition")
                    .arg(t));
  }
  silent(c, "ALTER TABLE customer_intel ADD COLUMN fit_score INTEGER DEFAULT 0");
  silent(c, "ALTER TABLE customer_intel ADD COLUMN fit_reason TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customer_intel ADD COLUMN stage_at_push TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN downstream TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customers ADD COLUMN segment_key TEXT DEFAULT ''");
  try {
    must(c, "CREATE INDEX IF NOT EXISTS idx_daily_intel_hash ON daily_intel(content_hash, target_exhibition)");
    must(c, "CREATE INDEX IF NOT EXISTS idx_daily_intel_signal ON daily_intel(signal_type)");
    must(c, "CREATE INDEX IF NOT EXISTS idx_daily_intel_kind ON daily_intel(intel_kind, intel_date)");
    must(c, "CREATE TABLE IF NOT EXISTS p1_meta (k TEXT PRIMARY KEY, v TEXT)");
  } catch (const std::exception&) {
  }
}

// ---------------------------------------------------------------- stage 5

void _initdb_roster_and_profile(DbCursor& c) {
  must(c, "CREATE TABLE IF NOT EXISTS exhibitor_roster ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, company_name TEXT, exhibition_name TEXT DEFAULT '', created_at TEXT, "
          "UNIQUE(company_name, exhibition_name))");
  must(c, "CREATE INDEX IF NOT EXISTS idx_exhibitor_name ON exhibitor_roster(company_name)");
  // The settings' roster count and the roster browser read one show's rows.
  must(c, "CREATE INDEX IF NOT EXISTS idx_exhibitor_show ON exhibitor_roster(exhibition_name)");
  silent(c, "ALTER TABLE exhibitor_roster ADD COLUMN session_year TEXT DEFAULT ''");
  must(c, "CREATE TABLE IF NOT EXISTS exhibitor_profile ("
          "company_name TEXT PRIMARY KEY, norm_name TEXT DEFAULT '', main_business TEXT DEFAULT '', "
          "scale TEXT DEFAULT '', past_exhibitions TEXT DEFAULT '', overseas TEXT DEFAULT '', "
          "relation TEXT DEFAULT '未判', source TEXT DEFAULT '', updated_at TEXT DEFAULT '')");
  must(c, "CREATE INDEX IF NOT EXISTS idx_exhibitor_profile_norm ON exhibitor_profile(norm_name)");
  // The day's online lookups, counted at every enrichment tick.
  silent(c, "CREATE INDEX IF NOT EXISTS idx_exhibitor_profile_source ON exhibitor_profile(source, updated_at)");
  // Roster companies without a profile get an empty one. A null name would make a new
  // profile row at every start (nulls never collide), so it is left out.
  silent(c, "INSERT OR IGNORE INTO exhibitor_profile (company_name, norm_name, relation, source, updated_at) "
            "SELECT company_name, upper(replace(company_name, ' ', '')), '未判', '名单导入', datetime('now') "
            "FROM exhibitor_roster WHERE company_name IS NOT NULL");
  must(c, "CREATE TABLE IF NOT EXISTS ammo_kv_store (id INTEGER PRIMARY KEY, data TEXT)");
  must(c, "CREATE TABLE IF NOT EXISTS customer_events ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, event_type TEXT, content TEXT, created_at TEXT)");
  silent(c, "CREATE INDEX IF NOT EXISTS idx_event_cid ON customer_events(customer_id)");
}

// ---------------------------------------------------------------- stage 6

namespace {
// The mark of a file whose template replies were cleaned.
const QString TEMPLATE_CLEANUP_KEY = QStringLiteral("template_reply_cleanup_v1");
}  // namespace

void _initdb_indexes_and_cleanup(DbCursor& c) {
  try {
    must(c, "CREATE INDEX IF NOT EXISTS idx_cust_exh ON customers(exhibition_ids)");
    must(c, "CREATE INDEX IF NOT EXISTS idx_cust_ind ON customers(industry)");
    must(c, "CREATE INDEX IF NOT EXISTS idx_cust_status ON customers(status)");
    must(c, "CREATE INDEX IF NOT EXISTS idx_cust_pin ON customers(is_pinned)");
    must(c, "CREATE INDEX IF NOT EXISTS idx_msg_cid ON messages(customer_id)");
    log_line(QStringLiteral("[数据库硬化] 千客级索引矩阵构建完毕！"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[数据库索引构建失败] ") + err_text(e));
  }
  // The few short answers are indexed, so the clean-up at every start does not read
  // every conversation of the file.
  silent(c, "CREATE INDEX IF NOT EXISTS idx_msg_short_answers ON messages(id) "
            "WHERE role = 'assistant' AND length(content) < 200");
  // Every snapshot build reads its customer's last sent script.
  silent(c, "CREATE INDEX IF NOT EXISTS idx_ammo_usage_cid ON ammo_usage(customer_id, sent_at)");
  try {
    // The repair of the template replies a model once made up runs once in a file's life,
    // over the rows stored before it: a pasted transcript or a sent line written since is
    // the user's own, whatever phrase it holds, and stays through every start.
    const bool done = c.execute(QStringLiteral("SELECT 1 FROM p2_meta WHERE k = ?"), {TEMPLATE_CLEANUP_KEY}).fetchone().has_value();
    if (!done) {
      c.execute(QStringLiteral("DELETE FROM messages WHERE role = 'assistant' AND length(content) < 200 AND "
                               "(instr(content, ?) > 0 OR instr(content, ?) > 0 OR instr(content, ?) > 0)"),
                {QStringLiteral("我想了解一下贵公司的"), QStringLiteral("很高兴为您服务"), QStringLiteral("您有什么具体的需求吗")});
      c.execute(QStringLiteral("INSERT OR REPLACE INTO p2_meta (k, v) VALUES (?, datetime('now'))"), {TEMPLATE_CLEANUP_KEY});
    }
    log_line(QStringLiteral("[数据清理] 已清理模型编造的模板对话记录"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[数据清理失败] ") + err_text(e));
  }
}

// ---------------------------------------------------------------- stage 7

void _initdb_p3_tables(DbCursor& c) {
  silent(c, "ALTER TABLE customers ADD COLUMN tenant_id TEXT DEFAULT ''");
  silent(c, "ALTER TABLE daily_intel ADD COLUMN cluster_id TEXT DEFAULT ''");
  silent(c, "ALTER TABLE daily_intel ADD COLUMN tenant_id TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customer_intel ADD COLUMN cluster_id TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customer_intel ADD COLUMN tenant_id TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customer_intel ADD COLUMN sales_name TEXT DEFAULT ''");
  silent(c, "ALTER TABLE customer_exhibitions ADD COLUMN tenant_id TEXT DEFAULT ''");
  silent(c, "ALTER TABLE radar_feedback ADD COLUMN tenant_id TEXT DEFAULT ''");

  must(c, "CREATE TABLE IF NOT EXISTS buyer_registration ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, exhibition_name TEXT NOT NULL, company_name TEXT DEFAULT '', "
          "contact_name TEXT DEFAULT '', phone TEXT DEFAULT '', email TEXT DEFAULT '', country TEXT DEFAULT '', "
          "product_interest TEXT DEFAULT '', source TEXT DEFAULT '', status TEXT DEFAULT 'new', "
          "tenant_id TEXT DEFAULT '', created_at TEXT, UNIQUE(exhibition_name, company_name, phone))");
  must(c, "CREATE INDEX IF NOT EXISTS idx_asset_buyer_ex ON buyer_registration(exhibition_name)");
  must(c, "CREATE INDEX IF NOT EXISTS idx_asset_buyer_country ON buyer_registration(exhibition_name, country)");
  must(c, "CREATE TABLE IF NOT EXISTS booth_inventory ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, exhibition_name TEXT NOT NULL, booth_no TEXT DEFAULT '', "
          "hall TEXT DEFAULT '', area REAL DEFAULT 0, price REAL DEFAULT 0, status TEXT DEFAULT 'available', "
          "note TEXT DEFAULT '', tenant_id TEXT DEFAULT '', created_at TEXT, UNIQUE(exhibition_name, booth_no))");
  must(c, "CREATE INDEX IF NOT EXISTS idx_asset_booth_ex ON booth_inventory(exhibition_name)");
  must(c, "CREATE INDEX IF NOT EXISTS idx_asset_booth_status ON booth_inventory(exhibition_name, status)");
  must(c, "CREATE TABLE IF NOT EXISTS subsidy_policy ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, exhibition_name TEXT NOT NULL, country TEXT DEFAULT '', "
          "policy_name TEXT DEFAULT '', amount TEXT DEFAULT '', deadline TEXT DEFAULT '', requirements TEXT DEFAULT '', "
          "source_url TEXT DEFAULT '', status TEXT DEFAULT 'active', tenant_id TEXT DEFAULT '', created_at TEXT, "
          "UNIQUE(exhibition_name, policy_name))");
  must(c, "CREATE INDEX IF NOT EXISTS idx_asset_subsidy_ex ON subsidy_policy(exhibition_name)");
  must(c, "CREATE TABLE IF NOT EXISTS past_results ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, exhibition_name TEXT NOT NULL, year TEXT DEFAULT '', "
          "exhibitor_count INTEGER DEFAULT 0, buyer_count INTEGER DEFAULT 0, deal_amount TEXT DEFAULT '', "
          "country_distribution TEXT DEFAULT '', note TEXT DEFAULT '', tenant_id TEXT DEFAULT '', created_at TEXT, "
          "UNIQUE(exhibition_name, year))");
  must(c, "CREATE INDEX IF NOT EXISTS idx_asset_results_ex ON past_results(exhibition_name)");
  must(c, "CREATE TABLE IF NOT EXISTS exhibition_milestones ("
          "exhibition_name TEXT PRIMARY KEY, recruit_start TEXT DEFAULT '', early_bird TEXT DEFAULT '', "
          "booth_deadline TEXT DEFAULT '', visa_deadline TEXT DEFAULT '', updated_at TEXT)");
  must(c, "CREATE TABLE IF NOT EXISTS radar_run_days ("
          "run_date TEXT, exhibition TEXT, industry TEXT, created_at TEXT, PRIMARY KEY (run_date, exhibition, industry))");
  // The program run whose search still owes its answer; empty once it has answered.
  silent(c, "ALTER TABLE radar_run_days ADD COLUMN claimed_by TEXT DEFAULT ''");

  silent(c, "CREATE INDEX IF NOT EXISTS idx_daily_cluster ON daily_intel(tenant_id, cluster_id, intel_date)");
  // The welcome chips' order (dimension rank, newest first) with the columns they filter
  // on, so their read stops at the few rows it needs instead of sorting every older item.
  // The rank leads, so no other query's plan picks this index up.
  silent(c, "CREATE INDEX IF NOT EXISTS idx_daily_intel_chip_order ON daily_intel((CASE WHEN tags LIKE '%买家%' "
            "THEN 1 WHEN tags LIKE '%政策%' THEN 2 WHEN tags LIKE '%同行%' THEN 3 WHEN tags LIKE '%市场%' THEN 4 ELSE 5 "
            "END), id DESC, industry, intel_date, target_exhibition, cluster_id, tenant_id)");
  silent(c, "CREATE INDEX IF NOT EXISTS idx_ci_cluster ON customer_intel(tenant_id, cluster_id)");
  // The radar reads and cleans links by day and finds the links of a removed row.
  silent(c, "CREATE INDEX IF NOT EXISTS idx_ci_date ON customer_intel(intel_date)");
  silent(c, "CREATE INDEX IF NOT EXISTS idx_ci_intel ON customer_intel(intel_id)");
  silent(c, "CREATE INDEX IF NOT EXISTS idx_cust_segment ON customers(tenant_id, segment_key)");
  // Only customers still without their segment are indexed: the segment backfill at
  // every start reads them alone.
  silent(c, "CREATE INDEX IF NOT EXISTS idx_cust_no_segment ON customers(id) WHERE COALESCE(segment_key,'')=''");

  try {
    must(c, "CREATE TABLE IF NOT EXISTS intel_pool ("
            "id INTEGER PRIMARY KEY, intel_id INTEGER UNIQUE, route TEXT DEFAULT '', industry TEXT DEFAULT '', "
            "country TEXT DEFAULT '', intel_kind TEXT DEFAULT '', first_seen TEXT DEFAULT '', last_seen TEXT DEFAULT '', "
            "last_exhibition TEXT DEFAULT '', tenant_id TEXT DEFAULT '')");
    must(c, "CREATE INDEX IF NOT EXISTS idx_intel_pool_industry ON intel_pool(tenant_id, route, industry, last_seen)");
    must(c, "CREATE INDEX IF NOT EXISTS idx_intel_pool_country ON intel_pool(tenant_id, route, country, last_seen)");
    // The dashboard reads the most recently seen entries first and stops early.
    must(c, "CREATE INDEX IF NOT EXISTS idx_intel_pool_seen ON intel_pool(last_seen, intel_id)");
    must(c, "CREATE INDEX IF NOT EXISTS idx_intel_pool_show ON intel_pool(last_exhibition)");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达池表] 建表失败（不影响启动）：") + err_text(e));
  }
  try {
    c.execute(QStringLiteral(
                  "INSERT OR IGNORE INTO intel_pool "
                  "(intel_id, route, industry, country, intel_kind, first_seen, last_seen, last_exhibition, tenant_id) "
                  "SELECT id, "
                  "CASE WHEN COALESCE(intel_kind,'')='tender' OR "
                  "(COALESCE(intel_kind,'')='market' AND COALESCE(signal_type,'')='policy') THEN 'country' ELSE 'industry' END, "
                  "COALESCE(industry,''), COALESCE(country,''), COALESCE(intel_kind,''), COALESCE(intel_date,''), "
                  "COALESCE(intel_date,''), COALESCE(target_exhibition,''), COALESCE(tenant_id,'') "
                  "FROM daily_intel WHERE (") +
              QString::fromLatin1(_INTEL_POOL_ROW_SQL) + QStringLiteral(")"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达池表] 回填失败（不影响启动）：") + err_text(e));
  }
}

// ---------------------------------------------------------------- the run

QString schema_failure_reason(const SchemaRunResult& r) {
  const QString storage = storage_failure_text(r.code);
  if (!storage.isEmpty()) return storage;
  return QStringLiteral("数据库打开或升级时出错。");
}

SchemaRunResult init_db() {
  SchemaRunResult result;
  SchemaBackfillFn p1_intel, p1_segments, p1_redistribute, p2;
  std::function<void()> drain;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    p1_intel = r.p1_intel;
    p1_segments = r.p1_segments;
    p1_redistribute = r.p1_redistribute;
    p2 = r.p2_customer_exhibitions;
    drain = r.drain;
  }
  {
    // The whole run is one write: pooled writers wait for the lock instead of
    // running into the run's transaction and failing after their busy wait.
    WriteGuard lock;
    std::shared_ptr<DbConnection> conn;
    try {
      DbOpenOptions o;
      o.busy_timeout_ms = static_cast<int>(timings().db_schema_busy_timeout.count());
      if (_db_mode() == QLatin1String("enc")) o.key = DB_KEY;
      conn = DbConnection::open(DB_PATH, o);
      // Its commit, under the lock, copies nothing into the file: the checkpointer does.
      _watch_wal(*conn);
      DbCursor c = conn->cursor();
      _initdb_customer_tables(c);
      _initdb_messages_and_facts(c);
      _initdb_queue_and_migrations(c);
      _initdb_style_and_ai(c);
      _initdb_roster_and_profile(c);
      _initdb_indexes_and_cleanup(c);
      _initdb_p3_tables(c);
      c.close();
      try {
        if (p1_intel) p1_intel(*conn);
        if (p1_segments) p1_segments(*conn);
        if (p1_redistribute) p1_redistribute(*conn);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[P1回填失败，不影响启动] ") + err_text(e));
      }
      try {
        if (p2) p2(*conn);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[P2回填失败，不影响启动] ") + err_text(e));
      }
      conn->commit();
    } catch (const std::exception& e) {
      result.ok = false;
      result.message = err_text(e);
      if (const auto* db = dynamic_cast<const DbError*>(&e)) result.code = db->code();
      log_line(QStringLiteral("[数据库初始化失败] ") + err_text(e));
      log_error_detail(QStringLiteral("Traceback (init_db):\n%1").arg(err_text(e)));
    }
    if (conn) {
      try {
        conn->close();
      } catch (...) {
      }
    }
  }
  if (!result.ok && is_storage_failure_code(result.code)) {
    // The file itself cannot be used: the replay would only fail the same way.
    if (drain) log_line(QStringLiteral("[事实台账补写] 数据库未能打开，本次跳过。"));
    return result;
  }
  try {
    if (drain) drain();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[事实台账补写启动失败] ") + err_text(e));
  }
  return result;
}

}  // namespace vm
