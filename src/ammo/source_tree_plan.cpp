/*
 * Turns one library snapshot into the rows and nodes of the material tree without touching a
 * widget. The settings come first; the layout then takes each exhibition's facts, from its caller
 * or by reading the record, drops materials of the other edition, and files the rest as pending
 * rows or into buckets by industry and exhibition. Buckets are sorted into nodes, equal labels are
 * told apart, and a last walk numbers the rows, so that walk has to follow every step that changes
 * an order or a label. The in-flight rows are worked out separately, from title sets such as the
 * layout returns. The label cache is the one state shared between calls, under its own mutex.
 */
#include "ammo/source_tree_plan.h"

#include <QHash>
#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "ammo/ammo_dates.h"
#include "ammo/ammo_industry.h"
#include "ammo/ammo_labels.h"
#include "ammo/ammo_store.h"
#include "core/edition.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/industry_match.h"
#include "records/customer_tables.h"

namespace vm {

namespace {

// Node name and label industry for a material that has no single industry; with a focus list set
// it is used in the label alone.
const QString GENERAL = QStringLiteral("通用");

QString text_of(const ojson& obj, const char* name) { return ammo_text(lib_member(obj, name)); }

QString counted(const QString& head, qsizetype n) {
  return head + QStringLiteral("（") + QString::number(n) + QStringLiteral("）");
}

// Labels are pure functions of their four texts, and a redraw asks for the same ones again
// and again (a general material under every focus industry, every refresh): they are kept,
// up to a bound, for the process.
QString cached_label(const QString& title, const QString& industry, const QString& exhibition, const QString& blob) {
  static std::mutex mutex;
  static QHash<QString, QString> cache;
  // The separator keeps the four texts apart: without it "ab" + "c" and "a" + "bc" would share one
  // cache entry.
  const QChar sep(0x1f);
  const QString key = title + sep + industry + sep + exhibition + sep + blob;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
  }
  // Made with the mutex released, so a slow label blocks no other thread. Two threads may make the
  // same label at once; the second insert then replaces a text with its equal.
  const QString label = _ammo_item_label(title, industry, exhibition, blob);
  std::lock_guard<std::mutex> lock(mutex);
  // The whole cache is dropped at the bound, not its oldest entry, so it holds at most 50000
  // labels. Callers hold their own QString and are not affected.
  if (cache.size() >= 50000) cache.clear();
  cache.insert(key, label);
  return label;
}

// Rows of one node that would read alike get their file names after their labels.
void tell_apart(QList<PlanRow>& rows) {
  if (rows.size() < 2) return;
  QHash<QString, int> seen;
  seen.reserve(rows.size());
  for (const PlanRow& r : std::as_const(rows)) ++seen[r.label];
  // As many distinct labels as rows means that none repeats.
  if (seen.size() == rows.size()) return;
  // The counts were taken before any label changed, so every twin gets its suffix, the last one
  // too: A, A, B with titles x, y, z become "A · x", "A · y", B.
  for (PlanRow& r : rows)
    if (seen.value(r.label) > 1 && !r.entry.title.isEmpty()) r.label += QStringLiteral(" · ") + r.entry.title;
}

// A show's blocks by id. The ordered map's own look-up walks its members, and a source's
// blocks mostly stand in the map in the order the source lists them: the member after
// the last one found is tried first, an index of every member made only when that fails.
class BlockFinder {
 public:
  // Keeps a pointer into `blocks` and, in the index, views of its keys: the object must outlive
  // the finder and stay unchanged meanwhile.
  explicit BlockFinder(const ojson& blocks) : members_(blocks.is_object() ? &blocks.get_ref<const ojson::object_t&>() : nullptr) {}
  const ojson* operator()(const std::string& id) {
    if (!members_) return nullptr;
    const auto* at = members_->data();  // the map is a vector of its members
    if (next_ < members_->size() && at[next_].first == id) return &at[next_++].second;
    if (index_.empty()) {
      index_.reserve(members_->size());
      for (std::size_t i = 0; i < members_->size(); ++i) index_.emplace(at[i].first, i);
    }
    const auto it = index_.find(id);
    if (it == index_.end()) return nullptr;
    // The cursor follows an indexed hit as well. With members a, b, c, d and a source listing c,
    // d, the index finds c and sets the cursor to 3, where d matches directly.
    next_ = it->second + 1;
    return &at[it->second].second;
  }

