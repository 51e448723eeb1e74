#include "customers/exhibition_rename.h"

#include <exception>

#include "core/config_store.h"
#include "core/log.h"
#include "core/text.h"
#include "customers/bound_lists.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "exhibitions/markets.h"
#include "records/customer_record.h"

namespace vm {

namespace {

// The first entry equal to `from` of the list stored under `key` becomes `to`; false when
// the list does not hold it.
bool replace_first(const char* key, const std::string& from, const std::string& to) {
  ojson list = CONFIG.get(key);
  if (!list.is_array()) return false;
  for (ojson& v : list) {
    if (v.is_string() && v.get<std::string>() == from) {
      v = to;
      CONFIG.set(key, std::move(list));
      return true;
    }
  }
  return false;
}

void remove_first(const char* key, const std::string& name) {
  ojson list = CONFIG.get(key);
  if (!list.is_array()) return;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->is_string() && it->get<std::string>() == name) {
      list.erase(it);
      CONFIG.set(key, std::move(list));
      return;
    }
  }
}

}  // namespace

std::optional<QStringList> renamed_bound_list(const QString& stored, const QString& old_name, const QString& new_name) {
  if (stored.isEmpty() || !stored.contains(old_name)) return std::nullopt;
  QStringList list = split_bound_lenient(stored);
  const qsizetype at = list.indexOf(old_name);
  if (at < 0) return std::nullopt;
  list.removeAt(at);
  if (!list.contains(new_name)) list << new_name;
  return list;
}

bool _cascade_rename(const QString& old_name, const QString& new_name) {
  WriteGuard lock;
  PooledConnectionPtr conn;
  try {
    conn = get_connection();
    DbCursor cur = conn->cursor();
    const std::vector<DbRow> rows = conn->execute(QStringLiteral("SELECT id, exhibition_ids FROM customers")).fetchall();
    for (const DbRow& row : rows) {
      if (row[1].isNull()) continue;
      const std::optional<QStringList> list = renamed_bound_list(row[1].toString(), old_name, new_name);
      if (!list) continue;
      update_customer(cur, row[0].toLongLong(), {{QStringLiteral("exhibition_ids"), list->join(QLatin1Char(','))}});
    }
    conn->commit();
    conn->close();
    return true;
  } catch (const std::exception& e) {
    if (conn) conn->close();  // rolls back what the transaction had written
    log_line(QStringLiteral("[级联修改展会失败] ") + QString::fromUtf8(e.what()));
    return false;
  }
}

bool rename_market_in_settings(const QString& old_name, const QString& new_name) {
  const std::string from = to_utf8(old_name), to = to_utf8(new_name);
  bool listed = replace_first("exhibitions", from, to);
  listed = replace_first("my_markets", from, to) || listed;
  if (CONFIG.get_string("current_exhibition") == old_name) {
    CONFIG.set("current_exhibition", to);
    listed = true;
  }
  return listed;
}

void remove_market_from_settings(const QString& show) {
  const std::string name = to_utf8(show);
  remove_first("exhibitions", name);
  remove_first("my_markets", name);
  try {
    ojson temp = CONFIG.get("temp_markets");
    if (!temp.is_object()) temp = ojson::object();
    temp.erase(name);
    CONFIG.set("temp_markets", std::move(temp));
  } catch (const std::exception&) {
  }
  if (CONFIG.get_string("current_exhibition") == show) {
    const QStringList markets = get_my_markets();
    CONFIG.set("current_exhibition", markets.isEmpty() ? std::string() : to_utf8(markets.first()));
  }
}

}  // namespace vm
