#include "ammo/ammo_writer.h"

#include <QAnyStringView>
#include <map>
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

DbParams block_row(const QString& id, const QString& source_id, const QString& ex_name, const ojson& b) {
  return {id, source_id, ex_name, text_of(b, "industry"), text_of(b, "dimension"), text_of(b, "content"),
          text_of(b, "product_line"), text_of(b, "quote"), json_truthy(field(b, "need_check")) ? 1 : 0,
          json_list_text(field(b, "used_by")), json_list_text(field(b, "reactions")), text_of(b, "directory_ref"),
          text_of(b, "created_at")};
}

constexpr const char* kTables[] = {"vm_block", "vm_source_scope", "vm_source_resolution", "vm_source", "vm_exhibition_alias", "vm_exhibition"};

const QString& insert_show() {
  static const QString q = QStringLiteral(
      "INSERT INTO vm_exhibition (name, country, schedule, start_date, end_date, tenant_id) VALUES (?, ?, ?, ?, ?, ?)");
  return q;
}
const QString& insert_alias() {
  static const QString q =
      QStringLiteral("INSERT OR IGNORE INTO vm_exhibition_alias (alias_norm, exhibition_id, alias) VALUES (?, ?, ?)");
  return q;
}
const QString& insert_source() {
  static const QString q = QStringLiteral(
      "INSERT INTO vm_source (id, exhibition_id, exhibition_name, title, path, industry, uploaded_at, buckets_json, mode) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  return q;
}
const QString& insert_scope() {
  static const QString q = QStringLiteral("INSERT INTO vm_source_scope (source_id, industry, scope) VALUES (?, ?, ?)");
  return q;
}
const QString& insert_block() {
  static const QString q = QStringLiteral(
      "INSERT INTO vm_block (id, source_id, exhibition_id, exhibition_name, industry, dimension, content, "
      "product_line, quote, need_check, used_by_json, reactions_json, directory_ref, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  return q;
}

// The exhibition id goes after the id of a source and after the source_id of a block.
constexpr int SOURCE_EX_AT = 1;
constexpr int BLOCK_EX_AT = 2;

DbParams with_show_id(const DbParams& cells, int at, qint64 show_id) {
  DbParams out;
  out.reserve(cells.size() + 1);
  for (int i = 0; i < int(cells.size()); ++i) {
    if (i == at) out.push_back(show_id);
    out.push_back(cells[i]);
  }
  return out;
}

// Whether a stored value is the one a row would be written with: a text as text, a
// number as a number of the same value, nothing as null.
bool same_cell(const DbRowView& r, int i, const QVariant& want) {
  if (!want.isValid() || want.isNull()) return r.value(i).isNull();
  switch (want.typeId()) {
    case QMetaType::QString:
      return r.is_text(i) &&
             QAnyStringView::equal(*static_cast<const QString*>(want.constData()), QUtf8StringView(r.utf8(i)));
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::LongLong: {
      const std::optional<qint64> v = r.integer(i);
      return v && *v == want.toLongLong();
    }
    default:
      return r.value(i) == want;
  }
}

// Beyond this share of a table's rows to write, the whole rewrite is the cheaper one:
// rows written in place, most of them grown or shrunk, cost more than fresh ones.
constexpr std::size_t WHOLE_REWRITE_SHARE = 2;  // one row in this many

using KeyIndex = std::unordered_map<std::string, std::size_t>;

// The rows of a table the library has, by their id.
KeyIndex index_rows(const std::vector<AmmoRows::Row>& rows) {
  KeyIndex out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) out.emplace(rows[i].cells[0].toString().toStdString(), i);
  return out;
}

// Whether a stored row is the one `cells` write under exhibition `show_id`: the row's
// columns from 1 on (after its row id), the exhibition id at `ex_at`.
bool same_row(const DbRowView& r, const DbParams& cells, int ex_at, qint64 show_id) {
  int col = 1;
  for (int c = 0; c < cells.size(); ++c) {
    if (c == ex_at && r.integer(col++) != show_id) return false;
    if (!same_cell(r, col++, cells[c])) return false;
  }
  return true;
}

// What one table's stored rows need: which go, which are written in place (by row id)
// and which are written again after the others.
struct Placed {
  std::vector<qint64> gone;
  std::vector<std::pair<std::size_t, qint64>> changed;
  std::vector<std::size_t> again;
  std::size_t writes() const { return gone.size() + changed.size() + again.size(); }
};

// Reads the stored rows of a table (`select`: row id, id, then the columns as written)
// and matches each to its row of `rows` by id. Per exhibition, rows keep their place
// while the stored ones come in the library's order; from the first row out of order or
// new, every later row of that exhibition is written again, after the others. A row kept
// in place is written only when it differs; `extra` looks at columns beyond the written ones.
template <typename Extra>
Placed place_rows(DbConnection& conn, const QString& select, const std::vector<AmmoRows::Row>& rows, const KeyIndex& at,
                  const std::vector<qint64>& show_id, int ex_at, Extra&& extra) {
  struct Stored {
    qint64 rowid = 0;  // 0: not stored
    bool same = false;
  };
  std::vector<Stored> stored(rows.size());
  Placed out;
  std::string key;
  conn.cursor().execute_each(select, {}, [&](const DbRowView& r) {
    const qint64 rowid = r.integer(0).value_or(0);
    const QByteArrayView id = r.utf8(1);
    key.assign(id.data(), std::size_t(id.size()));
    const auto it = r.is_text(1) ? at.find(key) : at.end();
    if (it == at.end()) {
      out.gone.push_back(rowid);
      return;
    }
    const AmmoRows::Row& row = rows[it->second];
    stored[it->second] = {rowid, same_row(r, row.cells, ex_at, show_id[std::size_t(row.show)]) && extra(r)};
  });
  std::vector<qint64> last;      // per exhibition: the row id of its last row kept
  std::vector<char> appending;  // per exhibition: a row of it goes at the end already
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t show = std::size_t(rows[i].show);
    if (show >= last.size()) {
      last.resize(show + 1, 0);
      appending.resize(show + 1, 0);
    }
    const Stored& s = stored[i];
    if (!appending[show] && s.rowid > last[show]) {
      last[show] = s.rowid;
      if (!s.same) out.changed.push_back({i, s.rowid});
    } else {
      appending[show] = 1;
      if (s.rowid) out.gone.push_back(s.rowid);
      out.again.push_back(i);
    }
  }
  return out;
}

