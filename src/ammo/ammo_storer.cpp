#include "ammo/ammo_storer.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

#include "ammo/ammo_aliases.h"
#include "ammo/ammo_common_types.h"
#include "ammo/ammo_dates.h"
#include "ammo/ammo_decompose.h"
#include "ammo/ammo_industry.h"
#include "ammo/ammo_json.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/source_removal.h"
#include "core/clock.h"
#include "ammo/ammo_log_text.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/uuid.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/industry_match.h"
#include "exhibitions/market_names.h"
#include "exhibitions/user_shows.h"
#include "records/customer_tables.h"

namespace vm {

namespace {

QString edition() { return view_mode(); }

// A list setting's entries as stored (none when empty), for a new list with one more.
ojson list_setting(const std::string& key) {
  const ojson v = CONFIG.get(key);
  if (!json_truthy(v)) return ojson::array();
  if (!v.is_array()) throw std::runtime_error("'" + std::string(json_kind(v)) + "' object has no attribute 'append'");
  return v;
}

// A mapping setting, created empty when missing.
ojson map_setting(const std::string& key) {
  const ojson v = CONFIG.get(key);
  if (v.is_null()) return ojson::object();
  if (!v.is_object()) throw std::runtime_error("'" + std::string(json_kind(v)) + "' object does not support item assignment");
  return v;
}

bool code_point_less(const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); }

// The industry edition's settling: each block's industry becomes one of the edition's
// industries (or the common tag), by name, by name without its note, or by the one
// candidate its name holds, and is written as the focus industry that candidate files
// under, the name every other writer of the edition stores; what settles on none stays
// empty and is logged.
void settle_industries(ojson& blocks, const QString& common_tag) {
  const FocusIndustryMatch names = FocusIndustryMatch::current();
  QStringList cands;
  if (const DictSnapshot dict = MATRIX_DICT(); dict && dict->is_object()) {
    const auto inds = dict->find("industries");
    if (inds != dict->end() && inds->is_object())
      for (auto it = inds->begin(); it != inds->end(); ++it) cands << from_utf8(it.key());
  }
  if (cands.isEmpty()) cands = ammo_setting_list("focus_industries");
  QHash<QString, QString> map;
  QStringList values;  // the map's values, first occurrence first
  for (const QString& entry : cands + QStringList{common_tag}) {
    if (entry.isEmpty()) continue;
    map.insert(_norm_ind(entry), entry);
    map.insert(entry, entry);
    if (!values.contains(entry)) values << entry;
  }
  const QList<QString> mapped = map.values();
  const QSet<QString> in_map(mapped.begin(), mapped.end());
  QStringList unsettled;
  for (ojson& b : blocks) {
    const auto it = b.find("industry");
    const QString raw = it != b.end() && json_truthy(*it) ? py_strip(ammo_text(*it)) : QString();
    const QString n_raw = _norm_ind(raw);
    QString settled = map.value(n_raw, map.value(raw));
    if (settled.isEmpty() && !raw.isEmpty()) {
      QStringList held;
      for (const QString& v : values) {
        const QString n = _norm_ind(v);
        if (in_map.contains(v) && !n.isEmpty() && n_raw.contains(n) && !held.contains(v)) held << v;
      }
      if (held.size() == 1) settled = held.first();
    }
    if (!settled.isEmpty()) settled = names.focus_name(settled);
    b["industry"] = to_utf8(settled);
    if (settled.isEmpty()) {
      const QString shown = raw.isEmpty() ? QStringLiteral("空") : raw;
      if (!unsettled.contains(shown)) unsettled << shown;
    }
  }
  if (unsettled.isEmpty()) return;
  std::sort(unsettled.begin(), unsettled.end(), code_point_less);
  log_line(QStringLiteral("[弹药库行业] 未判定行业，留空待确认：") + py_list_repr(unsettled.mid(0, 8)));
}

QList<AskedRename> asked_renames(const AmmoWindowOps& ops) { return ops.renames_asked ? ops.renames_asked() : QList<AskedRename>{}; }

// Every source and block id of the library, so a new id never takes an old one's place.
QSet<QString> library_ids(const ojson& exhibitions) {
  QSet<QString> ids;
  for (const ojson& entry : exhibitions) {
    if (!entry.is_object()) continue;
    for (const char* kind : {"sources", "blocks"}) {
      const auto m = entry.find(kind);
      if (m == entry.end() || !m->is_object()) continue;
      for (auto it = m->begin(); it != m->end(); ++it) ids.insert(from_utf8(it.key()));
    }
  }
  return ids;
}

std::function<QString()>& id_source() {
  static std::function<QString()> source;
  return source;
}

QString fresh_id(const QString& prefix, QSet<QString>& taken) {
  for (;;) {
    const QString id = prefix + (id_source() ? id_source()() : new_uuid4()).left(8);
    if (!taken.contains(id)) {
      taken.insert(id);
      return id;
    }
  }
}

// The usage rows of the blocks a newer upload replaced.
void delete_usage_rows(const QStringList& block_ids) {
  try {
    delete_ammo_usage(block_ids);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[弹药库] 旧素材使用记录清理失败：") + error_text(e));
  }
}

}  // namespace

