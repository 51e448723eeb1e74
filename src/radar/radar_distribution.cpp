#include "radar/radar_distribution.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QThreadPool>
#include <future>
#include <algorithm>
#include <chrono>
#include <typeinfo>

#include "core/clock.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "intel/intel_records.h"
#include "radar/borderline_judge.h"
#include "radar/dispatch_prefetch.h"
#include "radar/intel_cleanup.h"
#include "radar/push_choice.h"
#include "radar/push_gates.h"
#include "radar/radar_run_guard.h"
#include "radar/radar_weights.h"
#include "radar/recent_texts.h"
#include "radar/snapshot_read.h"

namespace vm {

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

constexpr int MAX_ITEMS = 10;

// Live customers of the show and the tenant (or none); their industry is the last
// column read and decides with `IntelIndustryMatch`.
const QString LIVE_CUSTOMERS_WHERE = QStringLiteral(
    "c.status NOT IN ('休眠','已关闭') AND c.id IN (SELECT customer_id FROM customer_exhibitions "
    "WHERE exhibition_name = ? OR exhibition_name LIKE ? ESCAPE '\\') AND "
    "(COALESCE(c.tenant_id,'') = ? OR COALESCE(c.tenant_id,'') = '')");

void log_run_failure(const std::exception& e) {
  log_error_detail(QStringLiteral("radar distribution failed: ") + QString::fromUtf8(typeid(e).name()) +
                   QStringLiteral(": ") + error_text(e));
  log_line(QStringLiteral("🔥🔥🔥 [雷达分发重大异常] 触发全局回滚，保护数据库：") + error_text(e));
}

// A failed step leaves nothing open on the run's connection: what is open is rolled back
// under the lock, as any write transaction ends.
void end_failed_step(DbConnection& conn) { WriteTransaction tx(held_connection(conn)); }

// The candidates that may still be pushed, decided under the lock that writes the pushes
// on `now`, the facts of their customers read under that lock: the judge's wait lets the
// user and other writers in, so what the maps read before it no longer decides. An item
// reaches a customer once, whatever became of the first push (an ignored one does not
// come back the next day, an unread one gets no twin); a customer deleted since the run
// read him gets nothing, nor one made dormant or closed since, nor one pushed in the show
// context today since, nor, unless the item names him, one written to since.
std::vector<PushCandidate> only_new_pushes(DbCursor& cursor, std::vector<PushCandidate> cands, const DispatchData& now,
                                           const PushGates& gates) {
  QHash<qint64, bool> pushable;
  QSet<QPair<qint64, qint64>> seen;
  std::vector<PushCandidate> kept;
  kept.reserve(cands.size());
  int had = 0;
  for (PushCandidate& c : cands) {
    const QPair<qint64, qint64> pair(c.cust_id, c.intel_id);
    if (seen.contains(pair)) continue;
    seen.insert(pair);
    if (!now.dict_status.contains(c.cust_id)) continue;
    const auto key = (c.cust_id << 1) | (c.anchor ? 1 : 0);
    auto may = pushable.find(key);
    if (may == pushable.end()) {
      const PushGateFacts f = gates._push_gate_facts(c.cust_id, now.dict_today_counts, now.dict_silent, now.dict_cool,
                                                     c.status, &now.dict_status);
      may = pushable.insert(key, !f.closed && f.quota_left && (c.anchor || f.silence_over));
    }
    if (!*may) continue;
    // Through the customer's few links, never through all links of a widely pushed item.
    if (cursor.execute(QStringLiteral("SELECT 1 FROM customer_intel WHERE customer_id = ? AND +intel_id = ? LIMIT 1"),
                       {c.cust_id, c.intel_id})
            .fetchone()) {
      ++had;
      continue;
    }
    kept.push_back(std::move(c));
  }
  if (had > 0)
    log_line(QStringLiteral("[雷达去重] ") + QString::number(had) + QStringLiteral(" 位客户已收到过同一条情报，不再重复推送"));
  return kept;
}

}  // namespace

RadarDistribution::RadarDistribution(RadarDistSetup setup) : setup_(std::move(setup)) {
  scope_.countries = setup_.scope_countries;
}

RadarDistribution::~RadarDistribution() = default;

