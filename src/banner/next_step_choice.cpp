/*
 * Finds, by query, fit score and elapsed days, what can be put to a customer next. The functions
 * are separate steps on the caller's cursor, and their order is the caller's choice: the row from
 * read_banner_customer() feeds silence_nudge(), while the pool choice reads the customer columns
 * it scores by itself. Pool candidates pass cheap skips before they are scored, and the best one
 * is kept as the rows go by. Apart from constant tables, the one thing kept between calls is a
 * per-thread store of rule fits.
 */
#include "banner/next_step_choice.h"

#include <QHash>
#include <QStringList>
#include <exception>
#include <limits>

#include "ai/ai_worker.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/show_entry.h"
#include "intel/intel_fit.h"
#include "intel/intel_records.h"
#include "records/customer_temperature.h"
#include "transcript/chat_normalize.h"

namespace vm {

namespace {

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Module titles and heading marks of AI-written answers: such a message is no turn of
// the conversation.
const QStringList& ai_script_markers() {
  // Built once, on first use. One marker anywhere in a message, whichever role wrote it, is enough
  // to rule the message out.
  static const QStringList markers = {
      QStringLiteral("微信推送文案"), QStringLiteral("电话实战脚本"), QStringLiteral("老舵手密令"),
      QStringLiteral("预判剧本"),     QStringLiteral("视觉战术"),     QStringLiteral("企业底牌"),
      QStringLiteral("决策人画像"),   QStringLiteral("合规预警"),     QStringLiteral("📌"),
      QStringLiteral("📱"),           QStringLiteral("📞"),           QStringLiteral("⚓"),
      QStringLiteral("📸")};
  return markers;
}

const QStringList& dimension_order() {
  static const QStringList order = {QStringLiteral("同行"), QStringLiteral("买家"), QStringLiteral("政策"),
                                    QStringLiteral("市场"), QStringLiteral("现场"), QStringLiteral("展位")};
  return order;
}

// Days a follow-up may wait, by status, then overridden by the temperature.
int follow_up_cycle(const QString& status, const QString& temperature) {
  static const QList<QPair<QString, int>> by_status = {
      {QStringLiteral("待破冰"), 3},  {QStringLiteral("跟进中"), 2}, {QStringLiteral("静默中"), 5},
      {QStringLiteral("需激活"), 1},  {QStringLiteral("合作客户"), 30}, {QStringLiteral("休眠"), 999},
      {QStringLiteral("已关闭"), 999}};
  // A status missing from the table waits 3 days. A known temperature replaces the status value
  // altogether: a 休眠 customer marked 热 gets 1 day, not 999, while an empty or other temperature
  // leaves the status value standing.
  int cycle = 3;
  for (const auto& [s, days] : by_status)
    if (s == status) cycle = days;
  if (temperature == QStringLiteral("热")) return 1;
  if (temperature == QStringLiteral("温")) return 2;
  if (temperature == QStringLiteral("凉")) return 4;
  return cycle;
}

// Decides whether a stored message says anything about whose turn it is. `drafted` is true for a
// row that has a thinking time; the tests run from cheap to costly, and the first that applies
// rejects the message.
bool is_turn_of_conversation(const QString& role, const QVariant& content_v, const QVariant& created_v,
                             bool drafted, const QString& customer_created) {
  const QString content = text_of(content_v);
  if (content.isEmpty()) return false;
  // What the program wrote is a draft: only the salesperson's send of it is a turn.
  if (drafted) return false;
  // An answer that did not finish offered nothing to send: it is no turn of the salesperson's.
  if (role == QStringLiteral("assistant") && answer_end(content) != AnswerEnd::Whole) return false;
  if (content.contains(QStringLiteral("[IMAGE]")) && content.contains(QStringLiteral("[/IMAGE]"))) return false;
  const QString created = text_of(created_v);
  // A message stamped in the same minute as the customer's record is not counted: 2024-05-01
  // 09:30:12 and 2024-05-01 09:30:55 agree in their first 16 characters. If either time is empty,
  // this test rejects nothing.
  if (!customer_created.isEmpty() && !created.isEmpty() && customer_created.left(16) == created.left(16)) return false;
  for (const QString& marker : ai_script_markers())
    if (content.contains(marker)) return false;
  return true;
}

// A pasted transcript speaks with its last line: the customer's ("user") or ours
// ("assistant"); any other message with its role.
QString speaker_of(const QString& role, const QString& content) {
  // Read from the end, passing over lines without a tag, such as the second line of a long
  // message. A customer line, then a sales line, then an untagged line gives "assistant", whatever
  // role the row was stored with.
  const QStringList lines = chat_split_lines(content);
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = py_strip(*it);
    if (line.startsWith(TAG_CUSTOMER)) return QStringLiteral("user");
    if (line.startsWith(TAG_SALES)) return QStringLiteral("assistant");
  }
  return role;
}

// A banner is drawn again and again for the customer in view (each answer's end, each
// action) over the same few pool rows, so their rule fits are kept. The key holds every
// input of the score, each field with its length: a changed customer, item, day or
// edition is always scored afresh.
IntelFit remembered_fit(const FitCustomerView& cust, const FitIntelView& intel, const QDate& day,
                        const QString& ex_country, const QString& mode) {
  constexpr qsizetype kMaxKept = 256;
  // One store per thread, so no lock is needed, and a fit scored on one thread is scored again on
  // another.
  thread_local QHash<QString, IntelFit> kept;
  const QString* fields[] = {&cust.status,         &cust.industry,     &cust.product_line, &cust.product_subline,
                             &cust.target_country, &cust.focus,        &cust.downstream,   &intel.content,
                             &intel.detail_content, &intel.pub_date,   &intel.intel_date,  &intel.signal_type,
                             &intel.product_line,  &intel.downstream,  &intel.country,     &intel.action,
                             &intel.industry,      &ex_country,        &mode};
  qsizetype length = 16;
  for (const QString* f : fields) length += f->size() + 8;
  QString key;
  key.reserve(length);
  key += QString::number(day.toJulianDay());
  // The length keeps neighbouring fields apart even when a text holds the separator itself: "ab"
  // then "c" gives |2:ab|1:c, while "a" then "bc" gives |1:a|2:bc. A new input of
  // _score_intel_fit() must join this list, or stale fits would be returned for it.
  for (const QString* f : fields) {
    key += QLatin1Char('|');
    key += QString::number(f->size());
    key += QLatin1Char(':');
    key += *f;
  }
  if (const auto it = kept.constFind(key); it != kept.constEnd()) return *it;
  // A full store is emptied as a whole instead of dropping single entries; that costs some
  // rescoring but keeps it at 256 entries or fewer.
  if (kept.size() >= kMaxKept) kept.clear();
  const IntelFit fit = _score_intel_fit(cust, intel, day, ex_country, mode);
  kept.insert(key, fit);
  return fit;
}

}  // namespace

