#pragma once
// The industry a material is filed under, from the industries of its fact blocks.
#include <QString>
#include <vector>

#include "core/config_store.h"

namespace vm {

// The most frequent trimmed `industry` of the blocks (a JSON list of block records, or
// null); "通用" only when no other industry is there; ties go to the first seen; empty
// when no block has one.
QString _dominant_industry(const ojson& blocks);
// The same for blocks found by id, without copying them out of the library.
QString _dominant_industry(const std::vector<const ojson*>& blocks);

}  // namespace vm