QThreadPool& RadarDistribution::side_pool() {
  if (!side_pool_) {
    side_pool_ = std::make_unique<QThreadPool>();
    side_pool_->setMaxThreadCount(3);
    side_pool_->setExpiryTimeout(-1);
  }
  return *side_pool_;
}

std::vector<IntelItem> RadarDistribution::_extract_valid_intels(const QString& raw_res, const QDate& t_date) {
  QString text = py_strip(raw_res);
  text.remove(QStringLiteral("```json"));
  text.remove(QStringLiteral("```"));
  text = py_strip(text);
  std::vector<IntelItem> out;
  if (text.isEmpty()) return out;
  for (const QString& block : text.split(QStringLiteral("==="))) {
    std::optional<IntelItem> item;
    try {
      item = _parse_single_intel_block(block, t_date, scope_);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[雷达解析单条异常] ") + error_text(e));
      continue;
    }
    if (!item) continue;
    if (cp_len(item->content) < 10 || item->content.contains(QStringLiteral("情报不足"))) {
      log_line(QStringLiteral("[雷达质检] 拦截无效/过短情报，大模型疑似抽风"));
      continue;
    }
    out.push_back(std::move(*item));
  }
  std::stable_sort(out.begin(), out.end(), [](const IntelItem& a, const IntelItem& b) { return a.score > b.score; });
  return out;
}

