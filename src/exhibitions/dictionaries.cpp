/*
 * Reads the JSON tables under config and serves them in two ways. The show dictionary, the matrix
 * dictionary and the category names live in globals, which load_edition_dictionaries fills by view
 * mode; product families and industry shows are read on demand and cached per industry. The four
 * loaders catch read and shape errors, log them and go on with what is left, down to an empty
 * object. load_product_families consults the matrix global before its cache, so the matrix
 * dictionary has to be in place before matrix keys can help a lookup.
 */
#include "exhibitions/dictionaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <mutex>
#include <stdexcept>

#include "core/app_env.h"
#include "core/config_tables.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/industry_match.h"

namespace vm {
namespace {

// Guards the three values below. It is held only to copy or swap them; file reading and parsing
// happen before a setter takes it.
std::mutex GLOBALS_LOCK;
// Starts as an empty show dictionary rather than a null pointer, so a reader may dereference the
// snapshot before anything is loaded.
DictSnapshot industry_dict_value = std::make_shared<const ojson>(ojson{{"categories", ojson::object()}});
DictSnapshot matrix_dict_value = std::make_shared<const ojson>(ojson::object());
QStringList product_lines_value;

// Guards the two caches and is never held together with GLOBALS_LOCK here, so no lock order has to
// be kept.
std::mutex TABLE_CACHE_LOCK;
QHash<QString, ojson> PRODUCT_FAMILY_CACHE;
QHash<QString, ojson> INDUSTRY_SHOWS_CACHE;

QString read_text(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(path.toStdString() + ": " + f.errorString().toStdString());
  return QString::fromUtf8(f.readAll());
}

// Throws when the file cannot be opened or the decoded text is not JSON; callers rely on that to
// move to their fallback.
ojson read_twin(const QString& path) {
  return ojson::parse(decode_cfg_twin(py_strip(read_text(path))).toStdString());
}

// The category names of a show dictionary; throws when it is not the dictionary's shape.
QStringList category_names(const ojson& doc) {
  if (!doc.is_object()) throw std::runtime_error("dictionary is not an object");
  QStringList names;
  auto it = doc.find("categories");
  // Missing or null categories count as a dictionary without categories; another type, such as a
  // list, is an error.
  if (it == doc.end() || it->is_null()) return names;
  if (!it->is_object()) throw std::runtime_error("categories is not an object");
  for (auto c = it->begin(); c != it->end(); ++c) names << from_utf8(c.key());
  return names;
}

QString err(const std::exception& e) { return error_text(e); }

bool empty_json(const ojson& v) { return !json_truthy(v); }

}  // namespace

DictSnapshot INDUSTRY_DICT() {
  std::lock_guard<std::mutex> g(GLOBALS_LOCK);
  return industry_dict_value;
}
void set_INDUSTRY_DICT(ojson dict) {
  // Built before the lock is taken, so readers wait only for the pointer swap. Those holding the
  // former snapshot keep it alive through their own reference.
  auto v = std::make_shared<const ojson>(std::move(dict));
  std::lock_guard<std::mutex> g(GLOBALS_LOCK);
  industry_dict_value = std::move(v);
}
DictSnapshot MATRIX_DICT() {
  std::lock_guard<std::mutex> g(GLOBALS_LOCK);
  return matrix_dict_value;
}
void set_MATRIX_DICT(ojson dict) {
  auto v = std::make_shared<const ojson>(std::move(dict));
  std::lock_guard<std::mutex> g(GLOBALS_LOCK);
  matrix_dict_value = std::move(v);
}

ojson matrix_industries() {
  // The local snapshot keeps the document alive while the iterator points into it, even if a
  // writer swaps the global; the result is a copy that outlives both.
  const DictSnapshot dict = MATRIX_DICT();
  if (!dict || !dict->is_object()) return ojson::object();
  const auto it = dict->find("industries");
  return it != dict->end() && it->is_object() ? *it : ojson::object();
}
QStringList PRODUCT_LINES() {
  std::lock_guard<std::mutex> g(GLOBALS_LOCK);
  return product_lines_value;
}
void set_PRODUCT_LINES(QStringList lines) {
  std::lock_guard<std::mutex> g(GLOBALS_LOCK);
  product_lines_value = std::move(lines);
}

ojson empty_show_dict() { return ojson{{"categories", ojson::object()}}; }

QString show_dict_key(const QString& name) {
  for (const char* k : {"青机展", "青食展", "居博会", "青车展"})
    if (name == QString::fromUtf8(k)) return name;
  // Keywords are tried in this order and the first hit wins: "汽车食品展" holds both 食 and 车 and gives
  // 青食展. A name without a keyword, a blank one included, ends at 青机展.
  if (name.contains(QStringLiteral("食"))) return QStringLiteral("青食展");
  if (name.contains(QStringLiteral("家")) || name.contains(QStringLiteral("居博")) || name.contains(QStringLiteral("建材")))
    return QStringLiteral("居博会");
  if (name.contains(QStringLiteral("车")) || name.contains(QStringLiteral("汽配"))) return QStringLiteral("青车展");
  return QStringLiteral("青机展");
}

ojson load_industry_dict(const QString& exhibition_name) {
  // Needed before show_dict_key, which would turn a blank name into 青机展 and load that show's file.
  if (py_strip(exhibition_name).isEmpty()) return empty_show_dict();
  // The keys have to equal the four values show_dict_key can return; a key missing here would
  // leave the path without a file name.
  static const QHash<QString, QString> files = {{"青机展", "machine_tool.json"},
                                                {"青食展", "food_expo.json"},
                                                {"居博会", "furniture_expo.json"},
                                                {"青车展", "auto_expo.json"}};
  const QString path = get_resource_path(QStringLiteral("config/qingke_dicts/") + files.value(show_dict_key(exhibition_name)));
  const QString twin = path + QStringLiteral(".bin");
  if (QFileInfo::exists(twin)) {
    try {
      ojson doc = read_twin(twin);
      // category_names doubles as the shape check: if it throws, PRODUCT_LINES is still untouched
      // and control goes on to the plain file.
      set_PRODUCT_LINES(category_names(doc));
      return doc;
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[字典解密失败] ") + err(e));
    }
  }
  if (QFileInfo::exists(path)) {
    try {
      ojson doc = ojson::parse(read_text(path).toStdString());
      set_PRODUCT_LINES(category_names(doc));
      return doc;
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[字典读取失败] ") + err(e));
    }
  }
  // PRODUCT_LINES keeps the names of the last successful read on this path.
  return empty_show_dict();
}

ojson load_matrix_dict() {
  ojson industries = ojson::object();
  ojson batches = ojson::array();
  const QDir dir(get_resource_path(QStringLiteral("config/lantour_dicts")));
  if (dir.exists()) {
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Unsorted)) {
      if (!fi.fileName().endsWith(QStringLiteral(".json.bin"))) continue;
      // One try per file, so a bad file is logged and the others are still merged.
      try {
        const ojson doc = read_twin(fi.filePath());
        if (!doc.is_object()) throw std::runtime_error("document is not an object");
        auto ind = doc.find("industries");
        if (ind != doc.end() && !ind->is_null()) {
          if (!ind->is_object()) throw std::runtime_error("industries is not an object");
          // Industries merge by key, a later file replacing an earlier entry of the same name,
          // while batches below are appended with duplicates kept. The listing is unsorted, so
          // nothing may depend on file order.
          for (auto it = ind->begin(); it != ind->end(); ++it) industries[it.key()] = it.value();
        }
        // Comes after the industries are merged, so a file with malformed batches still
        // contributes its industries.
        auto b = doc.find("exhibition_batches");
        if (b != doc.end() && !b->is_null()) {
          if (!b->is_array()) throw std::runtime_error("exhibition_batches is not a list");
          for (const ojson& e : *b) batches.push_back(e);
        }
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[矩阵字典解密失败] ") + fi.fileName() + QStringLiteral(": ") + err(e));
      }
    }
  }
  return ojson{{"industries", std::move(industries)}, {"exhibition_batches", std::move(batches)}};
}

