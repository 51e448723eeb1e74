#include "db/write_slices.h"

#include <QElapsedTimer>
#include <algorithm>

#include "db/db_pool.h"
#include "db/write_lock.h"

namespace vm {

std::size_t write_in_slices(std::size_t count, const std::function<void(DbCursor&, std::size_t, std::size_t)>& write,
                            const WriteSlices& slices, const std::atomic_bool* stop) {
  const std::size_t step = std::max<std::size_t>(1, slices.step);
  std::size_t done = 0;
  while (done < count) {
    if (stop && stop->load()) break;
    WriteGuard guard;
    PooledConnectionPtr conn = get_connection();
    std::size_t at = done;
    try {
      DbCursor cur = conn->cursor();
      QElapsedTimer held;
      held.start();
      do {
        const std::size_t to = std::min(count, at + step);
        write(cur, at, to);
        at = to;
      } while (at < count && held.elapsed() < slices.budget.count() && !(stop && stop->load()));
      conn->commit();
    } catch (...) {
      try {
        conn->rollback();
      } catch (...) {
      }
      conn->close();
      throw;
    }
    conn->close();
    done = at;
  }
  return done;
}

}  // namespace vm
