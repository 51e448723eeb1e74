#pragma once
// Several screenshots of one contact (the profile card in one, the conversation in
// others) become one record with one joined transcript.
#include "cards/recognition_record.h"

namespace vm {

// Every later screenshot whose full name, company (compared by company key) or contact
// name matches the merged first record is folded into it; the others pass through in
// their order. The input comes back unchanged when nothing merged or anything failed.
Recognized merge_multi_screenshots(const Recognized& recognized);

}  // namespace vm
