/*
 * Turns the settings, the organizer's schedule and the customers' linked shows into the run's
 * ordered (show, industry) targets, then has outdated rows cleaned up for them.
 * _prepare_radar_context fixes industry and edition and asks _select_target_exhibitions, which
 * takes the industry road or the project road. The industry road tries the run's own exhibition
 * first, then the resolved scope, then up to three shows from the schedules setting. The context
 * is changed on the way: an unusable force_ex is cleared before the final ordering reads it, and
 * scope_countries is refilled before the clean-up runs.
 */
#include "radar/radar_targets.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <exception>
#include <vector>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/intel_show_names.h"
#include "exhibitions/early_open.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/exh_dates.h"
#include "exhibitions/market_names.h"
#include "exhibitions/markets.h"
#include "exhibitions/open_days.h"
#include "exhibitions/org_schedules.h"
#include "exhibitions/show_entry.h"

namespace vm {

namespace {

const QString kDelim = QStringLiteral("、");

// A setting as trimmed text; no value, null and what is not text give "".
QString setting_text(const RadarRunContext& ctx, const char* key) {
  const auto it = ctx.settings.find(key);
  if (it == ctx.settings.end() || it->is_null()) return {};
  // A value of another type is written out as JSON, so a stored number 5 gives "5".
  return py_strip(it->is_string() ? from_utf8(it->get<std::string>()) : from_utf8(it->dump()));
}

// A list setting, each entry as trimmed text, empty ones dropped.
QStringList setting_list(const RadarRunContext& ctx, const char* key) {
  QStringList out;
  const auto it = ctx.settings.find(key);
  if (it == ctx.settings.end() || !it->is_array()) return out;
  for (const ojson& v : *it) {
    const QString s = py_strip(v.is_string() ? from_utf8(v.get<std::string>()) : v.is_null() ? QString()
                                                                                              : from_utf8(v.dump()));
    if (!s.isEmpty()) out << s;
  }
  return out;
}

// A QSet has no dependable order, so the names are sorted to make log lines comparable between
// runs.
QStringList sorted_joinable(const QSet<QString>& set) {
  QStringList l(set.begin(), set.end());
  std::sort(l.begin(), l.end());  // code-unit order: the same as code points for these names
  return l;
}

// A schedule entry with dates inside the radar's window. The normalized name and its grams are
// taken over from the index, so matching customers' names against it does not work them out again.
struct WindowEntry {
  QString industry, name, norm;
  ExGrams grams;
  QDate start, end;
};

// Shows that share start, end, country and industry, represented by the one with the most linked
// customers. Only that show becomes a target, so the group costs one place in the run.
struct Cluster {
  QString ex, industry;
  QSet<qint64> customers;
  QDate start;
};

// The customers' linked names onto the window: counts per show and their countries.
void link_customers(DbConnection& conn, const std::vector<WindowEntry>& index,
                    QHash<QPair<QString, QString>, QSet<qint64>>& counts, QSet<QString>& customer_countries) {
  // All rows are copied out before any name is scored, so the cursor is gone by the time the
  // slower matching starts.
  std::vector<std::pair<qint64, QString>> rows;
  try {
    DbCursor cur = conn.execute(QStringLiteral(
        "SELECT id, COALESCE(exhibition_ids, '') FROM customers WHERE status NOT IN ('休眠', '已关闭') "
        "AND exhibition_ids IS NOT NULL AND exhibition_ids != ''"));
    for (const auto& r : cur.fetchall()) rows.emplace_back(r[0].toLongLong(), r[1].toString());
  } catch (const std::exception& e) {
    // A failed read leaves counts and countries empty and the run goes on as if no customer had
    // linked a show.
    log_line(QStringLiteral("[雷达范围] 读客户失败：") + error_text(e));
    return;
  }
  // Customers name the same shows again and again: each distinct name is scored once.
  QHash<QString, int> best_of;
  for (const auto& [cid, ids] : rows) {
    for (const QString& raw : ids.split(u',')) {
      const QString piece = py_strip(raw);
      if (piece.isEmpty()) continue;
      auto hit = best_of.constFind(piece);
      if (hit == best_of.cend()) {
        const QString norm = _norm_ex_name(piece);
        const ExGrams grams = _ex_grams(norm);
        // The strict comparison keeps the first of equal scores: with qualifying scores 80, 90 and
        // 90 the second entry wins. A name that matches nothing is remembered as -1, so it is not
        // scored again either.
        int best = -1, best_score = -1;
        for (std::size_t i = 0; i < index.size(); ++i) {
          const int score = _ex_name_score_pre(norm, grams, index[i].norm, index[i].grams);
          if (score >= EX_NAME_MATCH_SCORE && score > best_score) {
            best = int(i);
            best_score = score;
          }
        }
        hit = best_of.insert(piece, best);
      }
      if (*hit < 0) continue;
      const WindowEntry& e = index[std::size_t(*hit)];
      // Customer ids are kept in a set, so a customer who names one show in two spellings still
      // counts once for it.
      counts[{e.industry, e.name}].insert(cid);
      const QString country = country_of_exhibition(e.name);
      if (!country.isEmpty()) customer_countries.insert(country);
    }
  }
}

}  // namespace

RadarTargets _resolve_radar_scope(const RadarRunContext& ctx, DbConnection& conn) {
  const ScheduleMap org = _load_org_events(QStringLiteral("industry"));
  if (!org || !org->is_object() || org->empty()) return {};
  const QDate today = ctx.today;
  std::vector<WindowEntry> index;
  for (const ExIndexEntry& e : _radar_ex_index(*org)) {
    const ExhRange r = _parse_exh_range(e.date);
    if (!r.has_dates()) continue;
    // A show stays in the window through the third day after its end: one that ends on the 10th is
    // kept on the 13th and dropped on the 14th.
    if (r.end.addDays(3) < today) continue;
    // A start exactly 270 days away is still in. A show already running has a negative distance
    // and passes too.
    if (today.daysTo(r.start) > 270) continue;
    index.push_back({e.industry, e.name, e.norm, e.grams, r.start, r.end});
  }
  if (index.empty()) return {};

  QStringList focus;
  // A working industry replaces the whole focus list; the list is read only when no working
  // industry is set.
  if (const QString cur = setting_text(ctx, "current_industry"); !cur.isEmpty()) {
    focus << cur;
  } else {
    focus = setting_list(ctx, "focus_industries");
  }
  QSet<QString> focus_keys;
  // A task is filed under the focus name its key was found by, the name the windows read
  // the day's intel and pushes with (the schedule spells it "工业机械 (IME)").
  QHash<QString, QString> focus_name_of;
  for (const QString& f : focus) {
    const auto key = _match_lantour_industry_key(f, *org);
    if (key && !key->isEmpty()) {
      focus_keys.insert(*key);
      // When two focus names lead to the same schedule key, the first one names the tasks.
      if (!focus_name_of.contains(*key)) focus_name_of.insert(*key, f);
    }
  }
  // With no focus name found in the schedule the scope is empty, which sends the industry road on
  // to its fallback list.
  if (focus_keys.isEmpty()) return {};
  std::erase_if(index, [&](const WindowEntry& e) { return !focus_keys.contains(e.industry); });
  if (index.empty()) return {};

  const auto [early, window_name] = _radar_early_open(today);
  if (early) {
    log_line(QStringLiteral("[雷达范围] %1窗口：放开开闸线（全部市场可挂），仍只跑客户挂的国家").arg(window_name));
  } else {
    const std::size_t before = index.size();
    std::erase_if(index, [&](const WindowEntry& e) {
      // The limit is looked up per show, since it depends on industry and name. A show at exactly
      // its limit is kept, and a running show passes because its distance is negative.
      return today.daysTo(e.start) > _radar_open_days(e.industry, e.name);
    });
    log_line(QStringLiteral("[雷达范围] 开闸线：留 %1 场，未到点 %2 场（国内90 / 海外重货120 / 海外轻货60）")
                 .arg(index.size())
                 .arg(before - index.size()));
    if (index.empty()) return {};
  }

  QHash<QPair<QString, QString>, QSet<qint64>> counts;
  QSet<QString> customer_countries;
  // Linking has to follow the filters above: names are matched only against shows still in the
  // index, so a show that was filtered out adds neither a count nor a country.
  link_customers(conn, index, counts, customer_countries);

  // In an early window the customers' countries are the filter. With none known, the shows of the
  // single earliest start date stand in, and a show that is already running can be that earliest
  // one.
  if (early && customer_countries.isEmpty()) {
    QDate earliest = index.front().start;
    for (const WindowEntry& e : index) earliest = std::min(earliest, e.start);
    std::erase_if(index, [&](const WindowEntry& e) { return e.start != earliest; });
    QSet<QString> names;
    for (const WindowEntry& e : index) names.insert(e.name);
    log_line(QStringLiteral("[雷达范围] %1窗口：客户都没挂国家，按最近开展的一批兜底：%2")
                 .arg(window_name, sorted_joinable(names).join(kDelim)));
  } else if (early) {
    // Only non-empty countries were collected, so a show whose country cannot be told is dropped
    // here as well.
    std::erase_if(index, [&](const WindowEntry& e) { return !customer_countries.contains(country_of_exhibition(e.name)); });
    if (index.empty()) return {};
    log_line(QStringLiteral("[雷达范围] %1窗口：只跑客户挂的国家 %2")
                 .arg(window_name, sorted_joinable(customer_countries).join(kDelim)));
  } else if (!customer_countries.isEmpty()) {
    log_line(QStringLiteral("[雷达范围] 客户挂的国家：%1（仅展示，扫描范围按当期排期）")
                 .arg(sorted_joinable(customer_countries).join(kDelim)));
  }

  std::vector<Cluster> clusters;
  QHash<QString, std::size_t> slot;  // cluster key -> position, in order of first insertion
  for (const WindowEntry& e : index) {
    const QString country = country_of_exhibition(e.name);
    // The unit separator keeps the four parts apart, so different combinations cannot run together
    // into the same key.
    const QString ckey = iso_date(e.start) + u'\x1f' + iso_date(e.end) + u'\x1f' + country + u'\x1f' + e.industry;
    const QSet<qint64> ppl = counts.value({e.industry, e.name});
    const auto it = slot.constFind(ckey);
    if (it == slot.cend()) {
      // The position is recorded before the push, when the size is still the index the new cluster
      // will get.
      slot.insert(ckey, clusters.size());
      clusters.push_back({e.name, e.industry, ppl, e.start});
    } else if (ppl.size() > clusters[*it].customers.size()) {
      // Only a strictly larger customer count takes over the cluster: with 2, 5 and 5 customers
      // the second show represents it. The cluster keeps its position, so the slot stays valid.
      clusters[*it] = {e.name, e.industry, ppl, e.start};
    }
  }
  // Running shows come first, as a start two days ago counts -2 and one tomorrow counts 1.
  // Clusters with equal starts keep the schedule's order.
  std::stable_sort(clusters.begin(), clusters.end(),
                   [&](const Cluster& a, const Cluster& b) { return today.daysTo(a.start) < today.daysTo(b.start); });
  RadarTargets out;
  QStringList shown;
  for (const Cluster& c : clusters) {
    // The cluster carries the schedule's key; it is turned back into the focus name only here,
    // after all comparisons by key are done.
    out.append({c.ex, focus_name_of.value(c.industry, c.industry)});
    shown << c.ex + u'[' + c.industry + QStringLiteral("]/") + QString::number(c.customers.size()) +
                 QStringLiteral("客户");
  }
  if (!out.isEmpty()) log_line(QStringLiteral("[雷达范围] ") + shown.join(QStringLiteral("；")));
  return out;
}

namespace {

// `final_order` is set for the roads whose list is the run's as it stands: the run's own
// exhibition per industry and the resolved scope.
RadarTargets industry_road(RadarRunContext& ctx, DbConnection& conn, const QString& industry,
                           const ojson& schedules, bool& final_order) {
  const QString fx = ctx.force_ex.value_or(QString());
  // The run's own exhibition is accepted only when it is literally a key of the schedules setting;
  // no fuzzy matching is done here.
  const bool valid = !fx.isEmpty() && schedules.is_object() && schedules.contains(fx.toStdString());
  if (!fx.isEmpty() && !valid) {
    log_line(QStringLiteral("[雷达模式] 行业模式忽略无效 force_ex=") + fx + QStringLiteral("（不在当前排期），按行业盘子跑"));
    // Clearing it matters beyond this function: the caller reads force_ex again to decide which
    // show goes first, and would otherwise prefer the rejected name to the current exhibition.
    ctx.force_ex.reset();
  }
  if (valid) {
    QStringList inds{industry};
    if (ctx.all_inds) {
      // The run's industry stays in front and repeats are skipped, so industry A with focus A and
      // B gives the show once for A and once for B.
      for (const QString& f : setting_list(ctx, "focus_industries")) {
        if (!inds.contains(f)) inds << f;
      }
      if (inds.size() > 1) log_line(QStringLiteral("[雷达模式] 手动刷新：按所选行业逐个跑 -> ") + inds.join(kDelim));
    }
    RadarTargets out;
    for (const QString& i : inds) out.append({fx, i});
    final_order = true;
    return out;
  }
  RadarTargets scope = _resolve_radar_scope(ctx, conn);
  if (!scope.isEmpty()) {
    final_order = true;
    return scope;
  }

  // Fallback when no scope was resolved: the schedules setting is ranked by days to the start, in
  // the same window from 270 days ahead to three days after the end. Entries without readable
  // dates get 9999, behind any dated show, whose rank is 270 at most. Ranks 40, 9999, -1 and 12
  // therefore give -1, 12 and 40, and the undated show falls to the limit of three.
  std::vector<std::pair<QString, int>> cands;
  if (schedules.is_object()) {
    for (auto it = schedules.begin(); it != schedules.end(); ++it) {
      const QString name = from_utf8(it.key());
      try {
        const ExhRange r = _parse_exh_range(it.value());
        if (!r.has_dates()) {
          cands.emplace_back(name, 9999);
          continue;
        }
        const int rank = int(ctx.today.daysTo(r.start));
        if (!(ctx.today > r.end.addDays(3)) && rank <= 270) cands.emplace_back(name, rank);
      } catch (const std::exception&) {
        cands.emplace_back(name, 9999);
      }
    }
  }
  std::stable_sort(cands.begin(), cands.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  RadarTargets out;
  QStringList names;
  for (std::size_t i = 0; i < cands.size() && i < 3; ++i) {
    out.append({cands[i].first, industry});
    names << cands[i].first;
  }
  if (!out.isEmpty()) {
    log_line(QStringLiteral("[雷达监控] 矩阵模式：启动多展并行扫描 -> ") + names.join(kDelim));
  } else {
    log_line(QStringLiteral("[雷达监控] 近期暂无有效排期，雷达静默。"));
  }
  return out;
}

RadarTargets project_road(RadarRunContext& ctx) {
  QString current = py_strip(ctx.force_ex.value_or(QString()));
  if (current.isEmpty()) current = setting_text(ctx, "current_exhibition");
  QStringList markets;
  for (const QString& m : get_my_markets()) {
    const QString t = py_strip(m);
    if (!t.isEmpty()) markets << t;
  }
  // A forced or current exhibition replaces the whole market list; the markets count only when
  // neither is set.
  if (!current.isEmpty()) markets = QStringList{current};
  RadarTargets out;
  if (!markets.isEmpty()) {
    // A market without an organizer entry yields no target. The others keep the salesperson's own
    // name for the show and take only the industry from the entry.
    for (const QString& m : markets) {
      // A renamed show is the organizer's entry it was renamed from.
      if (const std::optional<ExIndexEntry> entry = organizer_entry_of(m)) out.append({m, entry->industry});
    }
  }
  if (!out.isEmpty()) {
    QStringList shown;
    for (const auto& [ex, ind] : out) shown << ex + u'[' + ind + u']';
    log_line(QStringLiteral("[雷达监控] 项目模式：只扫当前挂的市场 -> ") + shown.join(kDelim));
  } else {
    log_line(QStringLiteral("[雷达监控] 当前挂的市场不在排期里，跳过雷达搜索。"));
  }
  return out;
}

}  // namespace

RadarTargets _select_target_exhibitions(RadarRunContext& ctx, DbConnection& conn, const QString& view_mode,
                                        const QString& industry, const ojson& schedules) {
  bool final_order = false;
  RadarTargets targets = view_mode == QLatin1String("industry")
                             ? industry_road(ctx, conn, industry, schedules, final_order)
                             : project_road(ctx);
  if (final_order) return targets;
  QString current = py_strip(ctx.force_ex.value_or(QString()));
  if (current.isEmpty()) current = setting_text(ctx, "current_exhibition");
  // Moves the current exhibition to the front and leaves the rest in order: B, A, C with A current
  // becomes A, B, C.
  std::stable_partition(targets.begin(), targets.end(),
                        [&](const QPair<QString, QString>& t) { return py_strip(t.first) == current; });
  RadarTargets out;
  QSet<QPair<QString, QString>> seen;
  // A repeat means the same show and the same industry; one show under two industries stays as two
  // targets.
  for (const auto& t : targets) {
    if (!seen.contains(t)) {
      seen.insert(t);
      out.append(t);
    }
  }
  return out;
}

std::optional<RadarRunTargets> _prepare_radar_context(RadarRunContext& ctx, DbConnection& conn) {
  const auto sched_it = ctx.settings.find("exhibition_schedules");
  const ojson schedules = sched_it != ctx.settings.end() && sched_it->is_object() ? *sched_it : ojson::object();
  QString industry = ctx.force_ind;
  if (industry.isEmpty()) industry = ctx.setting("current_industry");
  const auto mode_it = ctx.settings.find("view_mode");
  // Without the setting the project edition applies. Any value other than exactly "industry" also
  // ends up on the project road.
  const QString view_mode = mode_it == ctx.settings.end() ? QStringLiteral("project")
                            : mode_it->is_string()        ? from_utf8(mode_it->get<std::string>())
                                                          : from_utf8(mode_it->dump());
  if (view_mode == QLatin1String("industry")) {
    const QString cur = ctx.setting("current_industry");
    // In the industry edition the stored working industry overrules the forced one; force_ind
    // holds there only when the setting is empty.
    if (!cur.isEmpty()) industry = cur;
  }
  const QString fx = ctx.force_ex.value_or(QString());
  log_line(QStringLiteral("[雷达模式] view_mode=") + view_mode + QStringLiteral("｜force_ex=") +
           (fx.isEmpty() ? QStringLiteral("无") : fx) + QStringLiteral("｜行业=") +
           (industry.isEmpty() ? QStringLiteral("无") : industry));
  RadarTargets targets = _select_target_exhibitions(ctx, conn, view_mode, industry, schedules);
  // Returns before the clean-up, so a day without targets deletes nothing and leaves
  // scope_countries as it was.
  if (targets.isEmpty()) {
    log_line(QStringLiteral("[雷达监控] 当前没有任何展会处于备战区，雷达静默待命。"));
    return std::nullopt;
  }
  ctx.scope_countries.clear();
  try {
    for (const auto& t : targets) {
      const QString c = country_of_show(t.first);
      // A show whose country is not known counts as domestic, so it still adds to the scope.
      ctx.scope_countries.insert(c.isEmpty() ? QStringLiteral("中国") : c);
    }
  } catch (const std::exception&) {
    // A failure part way empties the set, so the run does not go on with the countries of only
    // some targets.
    ctx.scope_countries.clear();
  }
  const QString seven_days_ago = ctx.today.addDays(-7).toString(QStringLiteral("yyyy-MM-dd"));
  _clean_old_data(conn, targets);
  // The names whose rows the clean-up took leave the intel's names too (walked outside the
  // write lock), so that the name check of a show gone from the radar answers at once.
  refresh_intel_show_names(conn, ctx.stop_flag);
  return RadarRunTargets{targets, seven_days_ago};
}

}  // namespace vm
