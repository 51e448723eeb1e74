// The intake of one item of a radar run: screened, classified, scoped, dated, stored
// or matched with its cluster's row, and counted in the run tally.
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/open_days.h"
#include "intel/intel_classifier.h"
#include "intel/intel_kinds.h"
#include "intel/intel_pool.h"
#include "intel/intel_records.h"
#include "db/schema.h"
#include "radar/name_finder.h"
#include "radar/radar_distribution.h"

namespace vm {
namespace {

// Matched as substrings of the whole lower-cased address, so entries must be lower case, and a hit
// in the path or query counts as much as one in the host.
const QStringList& SELF_MEDIA_WORDS() {
  // Feed author pages, the messaging app's articles, a question-and-answer site, a
  // portal's blogs, a review community and a headline aggregator.
  static const QStringList words = {QStringLiteral("baijiahao"), QStringLiteral("mp.weixin"),
                                    QStringLiteral("zhihu"),     QStringLiteral("blog.sina"),
                                    QStringLiteral("douban"),    QStringLiteral("toutiao")};
  return words;
}

// Exact placeholder words for an unknown country. The intake asks this of the item's own tag; the
// classifier's country isn't tested.
bool no_country(const QString& c) {
  return c.isEmpty() || c == QStringLiteral("未知") || c == QStringLiteral("未识别") || c == QStringLiteral("不详");
}

// The first ten characters decide, so "2025-03-04 10:00" gives 4 March. Other forms give an
// invalid date, which the intake treats as undated.
QDate day_of(const QString& text) { return QDate::fromString(cp_left(text, 10), QStringLiteral("yyyy-MM-dd")); }

QString cut(const QString& s, qsizetype n) { return cp_left(s, n); }

}  // namespace

// Reads the customer names from the context, so they must be loaded before the first call. Without
// a finder the guard gets the full list.
QString RadarDistribution::_guarded_kind(const IntelItem& item, const NameFinder* names) const {
  // Only names that occur in the text the guard reads can decide, so those are enough.
  const QStringList& all = ctx_.customer_names;
  // The space keeps a name from being found across the seam: content ending in "AB" and detail
  // starting with "C" don't make "ABC".
  return _intel_kind_guard(_normalize_intel_kind(item.kind), item.content, item.detail_content,
                           names ? names->found_in(item.content + QLatin1Char(' ') + item.detail_content) : all);
}

// Refusals that need no lookup in `daily_intel` come first, then the search for a stored copy,
// then the insert. A returned item may still have `collect` false: it is stored but not offered to
// customers. Errors of the same-show check and of the insert reach the caller, while the other
// lookups and the small updates of a matched row absorb theirs.
std::optional<StoredIntel> RadarDistribution::_intake_single_intel(DbCursor& cursor, const IntelItem& item,
                                                                  const QString& t_str, const QString* guarded_kind) {
  const QString& content = item.content;
  const QString& detail = item.detail_content;
  StoredIntel s;
  s.pl_tag = py_strip(item.pl);
  s.sub_tag = py_strip(item.sub);
  s.dim_tag = py_strip(item.dim);
  const QString source_url = py_strip(item.source_url);
  // The run's day stands in for a missing date in the classifier and in storage. The time window
  // below goes back to `item.pub_date`, so a filled-in day doesn't make the item dated.
  const QString pub_date = item.pub_date.isEmpty() ? t_str : item.pub_date;
  const QString tags = s.pl_tag + QLatin1Char('|') + s.sub_tag + QLatin1Char('|') + s.dim_tag;

  // Runs ahead of the classifier, so these items leave no rejected record, just a log line.
  const QString url_lower = source_url.toLower();
  for (const QString& w : SELF_MEDIA_WORDS()) {
    if (url_lower.contains(w)) {
      log_line(QStringLiteral("[雷达防垃圾] 拦截自媒体域名：") + source_url);
      return std::nullopt;
    }
  }
  IntelClass cls = _classify_intel(content, tags, detail, source_url, pub_date);
  if (cls.reject) {
    log_line(QStringLiteral("[雷达分类] 直接拒（") + cls.reject_reason + QStringLiteral("）：") + cut(content, 28));
    RejectedIntel r;
    r.content = content;
    r.tags = tags;
    r.source_url = source_url;
    r.pub_date = pub_date;
    _record_rejected_intel(cls, r);
    return std::nullopt;
  }
  const QString parsed_country = py_strip(item.country);
  const QString cls_country = py_strip(cls.country);
  // The item's own tag wins unless it is empty or a placeholder: "越南" against a classifier's "泰国"
  // stays "越南", while an empty tag takes "泰国".
  const QString country = no_country(parsed_country) ? cls_country : parsed_country;
  if (!parsed_country.isEmpty() && !cls_country.isEmpty() && parsed_country != cls_country) {
    log_line(QStringLiteral("[雷达国家] 采用 [国家]=") + parsed_country + QStringLiteral("（分类器读到 ") + cls_country +
             QStringLiteral("，以模型标签为准）"));
  }
  cls.country = country;

  // An empty scope switches off both country checks. Each drop here raises `gate_dropped`.
  const QSet<QString>& scope = scope_.countries;
  if (!scope.isEmpty() && !country.isEmpty() && !scope.contains(country)) {
    scope_.drops.gate_dropped += 1;
    log_line(QStringLiteral("[雷达国家] 最终国家不在盘子（") + country + QStringLiteral("），丢弃"));
    return std::nullopt;
  }
  // An item without a country passes when the scope holds "中国". Otherwise its text must show a
  // local trace of at least one country in the scope.
  if (!scope.isEmpty() && country.isEmpty() && !scope.contains(QStringLiteral("中国"))) {
    QStringList targets;
    for (const QString& c : scope) {
      if (!c.isEmpty() && c != QStringLiteral("中国")) targets << c;
    }
    // A QSet has no fixed order; sorting makes the country named in the log line the same from run
    // to run.
    std::sort(targets.begin(), targets.end());
    if (!targets.isEmpty()) {
      const QString text = content + QLatin1Char(' ') + detail;
      const bool traced = std::any_of(targets.begin(), targets.end(),
                                      [&](const QString& c) { return _radar_has_local_trace(text, c); });
      if (!traced) {
        scope_.drops.gate_dropped += 1;
        log_line(QStringLiteral("[雷达国家] 海外盘无国家标签且正文无当地痕迹（") + targets.front() +
                 QStringLiteral("），丢弃：") + cut(content, 24));
        return std::nullopt;
      }
    }
  }
  const QString raw_kind = _normalize_intel_kind(item.kind);
  // A kind handed in must come from the same item; it saves the name search while the write lock
  // is held.
  const QString kind = guarded_kind ? *guarded_kind : _guarded_kind(item);
  if (kind != raw_kind) {
    log_line(QStringLiteral("[雷达类别] 校验降档：") + raw_kind + QStringLiteral(" -> ") + kind +
             QStringLiteral("（缺公司主体/关键词）｜") + cut(content, 20));
  }
  // The route follows the guarded kind, so a downgrade above can move an item out of the customer
  // route. It decides the pool entry, the tally and the candidates below.
  const QString route = _intel_route(kind, cls.signal_type);
  const QString pub_trim = py_strip(item.pub_date);
  bool dated = !(pub_trim.isEmpty() || pub_trim == QStringLiteral("未知"));
  qint64 age = 0;
  if (dated) {
    const QDate pub = day_of(item.pub_date), today = day_of(t_str);
    // A date that can't be read makes the item undated instead of dropping it; undated items skip
    // the window check.
    if (!pub.isValid() || !today.isValid()) dated = false;
    else age = pub.daysTo(today);
  }
  if (dated) {
    const int window = _intel_time_window_days(kind, cls.signal_type);
    // The limit itself still passes: with a window of 30 days, an age of 30 stays and 31 is
    // dropped.
    if (age > window) {
      scope_.drops.time_dropped += 1;
      log_line(QStringLiteral("[雷达时间] 超窗丢弃：类别=") + kind + QStringLiteral(" 年龄=") + QString::number(age) +
               QStringLiteral("天 > ") + QString::number(window) + QStringLiteral("天｜") + cut(content, 20));
      return std::nullopt;
    }
  }
  RadarRunTally& tally = ctx_.tally;
  // `customer_count` is raised further down, after an insert, so this compares the items before
  // this one. With a limit of N, the first N new dated customer items are collected and the next
  // one is stored without candidates.
  const bool overflow = route == QLatin1String("customer") && dated &&
                        tally.customer_count >= RADAR_CUSTOMER_INTEL_PER_RUN;
  if (overflow) {
    log_line(QStringLiteral("[雷达分桶] 客户级已推满 ") + QString::number(RADAR_CUSTOMER_INTEL_PER_RUN) +
             QStringLiteral(" 条，本条入库公海、不建链接：") + cut(content, 20));
  }
  const QString& hash = cls.content_hash;
  s.cluster_id = radar_cluster_id(ctx_.current_ex, setup_.mode_snap);
  const QString& tenant = ctx_._tenant;
  const QString& industry = ctx_.current_industry;
  // An item stored before is found under every name of the industry.
  const QString same_industry = QStringLiteral("COALESCE(industry,'') IN (") + ctx_.industry_marks + u')';
  // Appends the industry names after a query's own values, so the industry clause must follow the
  // query's other placeholders, and `industry_marks` must hold one placeholder for each name.
  const auto with_names = [&](DbParams params) {
    for (const QString& n : ctx_.industry_names) params << n;
    return params;
  };

  std::optional<DbRow> same_cluster;
  // A failing lookup counts as no match, and the item goes on to the checks for a new row.
  try {
    same_cluster = cursor
                       .execute(QStringLiteral(
                                    "SELECT id, COALESCE(content,''), COALESCE(detail_content,''), "
                                    "COALESCE(signal_type,''), COALESCE(product_line,''), COALESCE(downstream,''), "
                                    "COALESCE(country,''), COALESCE(action,''), COALESCE(pub_date,''), "
                                    "COALESCE(industry,''), COALESCE(intel_kind,'') FROM daily_intel WHERE "
                                    "content_hash = ? AND cluster_id = ? AND ") +
                                    same_industry + QStringLiteral(" ORDER BY id LIMIT 1"),
                                with_names({hash, s.cluster_id}))
                       .fetchone();
  } catch (const std::exception&) {
    same_cluster.reset();
  }
  bool inserted = false;
  // The same content in the same cluster reuses its row. The stored text is kept, nothing is
  // inserted, and the run's tally stays as it was.
  if (same_cluster) {
    const DbRow& r = *same_cluster;
    s.intel_id = r[0].toLongLong();
    QString row_kind = r[10].toString();
    // A stored kind wins over the item's; a row without one is given the item's guarded kind. The
    // route chosen above doesn't change with it.
    if (row_kind.isEmpty()) {
      row_kind = kind;
      try {
        cursor.execute(QStringLiteral("UPDATE daily_intel SET intel_kind = ? WHERE id = ?"), {kind, s.intel_id});
      } catch (const std::exception&) {
      }
    }
    const QString row_country = r[6].toString();
    if (!country.isEmpty() && !row_country.isEmpty() && country != row_country) {
      try {
        cursor.execute(QStringLiteral("UPDATE daily_intel SET country = ? WHERE id = ?"), {country, s.intel_id});
      } catch (const std::exception&) {
      }
    }
    // Filled by position: the indexes follow the SELECT list and the order follows the fields of
    // the view, so a change to either must be made here too. Empty stored dates and industries
    // fall back to the item's values, while the item's country comes before the row's.
    s.view = {r[1].toString(), r[2].toString(), r[8].toString().isEmpty() ? pub_date : r[8].toString(),
              t_str, r[3].toString(), r[4].toString(), r[5].toString(),
              country.isEmpty() ? row_country : country, r[7].toString(),
              r[9].toString().isEmpty() ? industry : r[9].toString()};
    s.intel_kind = row_kind;
    log_line(QStringLiteral("[雷达集群] 同集群复用情报#") + QString::number(s.intel_id) + QStringLiteral("，按行业馆[") +
             industry + QStringLiteral("]分发"));
  } else {
    // Industry and country items are shared between shows, so the same content is sought across
    // the tenant's pool rows whatever the show. Customer items skip this and get a row for their
    // own show.
    if (route != QLatin1String("customer")) {
      std::optional<qint64> pooled;
      try {
        auto row = cursor
                       .execute(QStringLiteral("SELECT id FROM daily_intel WHERE content_hash = ? AND "
                                               "COALESCE(tenant_id,'') = ? AND ") +
                                    same_industry + QStringLiteral(" AND (") + QString::fromLatin1(_INTEL_POOL_ROW_SQL) +
                                    QStringLiteral(") ORDER BY id LIMIT 1"),
                                with_names({hash, tenant}))
                       .fetchone();
        if (row) pooled = (*row)[0].toLongLong();
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[雷达池去重] 查询失败，按新情报入库：") + error_text(e));
      }
      // Leaves before the tally and with `view` and `intel_kind` unfilled; a caller can rely on
      // `intel_id` and on `collect` being false.
      if (pooled) {
        log_line(QStringLiteral("[雷达池去重] 跨展同内容命中情报#") + QString::number(*pooled) +
                 QStringLiteral("，只更新池元数据：") + cut(content, 24));
        _pool_upsert_intel(cursor, *pooled, route, industry, country, kind, t_str, ctx_.current_ex, tenant);
        s.collect = false;
        return s;
      }
    }
    // Catches the same content stored for this show under a different cluster id, which the
    // cluster lookup can't match.
    if (cursor
            .execute(QStringLiteral("SELECT 1 FROM daily_intel WHERE content_hash = ? AND target_exhibition = ? AND ") +
                         same_industry + QStringLiteral(" LIMIT 1"),
                     with_names({hash, ctx_.current_ex}))
            .fetchone()) {
      log_line(QStringLiteral("[雷达去重] 同展会同内容已存在，跳过：") + cut(content, 24));
      return std::nullopt;
    }
    // Overflowing and undated customer items are inserted as well. `intel_date` is the run's day,
    // whereas `pub_date` may be the filled-in one.
    cursor.execute(QStringLiteral("INSERT INTO daily_intel (content, detail_content, tags, intel_date, "
                                  "target_exhibition, industry, source_url, pub_date, signal_type, product_line, "
                                  "downstream, country, entity, action, content_hash, cluster_id, tenant_id, "
                                  "intel_kind) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                   {content, detail, tags, t_str, ctx_.current_ex, industry, source_url, pub_date, cls.signal_type,
                    cls.product_line, cls.downstream, country, cls.entity, cls.action, hash, s.cluster_id, tenant,
                    kind});
    // Must be read before the cursor is used again, as the pool update below may insert a row of
    // its own.
    s.intel_id = cursor.lastrowid();
    s.view = {content, detail, pub_date, t_str, cls.signal_type, cls.product_line, cls.downstream,
              country, cls.action, industry};
    s.intel_kind = kind;
    inserted = true;
  }
  // Runs for reused and new rows alike, with the view's country and the row's kind, so the pool
  // entry agrees with what was matched or stored.
  if (route != QLatin1String("customer")) {
    _pool_upsert_intel(cursor, s.intel_id, route, industry, s.view.country.isEmpty() ? country : s.view.country,
                       s.intel_kind, t_str, ctx_.current_ex, tenant);
  }
  log_line(QStringLiteral("[雷达分类] ") + s.view.signal_type + QStringLiteral("｜国家=") +
           (s.view.country.isEmpty() ? QStringLiteral("未识别") : s.view.country) + QStringLiteral("｜类别=") +
           _normalize_intel_kind(s.intel_kind) + QStringLiteral("｜下游=") +
           (s.view.downstream.isEmpty() ? QStringLiteral("无") : s.view.downstream) + QStringLiteral("｜") +
           cut(content, 20));
  // Reused rows take no place in the customer limit. Undated and overflowing items have counters
  // of their own, so `customer_count` stops at the limit.
  if (inserted) {
    if (route == QLatin1String("customer")) {
      if (!dated) tally.unknown_count += 1;
      else if (overflow) tally.customer_overflow_count += 1;
      else tally.customer_count += 1;
    } else if (route == QLatin1String("industry")) {
      tally.industry_count += 1;
    } else {
      tally.country_count += 1;
    }
  }
  if (route != QLatin1String("customer")) {
    log_line(QStringLiteral("[雷达分发] 类别=") + kind + QStringLiteral("｜路由=") + route + QStringLiteral("（") +
             (route == QLatin1String("industry") ? QStringLiteral("行业池") : QStringLiteral("国家池")) +
             QStringLiteral("）｜不占每客额度，留在公海：") + cut(content, 20));
    return s;
  }
  // Without a readable date the item's freshness can't be judged, so it stays stored with
  // `collect` false.
  if (!dated) {
    log_line(QStringLiteral("[雷达时间] 客户级日期未知 → 只进公海，不进横幅：") + cut(content, 20));
    return s;
  }
  s.collect = !overflow;
  return s;
}

}  // namespace vm
