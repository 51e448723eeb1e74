/*
 * Reads intel items for two lists, derives the short look of a row from its stored texts, and
 * reads or flips an item's star. Both list queries go through one reader that takes columns by
 * position. Reads borrow a pooled connection for the length of the call, while the flip reads and
 * writes under one write transaction, so two flips cannot both start from the same old value.
 */
#include "ammo/intel_tabs.h"

#include <QDateTime>
#include <exception>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"

namespace vm {

namespace {

// Each query passed in must select id, content, intel_date and tags in this order. Rows are
// fetched in full before the lease ends.
std::vector<IntelTabRow> read_rows(const QString& sql, const DbParams& params) {
  std::vector<IntelTabRow> out;
  ReadLease lease;
  DbCursor c = lease->execute(sql, params);
  for (const DbRow& r : c.fetchall()) {
    IntelTabRow row;
    row.id = r[0].toLongLong();
    row.content = r[1].toString();
    row.intel_date = r[2].toString();
    row.tags = r[3].toString();
    out.push_back(std::move(row));
  }
  return out;
}

// `bracketed` is looked for in content and tags together, `word` in the tags alone, since a bare
// word in running text says little about the item's kind.
struct TagRule {
  QString bracketed;
  QString word;
  QString colour_key;
};

// First line wins; an item matching none is "市场".
const std::vector<TagRule>& tag_rules() {
  static const std::vector<TagRule> rules = {
      {QStringLiteral("【买家】"), QStringLiteral("买家"), QStringLiteral("success_border")},
      {QStringLiteral("【同行】"), QStringLiteral("同行"), QStringLiteral("danger_border")},
      {QStringLiteral("【政策】"), QStringLiteral("政策"), QStringLiteral("warn_border")},
      {QStringLiteral("【现场】"), QStringLiteral("现场"), QStringLiteral("primary")},
  };
  return rules;
}

}  // namespace

std::vector<IntelTabRow> daily_intel_rows() {
  const QString ex = current_show(DEFAULT_SHOW);
  const QString industry = intel_industry_key(ex, current_industry());
  // On the 10th the limit is the 3rd, which itself counts. Dates are compared as text, which works
  // because year, month and day have fixed widths.
  const QString since = get_beijing_time().addDays(-7).toString(QStringLiteral("yyyy-MM-dd"));
  QString sql = QStringLiteral(
      "SELECT id, content, intel_date, tags FROM daily_intel "
      "WHERE (COALESCE(cluster_id, '') = ? OR target_exhibition = ?) AND intel_date >= ? AND is_starred = 0 ");
  // Values must follow the order of the question marks in the SQL: show key, show name and date
  // here, then the industry names, then the tenant id.
  DbParams params = {radar_cluster_id(ex), ex, since};
  if (!industry.isEmpty()) {
    // The items of the industry by every name they are filed under.
    sql += QStringLiteral("AND ") + IntelIndustryNames().sql_in(QStringLiteral("industry"), industry, params) +
           QLatin1Char(' ');
  }
  sql += QStringLiteral("AND (COALESCE(tenant_id, '') = ? OR COALESCE(tenant_id, '') = '') ORDER BY id DESC LIMIT ") +
         QString::number(DAILY_INTEL_TAB_LIMIT);
  params << current_tenant_id();
  // The tenant id belongs to the last marker, so it is appended after the industry names.
  return read_rows(sql, params);
}

std::vector<IntelTabRow> fav_intel_rows() {
  return read_rows(QStringLiteral("SELECT id, content, intel_date, tags FROM daily_intel WHERE is_starred = 1 "
                                  "ORDER BY id DESC"),
                   {});
}

IntelRowLook intel_row_look(const QString& content, const QString& tags, const QString& intel_date) {
  static const QRegularExpression lead_tag = uregex(QStringLiteral("^【.*?】\\s*"));
  static const QRegularExpression filler = uregex(QStringLiteral("^(据报道|近日|日前|近期|最近)[，,]\\s*"));
  IntelRowLook look;
  const QString full = content + tags;
  look.tag = QStringLiteral("市场");
  look.colour_key = QStringLiteral("text_gray");
  // The order of the rules settles mixed items: content with "【同行】" and tags with "政策" give "同行".
  for (const TagRule& rule : tag_rules()) {
    if (full.contains(rule.bracketed) || tags.contains(rule.word)) {
      look.tag = rule.word;
      look.colour_key = rule.colour_key;
      break;
    }
  }
  QString s = content;
  // Replaced before the single characters, so that a Windows line break becomes one space, not
  // two.
  s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s = py_strip(s.remove(lead_tag));
  // Follows the removal of the tag and the trim, because the pattern is anchored to the start:
  // "【政策】近日，…" loses the tag first and then "近日，".
  s.remove(filler);
  // Counted in code points, so no character is split: 22 stay whole, while 23 become 22 plus
  // "...".
  look.statement = cp_len(s) > 22 ? cp_left(s, 22) + QStringLiteral("...") : s;
  // Characters 5 to 9 of a "yyyy-MM-dd" text are "MM-dd". A text of five characters or fewer
  // leaves nothing and shows as "--".
  const QString md = cp_mid(intel_date, 5, 5);
  look.date = md.isEmpty() ? QStringLiteral("--") : md;
  return look;
}

int intel_star_flag(qint64 id) {
  ReadLease lease;
  std::optional<DbRow> row;
  DbCursor c = lease->execute(QStringLiteral("SELECT is_starred FROM daily_intel WHERE id = ?"), {id});
  row = c.fetchone();
  return row ? (*row)[0].toInt() : 0;
}

StarFlip toggle_intel_star(qint64 id) {
  WriteTransaction tx(WriteTransaction::lock_only);
  StarFlip out = StarFlip::Gone;
  try {
    const PooledConnectionPtr& conn = tx.open();
    DbCursor c = conn->execute(QStringLiteral("SELECT is_starred FROM daily_intel WHERE id = ?"), {id});
    // Without a row `out` stays `Gone` and the empty transaction is still committed below.
    if (const auto row = c.fetchone()) {
      const int next = (*row)[0].toInt() != 0 ? 0 : 1;
      DbCursor u = conn->execute(QStringLiteral("UPDATE daily_intel SET is_starred = ? WHERE id = ?"), {next, id});
      // An update that touched no row is also reported as `Gone`.
      out = u.rowcount() > 0 ? (next ? StarFlip::Starred : StarFlip::Unstarred) : StarFlip::Gone;
    }
    tx.commit();
  } catch (const std::exception& e) {
    // Ends the transaction first, so the write lock is not held while the log line is written.
    tx.end();
    log_line(QStringLiteral("[切换收藏状态失败] ") + error_text(e));
    out = StarFlip::Failed;
  }
  return out;
}

}  // namespace vm
