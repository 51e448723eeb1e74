/*
 * Picks the industry that occurs most among a material's blocks. Both public forms hand their list
 * to one template, together with a small function that turns an element into a block record, so a
 * JSON array and a vector of pointers are counted by the same rules. The names are gathered first
 * and the winner is chosen afterwards.
 */
#include "ammo/ammo_industry.h"

#include <algorithm>
#include <vector>

#include "ammo/ammo_dates.h"
#include "core/text.h"

namespace vm {

namespace {

template <typename Blocks, typename Block>
QString dominant(const Blocks& blocks, Block&& block) {
  std::vector<std::pair<QString, int>> counts;  // in order of first appearance
  const std::string* last = nullptr;  // a material's blocks mostly name one industry: read once
  QString name;
  for (const auto& each : blocks) {
    const ojson& b = block(each);
    const auto found = b.is_object() ? b.find("industry") : b.end();
    const ojson* ind = b.is_object() && found != b.end() ? &*found : nullptr;
    // `last` points into the block's own string, so `block` must return a reference to the stored
    // record, not to a temporary.
    if (ind && ind->is_string() && last && *last == ind->get_ref<const std::string&>()) {
      // the same text as the block before: the same name
    } else {
      last = ind && ind->is_string() ? &ind->get_ref<const std::string&>() : nullptr;
      name = ind && json_truthy(*ind) ? py_strip(ammo_text(*ind)) : QString();
    }
    if (name.isEmpty()) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
    if (it == counts.end())
      counts.emplace_back(name, 1);
    else
      ++it->second;
  }
  const QString common = QStringLiteral("通用");
  // With 通用 five times and 机械 twice, 机械 wins; 通用 is passed over unless it stands alone.
  const bool only_common = std::all_of(counts.begin(), counts.end(), [&](const auto& c) { return c.first == common; });
  QString best;
  int best_n = 0;
  for (const auto& [name, n] : counts) {
    if (name == common && !only_common) continue;
    // Strictly greater, so the name seen first keeps a tie.
    if (n > best_n) {
      best = name;
      best_n = n;
    }
  }
  return best;
}

}  // namespace

QString _dominant_industry(const ojson& blocks) {
  if (!blocks.is_array()) return {};
  return dominant(blocks, [](const ojson& b) -> const ojson& { return b; });
}

QString _dominant_industry(const std::vector<const ojson*>& blocks) {
  return dominant(blocks, [](const ojson* b) -> const ojson& { return *b; });
}

}  // namespace vm