ojson load_product_families(const QString& industry) {
  const QString key = py_strip(industry);
  // The industry edition's working industry is also known by its matrix dictionary key,
  // under which the file may hold its families: the name first, then that key.
  QString also;
  if (!key.isEmpty()) {
    const DictSnapshot matrix = MATRIX_DICT();
    if (matrix && matrix->is_object()) {
      const auto inds = matrix->find("industries");
      if (inds != matrix->end())
        if (const std::optional<QString> k = matrix_entry_key(key, *inds); k && *k != key) also = *k;
    }
  }
  // The matrix key is part of the cache key because the result depends on it: once another matrix
  // dictionary maps the name differently, the earlier result is not reused.
  const QString cache_key = also.isEmpty() ? key : key + QChar(0x1f) + also;
  {
    // The lock is released before the file is read. Two threads may thus load the same industry at
    // once; the later insert simply replaces the earlier.
    std::lock_guard<std::mutex> g(TABLE_CACHE_LOCK);
    auto it = PRODUCT_FAMILY_CACHE.constFind(cache_key);
    if (it != PRODUCT_FAMILY_CACHE.constEnd()) return *it;
  }
  try {
    ojson families = ojson::object();
    if (!key.isEmpty()) {
      const ojson doc = _read_cfg_json(get_resource_path(QStringLiteral("config/product_families.json")));
      if (!empty_json(doc)) {
        if (!doc.is_object()) throw std::runtime_error("document is not an object");
        ojson node = ojson::object();
        auto inds = doc.find("industries");
        if (inds != doc.end() && !empty_json(*inds)) {
          if (!inds->is_object()) throw std::runtime_error("industries is not an object");
          auto n = inds->find(key.toStdString());
          // The matrix key is tried when the name is absent and also when its entry is empty.
          if ((n == inds->end() || empty_json(*n)) && !also.isEmpty()) n = inds->find(also.toStdString());
          if (n != inds->end() && !empty_json(*n)) node = *n;
        }
        // Two layouts are accepted. {"families": {"A": ["x"]}} yields the inner map; in {"A":
        // ["x"], "note": "t"} the node itself is the map, and only members with list values are
        // kept, so "note" drops out.
        if (node.is_object()) {
          auto fam = node.find("families");
          if (fam != node.end() && fam->is_object()) {
            families = *fam;
          } else {
            for (auto it = node.begin(); it != node.end(); ++it)
              if (it->is_array()) families[it.key()] = it.value();
          }
        }
      }
    }
    // An industry without families is cached too, as an empty object. When something throws,
    // nothing is stored and the next call tries again.
    std::lock_guard<std::mutex> g(TABLE_CACHE_LOCK);
    PRODUCT_FAMILY_CACHE.insert(cache_key, families);
    return families;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[产品族规则读取失败] ") + err(e));
    return ojson::object();
  }
}

