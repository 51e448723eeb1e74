#pragma once
// Folding the answers of several images into one record, in image order: the first
// non-empty value of each card field wins; related companies form a union.
#include "core/config_store.h"

namespace vm {

// Fills the empty ones of name, company, full name, phone, WeChat ID, tags and brand.
void _ocr_merge_fields(ojson& merged_info, const ojson& info);
// Appends the answer's trimmed entity texts that the merged list does not hold yet.
void _ocr_merge_entities(ojson& merged_info, const ojson& info);

}  // namespace vm
