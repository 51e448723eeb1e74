#include "ammo/ammo_industry.h"

#include <algorithm>
#include <vector>

#include "ammo/ammo_dates.h"
#include "core/text.h"

namespace vm {

QString _dominant_industry(const ojson& blocks) {
  if (!blocks.is_array()) return {};
  std::vector<std::pair<QString, int>> counts;  // in order of first appearance
  for (const ojson& b : blocks) {
    const ojson* ind = b.is_object() && b.contains("industry") ? &b["industry"] : nullptr;
    const QString name = ind && json_truthy(*ind) ? py_strip(ammo_text(*ind)) : QString();
    if (name.isEmpty()) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
    if (it == counts.end())
      counts.emplace_back(name, 1);
    else
      ++it->second;
  }
  const QString common = QStringLiteral("通用");
  const bool only_common = std::all_of(counts.begin(), counts.end(), [&](const auto& c) { return c.first == common; });
  QString best;
  int best_n = 0;
  for (const auto& [name, n] : counts) {
    if (name == common && !only_common) continue;
    if (n > best_n) {
      best = name;
      best_n = n;
    }
  }
  return best;
}

}  // namespace vm