ojson load_industry_shows(const QString& industry) {
  // Resolved before the cache lookup, so an omitted industry shares its entry with the same
  // industry given by name. Only an empty argument means the current industry; one of blanks alone
  // becomes an empty key.
  const QString key = py_strip(industry.isEmpty() ? current_industry() : industry);
  {
    std::lock_guard<std::mutex> g(TABLE_CACHE_LOCK);
    auto it = INDUSTRY_SHOWS_CACHE.constFind(key);
    if (it != INDUSTRY_SHOWS_CACHE.constEnd()) return *it;
  }
  try {
    const ojson doc = _read_cfg_json(QStringLiteral("config/industry_exhibitions.json"));
    ojson entry = ojson::object();
    if (!empty_json(doc)) {
      if (!doc.is_object()) throw std::runtime_error("document is not an object");
      auto inds = doc.find("industries");
      const bool have_inds = inds != doc.end() && !empty_json(*inds);
      if (have_inds && !inds->is_object()) throw std::runtime_error("industries is not an object");
      if (have_inds) {
        auto e = inds->find(key.toStdString());
        if (e != inds->end() && !empty_json(*e)) entry = *e;
        // Aliases are a fallback for a key without a usable entry. An empty key must stay out,
        // since every alias contains the empty string and the first one would match.
        if (empty_json(entry) && !key.isEmpty()) {
          for (auto it = inds->begin(); it != inds->end() && empty_json(entry); ++it) {
            if (!it->is_object()) throw std::runtime_error("industry entry is not an object");
            auto al = it->find("aliases");
            if (al == it->end() || !al->is_array()) continue;
            for (const ojson& a : *al) {
              if (!a.is_string()) continue;
              const QString alias = from_utf8(a.get<std::string>());
              // Containment counts both ways: key "数控机床" meets alias "机床", and key "机床" meets
              // alias "数控机床". The first match in file order ends both loops, as an entry with
              // aliases is not empty.
              if (!alias.isEmpty() && (key.contains(alias) || alias.contains(key))) {
                entry = *it;
                break;
              }
            }
          }
        }
      }
    }
    // Also catches an exact entry of the wrong type; throwing before the insert keeps it out of
    // the cache.
    if (!entry.is_object()) throw std::runtime_error("industry entry is not an object");
    std::lock_guard<std::mutex> g(TABLE_CACHE_LOCK);
    INDUSTRY_SHOWS_CACHE.insert(key, entry);
    return entry;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[行业展会库读取失败] ") + err(e));
    return ojson::object();
  }
}

void load_edition_dictionaries() {
  const QString mode = view_mode();
  if (mode == QLatin1String("industry")) {
    set_MATRIX_DICT(load_matrix_dict());
    set_INDUSTRY_DICT(empty_show_dict());
  } else if (mode == QLatin1String("project")) {
    QString cur = current_industry();
    // If the setting and the list both give nothing, cur stays empty and load_industry_dict
    // returns the empty show dictionary.
    if (cur.isEmpty()) {
      const ojson focus = CONFIG.get("focus_industries");
      if (focus.is_array() && !focus.empty() && focus.front().is_string())
        cur = from_utf8(focus.front().get<std::string>());
    }
    set_INDUSTRY_DICT(load_industry_dict(cur));
    set_MATRIX_DICT(ojson::object());
  } else {
    set_INDUSTRY_DICT(empty_show_dict());
    set_MATRIX_DICT(ojson::object());
  }
}

// The caches are cleared in their own scope, so their lock is released before the setters take the
// other one.
void _reset_dictionaries() {
  {
    std::lock_guard<std::mutex> g(TABLE_CACHE_LOCK);
    PRODUCT_FAMILY_CACHE.clear();
    INDUSTRY_SHOWS_CACHE.clear();
  }
  set_INDUSTRY_DICT(empty_show_dict());
  set_MATRIX_DICT(ojson::object());
  set_PRODUCT_LINES({});
}

}  // namespace vm
