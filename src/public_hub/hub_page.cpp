/*
 * Joins the listing, the full records and the quality check into one page for a worker thread to
 * hand back, with the count as a separate read. Both reads end in an optional hook, kept in one
 * program-wide slot behind a mutex.
 */
#include "public_hub/hub_page.h"

#include <QStringList>
#include <mutex>

#include "public_hub/hub_detail.h"

namespace vm::hub_db {

namespace {

std::mutex& gate_mutex() {
  static std::mutex m;
  return m;
}
std::function<void(const char*, const ListQuery&)>& gate_slot() {
  static std::function<void(const char*, const ListQuery&)> g;
  return g;
}
void pass_gate(const char* read, const ListQuery& q) {
  // The hook is copied under the lock and run after its release, so a hook that blocks holds up
  // neither _set_read_gate nor the other read.
  std::function<void(const char*, const ListQuery&)> gate;
  {
    std::lock_guard<std::mutex> lock(gate_mutex());
    gate = gate_slot();
  }
  if (gate) gate(read, q);
}

}  // namespace

void _set_read_gate(std::function<void(const char* read, const ListQuery& q)> gate) {
  std::lock_guard<std::mutex> lock(gate_mutex());
  gate_slot() = std::move(gate);
}

QString _display_name(const Record& row) {
  const QString name = row.value(QStringLiteral("company_name"));
  return name.isEmpty() ? QStringLiteral("（无名）") : name;
}

HubPage load_page(const ListQuery& q, std::stop_token stop) {
  HubPage page;
  PageRead read = list_page(q, stop);
  page.rows = std::move(read.rows);
  page.total = read.total;
  QStringList names;
  names.reserve(qsizetype(page.rows.size()));
  for (const Record& r : page.rows) names.append(_display_name(r));
  const QHash<QString, Record> full = get_companies(names);
  page.ok.reserve(page.rows.size());
  // names, rows and ok share one index. Nameless rows all look up the same key.
  for (qsizetype i = 0; i < names.size(); ++i) {
    const auto it = full.constFind(names[i]);
    page.ok.push_back(verify(it != full.constEnd() ? *it : page.rows[size_t(i)]).ok);
  }
  page.ready = db_ready();
  pass_gate("page", q);
  return page;
}

std::optional<qint64> load_count(const ListQuery& q, std::stop_token stop) {
  const std::optional<qint64> n = count_companies(q, stop);
  pass_gate("count", q);
  return n;
}

}  // namespace vm::hub_db
