#include "ammo/source_removal.h"

#include <QSet>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "ammo/ammo_dates.h"
#include "ammo/ammo_industry.h"
#include "ammo/ammo_json.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// An object member by name, or null when `obj` is no object or lacks an object there.
ojson* object_member(ojson& obj, const std::string& name) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(name);
  return it != obj.end() && it->is_object() ? &*it : nullptr;
}

// `map` without the members whose names are in `gone`, in its order. An ordered object
// finds and erases in linear time, so members leave in one pass.
void drop_members(ojson& map, const std::unordered_set<std::string>& gone) {
  if (gone.empty()) return;
  ojson kept = object_with_room(map.size());
  for (auto it = map.begin(); it != map.end(); ++it)
    if (!gone.count(it.key())) append_member(kept, it.key(), std::move(it.value()));
  map = std::move(kept);
}

// One exhibition record while sources leave it: what goes is marked, and the record's
// maps are rewritten once at the end.
class ExhibitionCut {
 public:
  explicit ExhibitionCut(ojson& record)
      : sources_(object_member(record, "sources")), blocks_(object_member(record, "blocks")),
        directory_(object_member(record, "directory_index")) {}

  // The live source of that id.
  const ojson* source(const std::string& id) const {
    if (!sources_ || gone_sources_.count(id)) return nullptr;
    const auto it = sources_->find(id);
    return it == sources_->end() ? nullptr : &*it;
  }
  // Takes out the source, the blocks naming it, with `listed` the blocks of its list too,
  // and its directory entry; the removed block ids are appended to `out`.
  bool remove(const std::string& id, bool listed, QStringList& out) {
    index_blocks();
    bool any = false;
    if (const auto of = by_source_.find(id); of != by_source_.end()) {
      for (const std::string& b : of->second) any |= take_block(b, out);
    }
    const ojson* src = source(id);
    if (src && listed && src->is_object()) {
      if (const auto ids = src->find("blocks"); ids != src->end() && ids->is_array()) {
        for (const ojson& b : *ids)
          if (b.is_string() && keys_.count(b.get_ref<const std::string&>())) any |= take_block(b.get_ref<const std::string&>(), out);
      }
    }
    if (src) {
      gone_sources_.insert(id);
      any = true;
    }
    if (directory_ && directory_->contains(id)) {
      gone_directory_.insert(id);
      any = true;
    }
    return any;
  }

  void finish() {
    if (sources_) drop_members(*sources_, gone_sources_);
    if (blocks_) drop_members(*blocks_, gone_blocks_);
    if (directory_) drop_members(*directory_, gone_directory_);
  }

 private:
  void index_blocks() {
    if (indexed_ || !blocks_) return;
    indexed_ = true;
    keys_.reserve(blocks_->size());
    for (auto it = blocks_->begin(); it != blocks_->end(); ++it) {
      keys_.insert(it.key());
      if (!it->is_object()) continue;
      const auto sid = it->find("source_id");
      if (sid != it->end() && sid->is_string()) by_source_[sid->get_ref<const std::string&>()].push_back(it.key());
    }
  }
  bool take_block(const std::string& id, QStringList& out) {
    if (!gone_blocks_.insert(id).second) return false;
    out << from_utf8(id);
    return true;
  }

  ojson* sources_;
  ojson* blocks_;
  ojson* directory_;
  bool indexed_ = false;
  std::unordered_set<std::string> keys_;
  std::unordered_map<std::string, std::vector<std::string>> by_source_;  // in the map's order
  std::unordered_set<std::string> gone_sources_, gone_blocks_, gone_directory_;
};

// The cuts of the exhibitions a change touches, made on first use.
class Cuts {
 public:
  explicit Cuts(ojson& lib) : exhibitions_(object_member(lib, "exhibitions")) {}
  ExhibitionCut* of(const QString& exhibition) {
    const std::string key = to_utf8(exhibition);
    if (const auto it = cuts_.find(key); it != cuts_.end()) return &it->second;
    ojson* record = exhibitions_ ? object_member(*exhibitions_, key) : nullptr;
    if (!record) return nullptr;
    return &cuts_.emplace(key, ExhibitionCut(*record)).first->second;
  }
  void finish() {
    for (auto& [key, cut] : cuts_) cut.finish();
  }

 private:
  ojson* exhibitions_;
  std::unordered_map<std::string, ExhibitionCut> cuts_;
};

[[noreturn]] void wrong_shape(const ojson& v) {
  throw std::runtime_error("'" + std::string(json_kind(v)) + "' object does not support item assignment");
}

