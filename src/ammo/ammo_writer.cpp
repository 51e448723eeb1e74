#include "ammo/ammo_writer.h"

#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ammo/ammo_dates.h"
#include "ammo/ammo_json.h"
#include "ammo/ammo_schema.h"
#include "core/text.h"

namespace vm {

namespace {

// A map-valued field: absent or empty reads as the empty map; another shape is an error.
const ojson& map_of(const ojson& v, const char* what) {
  static const ojson empty = ojson::object();
  if (v.is_object()) return v;
  if (!json_truthy(v)) return empty;
  throw std::runtime_error(std::string(what) + ": '" + json_kind(v) + "' object is not a map");
}

const ojson& list_of(const ojson& v, const char* what) {
  static const ojson empty = ojson::array();
  if (v.is_array()) return v;
  if (!json_truthy(v)) return empty;
  throw std::runtime_error(std::string(what) + ": '" + json_kind(v) + "' object is not a list");
}

const ojson& field(const ojson& record, const char* key) {
  static const ojson none;
  const auto it = record.find(key);
  return it == record.end() ? none : *it;
}

// A text column: absent, null or empty gives the empty text, any other value its text.
QString text_of(const ojson& record, const char* key) {
  const ojson& v = field(record, key);
  return json_truthy(v) ? ammo_text(v) : QString();
}

QString json_list_text(const ojson& v) {
  return json_truthy(v) ? from_utf8(ammo_json_text(v)) : QStringLiteral("[]");
}

using Index = std::unordered_map<std::string, const ojson*>;

Index index_of(const ojson& object) {
  Index out;
  out.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) out.emplace(it.key(), &it.value());
  return out;
}

struct Audit {
  QVariant source_id, exhibition_name, confidence, evidence, resolved_by, resolved_at;
};

DbParams block_row(const QString& id, const QString& source_id, qint64 ex_id, const QString& ex_name, const ojson& b) {
  return {id, source_id, ex_id, ex_name, text_of(b, "industry"), text_of(b, "dimension"), text_of(b, "content"),
          text_of(b, "product_line"), text_of(b, "quote"), json_truthy(field(b, "need_check")) ? 1 : 0,
          json_list_text(field(b, "used_by")), json_list_text(field(b, "reactions")), text_of(b, "directory_ref"),
          text_of(b, "created_at")};
}

}  // namespace

