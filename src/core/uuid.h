#pragma once
// Random (version 4) UUIDs from the system's random source.
#include <QString>

namespace vm {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower-case hex. Throws std::runtime_error when
// no random source can be had.
QString new_uuid4();

}  // namespace vm