// The object under `name` in `parent`, made empty when missing.
ojson& object_at(ojson& parent, const std::string& name) {
  ojson& v = parent[name];
  if (v.is_null()) v = ojson::object();
  if (!v.is_object()) wrong_shape(v);
  return v;
}

}  // namespace

QString entry_exhibition(const SourceEntry& entry) {
  return entry.exhibition.isEmpty() ? current_show(DEFAULT_SHOW) : entry.exhibition;
}

QList<int> deletion_list(const QList<int>& idxs, qsizetype size) {
  QList<int> out;
  for (const int i : idxs)
    if (i >= 0 && i < size && !out.contains(i)) out << i;
  std::sort(out.begin(), out.end(), std::greater<int>());
  return out;
}

RemovedMaterials remove_sources(ojson& lib, const QList<SourceEntry>& entries) {
  RemovedMaterials out;
  Cuts cuts(lib);
  QSet<QString> removed;  // a material drawn under two industries has an entry in each
  for (const SourceEntry& e : entries) {
    // An entry without an id is an upload not stored yet: it names no stored material,
    // and another material of its title (another upload's, the other edition's) stays.
    if (e.id.isEmpty() || removed.contains(e.id)) continue;
    ExhibitionCut* cut = cuts.of(show_after_renames(entry_exhibition(e)));
    const std::string id = to_utf8(e.id);
    if (!cut || !cut->source(id)) {
      if (!out.missing.contains(e.id)) out.missing << e.id;
      continue;
    }
    cut->remove(id, true, out.block_ids);
    removed.insert(e.id);
    ++out.sources;
  }
  cuts.finish();
  return out;
}

RemovedMaterials remove_decomposition(ojson& lib, const QString& exhibition, const QString& source_id) {
  RemovedMaterials out;
  Cuts cuts(lib);
  ExhibitionCut* cut = cuts.of(exhibition);
  if (!cut || source_id.isEmpty()) return out;
  const std::string id = to_utf8(source_id);
  if (cut->source(id)) out.sources = 1;
  cut->remove(id, false, out.block_ids);
  cuts.finish();
  return out;
}

MovedSource move_source(ojson& lib, const QString& source_id, const QString& from, const QString& to) {
  MovedSource out;
  const std::string sid = to_utf8(source_id);
  const std::string target = to_utf8(to);
  ojson* exhibitions = object_member(lib, "exhibitions");
  ojson* old_rec = exhibitions ? object_member(*exhibitions, to_utf8(from)) : nullptr;
  ojson* old_sources = old_rec ? object_member(*old_rec, "sources") : nullptr;
  if (!old_sources) return out;
  const auto at = old_sources->find(sid);
  if (at == old_sources->end() || !at->is_object() || at->empty()) return out;
  if (exhibitions) {
    // A target record of the wrong shape stops the move before anything changed.
    const auto t = exhibitions->find(target);
    if (t != exhibitions->end() && !t->is_null() && !t->is_object()) wrong_shape(*t);
  }
  ojson source = std::move(*at);
  old_sources->erase(sid);

  // The blocks of the source's list, in its order; ids without a block are passed over.
  std::vector<std::string> listed;
  std::unordered_set<std::string> wanted;
  if (const auto ids = source.find("blocks"); ids != source.end() && ids->is_array()) {
    for (const ojson& b : *ids)
      if (b.is_string() && wanted.insert(b.get_ref<const std::string&>()).second) listed.push_back(b.get_ref<const std::string&>());
  }
  std::unordered_map<std::string, ojson> taken;
  if (ojson* old_blocks = object_member(*old_rec, "blocks"); old_blocks && !wanted.empty()) {
    std::unordered_set<std::string> gone;
    for (auto it = old_blocks->begin(); it != old_blocks->end(); ++it) {
      if (!wanted.count(it.key())) continue;
      gone.insert(it.key());
      if (it->is_object() && !it->empty()) taken.emplace(it.key(), std::move(it.value()));
    }
    drop_members(*old_blocks, gone);
  }
  ojson moved = ojson::array();
  std::vector<std::string> moved_ids;
  for (const std::string& id : listed) {
    const auto b = taken.find(id);
    if (b == taken.end()) continue;
    b->second["exhibition"] = target;
    moved.push_back(std::move(b->second));
    moved_ids.push_back(id);
  }
  // The directory of an exhibitor list goes with it: its blocks point into it by source id.
  ojson directory;
  if (ojson* dir = object_member(*old_rec, "directory_index"); dir && dir->contains(sid)) {
    directory = std::move((*dir)[sid]);
    dir->erase(sid);
  }

  if (!lib.contains("exhibitions") || !lib["exhibitions"].is_object()) lib["exhibitions"] = ojson::object();
  ojson& tgt = lib["exhibitions"][target];
  if (tgt.is_null()) tgt = {{"sources", ojson::object()}, {"blocks", ojson::object()}};
  ojson& tgt_blocks = object_at(tgt, "blocks");
  std::unordered_map<std::string, std::size_t> place;
  if (!moved.empty()) {
    std::size_t n = 0;
    for (auto it = tgt_blocks.begin(); it != tgt_blocks.end(); ++it) place.emplace(it.key(), n++);
  }
  for (std::size_t i = 0; i < moved.size(); ++i) {
    if (const auto p = place.find(moved_ids[i]); p != place.end())
      member_value(tgt_blocks, p->second) = moved[i];
    else
      append_member(tgt_blocks, moved_ids[i], moved[i]);
  }

  QString industry = _dominant_industry(moved);
  if (industry.isEmpty()) industry = ammo_text(source.value("industry", ojson()));
  source["exhibition"] = target;
  source["industry"] = to_utf8(industry);
  object_at(tgt, "sources")[sid] = std::move(source);
  if (!directory.is_null()) object_at(tgt, "directory_index")[sid] = std::move(directory);
  out.found = true;
  out.industry = industry;
  return out;
}