void _set_ammo_id_source_for_tests(std::function<QString()> source) { id_source() = std::move(source); }

QString _norm_ind(const QString& s) {
  static const QRegularExpression note = uregex(QStringLiteral("\\s*[（(][^（()）]*[)）]\\s*$"));
  QString out = py_strip(s);
  return py_strip(out.remove(note));
}

QString _register_custom_exhibition(const QString& name, const AmmoWindowOps& ops) {
  // The name as the lists hold it: every refill of the selector takes a date note off.
  const QString n = normalize_market_name(name);
  if (n.isEmpty()) return {};
  if (const std::optional<QString> known = show_named(n, ShowNameMatch::Key, asked_renames(ops))) return *known;
  ojson custom = list_setting("custom_exhibitions");
  ojson shows = list_setting("exhibitions");
  ojson schedules = map_setting("exhibition_schedules");
  ojson meta = map_setting("exhibition_meta");
  custom.push_back(to_utf8(n));
  shows.push_back(to_utf8(n));
  // What the settings hold for the name already (a show removed from the lists keeps its
  // dates and details) stays.
  if (!schedules.contains(to_utf8(n))) schedules[to_utf8(n)] = "";
  if (!meta.contains(to_utf8(n))) meta[to_utf8(n)] = ojson::object();
  CONFIG.set("custom_exhibitions", std::move(custom));
  CONFIG.set("exhibitions", std::move(shows));
  CONFIG.set("exhibition_schedules", std::move(schedules));
  CONFIG.set("exhibition_meta", std::move(meta));
  ojson markets = CONFIG.get("my_markets");
  if (markets.is_array() && !markets.empty() &&
      std::none_of(markets.begin(), markets.end(), [&](const ojson& m) { return m.is_string() && from_utf8(m.get<std::string>()) == n; })) {
    markets.push_back(to_utf8(n));
    CONFIG.set("my_markets", std::move(markets));
  }
  try {
    save_config(CONFIG);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[自定义展会保存失败] ") + error_text(e));
  }
  // The new show joins the selector's list; the selector keeps showing the show the
  // program works on, which the user changes only by choosing another.
  try {
    if (ops._reload_exhibitions) ops._reload_exhibitions(QString());
  } catch (const std::exception&) {
  }
  log_line(QStringLiteral("[弹药库归属] 自动新建展会：") + n);
  return n;
}