 private:
  const ojson::object_t* members_;
  std::size_t next_ = 0;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// The rows of one industry and exhibition pair, in the order the library walk meets them.
struct Bucket {
  QString industry;
  QString exhibition;
  QList<PlanRow> rows;
};

// The facts of one exhibition's materials.
ShowFacts show_facts(const ojson& ex_rec) {
  ShowFacts out;
  const ojson& sources = lib_member(ex_rec, "sources");
  if (!sources.is_object()) return out;
  out.reserve(sources.size());
  BlockFinder find_block(lib_member(ex_rec, "blocks"));
  for (const auto& [sid, src] : sources.items()) {
    if (!src.is_object()) continue;
    // The listed blocks as they stand in the library (a missing one reads as an empty
    // block), and the first ones' contents, which the label reads.
    std::vector<const ojson*> blocks;
    QStringList sample;
    const ojson& ids = lib_member(src, "blocks");
    if (ids.is_array()) {
      // Static, because `blocks` keeps pointers to it beyond this loop.
      static const ojson no_block = ojson::object();
      blocks.reserve(ids.size());
      for (const ojson& bid : ids) {
        const ojson* found = bid.is_string() ? find_block(bid.get_ref<const std::string&>()) : nullptr;
        const ojson* b = found ? found : &no_block;
        // A missing block uses up one of the three places: for ids x, b, c, d with x missing, the
        // sample is taken from x, b and c, and d is not read for it.
        if (sample.size() < 3) sample << text_of(*b, "content");
        blocks.push_back(b);
      }
    }
    SourceFacts f{from_utf8(sid), text_of(src, "title"), text_of(src, "path"), sample.join(QLatin1Char(' ')),
                  text_of(src, "industry"), py_strip(text_of(src, "mode")).toLower(), {}};
    // The record's own industry wins over the blocks' dominant one. This has to be settled before
    // the scope, which is worked out from it.
    if (f.fallback.isEmpty()) f.fallback = _dominant_industry(blocks);
    f.scope = _scope_industries(blocks, f.fallback);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

// A setting of the wrong shape leaves its default: no schedules, no focus industries.
SourceTreeSettings SourceTreeSettings::from_config() {
  SourceTreeSettings s;
  const ojson sched = CONFIG.get("exhibition_schedules");
  if (sched.is_object()) s.schedules = sched;
  const ojson focus = CONFIG.get("focus_industries");
  if (focus.is_array()) {
    for (const ojson& f : focus) {
      const QString name = ammo_text(f);
      // Order and uniqueness both matter to the layout: the list sets the order of the industry
      // nodes, and a repeated name would add a general material twice to one node.
      if (!name.isEmpty() && !s.focus.contains(name)) s.focus << name;
    }
  }
  s.mode = view_mode();
  // In other modes the map stays empty, which turns the renaming in the layout off.
  if (s.mode == QLatin1String("industry")) {
    const FocusIndustryMatch names = FocusIndustryMatch::current();
    for (const QString& v : names.all())
      if (const QString f = names.focus_name(v); f != v) s.focus_names.insert(v, f);
  }
  return s;
}

SourceTreeLayout layout_source_tree(const ojson& lib, const SourceTreeSettings& settings, const QDate& today,
                                    const RangeParser& parse_range, const KnownFacts& known) {
  const RangeParser parse = parse_range ? parse_range : RangeParser([](const QString& s) { return _parse_exh_range(s); });
  SourceTreeLayout plan;
  plan.mode = settings.mode;
  // With any other mode, the empty one included, nothing is filtered and `hidden` stays 0.
  const bool filtering = settings.mode == QLatin1String("project") || settings.mode == QLatin1String("industry");
  QSet<QString>& listed = plan.listed;
  QList<Bucket> buckets;
  QHash<QPair<QString, QString>, int> bucket_at;
  // The returned reference is good only until the next new pair, which may move the list's
  // storage; the callers append to it at once. The hash holds positions rather than pointers for
  // the same reason.
  const auto bucket = [&](const QString& ind, const QString& ex) -> QList<PlanRow>& {
    const QPair<QString, QString> k(ind, ex);
    auto it = bucket_at.constFind(k);
    if (it == bucket_at.constEnd()) {
      it = bucket_at.insert(k, int(buckets.size()));
      buckets.push_back(Bucket{ind, ex, {}});
    }
    return buckets[*it].rows;
  };

  const ojson& exhibitions = lib_member(lib, "exhibitions");
  if (exhibitions.is_object()) {
    for (const auto& [ex_std, ex_rec] : exhibitions.items()) {
      const ojson& sources = lib_member(ex_rec, "sources");
      if (!sources.is_object() || sources.empty()) continue;
      const QString ex_key = from_utf8(ex_std);
      // A null answer means the facts are read here. Either way they go into the plan, shared and
      // const, for a later layout to reuse.
      ShowFactsPtr facts = known ? known(ex_key) : nullptr;
      if (!facts) facts = std::make_shared<const ShowFacts>(show_facts(ex_rec));
      plan.facts.insert(ex_key, facts);
      for (const SourceFacts& f : *facts) {
        const QString& title = f.title;
        const SourceEntry base{f.id, title, f.path, ex_key, {}};
        // Recorded ahead of the edition filter: a hidden material is still held by the library,
        // and inflight_rows relies on that.
        listed.insert(title);

        const QString& fallback = f.fallback;
        // A focus industry's two names are one industry of the tree.
        QSet<QString> named;
        // Renaming can shrink the scope to one industry. If K is mapped to F, the scope {K, F}
        // becomes {F} and the material is filed under F instead of being treated as general. A
        // scope without a mapped name is used as it is.
        if (!settings.focus_names.isEmpty())
          for (const QString& s : f.scope)
            if (settings.focus_names.contains(s)) {
              for (const QString& t : f.scope) named.insert(settings.focus_names.value(t, t));
              break;
            }
        const QSet<QString>& scope = named.isEmpty() ? f.scope : named;
        // The record's own mode comes before the one derived from its industry. A material for
        // which neither gives a mode is shown in both editions.
        const QString src_mode = f.mode.isEmpty() ? _ammo_mode_of_industry(fallback) : f.mode;
        if (filtering && !src_mode.isEmpty() && src_mode != settings.mode) {
          ++plan.hidden;
          continue;
        }

        // `ind` is the node the entry is filed under, `label_ind` what its label says; they differ
        // for a general material under a focus industry.
        const auto row = [&](const QString& ind, const QString& label_ind, const QString& label_ex) {
          SourceEntry e = base;
          e.industry = ind;
          return PlanRow{std::move(e), cached_label(title, label_ind, label_ex, f.blob), {}};
        };
        if (ex_key.isEmpty() || ex_key == UNASSIGNED_EX) {
          plan.pending << row(fallback, fallback, ex_key);
        } else if (scope.size() == 1) {
          const QString ind = *scope.constBegin();
          bucket(ind, ex_key) << row(ind, ind, ex_key);
        } else if (settings.focus.isEmpty()) {
          bucket(GENERAL, ex_key) << row(GENERAL, GENERAL, ex_key);
        } else {
          // One row for each focus industry, whatever the scope holds: with focus A, B, a material
          // of scope {A, C} appears under A and under B, as two entries with the same id and
          // title.
          for (const QString& fi : settings.focus) bucket(fi, ex_key) << row(fi, GENERAL, ex_key);
        }
      }
    }
  }

  // Stable, so materials with equal titles keep the library's order.
  std::stable_sort(plan.pending.begin(), plan.pending.end(),
                   [](const PlanRow& a, const PlanRow& b) { return cp_less(a.entry.title, b.entry.title); });

  // Industries: the focus list's first, in its order; then the others in code point order.
  QStringList industries;
  QSet<QString> present;
  for (const Bucket& b : std::as_const(buckets)) present.insert(b.industry);
  // A focus industry without rows gets no node.
  for (const QString& f : settings.focus)
    if (present.contains(f)) industries << f;
  QStringList others;
  for (const QString& ind : std::as_const(present))
    if (!settings.focus.contains(ind)) others << ind;
  // A QSet has no fixed order; unsorted, these nodes could change places from one run to the next.
  std::sort(others.begin(), others.end(), cp_less);
  industries += others;

  for (const QString& ind : std::as_const(industries)) {
    struct Ex {
      // Points into `buckets`, which must not grow any more from here on.
      const Bucket* bucket;
      ExhSortKey key;
    };
    QList<Ex> exs;
    qsizetype total = 0;
    for (const Bucket& b : std::as_const(buckets)) {
      if (b.industry != ind) continue;
      // The sort key is made once for each show, so comparisons need not parse a schedule again.
      exs.push_back(Ex{&b, _sort_key(b.exhibition, settings.schedules, parse, today)});
      total += b.rows.size();
    }
    std::stable_sort(exs.begin(), exs.end(), [](const Ex& a, const Ex& b) { return a.key < b.key; });
    PlanIndustry node{ind, counted(QStringLiteral("【") + ind + QStringLiteral("】"), total), {}};
    for (const Ex& ex : std::as_const(exs)) {
      const QString& key = ex.bucket->exhibition;
      const bool ended = _phase(key, settings.schedules, parse, today) == QStringLiteral("已结束");
      QString sched;
      if (settings.schedules.is_object()) {
        const auto it = settings.schedules.find(to_utf8(key));
        if (it != settings.schedules.end()) sched = ammo_text(*it);
      }
      const QString shorts = _short_sched(sched);
      QString text = shorts.isEmpty() ? QString() : shorts + QStringLiteral(" · ");
      text += counted(key, ex.bucket->rows.size());
      if (ended) text += QStringLiteral(" · 已结束");
      node.exhibitions.push_back(PlanExhibition{key, text, ended, ex.bucket->rows});
    }
    plan.industries.push_back(std::move(node));
  }
  // Titles are counted once however many nodes show them: a general material under two focus
  // industries adds two rows and one title.
  QSet<QString> drawn;
  for (const PlanRow& r : std::as_const(plan.pending)) drawn.insert(r.entry.title);
  for (const Bucket& b : std::as_const(buckets))
    for (const PlanRow& r : b.rows) drawn.insert(r.entry.title);
  plan.drawn_titles = drawn.size();

  // Has to come before the rows are finished, since `done_text` takes over the final label. Labels
  // are compared within one node only, so the same label under two industries stays as it is.
  tell_apart(plan.pending);
  for (PlanIndustry& ind : plan.industries)
    for (PlanExhibition& ex : ind.exhibitions) tell_apart(ex.rows);

  const QString done = QStringLiteral("done");
  const QString mark = status_mark(done);
  const auto finish = [&](PlanRow& r) {
    r.done_text = mark + r.label;
    // The size before the append is the new entry's index, which ties `all_done` to `entries`.
    // With two pending rows and three in the first show, the pending ones get 0 and 1, the show's
    // 2 to 4.
    plan.all_done.insert(int(plan.entries.size()), done);
    plan.entries.push_back(r.entry);
  };
  for (PlanRow& r : plan.pending) finish(r);
  for (PlanIndustry& ind : plan.industries)
    for (PlanExhibition& ex : ind.exhibitions)
      for (PlanRow& r : ex.rows) finish(r);
  return plan;
}

QList<InflightRow> inflight_rows(const QList<SourceEntry>& old_entries, const QSet<QString>& listed,
                                 const StatusByTitle& by_title, const QSet<QString>* drawn) {
  QList<InflightRow> out;
  for (const SourceEntry& old : old_entries) {
    if (old.title.isEmpty()) continue;
    // A material not stored yet is none of the library's: only a drawn row of its title
    // stands in for it, never one the edition hides.
    const QSet<QString>& stored_titles = old.id.isEmpty() && drawn ? *drawn : listed;
    if (stored_titles.contains(old.title)) continue;
    const auto st = by_title.constFind(old.title);
    // A copy, so turning "done" into "pending" below leaves the caller's map as it was.
    SourceStatus s = st == by_title.constEnd() ? SourceStatus{QStringLiteral("pending"), {}} : *st;
    if (s.status == QLatin1String("done")) s.status = QStringLiteral("pending");
    out.push_back(InflightRow{old, s});
  }
  return out;
}

}  // namespace vm