// Writes what `place_rows` decided: the gone rows deleted, the changed ones updated
// (`update` sets every column but the id, by row id), the others inserted in order.
void write_placed(DbConnection& conn, const Placed& placed, const std::vector<AmmoRows::Row>& rows,
                  const std::vector<qint64>& show_id, int ex_at, const char* table, const QString& update,
                  const QString& insert) {
  std::vector<DbParams> gone, changed, again;
  for (const qint64 rowid : placed.gone) gone.push_back({rowid});
  for (const auto& [i, rowid] : placed.changed) {
    DbParams cells = with_show_id(rows[i].cells, ex_at, show_id[std::size_t(rows[i].show)]);
    cells.removeFirst();  // the id stays
    cells.push_back(rowid);
    changed.push_back(std::move(cells));
  }
  for (const std::size_t i : placed.again) again.push_back(with_show_id(rows[i].cells, ex_at, show_id[std::size_t(rows[i].show)]));
  conn.executemany(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(QLatin1String(table)), gone);
  conn.executemany(update, changed);
  conn.executemany(insert, again);
}

}  // namespace

AmmoRows ammo_rows(const ojson& lib, const ojson& schedules, const QString& tenant_id, const CountryOf& country_of) {
  AmmoRows out;
  const ojson& library = map_of(lib, "library");
  const ojson& exhibitions = map_of(field(library, "exhibitions"), "exhibitions");
  const ojson& sched = schedules.is_object() ? schedules : map_of(ojson(), "");

  for (auto ex = exhibitions.begin(); ex != exhibitions.end(); ++ex) {
    const QString name = from_utf8(ex.key());
    const ojson& entry = ex.value();
    if (!entry.is_object()) throw std::runtime_error(std::string("exhibition entry: '") + json_kind(entry) + "' object is not a map");
    const int show = int(out.shows.size());

    const auto s_it = sched.find(ex.key());
    const QString schedule = s_it != sched.end() && json_truthy(*s_it) ? ammo_text(*s_it) : QString();
    const ExhRange span = _sched_range(schedule);
    AmmoRows::Show row{name, {country_of ? country_of(name) : QString(), schedule, iso_date(span.start), iso_date(span.end), tenant_id}, {}};
    for (const QString& t : {name, _norm(name)})
      if (!t.isEmpty() && !row.aliases.contains(t)) row.aliases << t;
    out.shows.push_back(std::move(row));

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
      out.sources.push_back(
          {show,
           {sid, name, title.is_null() && s.contains("title") ? QVariant() : QVariant(ammo_text(title)),
            ammo_text(field(s, "path")), text_of(s, "industry"), ammo_text(field(s, "uploaded_at")),
            d != directory_at.end() && json_truthy(*d->second) ? from_utf8(ammo_json_text(*d->second)) : QString(),
            text_of(s, "mode")}});

      const ojson& ids = list_of(field(s, "blocks"), "blocks of a source");
      std::set<QString> industries;
      for (const ojson& bid : ids) {
        const auto b = block_at.find(bid.is_string() ? bid.get_ref<const std::string&>() : ammo_json_text(bid));
        if (b != block_at.end() && b->second->is_object()) industries.insert(py_strip(text_of(*b->second, "industry")));
      }
      industries.erase(QString());
      industries.erase(QStringLiteral("通用"));
      if (industries.size() == 1)
        out.scopes.push_back({sid, *industries.begin(), QStringLiteral("专属")});
      else
        out.scopes.push_back({sid, QStringLiteral(""), QStringLiteral("通用")});

      static const ojson no_block = ojson::object();
      for (const ojson& bid : ids) {
        const std::string key = bid.is_string() ? bid.get_ref<const std::string&>() : ammo_json_text(bid);
        const auto b = block_at.find(key);
        const ojson& rec = b != block_at.end() ? map_of(*b->second, "block") : no_block;
        out.blocks.push_back({show, block_row(from_utf8(key), sid, name, rec)});
        listed.insert(key);
      }
    }
    // Blocks no source lists (facts kept from intel answers) keep their own source_id.
    for (auto b = blocks.begin(); b != blocks.end(); ++b) {
      if (listed.count(b.key()) || !b.value().is_object()) continue;
      out.blocks.push_back({show, block_row(from_utf8(b.key()), ammo_text(field(b.value(), "source_id")), name, b.value())});
    }
  }

  // A block id written twice keeps its last row, at its last place, as a replacing insert
  // would leave it; plain inserts are many times faster than replacing ones.
  std::unordered_map<QString, std::size_t> last_row;
  for (std::size_t i = 0; i < out.blocks.size(); ++i) last_row[out.blocks[i].cells[0].toString()] = i;
  if (last_row.size() < out.blocks.size()) {
    std::vector<AmmoRows::Row> kept;
    kept.reserve(last_row.size());
    for (std::size_t i = 0; i < out.blocks.size(); ++i)
      if (last_row[out.blocks[i].cells[0].toString()] == i) kept.push_back(std::move(out.blocks[i]));
    out.blocks = std::move(kept);
  }
  return out;
}

