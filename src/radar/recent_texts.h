#pragma once
// A column read row by row whose values mostly repeat (a status, a day, a role, an
// industry): the same bytes give back the same shared text, so a read of thousands of
// rows converts and allocates each value once while it keeps coming, and the copies the
// caller keeps cost no allocation. A column of distinct values (names) gains nothing.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

#include "db/db.h"

namespace vm {

class RecentTexts {
 public:
  // What `make` turns these bytes into, made again only when the bytes were not among
  // the last few seen. The reference holds until the next call.
  template <class Make>
  const QString& get(QByteArrayView bytes, Make&& make) {
    for (const auto& [seen, text] : recent_) {
      if (seen.size() == bytes.size() && seen == bytes) return text;
    }
    if (recent_.size() < kKept) {
      recent_.emplace_back(bytes.toByteArray(), make());
      return recent_.back().second;
    }
    auto& slot = recent_[next_];
    next_ = (next_ + 1) % kKept;
    slot = {bytes.toByteArray(), make()};
    return slot.second;
  }

  // The column as `DbRowView::text` reads it.
  const QString& text(const DbRowView& r, int column) {
    if (!r.is_text(column)) {
      other_ = r.text(column);
      return other_;
    }
    return get(r.utf8(column), [&] { return r.text(column); });
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::vector<std::pair<QByteArray, QString>> recent_;
  std::size_t next_ = 0;
  QString other_;
};

}  // namespace vm