QString banner_window_start(const QDateTime& now) {
  // Both end days count, hence the minus one: a window of 3 days ending on 10 May starts on 8 May.
  return now.date().addDays(-(RADAR_VISIBLE_DAYS - 1)).toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<BannerCustomer> read_banner_customer(DbCursor& c, qint64 cid) {
  c.execute(QStringLiteral("SELECT created_at, last_interaction, product_line, status, temperature FROM customers "
                           "WHERE id = ?"),
            {cid});
  const auto row = c.fetchone();
  if (!row) return std::nullopt;
  return BannerCustomer{(*row)[0], (*row)[1], (*row)[2], (*row)[3], (*row)[4]};
}

std::optional<BannerIntel> best_linked_intel(DbCursor& c, qint64 cid, const QString& window_start) {
  // Year-first dates sort as text in calendar order, so >= works on the strings and includes
  // window_start itself. The inner join leaves out a link whose item no longer exists. The last
  // sort key makes the choice repeatable when score and date are equal.
  c.execute(QStringLiteral("SELECT d.id, d.content, d.tags, COALESCE(ci.fit_reason, ''), COALESCE(ci.fit_score, 0) "
                           "FROM customer_intel ci JOIN daily_intel d ON d.id = ci.intel_id "
                           "WHERE ci.customer_id = ? AND ci.intel_date >= ? AND ci.status = 'unread' "
                           "ORDER BY COALESCE(ci.fit_score, 0) DESC, ci.intel_date DESC, d.id DESC LIMIT 1"),
            {cid, window_start});
  const auto row = c.fetchone();
  if (!row) return std::nullopt;
  return BannerIntel{(*row)[0].toLongLong(), (*row)[1], (*row)[2], text_of((*row)[3]),
                     static_cast<int>((*row)[4].toLongLong())};
}

std::optional<BannerIntel> _best_pool_intel_for_customer(DbCursor& c, qint64 cid, const QSet<qint64>& muted,
                                                         const PoolContext& ctx, const QDateTime& now) {
  try {
    c.execute(QStringLiteral("SELECT COALESCE(industry,''), COALESCE(product_line,''), COALESCE(product_subline,''), "
                             "COALESCE(status,''), COALESCE(target_country,''), COALESCE(focus,''), "
                             "COALESCE(downstream,'') FROM customers WHERE id = ?"),
              {cid});
    const auto crow = c.fetchone();
    if (!crow) return std::nullopt;
    FitCustomerView cust;
    cust.industry = (*crow)[0].toString();
    cust.product_line = (*crow)[1].toString();
    cust.product_subline = (*crow)[2].toString();
    cust.status = (*crow)[3].toString();
    cust.target_country = (*crow)[4].toString();
    cust.focus = (*crow)[5].toString();
    cust.downstream = (*crow)[6].toString();

    // Items this customer already has an answer for. A failure here is caught on its own, so it
    // costs some skips but not the whole proposal.
    QSet<qint64> acted;
    try {
      c.execute_each(QStringLiteral("SELECT intel_id FROM radar_feedback WHERE customer_id = ? AND "
                                    "action IN ('sent', 'done', 'ignored')"),
                     {cid}, [&acted](const DbRowView& r) { acted.insert(r.integer(0).value_or(r.value(0).toLongLong())); });
    } catch (const std::exception&) {
      // What was read so far still counts.
    }

    const QString ex_country = country_of_show(ctx.current_exhibition);
    const QString mode = view_mode_setting();
    const QString earliest = now.date().addDays(-POOL_PROPOSAL_MAX_DAYS).toString(QStringLiteral("yyyy-MM-dd"));
    // The pool index gives the order itself (the entry's intel id is the row's id), so the
    // read stops after its rows; each row is read straight from the statement, and only
    // the rows that pass the skips are scored.
    std::optional<BannerIntel> best;
    const IntelIndustryNames industry_names;  // an item of the working industry by either name
    // The tenant, kind and date conditions apply before the LIMIT, the skips in the callback after
    // it. A skipped row therefore uses up one of the 12 places and is not replaced: with 5 rows
    // skipped, 7 are scored. Rows without a tenant id are open to any tenant.
    c.execute_each(
        QStringLiteral("SELECT d.id, d.content, COALESCE(d.tags,''), COALESCE(d.detail_content,''), "
                       "COALESCE(d.pub_date,''), COALESCE(d.intel_date,''), COALESCE(d.signal_type,''), "
                       "COALESCE(d.product_line,''), COALESCE(d.downstream,''), COALESCE(d.country,''), "
                       "COALESCE(d.action,''), COALESCE(d.industry,''), COALESCE(d.intel_kind,'') "
                       "FROM intel_pool p CROSS JOIN daily_intel d ON d.id = p.intel_id "
                       "WHERE (COALESCE(p.tenant_id,'') = ? OR COALESCE(p.tenant_id,'') = '') "
                       "AND COALESCE(d.intel_kind,'') NOT IN ('', 'customer_news') AND d.intel_date >= ? "
                       "ORDER BY p.last_seen DESC, p.intel_id DESC LIMIT ?"),
        {ctx.tenant_id, earliest, POOL_PROPOSAL_ROWS}, [&](const DbRowView& r) {
          const qint64 id = r.integer(0).value_or(r.value(0).toLongLong());
          QString content = r.text(1);
          if (content.isEmpty() || muted.contains(id) || acted.contains(id)) return;
          const QString country = r.text(9);
          const QString industry = r.text(11);
          const QString kind = r.text(12);
          // Tenders and compliance items are matched by country, the other kinds by industry. An
          // unknown value on either side lets the item through: a tender from 德国 is skipped for a
          // show in 美国, but a tender without a country is still scored.
          if (kind == QStringLiteral("tender") || kind == QStringLiteral("compliance")) {
            if (!country.isEmpty() && !ex_country.isEmpty() && country != ex_country) return;
          } else if (!industry.isEmpty() && !ctx.current_industry.isEmpty() &&
                     !industry_names.same(industry, ctx.current_industry)) {
            return;
          }
          FitIntelView intel;
          // `content` is moved from here on, which is why the result below takes the text from the
          // row again.
          intel.content = std::move(content);
          intel.detail_content = r.text(3);
          intel.pub_date = r.text(4);
          intel.intel_date = r.text(5);
          intel.signal_type = r.text(6);
          intel.product_line = r.text(7);
          intel.downstream = r.text(8);
          intel.country = country;
          intel.action = r.text(10);
          intel.industry = industry;
          // A scorer given by the caller is called for each candidate and its results are not
          // kept; the store serves the rule score only.
          const IntelFit fit = ctx.score ? ctx.score(cust, intel, now.date(), ex_country)
                                         : remembered_fit(cust, intel, now.date(), ex_country, mode);
          // A tie keeps the earlier row, which is the more recently seen one. If the threshold
          // were 60, scores of 55, 70, 70 and 65 in reading order would choose the second row.
          if (fit.score < P1_FIT_PUSH || (best && fit.score <= best->score)) return;
          best = BannerIntel{id, r.value(1), r.value(2), POOL_REASON_PREFIX + fit.reason, fit.score};
        });
    return best;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达横幅] 池机会计算失败（不影响）：") + error_text(e));
    return std::nullopt;
  }
}

