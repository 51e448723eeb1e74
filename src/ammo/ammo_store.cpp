#include "ammo/ammo_store.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <future>
#include <optional>
#include <unordered_map>

#include "ammo/ammo_aliases.h"
#include "ammo/ammo_dates.h"
#include "ammo/ammo_dict.h"
#include "ammo/ammo_industry.h"
#include "ammo/ammo_json.h"
#include "ammo/ammo_labels.h"
#include "ammo/ammo_schema.h"
#include "ammo/ammo_writer.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/classification.h"
#include "exhibitions/exh_tables.h"

namespace vm {

namespace {

ojson schedules_setting() {
  ojson s = CONFIG.get("exhibition_schedules");
  return s.is_object() ? s : ojson::object();
}

void rewrite(DbConnection& conn, const ojson& lib, bool commit) {
  sync_from_dict(conn, lib, schedules_setting(), current_tenant_id(), _pick_country, commit);
}

// Whether a stored mode is more than white space; a written mode needs no conversion to tell.
bool has_mode(const ojson& m) {
  if (m.is_string() && _is_written_mode(m.get_ref<const std::string&>())) return true;
  return !py_strip(ammo_text(m)).isEmpty();
}

std::optional<ojson> read_snapshot(DbConnection& conn) {
  DbCursor c = conn.execute(QStringLiteral("SELECT data FROM ammo_kv_store WHERE id = 1"));
  const auto row = c.fetchone();
  if (!row || (*row)[0].isNull()) return std::nullopt;
  const QByteArray text = (*row)[0].toString().toUtf8();
  if (text.isEmpty()) return std::nullopt;
  return parse_ammo_json(text);
}

std::optional<ojson> read_legacy_file() {
  const ojson setting = CONFIG.get("ammo_path", "ammo_library.json");
  const QString path = ammo_text(setting);
  if (path.isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile() || info.size() > AMMO_LEGACY_MAX_BYTES) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.read(AMMO_LEGACY_MAX_BYTES + 1);
  if (bytes.size() > AMMO_LEGACY_MAX_BYTES) return std::nullopt;
  return parse_ammo_json(bytes);
}

}  // namespace

QString _ammo_mode_of_industry(const QString& ind) {
  const QString n = _ind_norm(ind);
  if (n.isEmpty()) return {};
  auto keys = [](const ChainMap& map) {
    QSet<QString> out;
    for (const auto& [key, scenarios] : map) out.insert(_ind_norm(key));
    return out;
  };
  static const QSet<QString> project = keys(QINGKE_CHAIN_MAP());
  static const QSet<QString> industry = keys(LANTOUR_CHAIN_MAP());
  if (project.contains(n)) return QStringLiteral("project");
  if (industry.contains(n)) return QStringLiteral("industry");
  return {};
}

QString _ammo_mode_of_industry(const ojson& ind) { return _ammo_mode_of_industry(ammo_text(ind)); }

int _fill_legacy_source_modes(DbConnection& conn, ojson& lib) {
  int count = 0;
  if (!lib.is_object()) return 0;
  auto exs = lib.find("exhibitions");
  if (exs == lib.end() || !exs->is_object()) return 0;
  for (auto& [name, entry] : exs->items()) {
    if (!entry.is_object()) continue;
    const auto blocks = entry.find("blocks");
    auto sources = entry.find("sources");
    if (sources == entry.end() || !sources->is_object()) continue;
    std::unordered_map<std::string, const ojson*> block_at;
    bool indexed = false;
    for (auto& [sid, s] : sources->items()) {
      if (!s.is_object()) continue;
      const auto m = s.find("mode");
      if (m != s.end() && has_mode(*m)) continue;
      const auto ind = s.find("industry");
      QString industry = ind != s.end() && json_truthy(*ind) ? ammo_text(*ind) : QString();
      if (industry.isEmpty()) {
        if (!indexed && blocks != entry.end() && blocks->is_object()) {
          for (auto it = blocks->begin(); it != blocks->end(); ++it) block_at.emplace(it.key(), &it.value());
        }
        indexed = true;
        ojson records = ojson::array();
        const auto ids = s.find("blocks");
        if (ids != s.end() && ids->is_array()) {
          for (const ojson& id : *ids) {
            const auto b = id.is_string() ? block_at.find(id.get<std::string>()) : block_at.end();
            records.push_back(b != block_at.end() ? *b->second : ojson::object());
          }
        }
        industry = _dominant_industry(records);
      }
      const QString mode = _ammo_mode_of_industry(industry);
      if (mode.isEmpty()) continue;
      s["mode"] = to_utf8(mode);
      try {
        conn.execute(QStringLiteral("UPDATE vm_source SET mode = ? WHERE id = ?"), {mode, from_utf8(sid)});
      } catch (const std::exception&) {
      }
      ++count;
    }
  }
  if (count > 0) {
    try {
      conn.commit();
    } catch (const std::exception&) {
      // Nothing was stored (the caller's write transaction rolls back when it ends): the
      // modes are filled again at the next load.
      return 0;
    }
  }
  return count;
}

AmmoLoad _ammo_store_load() {
  WriteTransaction tx(WriteTransaction::lock_only);
  AmmoLoad out;
  try {
    const PooledConnectionPtr& conn = tx.open();
    ensure_schema(*conn);
    if (has_data(*conn)) {
      bool every_mode = false;
      out.library = to_dict(conn->raw(), &every_mode);
      if (!every_mode) _fill_legacy_source_modes(conn->raw(), out.library);
    } else {
      std::optional<ojson> found = read_snapshot(conn->raw());
      if (!found || found->is_null()) found = read_legacy_file();
      if (found && json_truthy(*found)) {
        if (!found->is_object()) {
          // Not a library at all: nothing stored is lost by saving over it.
          log_line(QStringLiteral("[弹药库加载失败] '") + QLatin1String(json_kind(*found)) +
                   QStringLiteral("' object has no attribute 'get'"));
        } else {
          rewrite(conn->raw(), *found, true);
          _fill_legacy_source_modes(conn->raw(), *found);
          _reset_alias_cache();
          out.library = std::move(*found);
        }
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[弹药库加载失败] ") + error_text(e));
    out = AmmoLoad{ojson::object(), false};
  }
  return out;
}

AmmoSaveWork _ammo_store_work(const ojson& data) {
  // The text is written on a thread of its own while this one makes the rows; the library
  // is immutable meanwhile, and the helper is waited for on every path.
  std::future<std::string> text = std::async(std::launch::async, [&data] { return ammo_json_text(data); });
  AmmoSaveWork work;
  try {
    work.rows = ammo_rows(data, schedules_setting(), current_tenant_id(), _pick_country);
  } catch (...) {
    text.wait();
    throw;
  }
  work.text = text.get();
  return work;
}

bool _ammo_store_save(const ojson& data, const std::function<void(DbConnection&)>& also, const AmmoSaveWork* work) {
  WriteTransaction tx(WriteTransaction::lock_only);
  bool ok = false;
  try {
    std::optional<AmmoSaveWork> made;
    if (!work) work = &made.emplace(_ammo_store_work(data));
    const PooledConnectionPtr& conn = tx.open();
    ensure_schema(*conn);
    // The old snapshot goes first: the pages it frees then take the new rows and the new
    // text. Replacing it at the end would put the new text on fresh pages and then zero
    // the old ones (secure deletion), one more page written for each.
    conn->execute(QStringLiteral("DELETE FROM ammo_kv_store WHERE id = 1"));
    // Rows the tables hold already stay as they are; only a library whose exhibitions
    // came in another order is written whole.
    if (!write_changed_rows(conn->raw(), work->rows)) rewrite_rows(conn->raw(), work->rows);
    if (also) also(conn->raw());
    // The text goes in as the UTF-8 it is written in, stored as text.
    conn->execute(QStringLiteral("INSERT OR REPLACE INTO ammo_kv_store (id, data) VALUES (1, CAST(? AS TEXT))"),
                  {QByteArray::fromRawData(work->text.data(), qsizetype(work->text.size()))});
    tx.commit();
    _reset_alias_cache();
    ok = true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[弹药库 SQLite 写入失败] ") + error_text(e));
  }
  return ok;
}

}  // namespace vm