bool RadarDistribution::_parse_and_distribute_intel(DbConnection& conn, const QString& res, const QString& target_ex,
                                                    const QString& current_industry) {
  // The run reads and files under the name its show has now, whatever it was named when
  // the run picked it; each write asks again under the lock, which a rename's end holds,
  // so that what the run writes after a rename goes with it.
  QString current_ex = show_after_renames(target_ex);
  const auto follow_renames = [&] {
    const QString now = show_after_renames(current_ex);
    if (now == current_ex) return false;
    current_ex = ctx_.current_ex = now;
    return true;
  };
  scope_.drops = {};
  ctx_ = RadarDistContext{};
  ctx_.current_ex = current_ex;
  ctx_.current_industry = current_industry;
  ctx_.industry_names = IntelIndustryNames().of(current_industry);
  ctx_.industry_marks = QStringList(ctx_.industry_names.size(), QStringLiteral("?")).join(QStringLiteral(", "));
  ctx_._tenant = setup_.tenant_snap.isEmpty() ? current_tenant_id() : setup_.tenant_snap;
  holds_ = {};
  scored_ids_.clear();
  conn_ = &conn;
  const QString today_str = setup_.today;
  const QDateTime now = setup_.now ? *setup_.now : get_beijing_time();
  const QDate today_date = now.date();
  score_day_ = today_date;

  const std::vector<IntelItem> intel_list = _extract_valid_intels(res, today_date);
  if (intel_list.empty()) {
    log_line(QStringLiteral("[雷达漏斗] 捞回信息均不符合条件或全被拦截，本次 0 条入库。"));
    RadarStats stats;
    stats.time_dropped = scope_.drops.time_dropped;
    _print_radar_stats(conn, current_ex, current_industry, today_str, stats, scope_.drops.gate_dropped);
    return false;
  }
  const std::vector<IntelItem> final_list(intel_list.begin(),
                                          intel_list.begin() + std::min<size_t>(intel_list.size(), MAX_ITEMS));
  log_line(QStringLiteral("[雷达漏斗] 共解析出 ") + QString::number(intel_list.size()) +
           QStringLiteral(" 条有效线索，正在剔除重复并按路由分桶（入库≤10 / 客户级推送≤") +
           QString::number(RADAR_CUSTOMER_INTEL_PER_RUN) + QStringLiteral(" / 池展示≤") +
           QString::number(RADAR_POOL_INTEL_PER_RUN) + QStringLiteral("）..."));
  const auto prefetch_failed = [](const std::exception& e) {
    log_line(QStringLiteral("[雷达预查失败，放弃本次分发] ") + error_text(e));
    return false;
  };
  // The maps are read beside the reads below, the clean-up, the intake and the scores;
  // the run waits for them only before it asks the push rules.
  std::optional<DispatchSideRead> dispatch_read;
  try {
    conn.check_usable();
    dispatch_read.emplace(side_pool(), DispatchPrefetch(now, today_str), current_ex, current_industry);
  } catch (const std::exception& e) {
    return prefetch_failed(e);
  }
  try {
    ctx_.dict_weights = _p2_current_weights(conn);
  } catch (const std::exception&) {
    ctx_.dict_weights.clear();
  }

  // The run writes no customer, so the show's customers are read once, beside the
  // clean-up: their names serve the kind check, their rows the scores. A read that fails
  // keeps the names read before the failure.
  struct ShowRead {
    bool opened = false;  // the side connection read at all
    std::optional<std::vector<CustomerRow>> rows;
    QStringList names;
    std::optional<QString> failure;
  };
  const auto read_fixed = std::make_shared<std::promise<void>>();
  const auto read_done = std::make_shared<std::promise<ShowRead>>();
  std::future<void> show_fixed = read_fixed->get_future();
  std::future<ShowRead> show_read = read_done->get_future();
  side_pool().start([this, read_fixed, read_done] {
    ShowRead r;
    try {
      read_on_fixed_snapshot(*read_fixed, [&](DbConnection& c) {
        r.opened = true;
        try {
          r.rows = _read_customers(c, &r.names);
        } catch (const std::exception& e) {
          r.failure = error_text(e);
        }
        return 0;
      });
    } catch (const std::exception& e) {
      r.failure = error_text(e);
    }
    read_done->set_value(std::move(r));
  });
  // The read uses this run's context: it is over before the run returns.
  struct AwaitRead {
    std::future<ShowRead>& f;
    ~AwaitRead() {
      if (f.valid()) f.wait();
    }
  } await_read{show_read};

  // Nothing is written before the snapshots are fixed. A prefetch that cannot read ends
  // the run before anything else is said.
  show_fixed.wait();
  try {
    dispatch_read->wait_for_snapshot();
  } catch (const std::exception& e) {
    return prefetch_failed(e);
  }

  // A forced refresh's day gives way to the first intake of its context that stores new
  // rows, in the same write: a run that stores none leaves the day as it was.
  const auto& forced = setup_.replaces;
  const QString forced_ex = forced ? show_after_renames(forced->first) : QString();
  const bool replacing = forced && !replaced_ && ctx_.industry_names.contains(forced->second) &&
                         (current_ex == forced_ex || radar_cluster_id(current_ex) == radar_cluster_id(forced_ex));

  // (a) Clean-up and intake, under the lock. The clean-up is a write of its own, committed
  // or undone whole, so the lock is let go while the run waits for the names.
  std::optional<std::vector<CustomerRow>> customers;
  std::vector<StoredIntel> stored;
  {
    std::optional<WriteTransaction> tx;
    auto held = Clock::now();
    const auto let_go = [&] {
      tx.reset();
      holds_.intake_ms = std::max(holds_.intake_ms, ms_since(held));
    };
    try {
      _clean_old_intel(conn, current_ex, now);
      holds_.intake_ms = std::max(holds_.intake_ms, ms_since(held));
      ShowRead read = show_read.get();
      if (!read.opened) {
        // No side connection could read: the run reads on its own.
        read = ShowRead{};
        try {
          read.rows = _read_customers(conn, &read.names);
        } catch (const std::exception& e) {
          read.failure = error_text(e);
        }
      }
      customers = std::move(read.rows);
      ctx_.customer_names = std::move(read.names);
      if (read.failure) log_line(QStringLiteral("[雷达客户名] 预查失败（不影响分发）：") + *read.failure);
      // The kind check reads every customer name and nothing of the database.
      const NameFinder names(ctx_.customer_names);
      std::vector<QString> kinds;
      kinds.reserve(final_list.size());
      for (const IntelItem& item : final_list) kinds.push_back(_guarded_kind(item, &names));
      tx.emplace(held_connection(conn));
      held = Clock::now();
      follow_renames();
      if (replacing) _clear_forced_context(conn, today_str, show_after_renames(forced_ex), forced->second);
      DbCursor cursor = conn.cursor();
      for (size_t i = 0; i < final_list.size(); ++i) {
        if (auto s = _intake_single_intel(cursor, final_list[i], today_str, &kinds[i])) stored.push_back(std::move(*s));
      }
      if (replacing && ctx_.tally.inserted() == 0) {
        // Rolled back as the lock is let go: the day's rows and pushes stay.
        log_line(QStringLiteral("[强制刷新] 本次没有新情报入库，今日已有情报保留不变"));
        stored.clear();
      } else {
        tx->commit();
        if (replacing) replaced_ = true;
      }
    } catch (const std::exception& e) {
      log_run_failure(e);
      if (tx) let_go();
      return false;
    }
    let_go();
  }

  // (b) Candidates, with no lock and no transaction. The scores need none of the maps,
  // so they are worked out while the maps may still be read.
  std::vector<PushCandidate> cands;
  PendingWrites pending;
  ShowCustomers show;
  std::vector<std::vector<CustomerScore>> scores;  // of the items that collect, in order
  const auto score_items = [&] {
    for (const StoredIntel& s : stored) {
      if (s.collect) scores.push_back(_score_customers(s, show.rows));
    }
  };
  const bool customers_read = customers.has_value();
  try {
    if (customers_read) {
      show.rows = std::move(*customers);
      score_items();
    }
  } catch (const std::exception& e) {
    log_run_failure(e);
    end_failed_step(conn);
    return false;
  }
  try {
    ctx_.dispatch = dispatch_read->take();
    // The pushes this intake replaced count against no limit: the maps are read again.
    if (replacing && replaced_)
      ctx_.dispatch = DispatchPrefetch(now, today_str)._prefetch_radar_dispatch_data(conn, current_ex, current_industry);
  } catch (const std::exception& e) {
    return prefetch_failed(e);
  }
  try {
    // A customer read that failed before is tried once more; failing again ends the run.
    if (!customers_read) {
      show.rows = _read_customers(conn);
      score_items();
    }
    if (!scores.empty()) {
      // What the push rules know of each customer does not change from item to item.
      const PushGates gates(now);
      const DispatchData& d = ctx_.dispatch;
      QStringList names;
      show.facts.reserve(show.rows.size());
      for (const CustomerRow& row : show.rows) {
        show.facts.push_back(
            gates._push_gate_facts(row.id, d.dict_today_counts, d.dict_silent, d.dict_cool, row.status, &d.dict_status));
        names << row.full_name << row.company;
      }
      show.names.emplace(std::move(names));
    }
    size_t item = 0;
    for (const StoredIntel& s : stored) {
      if (!s.collect) continue;
      scored_ids_.push_back(s.intel_id);
      std::vector<PushCandidate> mine = _collect_candidates(s, show, std::move(scores[item++]), today_str, pending);
      cands.insert(cands.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
    }
  } catch (const std::exception& e) {
    log_run_failure(e);
    end_failed_step(conn);
    return false;
  }

  // (c) Verdicts, choice and links, under the lock.
  int picked_count = 0;
  int pushed = 0;  // the links written
  {
    WriteTransaction tx(held_connection(conn));
    const auto held = Clock::now();
    try {
      // A rename that ended while the judge thought takes the pushes, and their cluster, too.
      const QString cluster_before = radar_cluster_id(current_ex, setup_.mode_snap);
      if (follow_renames()) {
        const QString cluster_now = radar_cluster_id(current_ex, setup_.mode_snap);
        for (PushCandidate& c : cands) {
          c.ex = current_ex;
          if (c.cluster_id == cluster_before) c.cluster_id = cluster_now;
        }
      }
      for (const BorderlineJudgement& j : pending.judgements) _judge_borderline_store(conn, j);
      DbCursor cursor = conn.cursor();
      for (const auto& [intel_id, tags] : pending.chain_tags) {
        cursor.execute(QStringLiteral("UPDATE daily_intel SET tags = ? WHERE id = ?"), {QVariant(tags), QVariant(intel_id)});
      }
      // Who gets a push, and whether it waits behind an unread one, is decided on the
      // customers' links and rows as they are now.
      QList<qint64> cust_ids;
      {
        QSet<qint64> ids;
        for (const PushCandidate& c : cands)
          if (!ids.contains(c.cust_id)) {
            ids.insert(c.cust_id);
            cust_ids << c.cust_id;
          }
      }
      DispatchData facts_now =
          DispatchPrefetch(now, today_str)._dispatch_data_of(conn, cust_ids, current_ex, current_industry);
      cands = only_new_pushes(cursor, std::move(cands), facts_now, PushGates(now));
      const PushChoice choice = _p2_select_candidates(cands, cursor, today_str, &facts_now.dict_silent,
                                                      P2_SALES_DAILY_TOP, today_date);
      picked_count = static_cast<int>(choice.picked.size());
      if (choice.picked.size() < cands.size()) {
        log_line(QStringLiteral("[雷达总闸] 候选 ") + QString::number(cands.size()) + QStringLiteral(" 条，今日额度只取 ") +
                 QString::number(picked_count) + QStringLiteral(" 条，其余 ") +
                 QString::number(cands.size() - choice.picked.size()) + QStringLiteral(" 条留在公海不建链接"));
      }
      for (const PushCandidate* c : choice.picked) {
        const bool has_unread = facts_now.dict_unread.value(c->cust_id, 0) > 0;
        const QString status = _insert_customer_intel(
            cursor, c->cust_id, c->intel_id, today_str, current_ex, current_industry, c->fit, c->reason, c->stage,
            has_unread,
            IntelLinkExtra{{QStringLiteral("cluster_id"), c->cluster_id},
                           {QStringLiteral("tenant_id"), c->tenant_id},
                           {QStringLiteral("sales_name"), c->sales_name}});
        ctx_.dispatch.note_push(c->cust_id, c->dim, status, today_str);
        facts_now.note_push(c->cust_id, c->dim, status, today_str);
        ++pushed;
      }
      if (pushed > 0) {
        log_line(QStringLiteral("[雷达总闸] 今日实际推送 ") + QString::number(pushed) +
                 QStringLiteral(" 条（每客 1 条 / 销售 Top20）"));
      }
      tx.commit();
    } catch (const std::exception& e) {
      log_run_failure(e);
      tx.end();
      holds_.links_ms = ms_since(held);
      return false;
    }
    holds_.links_ms = ms_since(held);
  }
  const RadarRunTally& t = ctx_.tally;
  RadarStats stats{t.inserted(), t.customer_count, t.industry_count, t.country_count, t.unknown_count,
                   scope_.drops.time_dropped, pushed, t.customer_overflow_count};
  _print_radar_stats(conn, current_ex, current_industry, today_str, stats, scope_.drops.gate_dropped);
  return true;
}

std::vector<RadarDistribution::CustomerRow> RadarDistribution::_read_customers(DbConnection& conn,
                                                                              QStringList* names) const {
  std::vector<CustomerRow> rows;
  IntelIndustryMatch industry(ctx_.current_ex, ctx_.current_industry);
  QSet<QString> seen;  // thousands of names: a list lookup per name would be quadratic
  seen.reserve(16384);
  const auto keep_name = [&](const QString& text) {
    const QString name = py_strip(text);
    if (cp_len(name) > 3 && !seen.contains(name)) {
      seen.insert(name);
      *names << name;
    }
  };
  const auto anchors = [](const QString& name) { return !name.isEmpty() && cp_len(name) > 3; };
  // Columns whose values repeat from customer to customer.
  RecentTexts lines, sublines, statuses, countries, focuses, downstreams, grades, segments, industries;
  conn.cursor().execute_each(
      QStringLiteral("SELECT c.id, c.full_name, c.company, c.product_line, c.product_subline, c.status, "
                     "c.target_country, c.focus, c.downstream, c.customer_grade, c.segment_key, c.industry "
                     "FROM customers c WHERE ") +
          LIVE_CUSTOMERS_WHERE,
      {ctx_.current_ex, _show_like_pattern(ctx_.current_ex), ctx_._tenant},
      [&](const DbRowView& r) {
        if (!industry.accepts(industries.text(r, 11))) return;
        CustomerRow c;
        c.id = r.integer(0).value_or(0);
        c.full_name = r.text(1);
        c.company = r.text(2);
        c.product_line = lines.text(r, 3);
        c.product_subline = sublines.text(r, 4);
        c.status = statuses.text(r, 5);
        c.target_country = countries.text(r, 6);
        c.focus = focuses.text(r, 7);
        c.downstream = downstreams.text(r, 8);
        c.grade = r.is_text(9) ? grades.text(r, 9) : r.value(9).isNull() ? QStringLiteral("B") : r.text(9);
        c.segment = segments.text(r, 10);
        c.full_name_anchors = anchors(c.full_name);
        c.company_anchors = anchors(c.company);
        if (names) {
          keep_name(c.full_name);
          keep_name(c.company);
        }
        rows.push_back(std::move(c));
      });
  return rows;
}

}  // namespace vm
