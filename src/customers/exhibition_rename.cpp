#include "customers/exhibition_rename.h"

#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "customers/bound_lists.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "db/write_slices.h"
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

bool _cascade_rename(const QString& old_name, const QString& new_name, const WriteSlices& slices) {
  struct Change {
    qint64 id;
    QString before, after;
  };
  std::vector<Change> changes;
  // Puts back the customers whose binding still reads as the cascade wrote it.
  const auto undo = [&changes, &slices] {
    write_in_slices(
        changes.size(),
        [&changes](DbCursor& cur, size_t from, size_t to) {
          for (size_t i = from; i < to; ++i) {
            cur.execute(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {changes[i].id});
            const std::optional<DbRow> row = cur.fetchone();
            if (row && !(*row)[0].isNull() && (*row)[0].toString() == changes[i].after)
              update_customer(cur, changes[i].id, {{QStringLiteral("exhibition_ids"), changes[i].before}});
          }
        },
        slices);
  };
  try {
    {
      ReadLease lease;
      lease.cursor().execute_each(
          QStringLiteral("SELECT id, exhibition_ids FROM customers WHERE instr(exhibition_ids, ?) > 0"), {old_name},
          [&changes](const DbRowView& r) { changes.push_back({r.value(0).toLongLong(), r.text(1), QString()}); });
    }
    // Each slice reads its customers again under the lock: a binding edited since the
    // read above is renamed as it stands now.
    write_in_slices(
        changes.size(),
        [&changes, &old_name, &new_name](DbCursor& cur, size_t from, size_t to) {
          for (size_t i = from; i < to; ++i) {
            Change& c = changes[i];
            cur.execute(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {c.id});
            const std::optional<DbRow> row = cur.fetchone();
            c.before = row && !(*row)[0].isNull() ? (*row)[0].toString() : QString();
            const std::optional<QStringList> list = renamed_bound_list(c.before, old_name, new_name);
            if (!list) continue;
            c.after = list->join(QLatin1Char(','));
            update_customer(cur, c.id, {{QStringLiteral("exhibition_ids"), c.after}});
          }
        },
        slices);
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[级联修改展会失败] ") + error_text(e));
  }
  try {
    undo();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[级联修改展会失败] ") + error_text(e));
  }
  return false;
}

bool rename_market_in_settings(const QString& old_name, const QString& new_name) {
  const std::string from = to_utf8(old_name), to = to_utf8(new_name);
  bool listed = replace_first("exhibitions", from, to);
  listed = replace_first("my_markets", from, to) || listed;
  if (current_show() == old_name) {
    set_current_show(new_name);
    listed = true;
  }
  // The schedule sync at the next start lists the show under the organizer's name again.
  if (listed) remember_exhibition_rename(old_name, new_name);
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
  if (current_show() == show) {
    const QStringList markets = get_my_markets();
    set_current_show(markets.isEmpty() ? QString() : markets.first());
  }
}

}  // namespace vm
