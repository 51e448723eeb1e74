/*
 * Settles which database file to read, opens it read-only for each operation, and turns rows of
 * its table into ordered records. The path lives in one process-wide slot behind a mutex:
 * set_db_path overwrites it, and DB_PATH fills it when it is still unset. A query first asks _cols
 * what the table has, narrows its wanted list with _present, and hands the same list to
 * _row_to_dict, which finds each value by its position there.
 */
#include "public_hub/hub_db.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <optional>

#include "core/timings.h"
#include "platform/app_paths.h"

namespace vm::hub_db {

namespace {

std::mutex& path_mutex() {
  static std::mutex m;
  return m;
}

// Read or written only with path_mutex held. An empty path that was set still counts as settled,
// because the optional then has a value.
std::optional<QString>& path_slot() {
  static std::optional<QString> p;
  return p;
}

bool is_regular_file(const QString& path) {
  const QFileInfo fi(path);
  return fi.exists() && fi.isFile();
}

}  // namespace

bool Record::has(const QString& column) const {
  for (const auto& [k, v] : fields_) {
    if (k == column) return true;
  }
  return false;
}

QString Record::value(const QString& column) const {
  for (const auto& [k, v] : fields_) {
    if (k == column) return v;
  }
  return {};
}

QStringList Record::keys() const {
  QStringList out;
  for (const auto& f : fields_) out.append(f.first);
  return out;
}

void Record::set(const QString& column, const QString& text) {
  for (auto& [k, v] : fields_) {
    if (k == column) {
      v = text;
      return;
    }
  }
  fields_.emplace_back(column, text);
}

QStringList _candidates(const QString& cwd, const QString& base_dir) {
  const QString tail = QStringLiteral("public_data_hub/master_data.db");
  return {QDir(cwd).absoluteFilePath(tail), QDir(base_dir).absoluteFilePath(tail)};
}

QString _choose_path(const QStringList& candidates) {
  for (const QString& c : candidates) {
    if (is_regular_file(c)) return c;
  }
  // The last candidate is returned even though no file is there, so _connect finds nothing until
  // one appears at that path.
  return candidates.isEmpty() ? QString() : candidates.last();
}

QString BASE_DIR() { return QDir(install_dir()).absolutePath(); }

QString DB_PATH() {
  std::lock_guard<std::mutex> lock(path_mutex());
  auto& p = path_slot();
  // The working folder counts only at this moment; changing it later does not move a settled path.
  if (!p) p = _choose_path(_candidates(QDir::currentPath(), BASE_DIR()));
  return *p;
}

void set_db_path(const QString& path) {
  std::lock_guard<std::mutex> lock(path_mutex());
  path_slot() = path;
}

QString _uri(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // "%" has to go before the other two: encoded last, "a#b" would turn into "a%23b" and then
  // "a%2523b".
  p.replace(QLatin1Char('%'), QLatin1String("%25"));
  p.replace(QLatin1Char('#'), QLatin1String("%23"));
  p.replace(QLatin1Char('?'), QLatin1String("%3F"));
  return QStringLiteral("file:") + p + QStringLiteral("?mode=ro");
}

std::shared_ptr<DbConnection> _connect() {
  const QString path = DB_PATH();
  if (!is_regular_file(path)) return nullptr;
  DbOpenOptions options;
  options.read_only = true;
  options.uri = true;
  options.busy_timeout_ms = static_cast<int>(timings().hub_busy_timeout.count());
  try {
    return DbConnection::open(_uri(path), options);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool db_ready() {
  auto conn = _connect();
  if (!conn) return false;
  try {
    conn->close();
  } catch (const std::exception&) {
  }
  return true;
}

QSet<QString> _cols(DbConnection& conn) {
  QSet<QString> out;
  try {
    for (const DbRow& r : conn.execute(QStringLiteral("PRAGMA table_info(master_companies)")).fetchall()) {
      out.insert(r[1].toString());
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

Record _row_to_dict(const QStringList& cols, const QVariantList& row) {
  // Which value each entry takes, worked out once per column list: a listing maps a whole
  // page of rows read with one list.
  thread_local QStringList layout_cols;
  // Record name and index into the row, in record order: cols {city, company_name} give
  // (company_name, 1), (city, 0). Being thread-local, it needs no lock.
  thread_local std::vector<std::pair<QString, qsizetype>> layout;
  if (layout.empty() || cols != layout_cols) {
    layout.clear();
    for (const QStringList* list : {&_TXT_COLS, &_DISPLAY_COLS}) {
      for (const QString& name : *list) {
        const qsizetype i = cols.indexOf(name);
        if (i < 0) continue;
        if (std::none_of(layout.begin(), layout.end(), [&](const auto& e) { return e.first == name; }))
          layout.emplace_back(name, i);
      }
    }
    layout_cols = cols;
  }
  Record rec;
  rec.fields_.reserve(layout.size());
  for (const auto& [name, i] : layout) {
    // A row shorter than its column list loses the entries it has no value for, instead of being
    // read past its end.
    if (i >= row.size()) continue;
    rec.fields_.emplace_back(name, row[i].isNull() ? QString() : row[i].toString());
  }
  return rec;
}

QStringList _present(const QStringList& wanted, const QSet<QString>& have) {
  QStringList out;
  for (const QString& c : wanted) {
    if (have.contains(c)) out.append(c);
  }
  return out;
}

}  // namespace vm::hub_db
