#pragma once
// A material library in the shape of a long-used one, for the store's and the material
// window's benchmarks.
#include <string>

#include "core/config_store.h"

namespace vm::bench {

inline constexpr int kShows = 50;
inline constexpr int kSources = 500;

// The shows' names: "2026越南国际工业机械展第<i>站".
inline std::string ammo_show(int i) { return "2026越南国际工业机械展第" + std::to_string(i) + "站"; }

// kShows shows of kSources / kShows materials each, `blocks` facts shared out evenly, a
// third of them used by two customers.
inline ojson ammo_library_of(int blocks) {
  ojson exs = ojson::object();
  int b = 0;
  for (int e = 0; e < kShows; ++e) {
    const std::string show = ammo_show(e);
    ojson sources = ojson::object(), bl = ojson::object();
    for (int s = 0; s < kSources / kShows; ++s) {
      const std::string sid = "src-" + std::to_string(e * 100 + s);
      ojson ids = ojson::array();
      for (int k = 0; k < blocks / kSources; ++k, ++b) {
        const std::string bid = "blk-" + std::to_string(b);
        ids.push_back(bid);
        bl[bid] = {{"id", bid},
                   {"source_id", sid},
                   {"content", "越南市场机床进口额同比增长12%，采购商以中型加工厂为主，关注交期与售后网点，第" + std::to_string(b) + "条"},
                   {"dimension", "市场"},
                   {"exhibition", show},
                   {"industry", "工业机械"},
                   {"product_line", ""},
                   {"quote", "2025年越南机床进口额同比增长12%"},
                   {"need_check", false},
                   {"used_by", b % 3 ? ojson::array() : ojson::array({b % 100, 200 + b % 50})},
                   {"reactions", ojson::array()},
                   {"created_at", "2026-03-01 10:00:00"}};
      }
      sources[sid] = {{"id", sid},     {"title", "2026年3月越南展商名录" + std::to_string(s) + ".xlsx"},
                      {"path", "/data/uploads/" + sid + ".xlsx"}, {"uploaded_at", "2026-03-01 10:00:00"},
                      {"blocks", ids}, {"exhibition", show}, {"industry", "工业机械"}, {"mode", "industry"}};
    }
    exs[show] = {{"sources", sources}, {"blocks", bl}};
  }
  return {{"exhibitions", exs}};
}

}  // namespace vm::bench
