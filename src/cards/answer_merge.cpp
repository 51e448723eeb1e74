/*
 * Folds one image's answer into a record that the caller carries from call to call, so what an
 * earlier call stored wins over later values.
 */
#include "cards/answer_merge.h"

#include "cards/recognition_record.h"
#include "core/text.h"

namespace vm {

void _ocr_merge_fields(ojson& merged_info, const ojson& info) {
  for (const char* key : {"name", "company", "full_name", "phone", "wechat", "tags", "brand"}) {
    const auto theirs = info.find(key);
    if (theirs == info.end() || !json_truthy(*theirs)) continue;
    const auto ours = merged_info.find(key);
    // Fills gaps only: a missing or falsy value of ours is replaced, and any other stays.
    if (ours == merged_info.end() || !json_truthy(*ours)) merged_info[key] = *theirs;
  }
}

void _ocr_merge_entities(ojson& merged_info, const ojson& info) {
  const auto theirs = info.find("entities");
  if (theirs == info.end() || !json_truthy(*theirs) || !theirs->is_array()) return;
  ojson& merged = merged_info["entities"];
  // operator[] has just created a null if the key was missing; that, or any other non-list,
  // becomes an empty list.
  if (!merged.is_array()) merged = ojson::array();
  for (const ojson& e : *theirs) {
    const std::string t = py_strip(e.is_string() ? QString::fromStdString(e.get<std::string>()) : record_value_text(e))
                              .toStdString();
    if (t.empty()) continue;
    bool seen = false;
    for (const ojson& m : merged) {
      // Exact comparison after trimming: ["A"] plus " A " and "B" gives ["A", "B"].
      if (m.is_string() && m.get_ref<const std::string&>() == t) {
        seen = true;
        break;
      }
    }
    if (!seen) merged.push_back(t);
  }
}

}  // namespace vm
