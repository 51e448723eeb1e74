#pragma once
// The edition dictionaries in force: the industry edition's matrix dictionary and the
// project edition's show dictionary of the current industry. Set by the load sequence
// and, on a first start, by the main block after the guide.
#include "core/config_store.h"

namespace vm {

ojson MATRIX_DICT();
ojson INDUSTRY_DICT();
void set_matrix_dict(ojson d);
void set_industry_dict(ojson d);
// {"categories": {}}
ojson empty_industry_dict();

}  // namespace vm