namespace {

// The members of `from` that `into` lacks join it; with `win`, every member of `from`
// takes its name's place. Nested maps (sources, blocks, the directory) merge member by member.
void merge_record(ojson& into, ojson& from, bool win) {
  for (auto it = from.begin(); it != from.end(); ++it) {
    const auto at = into.find(it.key());
    if (at == into.end()) {
      into[it.key()] = std::move(it.value());
    } else if (at->is_object() && it->is_object()) {
      for (auto m = it->begin(); m != it->end(); ++m)
        if (win || !at->contains(m.key())) (*at)[m.key()] = std::move(m.value());
    } else if (win) {
      *at = std::move(it.value());
    }
  }
}

}  // namespace

bool rename_exhibition(ojson& lib, const QString& from, const QString& to) {
  ojson* exhibitions = object_member(lib, "exhibitions");
  const std::string old_key = to_utf8(from), new_key = to_utf8(to);
  if (!exhibitions || old_key == new_key) return false;
  const auto found = exhibitions->find(old_key);
  if (found == exhibitions->end()) return false;
  if (!found->is_null() && !found->is_object()) wrong_shape(*found);
  ojson record = found->is_object() ? std::move(*found) : ojson::object();
  for (const char* part : {"sources", "blocks"}) {
    if (ojson* map = object_member(record, part))
      for (ojson& entry : *map)
        if (entry.is_object()) entry["exhibition"] = new_key;
  }
  // The exhibitions keep their order: the renamed one stands where it stood.
  ojson renamed = object_with_room(exhibitions->size());
  std::optional<std::size_t> other;  // where a record already named `to` stands
  for (auto it = exhibitions->begin(); it != exhibitions->end(); ++it) {
    if (it.key() == old_key) {
      if (other) {
        merge_record(member_value(renamed, *other), record, true);
      } else {
        append_member(renamed, new_key, std::move(record));
        other = renamed.size() - 1;
      }
    } else if (it.key() == new_key) {
      if (!it->is_null() && !it->is_object()) wrong_shape(*it);
      if (other) {
        if (it->is_object()) merge_record(member_value(renamed, *other), it.value(), false);
      } else {
        append_member(renamed, new_key, it->is_object() ? std::move(it.value()) : ojson::object());
        other = renamed.size() - 1;
      }
    } else {
      append_member(renamed, it.key(), std::move(it.value()));
    }
  }
  *exhibitions = std::move(renamed);
  return true;
}

namespace {

void delete_usage_rows(DbConnection& conn, const QStringList& block_ids) {
  for (qsizetype at = 0; at < block_ids.size(); at += 900) {
    const QStringList chunk = block_ids.mid(at, 900);
    DbParams params;
    params.reserve(chunk.size());
    for (const QString& id : chunk) params.push_back(id);
    const QStringList marks(chunk.size(), QStringLiteral("?"));
    conn.execute(QStringLiteral("DELETE FROM ammo_usage WHERE block_id IN (%1)").arg(marks.join(QLatin1Char(','))), params);
  }
}

}  // namespace

void delete_ammo_usage(const QStringList& block_ids) {
  if (block_ids.isEmpty()) return;
  WriteTransaction tx;
  delete_usage_rows(tx->raw(), block_ids);
  tx.commit();
}

void delete_ammo_usage(DbConnection& conn, const QStringList& block_ids) {
  if (block_ids.isEmpty()) return;
  Savepoint part(conn);
  delete_usage_rows(conn, block_ids);
  part.release();
}

}  // namespace vm
