#include "cards/search_cache.h"

#include <exception>
#include <stdexcept>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {
namespace {

const QString STAMP_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm");
constexpr qint64 FRESH_MS = 7LL * 24 * 3600 * 1000;

// "yyyy-MM-dd HH:mm" and nothing else, as a naive date-time (invalid otherwise). Read by
// hand: the cache is looked up on every card, and the general parser costs more than
// the lookup itself.
QDateTime parse_stamp(const QString& text) {
  if (text.size() != 16 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':') return {};
  auto number = [&](int from, int len) {
    int v = 0;
    for (int i = from; i < from + len; ++i) {
      const char16_t c = text[i].unicode();
      if (c < u'0' || c > u'9') return -1;
      v = v * 10 + (c - u'0');
    }
    return v;
  };
  const QDate date(number(0, 4), number(5, 2), number(8, 2));
  const int h = number(11, 2), m = number(14, 2);
  if (!date.isValid() || !QTime::isValid(h, m, 0)) return {};
  return QDateTime(date, QTime(h, m), Qt::UTC);
}

}  // namespace

bool search_cache_is_fresh(const QString& updated_at, const QDateTime& local_now) {
  const QDateTime stamp = parse_stamp(updated_at);
  if (!stamp.isValid()) throw std::invalid_argument("time data '" + updated_at.toStdString() + "' does not match format '%Y-%m-%d %H:%M'");
  // The whole days, rounded down, are under 7 exactly when the age is under 7 days.
  return stamp.msecsTo(local_now) < FRESH_MS;
}

namespace {

std::optional<Research> lookup(const QString& key, const QDateTime* local_now) {
  std::optional<DbRow> row;
  {
    ReadLease lease;
    row = lease->execute(QStringLiteral("SELECT result, source, updated_at FROM search_cache WHERE company = ?"), {key})
              .fetchone();
  }
  if (!row) return std::nullopt;
  const QString stamp = (*row)[2].toString();
  if (stamp.isEmpty() || !search_cache_is_fresh(stamp, local_now ? *local_now : local_wall_naive())) return std::nullopt;
  return Research{(*row)[0].toString(), (*row)[1].toString()};
}

}  // namespace

std::optional<Research> search_cache_lookup(const QString& key, const QDateTime& local_now) {
  return lookup(key, &local_now);
}

// Reading the local clock costs about as much as the lookup itself: a miss skips it.
std::optional<Research> search_cache_lookup(const QString& key) { return lookup(key, nullptr); }

void search_cache_store(const QString& key, const QString& result, const QString& source) {
  WriteTransaction tx;
  const QString now = get_beijing_time().toString(STAMP_FORMAT);
  tx->execute(QStringLiteral("INSERT OR REPLACE INTO search_cache (company, result, updated_at, source) VALUES (?, ?, ?, ?)"),
              {key, result, now, source});
  tx.commit();
}

CacheHit _try_cache(const QString& full_name) {
  try {
    if (auto hit = search_cache_lookup(full_name)) return {true, hit->first, hit->second};
  } catch (const std::exception&) {
  }
  return {};
}

void _save_cache_to_db(const QString& full_name, const QString& text, const QString& source) {
  try {
    search_cache_store(full_name, text, source);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[搜索缓存写入失败] ") + error_text(e));
  }
}

}  // namespace vm