StoredMaterial _save_decomposed(const QString& title, const QString& path, ojson& blocks, const ojson& buckets,
                                const QString& exhibition, const std::optional<Resolution>& resolution,
                                const AmmoWindowOps& ops, const QList<StoredCut>& replaces) {
  if (!blocks.is_array()) throw std::runtime_error("'" + std::string(json_kind(blocks)) + "' object is not iterable");
  for (const ojson& b : blocks)
    if (!b.is_object()) throw std::runtime_error("'" + std::string(json_kind(b)) + "' object has no attribute 'get'");

  StoredMaterial out;
  out.exhibition = UNASSIGNED_EX;
  if (const QString detected = normalize_market_name(exhibition); !detected.isEmpty()) {
    // A show the user has under that name by the comparison key (a renamed show under an
    // old name, a show a rename asked is to give the name, one removed from the lists) is
    // filed under the name it has now; any other name is registered as a new show.
    const std::optional<QString> known = show_named(detected, ShowNameMatch::Key, asked_renames(ops));
    const QString canonical = known ? *known : _register_custom_exhibition(detected, ops);
    if (!canonical.isEmpty()) {
      out.exhibition = canonical;
      out.new_show = !known;
    }
  }

  const QString current_industry = vm::current_industry(DEFAULT_INDUSTRY);
  const QString common_tag = load_ammo_common_types().tag;
  const QString mode = edition();
  if (mode == QLatin1String("industry")) {
    settle_industries(blocks, common_tag);
  } else {
    for (ojson& b : blocks) {
      const auto it = b.find("industry");
      const QString ind = it != b.end() && json_truthy(*it) ? py_strip(ammo_text(*it)) : QString();
      b["industry"] = to_utf8(ind.isEmpty() ? current_industry : ind);
    }
  }

  const std::string stamp = to_utf8(get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  const bool with_buckets = json_truthy(buckets);
  QStringList replaced_blocks;
  const AmmoSave saved = update_ammo_library([&](ojson& lib) {
    // The name is read where the change holds the write lock, which a rename holds from its
    // move of the library to the note of its end: the material is in the library the
    // rename moves, or it is filed after the rename has ended, under the new name.
    if (const QString now = show_after_renames(out.exhibition); out.exhibition != UNASSIGNED_EX && now != out.exhibition) {
      out.exhibition = now;
      out.new_show = false;
    }
    const std::string ex_key = to_utf8(out.exhibition);
    if (!lib.contains("exhibitions") || !lib["exhibitions"].is_object()) lib["exhibitions"] = ojson::object();
    // The material takes the place of the cuts it names alone: another material of its
    // title (another show's, the other edition's) stays. A cut stored before a rename is
    // under the show's name now.
    for (const StoredCut& cut : replaces)
      replaced_blocks << remove_decomposition(lib, show_after_renames(cut.exhibition), cut.source_id).block_ids;
    ojson& exhibitions = lib["exhibitions"];
    QSet<QString> taken = library_ids(exhibitions);
    ojson& entry = exhibitions[ex_key];
    if (entry.is_null()) entry = ojson::object();
    if (!entry.contains("sources")) entry["sources"] = ojson::object();
    if (!entry.contains("blocks")) entry["blocks"] = ojson::object();

    out.source_id = fresh_id(QStringLiteral("src-"), taken);
    const std::string sid = to_utf8(out.source_id);
    ojson ids = ojson::array();
    for (const ojson& b : blocks) {
      const std::string bid = to_utf8(fresh_id(QStringLiteral("blk-"), taken));
      ids.push_back(bid);
      const auto quote = b.find("quote");
      const auto need = b.find("need_check");
      ojson block = ojson::object();
      block["id"] = bid;
      block["source_id"] = sid;
      block["content"] = b.value("content", ojson(""));
      block["dimension"] = b.value("dimension", ojson(""));
      block["exhibition"] = ex_key;
      const ojson industry = b.value("industry", ojson(""));
      block["industry"] = json_truthy(industry) ? industry : ojson("");
      block["product_line"] = b.value("product_line", ojson(""));
      block["quote"] = quote != b.end() && json_truthy(*quote) ? *quote : ojson("");
      block["need_check"] = need != b.end() && json_truthy(*need);
      block["used_by"] = ojson::array();
      block["reactions"] = ojson::array();
      block["created_at"] = stamp;
      if (const auto bucket = b.find("bucket_name"); with_buckets && bucket != b.end() && json_truthy(*bucket))
        block["directory_ref"] = sid + "|" + to_utf8(ammo_text(*bucket));
      append_member(entry["blocks"], bid, std::move(block));
    }
    ojson source = ojson::object();
    source["id"] = sid;
    source["title"] = to_utf8(title);
    source["path"] = to_utf8(path);
    source["uploaded_at"] = stamp;
    source["blocks"] = std::move(ids);
    source["exhibition"] = ex_key;
    source["industry"] = to_utf8(_dominant_industry(blocks));
    source["mode"] = to_utf8(mode);
    append_member(entry["sources"], sid, std::move(source));
    if (with_buckets) {
      std::size_t total = 0;
      for (const ojson& companies : buckets)
        if (companies.is_array()) total += companies.size();
      if (!entry.contains("directory_index") || !entry["directory_index"].is_object())
        entry["directory_index"] = ojson::object();
      entry["directory_index"][sid] = {{"buckets", buckets}, {"total", total}};
    }
    return true;
  });
  if (saved != AmmoSave::Saved) {
    log_line(QStringLiteral("[弹药库] 保存失败，素材 ") + title + QStringLiteral(" 未成功入库！"));
    throw std::runtime_error(to_utf8(AMMO_SAVE_FAILED));
  }
  delete_usage_rows(replaced_blocks);

  try {
    const bool filed = out.exhibition != UNASSIGNED_EX;
    const double confidence = resolution ? resolution->confidence : (filed ? 0.99 : 0.0);
    const QString evidence = resolution && !resolution->evidence.isEmpty()
                                 ? resolution->evidence
                                 : (filed ? QStringLiteral("model_exact") : QStringLiteral("unresolved"));
    auto conn = get_connection();
    note_resolution(conn->raw(), out.source_id, out.exhibition, confidence, evidence, QStringLiteral("auto"));
    conn->close();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[归属证据] 记录失败：") + error_text(e));
  }
  return out;
}

}  // namespace vm