void rewrite_rows(DbConnection& conn, const AmmoRows& rows) {
  std::vector<Audit> audits;
  try {
    DbCursor c = conn.execute(QStringLiteral(
        "SELECT source_id, exhibition_name, confidence, evidence, resolved_by, resolved_at FROM vm_source_resolution"));
    for (const DbRow& r : c.fetchall()) audits.push_back({r[0], r[1], r[2], r[3], r[4], r[5]});
  } catch (const std::exception&) {
    audits.clear();
  }

  for (const char* table : kTables) conn.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));

  std::vector<qint64> show_id;
  std::unordered_map<QString, qint64> exhibition_id;
  std::vector<DbParams> alias_rows, source_rows, block_rows;
  for (const AmmoRows::Show& s : rows.shows) {
    DbParams cells{s.name};
    cells << s.cells;
    const qint64 id = conn.execute(insert_show(), cells).lastrowid();
    show_id.push_back(id);
    exhibition_id[s.name] = id;
    for (const QString& t : s.aliases) alias_rows.push_back({_norm(t), id, t});
  }
  std::unordered_set<QString> written_sources;
  source_rows.reserve(rows.sources.size());
  for (const AmmoRows::Row& r : rows.sources) {
    source_rows.push_back(with_show_id(r.cells, SOURCE_EX_AT, show_id[std::size_t(r.show)]));
    written_sources.insert(r.cells[0].toString());
  }
  block_rows.reserve(rows.blocks.size());
  for (const AmmoRows::Row& r : rows.blocks) block_rows.push_back(with_show_id(r.cells, BLOCK_EX_AT, show_id[std::size_t(r.show)]));

  conn.executemany(insert_alias(), alias_rows);
  conn.executemany(insert_source(), source_rows);
  conn.executemany(insert_scope(), rows.scopes);
  conn.executemany(insert_block(), block_rows);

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
}