QString SilenceNudge::key() const {
  // There is no default case, so a compiler can warn when a new state is not handled. The two
  // states that break out share the key after the switch.
  switch (state) {
    case SilenceState::Yellow:
      return QStringLiteral("yellow");
    case SilenceState::Urgent:
      return QStringLiteral("urgent");
    case SilenceState::Calm:
      return QStringLiteral("calm");
    case SilenceState::NewCustomer:
    case SilenceState::Reminder:
      break;
  }
  return QStringLiteral("due");
}

SilenceNudge silence_nudge(DbCursor& c, qint64 cid, const BannerCustomer& customer, const AmmoLibrary& library,
                           const QString& current_exhibition, const QDateTime& now) {
  // The later of the last interaction and the creation time.
  const QString created_at = text_of(customer.created_at);
  QString anchor = text_of(customer.last_interaction);
  // Compared as text, which follows time only while both columns use the same sortable format. A
  // customer without any interaction is counted from the creation time.
  if (!created_at.isEmpty() && (anchor.isEmpty() || created_at > anchor)) anchor = created_at;
  SilenceNudge n;
  n.silent_days = calc_silent_days(anchor, now);

  // Only the two sides of the conversation speak: system notes, practice reviews and the
  // program's own cards are never the customer's reply. The program's answers are stored
  // with their thinking time, what was sent or pasted without one.
  // Read back, a few rows at a time, to the newest turn: drafts and reports pile up
  // after the customer's last line and never hide it.
  QString last_speaker;
  constexpr int ROWS_PER_READ = 16;
  // Starts above any id, so the first read begins at the newest message. Each examined row lowers
  // `before`, and the next read continues below it. With 20 drafts and no turn, the reads bring 16
  // and then 4 rows; the short second read ends the loop with last_speaker still empty.
  qint64 before = std::numeric_limits<qint64>::max();
  for (bool more = true; more && last_speaker.isEmpty();) {
    c.execute(QStringLiteral("SELECT id, role, content, created_at, thinking_time IS NOT NULL FROM messages "
                             "WHERE customer_id = ? AND role IN ('user', 'assistant') AND id < ? "
                             "ORDER BY id DESC LIMIT ?"),
              {cid, before, ROWS_PER_READ});
    const std::vector<DbRow> rows = c.fetchall();
    more = rows.size() == size_t(ROWS_PER_READ);
    for (const DbRow& r : rows) {
      before = r[0].toLongLong();
      if (!is_turn_of_conversation(text_of(r[1]), r[2], r[3], r[4].toBool(), created_at)) continue;
      last_speaker = speaker_of(text_of(r[1]), text_of(r[2]));
      break;
    }
  }

  QSet<QString> used;
  c.execute(QStringLiteral("SELECT block_id FROM ammo_usage WHERE customer_id = ?"), {cid});
  const std::vector<DbRow> usage = c.fetchall();
  // Usage rows hold only block ids; the dimension comes from the block of that id under the
  // current exhibition. A block that is not found there marks nothing as used, so material of
  // another show does not hold a dimension back. The type tests let a library of unexpected shape
  // count as no usage.
  if (library && library->is_object() && !usage.empty()) {
    const auto exs = library->find("exhibitions");
    const std::string ex_key = current_exhibition.toStdString();
    if (exs != library->end() && exs->is_object() && exs->contains(ex_key)) {
      const auto& ex = (*exs)[ex_key];
      const auto blocks = ex.is_object() ? ex.find("blocks") : ex.end();
      if (blocks != ex.end() && blocks->is_object()) {
        for (const DbRow& r : usage) {
          const std::string bid = text_of(r[0]).toStdString();
          const auto b = blocks->find(bid);
          if (b == blocks->end() || !b->is_object()) continue;
          const auto dim = b->find("dimension");
          if (dim != b->end() && dim->is_string() && !dim->get<std::string>().empty())
            used.insert(QString::fromStdString(dim->get<std::string>()));
        }
      }
    }
  }
  // The list order is the order of preference: with 同行 and 政策 used, 买家 is next. Once the six are
  // used, next_dimension stays empty.
  for (const QString& d : dimension_order()) {
    if (!used.contains(d)) {
      n.next_dimension = d;
      break;
    }
  }

  const int cycle = follow_up_cycle(text_of(customer.status), text_of(customer.temperature));
  const QString days = QString::number(n.silent_days);
  // The order of these tests matters. Silence is weighed only when we spoke last, and the 14-day
  // test precedes the cycle. With a cycle of 2, day 2 is still calm, day 3 brings the reminder and
  // day 14 the urgent text. With a cycle of 30 the customer stays calm through day 13 and turns
  // urgent on day 14, without a reminder between.
  if (last_speaker.isEmpty()) {
    n.state = SilenceState::NewCustomer;
    n.title = QStringLiteral("刚建档，还没发过消息");
    n.hint = QStringLiteral("点右上角「写一句」起个头。");
  } else if (last_speaker != QStringLiteral("assistant")) {
    n.state = SilenceState::Yellow;
    n.title = QStringLiteral("客户刚回消息，该你处理了");
    n.hint = QStringLiteral("直接复制话术回复，或粘截图继续。");
  } else if (n.silent_days >= 14) {
    n.state = SilenceState::Urgent;
    n.title = QStringLiteral("需要激活（静默 ") + days + QStringLiteral(" 天）");
    n.hint = QStringLiteral("一直没回，换电话或换个角度试试。");
  } else if (n.silent_days > cycle) {
    n.state = SilenceState::Reminder;
    n.title = QStringLiteral("该催一下了（静默 ") + days + QStringLiteral(" 天）");
    n.hint = QStringLiteral("上次你发了消息，客户一直没回。可换「") + n.next_dimension + QStringLiteral("」试试。");
  } else {
    n.state = SilenceState::Calm;
    n.title = QStringLiteral("已发消息，等回复（静默 ") + days + QStringLiteral(" 天）");
    n.hint = QStringLiteral("等回音。");
  }
  return n;
}

}  // namespace vm
