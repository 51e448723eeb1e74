#pragma once
// The vision model a configured name stands for.
#include <QString>

namespace vm {

// The model name to send for a configured vision model name: a "glm" name as it is, a
// retired or wrong first-vendor name as its replacement.
QString pick_vision_model(const QString& configured = QString());

}  // namespace vm