void sync_from_dict(DbConnection& conn, const ojson& lib, const ojson& schedules, const QString& tenant_id,
                    const CountryOf& country_of, bool commit) {
  ensure_schema(conn);
  const AmmoRows rows = ammo_rows(lib, schedules, tenant_id, country_of);
  rewrite_rows(conn, rows);
  if (commit) conn.commit();
}

bool write_changed_rows(DbConnection& conn, const AmmoRows& rows) {
  // What is stored is read and compared first; nothing is written before the tables are
  // known to take the rows in place.
  //
  // The stored exhibitions must come in the library's order, the new ones after them:
  // new row ids only ever come after the old ones.
  struct StoredShow {
    qint64 id;
    bool same;
  };
  std::unordered_map<QString, StoredShow> stored_show;
  std::vector<qint64> gone_shows;
  {
    std::unordered_map<QString, std::size_t> show_at;
    for (std::size_t i = 0; i < rows.shows.size(); ++i) show_at.emplace(rows.shows[i].name, i);
    conn.cursor().execute_each(
        QStringLiteral("SELECT id, name, country, schedule, start_date, end_date, tenant_id FROM vm_exhibition"), {},
        [&](const DbRowView& r) {
          const qint64 id = r.integer(0).value_or(0);
          const QString name = r.text(1);
          const auto it = show_at.find(name);
          if (it == show_at.end()) {
            gone_shows.push_back(id);
            return;
          }
          const DbParams& want = rows.shows[it->second].cells;
          bool same = true;
          for (int c = 0; c < want.size() && same; ++c) same = same_cell(r, c + 2, want[c]);
          stored_show[name] = {id, same};
        });
  }
  std::vector<qint64> show_id;  // 0 for an exhibition still to be written
  qint64 previous = 0;
  for (const AmmoRows::Show& s : rows.shows) {
    const auto it = stored_show.find(s.name);
    if (it == stored_show.end()) {
      show_id.push_back(0);
    } else {
      if (previous < 0 || it->second.id <= previous) return false;
      previous = it->second.id;
      show_id.push_back(it->second.id);
    }
    if (show_id.back() == 0) previous = -1;  // only new ones from here on
  }

  const KeyIndex source_at = index_rows(rows.sources);
  if (source_at.size() < rows.sources.size()) return false;  // a source id twice
  const KeyIndex block_at = index_rows(rows.blocks);
  const QString select_sources = QStringLiteral(
      "SELECT rowid, id, exhibition_id, exhibition_name, title, path, industry, uploaded_at, buckets_json, mode, sort_key "
      "FROM vm_source");
  const QString select_blocks = QStringLiteral(
      "SELECT rowid, id, source_id, exhibition_id, exhibition_name, industry, dimension, content, product_line, quote, "
      "need_check, used_by_json, reactions_json, directory_ref, created_at FROM vm_block");
  // A source's sort key is 0 as the whole rewrite leaves it.
  Placed sources = place_rows(conn, select_sources, rows.sources, source_at, show_id, SOURCE_EX_AT,
                              [](const DbRowView& r) { return r.integer(10) == 0; });
  Placed blocks = place_rows(conn, select_blocks, rows.blocks, block_at, show_id, BLOCK_EX_AT, [](const DbRowView&) { return true; });
  if (blocks.writes() > 0 && blocks.writes() * WHOLE_REWRITE_SHARE > rows.blocks.size()) return false;

  // The exhibitions.
  std::vector<DbParams> by_id, changed_shows;
  for (const qint64 id : gone_shows) by_id.push_back({id});
  conn.executemany(QStringLiteral("DELETE FROM vm_exhibition WHERE id = ?"), by_id);
  std::unordered_map<QString, qint64> exhibition_id;
  for (std::size_t i = 0; i < rows.shows.size(); ++i) {
    const AmmoRows::Show& s = rows.shows[i];
    if (show_id[i] == 0) {
      DbParams cells{s.name};
      cells << s.cells;
      show_id[i] = conn.execute(insert_show(), cells).lastrowid();
    } else if (!stored_show[s.name].same) {
      DbParams cells = s.cells;
      cells.push_back(show_id[i]);
      changed_shows.push_back(std::move(cells));
    }
    exhibition_id[s.name] = show_id[i];
  }
  conn.executemany(QStringLiteral("UPDATE vm_exhibition SET country = ?, schedule = ?, start_date = ?, end_date = ?, "
                                  "tenant_id = ? WHERE id = ?"),
                   changed_shows);

  // Aliases: the first text of a name and exhibition, as the ignoring insert keeps it.
  {
    std::map<std::pair<QString, qint64>, QString> wanted;
    std::vector<std::pair<QString, qint64>> order;
    for (std::size_t i = 0; i < rows.shows.size(); ++i)
      for (const QString& t : rows.shows[i].aliases) {
        const auto key = std::make_pair(_norm(t), show_id[i]);
        if (wanted.emplace(key, t).second) order.push_back(key);
      }
    std::vector<DbParams> gone;
    std::set<std::pair<QString, qint64>> kept;
    conn.cursor().execute_each(QStringLiteral("SELECT rowid, alias_norm, exhibition_id, alias FROM vm_exhibition_alias"), {},
                               [&](const DbRowView& r) {
                                 const auto key = std::make_pair(r.text(1), r.integer(2).value_or(-1));
                                 const auto it = wanted.find(key);
                                 if (it != wanted.end() && r.integer(2) && same_cell(r, 3, it->second))
                                   kept.insert(key);
                                 else
                                   gone.push_back({r.integer(0).value_or(0)});
                               });
    conn.executemany(QStringLiteral("DELETE FROM vm_exhibition_alias WHERE rowid = ?"), gone);
    std::vector<DbParams> added;
    for (const auto& key : order)
      if (!kept.count(key)) added.push_back({key.first, key.second, wanted[key]});
    conn.executemany(insert_alias(), added);
  }

  // Sources and blocks, now that every exhibition has its number.
  write_placed(conn, sources, rows.sources, show_id, SOURCE_EX_AT, "vm_source",
               QStringLiteral("UPDATE vm_source SET exhibition_id = ?, exhibition_name = ?, title = ?, path = ?, industry = ?, "
                              "uploaded_at = ?, buckets_json = ?, mode = ?, sort_key = 0 WHERE rowid = ?"),
               insert_source());
  write_placed(conn, blocks, rows.blocks, show_id, BLOCK_EX_AT, "vm_block",
               QStringLiteral("UPDATE vm_block SET source_id = ?, exhibition_id = ?, exhibition_name = ?, industry = ?, "
                              "dimension = ?, content = ?, product_line = ?, quote = ?, need_check = ?, used_by_json = ?, "
                              "reactions_json = ?, directory_ref = ?, created_at = ? WHERE rowid = ?"),
               insert_block());

  // Scopes, by source and industry.
  {
    std::map<std::pair<QString, QString>, std::size_t> wanted;
    for (std::size_t i = 0; i < rows.scopes.size(); ++i)
      wanted.emplace(std::make_pair(rows.scopes[i][0].toString(), rows.scopes[i][1].toString()), i);
    std::vector<DbParams> gone;
    std::set<std::size_t> kept;
    conn.cursor().execute_each(QStringLiteral("SELECT rowid, source_id, industry, scope FROM vm_source_scope"), {},
                               [&](const DbRowView& r) {
                                 const auto it = wanted.find({r.text(1), r.text(2)});
                                 if (it != wanted.end() && r.is_text(1) && r.is_text(2) &&
                                     same_cell(r, 3, rows.scopes[it->second][2]) && !kept.count(it->second))
                                   kept.insert(it->second);
                                 else
                                   gone.push_back({r.integer(0).value_or(0)});
                               });
    conn.executemany(QStringLiteral("DELETE FROM vm_source_scope WHERE rowid = ?"), gone);
    std::vector<DbParams> added;
    for (std::size_t i = 0; i < rows.scopes.size(); ++i)
      if (!kept.count(i)) added.push_back(rows.scopes[i]);
    conn.executemany(insert_scope(), added);
  }

  // Audit rows live as long as their source and name their exhibition's number now.
  {
    std::vector<DbParams> gone, renumbered;
    conn.cursor().execute_each(QStringLiteral("SELECT rowid, source_id, exhibition_id, exhibition_name FROM vm_source_resolution"),
                               {}, [&](const DbRowView& r) {
                                 const qint64 rowid = r.integer(0).value_or(0);
                                 if (!source_at.count(r.text(1).toStdString())) {
                                   gone.push_back({rowid});
                                   return;
                                 }
                                 const auto id = exhibition_id.find(r.text(3));
                                 const QVariant want = id != exhibition_id.end() ? QVariant(id->second) : QVariant();
                                 if (!same_cell(r, 2, want)) renumbered.push_back({want, rowid});
                               });
    conn.executemany(QStringLiteral("DELETE FROM vm_source_resolution WHERE rowid = ?"), gone);
    conn.executemany(QStringLiteral("UPDATE vm_source_resolution SET exhibition_id = ? WHERE rowid = ?"), renumbered);
  }
  return true;
}

}  // namespace vm