void sync_from_dict(DbConnection& conn, const ojson& lib, const ojson& schedules, const QString& tenant_id,
                    const CountryOf& country_of, bool commit) {
  ensure_schema(conn);
  const ojson& library = map_of(lib, "library");
  const ojson& exhibitions = map_of(field(library, "exhibitions"), "exhibitions");
  const ojson& sched = schedules.is_object() ? schedules : map_of(ojson(), "");

  std::vector<Audit> audits;
  try {
    DbCursor c = conn.execute(QStringLiteral(
        "SELECT source_id, exhibition_name, confidence, evidence, resolved_by, resolved_at FROM vm_source_resolution"));
    for (const DbRow& r : c.fetchall()) audits.push_back({r[0], r[1], r[2], r[3], r[4], r[5]});
  } catch (const std::exception&) {
    audits.clear();
  }

  for (const char* table : {"vm_block", "vm_source_scope", "vm_source_resolution", "vm_source", "vm_exhibition_alias", "vm_exhibition"})
    conn.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));

  std::unordered_map<QString, qint64> exhibition_id;
  std::unordered_set<QString> written_sources;
  // Rows of a table go in one prepared statement each, in the order they are made.
  std::vector<DbParams> alias_rows, source_rows, scope_rows, block_rows;
  for (auto ex = exhibitions.begin(); ex != exhibitions.end(); ++ex) {
    const QString name = from_utf8(ex.key());
    const ojson& entry = ex.value();
    if (!entry.is_object()) throw std::runtime_error(std::string("exhibition entry: '") + json_kind(entry) + "' object is not a map");

    const auto s_it = sched.find(ex.key());
    const QString schedule = s_it != sched.end() && json_truthy(*s_it) ? ammo_text(*s_it) : QString();
    const ExhRange span = _sched_range(schedule);
    DbCursor c = conn.execute(
        QStringLiteral("INSERT INTO vm_exhibition (name, country, schedule, start_date, end_date, tenant_id) VALUES (?, ?, ?, ?, ?, ?)"),
        {name, country_of ? country_of(name) : QString(), schedule, iso_date(span.start), iso_date(span.end), tenant_id});
    const qint64 ex_id = c.lastrowid();
    exhibition_id[name] = ex_id;
    QStringList aliases;
    for (const QString& t : {name, _norm(name)})
      if (!t.isEmpty() && !aliases.contains(t)) aliases << t;
    for (const QString& t : aliases) alias_rows.push_back({_norm(t), ex_id, t});

    const ojson& sources = map_of(field(entry, "sources"), "sources");
    const ojson& blocks = map_of(field(entry, "blocks"), "blocks");
    const ojson& directory = map_of(field(entry, "directory_index"), "directory_index");
    const Index block_at = index_of(blocks);
    const Index directory_at = index_of(directory);
    std::unordered_set<std::string> listed;

    for (auto src = sources.begin(); src != sources.end(); ++src) {
      const ojson& s = src.value();
      if (!s.is_object()) throw std::runtime_error(std::string("source: '") + json_kind(s) + "' object is not a map");
      const QString sid = from_utf8(src.key());
      const auto d = directory_at.find(src.key());
      const ojson& title = field(s, "title");
      source_rows.push_back({sid, ex_id, name, title.is_null() && s.contains("title") ? QVariant() : QVariant(ammo_text(title)),
                    ammo_text(field(s, "path")), text_of(s, "industry"), ammo_text(field(s, "uploaded_at")),
                    d != directory_at.end() && json_truthy(*d->second) ? from_utf8(ammo_json_text(*d->second)) : QString(),
                    text_of(s, "mode")});
      written_sources.insert(sid);

      const ojson& ids = list_of(field(s, "blocks"), "blocks of a source");
      std::set<QString> industries;
      for (const ojson& bid : ids) {
        const auto b = block_at.find(bid.is_string() ? bid.get_ref<const std::string&>() : ammo_json_text(bid));
        if (b != block_at.end() && b->second->is_object()) industries.insert(py_strip(text_of(*b->second, "industry")));
      }
      industries.erase(QString());
      industries.erase(QStringLiteral("通用"));
      if (industries.size() == 1)
        scope_rows.push_back({sid, *industries.begin(), QStringLiteral("专属")});
      else
        scope_rows.push_back({sid, QStringLiteral(""), QStringLiteral("通用")});

      static const ojson no_block = ojson::object();
      for (const ojson& bid : ids) {
        const std::string key = bid.is_string() ? bid.get_ref<const std::string&>() : ammo_json_text(bid);
        const auto b = block_at.find(key);
        const ojson& rec = b != block_at.end() ? map_of(*b->second, "block") : no_block;
        block_rows.push_back(block_row(from_utf8(key), sid, ex_id, name, rec));
        listed.insert(key);
      }
    }
    // Blocks no source lists (facts kept from intel answers) keep their own source_id.
    for (auto b = blocks.begin(); b != blocks.end(); ++b) {
      if (listed.count(b.key()) || !b.value().is_object()) continue;
      block_rows.push_back(block_row(from_utf8(b.key()), ammo_text(field(b.value(), "source_id")), ex_id, name, b.value()));
    }
  }

  conn.executemany(QStringLiteral("INSERT OR IGNORE INTO vm_exhibition_alias (alias_norm, exhibition_id, alias) VALUES (?, ?, ?)"),
                   alias_rows);
  conn.executemany(QStringLiteral("INSERT INTO vm_source (id, exhibition_id, exhibition_name, title, path, industry, uploaded_at, "
                                  "buckets_json, mode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   source_rows);
  conn.executemany(QStringLiteral("INSERT INTO vm_source_scope (source_id, industry, scope) VALUES (?, ?, ?)"), scope_rows);
  // A block id written twice keeps its last row, at its last place, as a replacing insert
  // would leave it; plain inserts are many times faster than replacing ones.
  std::unordered_map<QString, std::size_t> last_row;
  for (std::size_t i = 0; i < block_rows.size(); ++i) last_row[block_rows[i][0].toString()] = i;
  if (last_row.size() < block_rows.size()) {
    std::vector<DbParams> kept;
    kept.reserve(last_row.size());
    for (std::size_t i = 0; i < block_rows.size(); ++i)
      if (last_row[block_rows[i][0].toString()] == i) kept.push_back(std::move(block_rows[i]));
    block_rows = std::move(kept);
  }
  conn.executemany(QStringLiteral(
                       "INSERT INTO vm_block (id, source_id, exhibition_id, exhibition_name, industry, dimension, content, "
                       "product_line, quote, need_check, used_by_json, reactions_json, directory_ref, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   block_rows);

  for (const Audit& a : audits) {
    const QString sid = a.source_id.toString();
    if (!written_sources.count(sid)) continue;
    const QString ex_name = a.exhibition_name.toString();
    const auto id = exhibition_id.find(ex_name);
    conn.execute(QStringLiteral("INSERT OR REPLACE INTO vm_source_resolution (source_id, exhibition_id, exhibition_name, "
                                "confidence, evidence, resolved_by, resolved_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {sid, id != exhibition_id.end() ? QVariant(id->second) : QVariant(), ex_name, a.confidence, a.evidence,
                  a.resolved_by, a.resolved_at});
  }
  if (commit) conn.commit();
}

}  // namespace vm
