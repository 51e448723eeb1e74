#pragma once
// The sales-material library as the prompt blocks read it: one process-wide immutable
// snapshot, empty until the material store has loaded and installed the library. A
// request takes the snapshot once and reads only that picture, whatever the store
// installs meanwhile.
#include <memory>
#include <nlohmann/json.hpp>

namespace vm {

using AmmoLibrary = std::shared_ptr<const nlohmann::ordered_json>;

// Never null: an empty object until a library is installed.
AmmoLibrary ammo_library_snapshot();
// Replaces the snapshot (null installs the empty library). Any thread.
void install_ammo_library(AmmoLibrary library);

}  // namespace vm
