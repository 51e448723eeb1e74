#pragma once
// The year-end early-open window: the span of calendar days in which every market may be
// chosen, whatever quarter it falls in. Read from `radar_policy` in config/playbook.json.
#include <QDate>
#include <QString>
#include <optional>
#include <utility>

namespace vm {

// (inside the window, the window's name) for `today`, Beijing's date when none is given.
std::pair<bool, QString> _radar_early_open(std::optional<QDate> today = std::nullopt);

}  // namespace vm
