/*
 * Stores the kept items and links them to fitting customers, all in one transaction.
 * `_save_manual_intel` gets the connection, starts the transaction, settles the show's name and
 * runs one `ManualSave` over the items in order. That object carries what the items share: the
 * customers' counts for today, their unread pushes, the candidate list and the number of links
 * written. An exception from one item ends the whole save, and rejected items are set aside until
 * the commit.
 */
#include "radar/manual_intel_save.h"

#include <QHash>
#include <stdexcept>
#include <vector>

#include "core/error_text.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/sql_like.h"
#include "db/write_transaction.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/show_entry.h"
#include "intel/intel_classifier.h"
#include "intel/intel_fit.h"
#include "intel/intel_records.h"
#include "radar/dispatch_prefetch.h"
#include "radar/manual_intel.h"

namespace vm {
namespace {

// The live customers bound to the show; their industry, the last column, decides with
// `IntelIndustryMatch`.
const QString CANDIDATES_SQL = QStringLiteral(
    "SELECT id, full_name, company, product_line, product_subline, status, COALESCE(target_country,''), "
    "COALESCE(focus,''), COALESCE(downstream,''), industry FROM customers "
    "WHERE status NOT IN ('休眠','已关闭') AND id IN (SELECT customer_id FROM customer_exhibitions "
    "WHERE exhibition_name = ? OR exhibition_name LIKE ? ESCAPE '\\') ORDER BY id");

// The fifteen values bound in `_process_single_intel` must follow this column order.
const QString INSERT_INTEL_SQL = QStringLiteral(
    "INSERT INTO daily_intel (content, detail_content, tags, intel_date, target_exhibition, industry, source_url, "
    "pub_date, signal_type, product_line, downstream, country, entity, action, content_hash) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

// Throws on a missing or non-text field, which fails the whole save and not just this item.
QString required_text(const ojson& item, const char* key) {
  if (!item.is_object() || !item.contains(key) || !item[key].is_string())
    throw std::runtime_error(std::string("pasted item lacks ") + key);
  return from_utf8(item[key].get<std::string>());
}

// Used for the publication date alone: an empty text makes `_parse_date` choose the day of the
// save.
QString optional_text(const ojson& item, const char* key) {
  if (!item.is_object() || !item.contains(key) || !item[key].is_string()) return {};
  return from_utf8(item[key].get<std::string>());
}

// One possible receiver: the two names are searched for in the item's content, and the view is
// what the scoring reads.
struct Candidate {
  qint64 id = 0;
  QString full_name, company;
  FitCustomerView view;
};

// Serves one save and is built inside its transaction. It keeps a reference to the context, which
// must therefore outlive it.
class ManualSave {
 public:
  ManualSave(DbConnection& conn, const ManualSaveContext& ctx)
      : ctx_(ctx), now_date_(ctx.now_date()), today_date_(ctx.now.date()),
        ex_country_(country_of_show(ctx.current_ex)),
        filed_ind_(intel_industry_key(ctx.current_ex, ctx.current_ind)) {
    // The starting counts are read for the same show, industry key and day under which the links
    // are written; otherwise the limits below would compare different sets.
    const DispatchPrefetch prefetch(ctx.now, now_date_);
    dict_today_counts_ = prefetch._get_today_counts(conn, ctx.current_ex, filed_ind_, now_date_);
    dict_unread_ = prefetch._get_unread_counts(conn, ctx.current_ex, filed_ind_, now_date_);
  }

  // The order matters: classify, set a rejected item aside, skip a duplicate, insert the row, then
  // link it to customers. The links need the id of the inserted row, and the duplicate check needs
  // the fingerprint from the classification.
  void _process_single_intel(DbCursor& cursor, const ojson& item) {
    const QString content = required_text(item, "content");
    const QString detail = required_text(item, "detail_content");
    const QString tags = required_text(item, "tags");
    const QString src = required_text(item, "src_str");
    // Stored in ISO form, whatever the model wrote.
    const QString pub_date =
        _parse_date(optional_text(item, "pub_date_str"), today_date_).toString(QStringLiteral("yyyy-MM-dd"));
    const QString source = QStringLiteral("手动投喂：") + src;
    const IntelClass cls = _classify_intel(content, tags, detail, source, pub_date);
    if (cls.reject) {
      log_line(QStringLiteral("[手动入库] 直接拒（") + cls.reject_reason + QStringLiteral("）：") + cp_left(content, 28));
      // A rejected item gets no row in `daily_intel`; the loop in `_save_manual_intel` goes on
      // with the next one.
      rejected_.push_back({cls, RejectedIntel{content, tags, now_date_, ctx_.current_ex, filed_ind_, source,
                                              pub_date, std::nullopt}});
      return;
    }
    // The same content under another show is no duplicate. Two equal items in one paste are caught
    // too, since the second sees the first one's row within the transaction.
    cursor.execute(QStringLiteral("SELECT 1 FROM daily_intel WHERE content_hash = ? AND target_exhibition = ? LIMIT 1"),
                   {cls.content_hash, ctx_.current_ex});
    if (cursor.fetchone()) {
      log_line(QStringLiteral("[手动入库] 同展会同内容已存在，跳过：") + cp_left(content, 24));
      return;
    }
    cursor.execute(INSERT_INTEL_SQL, {content, detail, tags, now_date_, ctx_.current_ex, filed_ind_, source,
                                      pub_date, cls.signal_type, cls.product_line, cls.downstream, cls.country,
                                      cls.entity, cls.action, cls.content_hash});
    // Taken straight after the insert, because the same cursor runs further statements below.
    const qint64 intel_id = cursor.lastrowid();
    // Repeats the values just stored, so the scoring needs no read of the new row.
    FitIntelView intel_view;
    intel_view.content = content;
    intel_view.detail_content = detail;
    intel_view.product_line = cls.product_line;
    intel_view.signal_type = cls.signal_type;
    intel_view.downstream = cls.downstream;
    intel_view.country = cls.country;
    intel_view.action = cls.action;
    intel_view.pub_date = pub_date;
    intel_view.intel_date = now_date_;
    intel_view.industry = filed_ind_;
    // The row is already stored at this point, so reaching the limit stops only the links.
    if (match_count >= P2_MAX_CUSTOMERS_PER_INTEL) return;
    for (const Candidate& c : candidates(cursor)) {
      if (match_count >= P2_MAX_CUSTOMERS_PER_INTEL) break;
      _distribute_to_customer(cursor, c, intel_id, content, intel_view);
    }
  }

  // After the commit: the audit rows of the rejected items.
  void record_rejections() const {
    // Must run after the commit, so that a save that is undone leaves no audit rows behind.
    for (const auto& [cls, row] : rejected_) _record_rejected_intel(cls, row);
  }

  // Links written so far, whatever their status; this is the number the save returns.
  int match_count = 0;

 private:
  // The live customers bound to the show whose industry files under the rows' key, as
  // the day's radar reads them. The save changes no customer or binding, so one read
  // serves every item.
  const std::vector<Candidate>& candidates(DbCursor& cursor) {
    // Read on first need, so a paste of nothing but rejected or duplicate items never runs the
    // query. The optional tells "not read yet" from "read and empty".
    if (candidates_) return *candidates_;
    std::vector<Candidate>& out = candidates_.emplace();
    IntelIndustryMatch industry(ctx_.current_ex, filed_ind_);
    // A binding matches by the exact name or by containing it. `like_contains` goes with the
    // ESCAPE clause of the query, which makes an escaped wildcard in a show name count as a plain
    // character.
    cursor.execute_each(CANDIDATES_SQL, {ctx_.current_ex, like_contains(ctx_.current_ex)},
                        [&](const DbRowView& r) {
                          // Columns are numbered from 0 in the order of the SELECT, so 9 is the
                          // industry. Adding a column in the middle shifts every index below.
                          if (!industry.accepts(r.text(9))) return;
                          Candidate c;
                          c.id = r.integer(0).value_or(0);
                          c.full_name = r.text(1);
                          c.company = r.text(2);
                          c.view.product_line = r.text(3);
                          c.view.product_subline = r.text(4);
                          c.view.status = r.text(5);
                          c.view.target_country = r.text(6);
                          c.view.focus = r.text(7);
                          c.view.downstream = r.text(8);
                          // The scoring gets the working industry, not the text of the customer's
                          // own row.
                          c.view.industry = ctx_.current_ind;
                          out.push_back(std::move(c));
                        });
    return out;
  }

  // Links one item to one customer, unless the customer has reached the daily limit. The score
  // comes from the fit rules, may be raised by a mention of the name, and is written together with
  // its reason and stage.
  void _distribute_to_customer(DbCursor& cursor, const Candidate& cust_info, qint64 intel_id, const QString& content,
                               const FitIntelView& intel_view) {
    // A customer without an entry counts as 0.
    if (dict_today_counts_.value(cust_info.id) >= P2_PER_CUSTOMER_DAILY) return;
    IntelFit fit = _score_intel_fit(cust_info.view, intel_view, today_date_, ex_country_);
    // Only names of four or more characters are searched for; a shorter one could easily turn up
    // inside other words.
    const auto named = [&content](const QString& name) { return cp_len(name) > 3 && content.contains(name); };
    if (named(cust_info.full_name) || named(cust_info.company)) {
      // A mention lifts the score to the push line but never lowers a higher one. The prefix is
      // added to the reason in both cases.
      fit.score = std::max(fit.score, P1_FIT_PUSH);
      fit.reason = QStringLiteral("命中客户主体｜") + fit.reason;
    }
    // Tells the insert that an earlier push is still unread; the status it returns decides which
    // counts rise.
    const bool pending = dict_unread_.value(cust_info.id) > 0;
    const QString status = _insert_customer_intel(cursor, cust_info.id, intel_id, now_date_, ctx_.current_ex,
                                                  filed_ind_, fit.score, fit.reason, fit.stage, pending);
    // The daily count rises whatever the status. The unread count rises only for "unread", so the
    // next item of the same paste already finds this push waiting.
    dict_today_counts_[cust_info.id] += 1;
    if (status == QLatin1String("unread")) dict_unread_[cust_info.id] += 1;
    ++match_count;
  }

  const ManualSaveContext& ctx_;
  const QString now_date_;
  const QDate today_date_;
  const QString ex_country_;
  // The industry key the rows and links are filed under.
  const QString filed_ind_;
  // Both are keyed by customer id, loaded once and then kept up to date by hand, since they are
  // not read again during the save.
  QHash<qint64, int> dict_today_counts_;
  QHash<qint64, int> dict_unread_;
  std::vector<std::pair<IntelClass, RejectedIntel>> rejected_;
  std::optional<std::vector<Candidate>> candidates_;
};

}  // namespace

// A result of 0 is a success without any link; only -1 means failure.
int _save_manual_intel(const ojson& selected_items, const ManualSaveContext& ctx) {
  const auto failed = [](const std::exception& e) {
    log_line(QStringLiteral("[手动入库失败] ") + error_text(e));
    return -1;
  };
  // Opening the thread's connection is no part of the locked save.
  PooledConnectionPtr conn;
  try {
    conn = get_connection();
  } catch (const std::exception& e) {
    return failed(e);
  }
  // The transaction is handed the connection opened above, so it does not fetch another.
  WriteTransaction tx([&] { return conn; });
  // A paste begun before a rename ended files under the show's name now: asked under the
  // lock, which a rename's end holds.
  ManualSaveContext filed = ctx;
  // Only the copy gets the new name. The duplicate check, the counts, the candidates and the rows
  // all use the copy, so they agree on one show.
  filed.current_ex = show_after_renames(ctx.current_ex);
  try {
    // Checked inside the try block, so a wrong shape is logged and returns -1 like any other
    // failure.
    if (!selected_items.is_array()) throw std::runtime_error("pasted items are not a list");
    ManualSave save(conn->raw(), filed);
    DbCursor cursor = conn->cursor();
    for (const ojson& item : selected_items) save._process_single_intel(cursor, item);
    tx.commit();
    save.record_rejections();
    return save.match_count;
  } catch (const std::exception& e) {
    // Ends the uncommitted transaction before the failure is logged.
    tx.end();
    return failed(e);
  }
}

}  // namespace vm
